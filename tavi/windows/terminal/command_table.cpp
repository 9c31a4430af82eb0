/*
 * Keeps commands in a sorted array and cuts entered lines into words. A failed search also tells
 * where the name belongs, and Add inserts there, which preserves the order the next search relies
 * on. Splitting does not touch the table; it just fills a fixed-size result.
 */
#include "tavi/windows/terminal/command_table.h"

#include <algorithm>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

std::int32_t FindCommand(std::int32_t count, const CommandEntry *table, const char *name)
{
    if (!name)
        name = "";
    std::int32_t lo = 0, hi = count;  // the name lies in [lo, hi)
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(table[mid].name, name);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The complement is negative even for place 0, so it can't be mistaken for an index. Searching
    // "b" in "a", "c" ends with lo at 1 and returns -2, and ~-2 gives 1 again.
    return ~lo;
}

CommandTable::CommandTable(std::int32_t capacity) : capacity_(std::max(capacity, 0))
{
    entries_.reserve(static_cast<std::size_t>(capacity_));
}

std::int32_t CommandTable::Add(const CommandEntry &entry)
{
    // Tested before the name is looked up, so a full table answers -1 even for a name it already
    // holds.
    if (Count() >= capacity_)
        return -1;
    CommandEntry e;
    CopyText(e.name, sizeof e.name, entry.name);
    CopyText(e.help, sizeof e.help, entry.help);
    e.id = entry.id;
    e.minWords = entry.minWords;
    e.maxWords = entry.maxWords;
    e.helpColor = entry.helpColor;
    // Searches with the stored, cut form of the name, so order and duplicate test match what later
    // searches compare.
    const std::int32_t at = Find(e.name);
    if (at >= 0)
        return -2;
    entries_.insert(entries_.begin() + ~at, e);
    return 0;
}

std::int32_t CommandTable::Find(const char *name) const
{
    return FindCommand(Count(), entries_.data(), name);
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

void SplitWords(const char *line, CommandWords *out)
{
    *out = CommandWords{};
    for (const char *p = line ? line : ""; *p;) {
        while (*p && IsBlank(*p))
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && !IsBlank(*p))
            ++p;
        const std::size_t len = static_cast<std::size_t>(p - start);
        if (len >= CommandWords::kWordSize)
            out->tooLong = true;
        // Later words are counted but not stored: after 17 words count is 17, yet the last valid
        // index is 14.
        if (out->count < CommandWords::kKept) {
            const std::size_t n = std::min(len, static_cast<std::size_t>(CommandWords::kWordSize - 1));
            std::memcpy(out->word[out->count], start, n);
            out->word[out->count][n] = 0;
        }
        ++out->count;
    }
}

}  // namespace tavi
