/*
 * Keeps entered lines in a fixed table, oldest first and newest in the last row; the same bytes
 * are the block that Save and Load copy. Rows not yet filled are empty strings. Up and Down move
 * position_ through the rows, and Load resets it.
 */
#include "tavi/windows/terminal/terminal_history.h"

#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

TerminalHistory::TerminalHistory() { std::memset(entries_, 0, sizeof entries_); }

const char *TerminalHistory::Entry(std::int32_t i) const
{
    return i >= 0 && i < kEntries ? entries_[i] : "";
}

bool TerminalHistory::Add(const char *line)
{
    // Empty lines and repeats of the newest are refused; comparing kEntrySize - 1 characters
    // matches what a row can hold.
    if (!line || !*line || std::strncmp(line, entries_[kEntries - 1], kEntrySize - 1) == 0)
        return false;
    std::memmove(entries_[0], entries_[1], sizeof entries_ - kEntrySize);
    std::memset(entries_[kEntries - 1], 0, kEntrySize);
    CopyText(entries_[kEntries - 1], kEntrySize, line);
    return true;
}

const char *TerminalHistory::Up()
{
    if (position_ <= 0)
        return nullptr;
    return entries_[--position_];
}

const char *TerminalHistory::Down()
{
    if (position_ > kEntries - 2)
        return nullptr;
    return entries_[++position_];
}

std::int32_t TerminalHistory::Search(const char *prefix) const
{
    // With an empty prefix n is 0, so the newest row matches at once, even an empty one.
    const std::size_t n = prefix ? std::strlen(prefix) : 0;
    for (std::int32_t i = kEntries - 1; i >= 0; --i)
        if (std::strncmp(entries_[i], prefix ? prefix : "", n) == 0)
            return i;
    return -1;
}

void TerminalHistory::Save(std::uint8_t out[kBlockSize]) const { std::memcpy(out, entries_, kBlockSize); }

bool TerminalHistory::Load(const std::uint8_t *data, std::size_t size)
{
    if (!data || size < kBlockSize)
        return false;
    std::memcpy(entries_, data, kBlockSize);
    for (auto &e : entries_) {
        // Bytes after the first NUL stay out of the text.
        const std::size_t len = BoundedLength(e, kEntrySize - 1);
        std::memset(e + len, 0, kEntrySize - len);
    }
    position_ = kNotBrowsing;
    return true;
}

}  // namespace tavi
