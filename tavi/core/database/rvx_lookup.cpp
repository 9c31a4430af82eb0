// Lookups by name and the small accessors of the tables.
#include "tavi/core/database/rvx_database.h"

#include "tavi/core/text/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavi {

namespace {

// The index of "name[i]", text being what follows the "[": a whole number,
// decimal with an optional sign or "0x" and 1 to 8 hexadecimal digits, with
// blanks allowed around it, closed by the "]" that ends the name. Anything
// else ("abc", "", "2x", a missing "]") is no index: false.
bool ParseIndex(const char *text, int64_t *index)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    int64_t v = 0;
    // "0x10]" gives 16. A sign is not accepted before "0x": "-0x10]" goes to the decimal branch,
    // which stops at the x and then fails the test for the closing bracket.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        int digits = 0;
        for (;; ++p, ++digits) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            // Refusing a ninth digit caps the value at 0xFFFFFFFF, which 64 bits hold without
            // overflow.
            if (digits == 8)
                return false;
            v = v * 16 + d;
        }
        if (digits == 0)
            return false;
    } else {
        bool neg = false;
        if (*p == '+' || *p == '-')
            neg = *p++ == '-';
        if (*p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9') {
            if (v < 10000000000LL)  // far beyond any array: stays out of range
                v = v * 10 + (*p - '0');
            ++p;
        }
        // A negative index is well formed here; ElementAddress is what turns it down.
        if (neg)
            v = -v;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    // The bracket must be the last character, so "1][2]" is refused and a name can carry one index
    // at most.
    if (p[0] != ']' || p[1] != '\0')
        return false;
    *index = v;
    return true;
}

// Writes the plain name or "name[index]" to the caller's buffer; a null or zero-sized buffer means
// that the name is not wanted. Callers pass an index that ElementAddress has accepted, so it is
// below the array size and survives the cast to int.
void PutName(char *out, std::size_t size, const char *name, bool indexed, int64_t index)
{
    if (out == nullptr || size == 0)
        return;
    if (!indexed) {
        CopyText(out, size, name);
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s[%d]", name, static_cast<int>(index));
    CopyText(out, size, buf);
}

// The optional outputs shared by FindVar and FindVarByPrefix. Both reset them before their first
// test, so a failed lookup leaves type 0, kNoAddress and flags 0 and not the values of an earlier
// call.
struct Outs {
    int *typeCode;
    int32_t *address;
    int *flags;
    void Reset() const
    {
        if (typeCode)
            *typeCode = 0;
        if (address)
            *address = kNoAddress;
        if (flags)
            *flags = 0;
    }
};

// Address word of element index of a variable; false when the index lies
// outside the array or the address would carry into the flag bits.
bool ElementAddress(const RvxVariable &v, int64_t index, uint32_t *word)
{
    if (index < 0 || index >= v.size)
        return false;
    // The low 24 bits are the address and the top 8 are carried over unchanged: word 0x01000100
    // with element size 2 and index 3 gives 0x01000106. The sum is taken in 64 bits, so that the
    // limit test sees an overflow.
    int64_t a = static_cast<int64_t>(v.address & 0xFFFFFFu) + static_cast<int64_t>(v.elementSize) * index;
    if (a > 0xFFFFFF)
        return false;
    *word = (v.address & 0xFF000000u) | static_cast<uint32_t>(a);
    return true;
}

}  // namespace

// Returns the bit number, -1 if the name is unknown, or -2 if the arguments are bad or the slave
// has no state index. It depends on the index that BuildNameTable sorted with the same
// CompareNames.
int RvxDatabase::FindState(const char *name, int n) const
{
    if (n < 0 || n >= kMaxSlaves || name == nullptr)
        return -2;
    const RvxSlaveData &d = data_[n];
    if (!d.stateIndex)
        return -2;
    const std::vector<RvxStateIndexEntry> &idx = *d.stateIndex;
    int lo = 0, hi = static_cast<int>(idx.size());
    // Narrows to the first entry not below the name; the equality test after the loop tells a hit
    // from the place where the name would be inserted.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareNames(idx[static_cast<std::size_t>(mid)].state->name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < static_cast<int>(idx.size()) && CompareNames(idx[static_cast<std::size_t>(lo)].state->name, name) == 0)
        return idx[static_cast<std::size_t>(lo)].number;
    return -1;
}

// Returns the type byte of the variable, 16 for a state, -1 if nothing fits, -2 for a bad slave or
// name and -3 for an empty variable table. The index output is written for a variable alone; for a
// state or a failure it keeps the caller's value.
int RvxDatabase::FindVar(const char *name, int n, int *typeCode, int32_t *address, int *flags, int *index,
                         bool statesFirst, bool allowHidden, char *nameOut, std::size_t nameOutSize) const
{
    Outs o{typeCode, address, flags};
    o.Reset();
    if (n < 0 || n >= kMaxSlaves || name == nullptr)
        return -2;
    // States are tried with the full text, brackets included, and even for a slave without a name.
    // A hit puts the bit number in the address output.
    if (statesFirst) {
        int st = FindState(name, n);
        if (st >= 0) {
            if (address)
                *address = st;
            if (typeCode)
                *typeCode = kTypeState;
            PutName(nameOut, nameOutSize, name, false, 0);
            return 16;
        }
    }
    if (!HasName(n))
        return -2;
    const std::vector<RvxVariable> &v = data_[n].vars;
    if (v.empty())
        return -3;

    char base[kVarNameSize + 1];
    const char *bracket = std::strchr(name, '[');
    bool indexed = bracket != nullptr;
    int64_t idx = 0;
    // The part before the bracket is the name to search. Its length is checked before the copy, so
    // base has room for it and the terminator.
    std::size_t len = indexed ? static_cast<std::size_t>(bracket - name) : std::strlen(name);
    if (len >= kVarNameSize)
        return -1;
    std::memcpy(base, name, len);
    base[len] = '\0';
    if (indexed && !ParseIndex(bracket + 1, &idx))
        return -1;

    int k = BinarySearchByName(static_cast<int>(v.size()), v.data(), base);
    if (k < 0)
        return -1;
    // Several entries may share a name, so the walk goes on past hidden ones, those with nonzero
    // flags, to the first that may be shown.
    for (; k < static_cast<int>(v.size()) && CompareNames(v[static_cast<std::size_t>(k)].name, base) == 0; ++k) {
        const RvxVariable &var = v[static_cast<std::size_t>(k)];
        if (var.flags != 0 && !allowHidden)
            continue;
        uint32_t word = var.address;
        // A bad index on the first entry that qualifies ends the lookup; later entries of the same
        // name are not tried, and the outputs are still in their reset state.
        if (indexed && !ElementAddress(var, idx, &word))
            return -1;
        if (address)
            *address = static_cast<int32_t>(word);
        if (typeCode)
            *typeCode = var.typeCode;
        if (flags)
            *flags = var.flags;
        if (index)
            *index = k;
        PutName(nameOut, nameOutSize, var.name, indexed, idx);
        return static_cast<int>(var.typeByte & 0xFFu);
    }
    return -1;
}

// Like FindVar with the same result codes, but a variable matches if its name merely begins with
// the given text, unless exact is set. The name output then tells which variable was taken:
// "tab[2]" may come back as "table[2]".
int RvxDatabase::FindVarByPrefix(const char *name, int n, int *typeCode, int32_t *address, int *flags,
                                 bool exact, bool statesFirst, bool allowHidden, char *nameOut,
                                 std::size_t nameOutSize) const
{
    Outs o{typeCode, address, flags};
    o.Reset();
    if (n < 0 || n >= kMaxSlaves || name == nullptr)
        return -2;
    if (statesFirst) {
        int st = FindState(name, n);
        if (st >= 0) {
            if (address)
                *address = st;
            if (typeCode)
                *typeCode = kTypeState;
            PutName(nameOut, nameOutSize, name, false, 0);
            return 16;
        }
    }
    if (!HasName(n))
        return -2;
    const std::vector<RvxVariable> &v = data_[n].vars;
    if (v.empty())
        return -3;

    char base[kVarNameSize + 1];
    const char *bracket = std::strchr(name, '[');
    bool indexed = bracket != nullptr;
    int64_t idx = 0;
    std::size_t len = indexed ? static_cast<std::size_t>(bracket - name) : std::strlen(name);
    if (len >= kVarNameSize)
        return -1;
    std::memcpy(base, name, len);
    base[len] = '\0';
    if (indexed && !ParseIndex(bracket + 1, &idx))
        return -1;

    // Takes the first match in table order. Stopping at the first greater name relies on vars
    // being in the byte order of strncmp.
    for (const RvxVariable &var : v) {
        int c = std::strncmp(var.name, base, len);
        if (c > 0)
            break;
        // "com_ver" matches "com_ver12", but with exact set the character after the seven compared
        // ones is "1" and not the end, so the entry is passed over.
        if (c != 0 || (exact && var.name[len] != '\0'))
            continue;
        if (var.flags != 0 && !allowHidden)
            continue;
        uint32_t word = var.address;
        if (indexed && !ElementAddress(var, idx, &word))
            return -1;
        if (address)
            *address = static_cast<int32_t>(word);
        if (typeCode)
            *typeCode = var.typeCode;
        if (flags)
            *flags = var.flags;
        PutName(nameOut, nameOutSize, var.name, indexed, idx);
        return static_cast<int>(var.typeByte & 0xFFu);
    }
    return -1;
}

// Unlike FindVar, success is 0, and the address and table position come through the outputs. An
// unknown slave gives -2; a null name, an empty table or a missing label gives -1.
int RvxDatabase::FindLabel(const char *name, int n, int32_t *address, int *index) const
{
    if (address)
        *address = kNoAddress;
    if (n < 0 || n >= kMaxSlaves || !HasName(n))
        return -2;
    const RvxSlaveData &d = data_[n];
    if (name == nullptr || d.labels.empty())
        return -1;
    int k = -1;
    if (d.labelsSorted) {
        k = BinarySearchByName(static_cast<int>(d.labels.size()), d.labels.data(), name);
    } else {
        // For an unsorted table the first label in file order wins.
        for (std::size_t i = 0; i < d.labels.size() && k < 0; ++i)
            if (CompareNames(d.labels[i].name, name) == 0)
                k = static_cast<int>(i);
    }
    if (k < 0)
        return -1;
    if (address)
        *address = static_cast<int32_t>(d.labels[static_cast<std::size_t>(k)].address);
    if (index)
        *index = k;
    return 0;
}

// Like the other table getters below, this hands out a pointer into the slave's own storage, not a
// copy; replacing the table makes it stale. An empty table gives null and count 0.
const RvxVariable *RvxDatabase::GetVarTable(int n, int *count) const
{
    const RvxSlaveData *d = SlaveData(n);
    if (count)
        *count = d ? static_cast<int>(d->vars.size()) : 0;
    return (d && !d->vars.empty()) ? d->vars.data() : nullptr;
}

const RvxNameEntry *RvxDatabase::GetNameTable(int n, int *count) const
{
    const RvxSlaveData *d = SlaveData(n);
    if (count)
        *count = d ? static_cast<int>(d->names.size()) : 0;
    return (d && !d->names.empty()) ? d->names.data() : nullptr;
}

const RvxLabel *RvxDatabase::GetLabelTable(int n, int *count) const
{
    const RvxSlaveData *d = SlaveData(n);
    if (count)
        *count = d ? static_cast<int>(d->labels.size()) : 0;
    return (d && !d->labels.empty()) ? d->labels.data() : nullptr;
}

const RvxMessage *RvxDatabase::GetMessageTable(int n, int *count) const
{
    const RvxSlaveData *d = SlaveData(n);
    if (count)
        *count = d ? static_cast<int>(d->messages.size()) : 0;
    return (d && !d->messages.empty()) ? d->messages.data() : nullptr;
}

// The count covers the whole table, including the extra slots past the last bit and slots without
// a name.
const RvxState *RvxDatabase::GetStateTable(int n, int *count) const
{
    const RvxSlaveData *d = SlaveData(n);
    bool has = d && d->states && !d->states->empty();
    if (count)
        *count = has ? static_cast<int>(d->states->size()) : 0;
    return has ? d->states->data() : nullptr;
}

// The records are writable, and what is stored in their value field is what GetStateValue returns.
RvxStateBits *RvxDatabase::GetStateBits(int n, int *count)
{
    RvxSlaveData *d = SlaveData(n);
    bool has = d && !d->stateBits.empty();
    if (count)
        *count = has ? static_cast<int>(d->stateBits.size()) : 0;
    return has ? d->stateBits.data() : nullptr;
}

// Returns 0 on success, 2 for a bad slave, 1 if no states are loaded and 3 for a bad number; on
// failure the value output is not touched.
int RvxDatabase::GetStateValue(int n, int number, int32_t *value) const
{
    if (n < 0 || n >= kMaxSlaves)
        return 2;
    const RvxSlaveData &d = data_[n];
    if (!d.states || d.stateBits.empty())
        return 1;
    // Numbers of extra slots are refused although stateBits has room for them: with 32 bits,
    // number 32 gives 3.
    if (number < 0 || number >= d.stateBitCount || number >= static_cast<int>(d.stateBits.size()))
        return 3;
    if (value)
        *value = d.stateBits[static_cast<std::size_t>(number)].value;
    return 0;
}

// Starts a new round of marking: all words are unmarked until MarkStateWord sets them again.
void RvxDatabase::ClearStateWordMarks(int n)
{
    if (RvxSlaveData *d = SlaveData(n))
        std::fill(d->stateWordMarks.begin(), d->stateWordMarks.end(), 0);
}

// A word outside the table is ignored here, and StateWordMarked reports it as unmarked.
void RvxDatabase::MarkStateWord(int n, int word)
{
    RvxSlaveData *d = SlaveData(n);
    if (d && word >= 0 && word < static_cast<int>(d->stateWordMarks.size()))
        d->stateWordMarks[static_cast<std::size_t>(word)] = 1;
}

bool RvxDatabase::StateWordMarked(int n, int word) const
{
    const RvxSlaveData *d = SlaveData(n);
    return d && word >= 0 && word < static_cast<int>(d->stateWordMarks.size()) &&
           d->stateWordMarks[static_cast<std::size_t>(word)] != 0;
}

// Takes a position in vars, such as FindVar's index output, and returns the number of elements,
// the bound ElementAddress checks against, or -1 for a bad position.
int RvxDatabase::GetVarSize(int index, int n) const
{
    const RvxSlaveData *d = SlaveData(n);
    if (d == nullptr || index < 0 || index >= static_cast<int>(d->vars.size()))
        return -1;
    return d->vars[static_cast<std::size_t>(index)].size;
}

// The 0x10 for a state is the same 16 that FindVar returns for one.
int NameEntryType(const RvxNameEntry &e)
{
    if (e.isState || e.variable == nullptr)
        return 0x10;
    return static_cast<int>(e.variable->typeByte & 0xFFu);
}

// A state gives 0, not its bit number as in FindVar. A variable gives its full address word, with
// the top 8 bits still in it.
int32_t NameEntryAddress(const RvxNameEntry &e)
{
    if (e.isState || e.variable == nullptr)
        return 0;
    return static_cast<int32_t>(e.variable->address);
}

}  // namespace tavi
