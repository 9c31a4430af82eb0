// The settings file of a loader window and its file history.
//
//   offset 0        44 bytes  window placement
//          44        4        slave number (int32; taken only when 0..31)
//          48        4        number n of history entries (int32)
//          52        n x 140  the entries, most recent first, each a
//                             zero-terminated path (only when n is 1..40)
//          52+140n            the window's extra settings
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavi::loader {

constexpr std::size_t kPlacementSize = 44;
constexpr std::size_t kHistoryEntries = 40;
constexpr std::size_t kHistoryEntrySize = 140;
constexpr std::size_t kSettingsHeaderSize = kPlacementSize + 8;

// The history: at most 40 paths, most recent first, without duplicates.
class FileHistory {
public:
    // Puts path at the top (an entry already there moves up; a full list
    // drops its last entry). Paths are cut to 139 characters; empty ones are
    // not kept.
    void Insert(const std::string &path);
    const std::vector<std::string> &Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

struct LoaderSettings {
    bool hasPlacement = false;
    uint8_t placement[kPlacementSize] = {};
    int slave = -1;                    // -1: none in the file (or refused)
    std::vector<std::string> history;  // most recent first
    std::size_t extraOffset = 0;       // where the extra settings begin
};

std::vector<uint8_t> EncodeLoaderSettings(const uint8_t (&placement)[kPlacementSize], int slave,
                                          const std::vector<std::string> &history);
// Reads what the bytes hold: a file shorter than its header leaves
// everything unset; a slave outside 0..31 is not taken; a history count
// outside 1..40, or entries the file does not hold in full, give an empty
// history; an entry without its terminator is cut at 139 characters.
LoaderSettings DecodeLoaderSettings(const uint8_t *bytes, std::size_t size);

}  // namespace tavi::loader
