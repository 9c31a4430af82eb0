/*
 * Turns the text of a completion field into a list of matching names, and a chosen entry back into
 * field text, without touching a window. ParseVarCompletion splits the text into slave, name and
 * index suffix; ListVarCompletions takes that query to the slave's name table; AcceptCompletion
 * joins the kept parts with the chosen word. ListFuncCompletions works on the raw text instead of
 * a query. The last two functions size and place the list. No state is kept between calls.
 */
#include "tavi/windows/lists/completion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

namespace {

constexpr Color kNameColor = 0x02000000;
constexpr Color kStateColor = 0x02003CBE;
constexpr std::int32_t kRowHeight = 13;
constexpr std::int32_t kMaxListHeight = 260;

const char *EntryName(const RvxNameEntry &e)
{
    if (e.isState)
        return e.state ? e.state->name : "";
    return e.variable ? e.variable->name : "";
}

bool BeginsWith(const char *name, const char *prefix, std::size_t n) { return std::strncmp(name, prefix, n) == 0; }

}  // namespace

CompletionQuery ParseVarCompletion(const char *text, const char *namePrefix, std::int32_t fieldSlave)
{
    CompletionQuery q;
    q.slave = fieldSlave;
    if (!text)
        text = "";
    if (!namePrefix)
        namePrefix = "";
    const char *caret = std::strchr(text, '^');
    const char *typed = text;
    if (caret) {
        const std::size_t partLength = static_cast<std::size_t>(caret - text) + 1;
        if (partLength >= kSlavePartSize)
            return q;
        std::memcpy(q.slavePart, text, partLength);
        q.slavePart[partLength] = 0;
        char *end = nullptr;
        errno = 0;
        // strtol stops at the '^': "12^ab" gives 12, while "^ab" has no digits, leaves end at text
        // and keeps fieldSlave. errno is cleared first because strtol reports overflow there but
        // never resets it.
        const long n = std::strtol(text, &end, 10);
        if (end != text) {
            if (errno != 0 || n < 0 || n >= kMaxSlaves)
                return q;
            q.slave = static_cast<std::int32_t>(n);
        }
        typed = caret + 1;
    }
    if (q.slave < 0 || q.slave >= kMaxSlaves)
        return q;
    char name[kCompletionFieldSize];
    if (!CopyText(name, sizeof name, namePrefix) || !AppendText(name, sizeof name, typed))
        return q;
    // With no prefix, "2^arr[3]" ends up as name "arr" and suffix "[3]"; the index comes off
    // because the table is searched by bare name.
    if (char *bracket = std::strchr(name, '[')) {
        if (!CopyText(q.suffix, sizeof q.suffix, bracket))
            return q;
        *bracket = 0;
    }
    if (!name[0])
        return q;
    CopyText(q.name, sizeof q.name, name);
    q.greyLength = static_cast<std::int32_t>(std::strlen(q.slavePart) + std::strlen(namePrefix));
    q.ok = true;
    return q;
}

Color DefaultNameColor(const RvxNameEntry &entry) { return entry.isState ? kStateColor : kNameColor; }

std::vector<CompletionEntry> ListVarCompletions(const RvxDatabase &db, const CompletionQuery &q,
                                                CompletionKinds kinds, Color (*nameColor)(const RvxNameEntry &))
{
    std::vector<CompletionEntry> out;
    if (!q.ok || q.slave < 0 || q.slave >= kMaxSlaves)
        return out;
    int count = 0;
    const RvxNameEntry *names = db.GetNameTable(q.slave, &count);
    if (!names || count <= 0)
        return out;
    const std::size_t n = std::strlen(q.name);
    // The first name not less than the typed one over its length.
    int lo = 0, hi = count;
    // Needs the table sorted by name in strncmp's order. Names sharing the prefix then stand side
    // by side, so the loop further down can stop at the first that differs. For "ab" in "aa",
    // "ab", "abc", "b" the search ends at 1 and the loop takes 1 and 2.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (std::strncmp(EntryName(names[mid]), q.name, n) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const bool hideAltSpace = db.CoreType(q.slave) < 5;
    for (int i = lo; i < count && BeginsWith(EntryName(names[i]), q.name, n); ++i) {
        const RvxNameEntry &e = names[i];
        char suffix[24] = {};
        if (e.isState) {
            if (!kinds.states || !e.state)
                continue;
        } else {
            if (!kinds.variables || !e.variable || (hideAltSpace && e.variable->flags != 0))
                continue;
            // The blank before the bracket is where AcceptCompletion ends the word, so the element
            // count is not carried into the field.
            if (e.variable->size > 1)
                std::snprintf(suffix, sizeof suffix, " [%ld]", static_cast<long>(e.variable->size));
        }
        CompletionEntry c;
        c.text = std::string(q.slavePart) + EntryName(e) + suffix;
        c.color = nameColor ? nameColor(e) : DefaultNameColor(e);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<CompletionEntry> ListFuncCompletions(const RvxDatabase &db, std::int32_t slave, const char *text)
{
    std::vector<CompletionEntry> out;
    if (!text || !*text || slave < 0 || slave >= kMaxSlaves)
        return out;
    int count = 0;
    const RvxLabel *labels = db.GetLabelTable(slave, &count);
    const std::size_t n = std::strlen(text);
    // Scans all labels, with no order assumed. A name that fills its whole array may have no NUL,
    // hence the bounded length.
    for (int i = 0; labels && i < count; ++i) {
        const std::size_t len = BoundedLength(labels[i].name, sizeof labels[i].name);
        if (len >= n && std::strncmp(labels[i].name, text, n) == 0)
            out.push_back({std::string(labels[i].name, len), kFunctionNameColor});
    }
    return out;
}

std::string AcceptCompletion(const char *slavePart, const char *entry, std::int32_t wordStart, const char *suffix)
{
    std::string word;
    const std::size_t entryLength = entry ? std::strlen(entry) : 0;
    // Slave part "2^", entry "2^arr [10]", wordStart 2 and suffix "[3]" give "2^arr[3]". A
    // wordStart outside the entry leaves the word empty.
    if (wordStart >= 0 && static_cast<std::size_t>(wordStart) < entryLength) {
        word = entry + wordStart;
        const std::size_t blank = word.find(' ');
        if (blank != std::string::npos)
            word.resize(blank);
    }
    std::string text = std::string(slavePart ? slavePart : "") + word + (suffix ? suffix : "");
    if (text.size() > kCompletionFieldSize - 1)
        text.resize(kCompletionFieldSize - 1);
    return text;
}

ListSize CompletionListSize(std::int32_t count, std::int32_t longest, std::int32_t entryWidth)
{
    ListSize s;
    // One row more than the entries: 3 give 52 pixels, and from 19 on the limit of 260 holds.
    s.height = std::min(kMaxListHeight, kRowHeight * (std::max(count, 0) + 1));
    s.width = std::max(entryWidth, 8 * std::max(longest, 0) + 45);
    return s;
}

std::int32_t CompletionListTop(std::int32_t fieldTop, std::int32_t fieldBottom, std::int32_t height,
                               std::int32_t fieldBottomOnScreen, std::int32_t screenHeight)
{
    // With the field's bottom at 700 on a 768-pixel screen, a height of 52 ends at 753 and stays
    // below; 78 would end at 779 and goes above, where the result can be negative.
    if (fieldBottomOnScreen + 1 + height > screenHeight)
        return fieldTop - height - 1;
    return fieldBottom + 1;
}

}  // namespace tavi
