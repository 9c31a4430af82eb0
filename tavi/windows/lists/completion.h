// Name completion without a window: what a completion field's text asks for
// (slave, name, kept index suffix), the names of a slave's database that
// answer it, the text a choice makes, and the size and place of the list.
//
// The listing functions read the slave database: their caller holds the
// controller's database lock for the whole call, so that a reload on another
// thread cannot free the tables under them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/core/database/rvx_database.h"
#include "tavi/windows/draw/rect.h"

namespace tavi {

constexpr std::size_t kCompletionFieldSize = 120;  // the field's text and NUL
constexpr std::size_t kSlavePartSize = 100;
constexpr std::size_t kIndexSuffixSize = 100;
constexpr Color kFunctionNameColor = 0x325028;

struct CompletionQuery {
    bool ok = false;       // false: nothing can be listed for this text
    std::int32_t slave = 0;
    char slavePart[kSlavePartSize] = {};  // up to and including the '^'
    char name[kCompletionFieldSize] = {};  // name prefix + typed name, without the index
    char suffix[kIndexSuffixSize] = {};    // from the '[' on
    std::int32_t greyLength = 0;           // slave part + name prefix
};

// Reads a completion field's text: "[slave^]name[[index]]". A slave number
// before the '^' replaces fieldSlave; a slave outside 0..31, an empty name,
// or parts too long for their fields give ok = false.
CompletionQuery ParseVarCompletion(const char *text, const char *namePrefix, std::int32_t fieldSlave);

struct CompletionEntry {
    std::string text;
    Color color = 0;
};

struct CompletionKinds {
    bool variables = true;
    bool states = true;
};

// The colour of a name in the list until the record window's rule for
// variable names is at hand: states in their own colour, the rest black.
Color DefaultNameColor(const RvxNameEntry &entry);

// The slave's variables and states that begin with the query's name, in
// name order, as slave part + name (+ " [n]" for an array of n elements).
// On a slave of core type below 5 the variables of the alternative address
// space are left out.
std::vector<CompletionEntry> ListVarCompletions(const RvxDatabase &db, const CompletionQuery &q,
                                                CompletionKinds kinds,
                                                Color (*nameColor)(const RvxNameEntry &) = DefaultNameColor);
// The slave's functions that begin with the whole text, in dark green.
std::vector<CompletionEntry> ListFuncCompletions(const RvxDatabase &db, std::int32_t slave, const char *text);

// The field's text after a choice: slave part + the first word of the entry
// from wordStart on + the index suffix, cut to 119 characters.
std::string AcceptCompletion(const char *slavePart, const char *entry, std::int32_t wordStart, const char *suffix);

struct ListSize {
    std::int32_t height = 0;
    std::int32_t width = 0;
};
// A completion list of count entries, the longest of longest characters:
// 13-pixel rows, at most 260 pixels high, at least entryWidth wide.
ListSize CompletionListSize(std::int32_t count, std::int32_t longest, std::int32_t entryWidth);
// The list's top in the owner's client coordinates: under the field, or
// above it when it would leave the screen at the bottom (fieldBottomOnScreen
// is the field's bottom in screen coordinates).
std::int32_t CompletionListTop(std::int32_t fieldTop, std::int32_t fieldBottom, std::int32_t height,
                               std::int32_t fieldBottomOnScreen, std::int32_t screenHeight);

}  // namespace tavi
