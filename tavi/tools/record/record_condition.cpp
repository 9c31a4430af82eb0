/*
 * Parses one line of text into a RecCondition and later tests that condition with values read over
 * a RecordLink. Parsing settles the slave, then tries the rest of the line as a state and only
 * after that as name, relation and value. The condition then holds an address instead of a name,
 * so testing it looks up no names. Evaluation reads the state or variable and leaves the
 * comparison of a variable to ConditionHolds.
 */
#include "tavi/tools/record/record_condition.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi::record {

namespace {

constexpr std::size_t kConditionMax = 120;

// Trailing blanks and line ends are no part of a name.
void TrimRight(char *s)
{
    std::size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = 0;
}

const char *SkipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

}  // namespace

// The comparisons are exact, with no tolerance. The state relations would end in the default, but
// EvaluateCondition answers them before it gets here.
bool ConditionHolds(int relation, double read, double value)
{
    switch (relation) {
    case kRelEqual: return read == value;
    case kRelGreaterEqual: return read >= value;
    case kRelLessEqual: return read <= value;
    case kRelGreater: return read > value;
    case kRelLess: return read < value;
    case kRelNotEqual: return read != value;
    default: return false;
    }
}

// The output is cleared first and gets its relation and address only after the last check, so a
// refused line leaves at most the slave in it. *badSlave is set on success too.
int ParseCondition(RecordLink &link, const char *text, RecCondition *out, char *badName,
                   std::size_t badSize, int *badSlave)
{
    char line[kConditionMax + 1];
    CopyText(line, sizeof line, text);
    CopyText(badName, badSize, "");
    *out = RecCondition{};
    // The whole line is searched, so the sign counts on either side of the slave: "~2^name" and
    // "2^~name" negate a state alike.
    const bool negated = std::strchr(line, '~') != nullptr;
    const char *caret = std::strchr(line, '^');
    const char *body = line;
    int slave;
    if (caret) {
        const char *p = SkipBlanks(line);
        if (*p == '~')
            p = SkipBlanks(p + 1);
        // strtol would also take a sign, so the first character has to be a digit: "+1^x" is
        // refused.
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            *badSlave = 0;
            return -kErrSyntax;
        }
        char *end = nullptr;
        errno = 0;
        // Only blanks may stand between the number and the caret: "3 ^x" gives slave 3, while "3
        // 4^x" stops at the 4 and is refused.
        const long n = std::strtol(p, &end, 10);
        // The slave indexes 32-entry tables: anything else is a syntax error.
        if (errno != 0 || n < 0 || n >= kMaxSlaves || SkipBlanks(end) != caret) {
            *badSlave = 0;
            return -kErrSyntax;
        }
        slave = static_cast<int>(n);
        body = caret + 1;
    } else {
        slave = link.FirstDefinedSlave();
    }
    *badSlave = slave;
    out->slave = slave;

    // A state, possibly negated.
    {
        // The whole rest of the line is tried as a state before a relation is looked for, so a
        // state whose name holds '<', '>' or '=' is still found.
        const char *p = SkipBlanks(body);
        if (*p == '~')
            p = SkipBlanks(p + 1);
        char state[kConditionMax + 1];
        CopyText(state, sizeof state, p);
        TrimRight(state);
        int32_t number = 0;
        if (state[0] && link.FindState(slave, state, &number)) {
            out->address = number;
            out->relation = negated ? kRelStateClear : kRelStateSet;
            return 1;
        }
    }

    // Relation: the first '<', else the first '>', else the first '='.
    const char *rel = std::strchr(body, '<');
    int relation;
    std::size_t relLength = 1;
    if (rel) {
        // "<>" has to be recognised here, because the search for '<' comes first. In "a<=5" the
        // length of 2 makes the value start at the 5 and not at the '='.
        if (rel[1] == '=') {
            relation = kRelLessEqual;
            relLength = 2;
        } else if (rel[1] == '>') {
            relation = kRelNotEqual;
            relLength = 2;
        } else {
            relation = kRelLess;
        }
    } else if ((rel = std::strchr(body, '>')) != nullptr) {
        if (rel[1] == '=') {
            relation = kRelGreaterEqual;
            relLength = 2;
        } else {
            relation = kRelGreater;
        }
    } else if ((rel = std::strchr(body, '=')) != nullptr) {
        relation = kRelEqual;
    } else {
        return -kErrNoRelation;
    }

    // Name: up to the relation, cut at its first blank.
    char name[kConditionMax + 1];
    const char *start = SkipBlanks(body);
    if (*start == '~')
        start = SkipBlanks(start + 1);
    std::size_t len = rel > start ? static_cast<std::size_t>(rel - start) : 0;
    if (len > kConditionMax)
        len = kConditionMax;
    std::memcpy(name, start, len);
    name[len] = 0;
    if (char *blank = std::strpbrk(name, " \t"))
        *blank = 0;
    RecLookup found;
    if (!name[0] || !link.FindVariable(slave, name, &found) || found.isState) {
        CopyText(badName, badSize, name);
        return -kErrConditionName;
    }

    // Value.
    const char *v = SkipBlanks(rel + relLength);
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(v, &end);
    // strtod also accepts "inf" and "nan" and reports 1e999 through ERANGE; none of them may
    // become the value compared with.
    if (end == v || errno == ERANGE || !std::isfinite(value))
        return -kErrSyntax;
    for (const char *p = end; *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return -kErrSyntax;
    out->relation = relation;
    out->address = found.address;
    out->typeCode = found.typeCode;
    out->value = value;
    return 1;
}

int EvaluateCondition(RecordLink &link, const RecCondition &c, int *errType, int *result)
{
    *errType = kErrResult;
    *result = 0;
    if (c.relation == kRelStateSet || c.relation == kRelStateClear) {
        int32_t v = 0;
        if (link.GetStateValue(c.slave, c.address, &v) != 0) {
            *errType = kErrStateValue;
            return -1;
        }
        const bool set = v != 0;
        // Comparing the two flags covers both relations: kRelStateClear with v = 0 gives false ==
        // false, which is 1.
        return (c.relation == kRelStateSet) == set ? 1 : 0;
    }
    double read = 0;
    // Type code 3 is read as a double, every other code as a 32-bit integer, which a double holds
    // exactly.
    if (c.typeCode == 3) {
        const int r = link.ReadVarDouble(c.slave, static_cast<uint32_t>(c.address), &read);
        if (r != 0) {
            *result = r;
            return -1;
        }
    } else {
        int32_t v = 0;
        const int r = link.ReadLong(c.slave, static_cast<uint32_t>(c.address), &v);
        if (r != 0) {
            *result = r;
            return -1;
        }
        read = v;
    }
    return ConditionHolds(c.relation, read, c.value) ? 1 : 0;
}

}  // namespace tavi::record
