// The command table of a command terminal and the splitting of an entered
// line into words.
//
// Commands are kept sorted by name in byte order (strcmp); names match whole
// and case-sensitively. Word counts include the command name.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/windows/draw/rect.h"

namespace tavi {

struct CommandEntry {
    char name[20] = {};
    std::int32_t id = 0;
    std::int32_t minWords = 1;
    std::int32_t maxWords = 1;
    char help[100] = {};
    Color helpColor = 0;
};

// Binary search of a sorted table: the index of the entry named name, or
// the ones' complement of the index where it would be inserted.
std::int32_t FindCommand(std::int32_t count, const CommandEntry *table, const char *name);

class CommandTable {
public:
    explicit CommandTable(std::int32_t capacity);

    // Inserts a copy at its sorted place (name and help terminated, cut to
    // their fields). 0, -1 when the table is full, -2 when the name is there.
    std::int32_t Add(const CommandEntry &entry);
    std::int32_t Find(const char *name) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    std::int32_t Capacity() const { return capacity_; }
    const CommandEntry &At(std::int32_t i) const { return entries_[static_cast<std::size_t>(i)]; }

private:
    std::int32_t capacity_;
    std::vector<CommandEntry> entries_;
};

// The words of an entered line: separated by blanks (space, tab, CR, LF,
// vertical tab, form feed), the first 15 kept, all of them counted.
struct CommandWords {
    static constexpr std::int32_t kKept = 15;
    static constexpr std::int32_t kWordSize = 60;  // 59 characters and a NUL

    char word[kKept][kWordSize] = {};
    std::int32_t count = 0;
    // A word of 60 or more characters was found (it is not kept whole: the
    // line must be refused).
    bool tooLong = false;
};

void SplitWords(const char *line, CommandWords *out);

}  // namespace tavi
