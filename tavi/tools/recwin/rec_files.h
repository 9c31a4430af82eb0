// The settings files of the record windows, without a window: the tab
// container's "rectab.sav" and a record window's file ("rec_win%ld.sav" per
// session, or an ".rcw" the user names). Little-endian, fixed layouts.
// Reading checks every count, index and text, so a damaged or foreign file
// can never overrun a field: what cannot be trusted reads as the defaults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavi/windows/placement/window_placement.h"

namespace tavi::recwin {

constexpr int kUserSessions = 8;    // sessions A..H
constexpr int kSessions = 9;        // session 8 is the library's own
constexpr int kMaxSlaves = 32;

// ---- "rectab.sav": placement, int32 tab count, int32 selected tab,
// int32[8] session index of each tab.
constexpr const char *kRecTabFileName = "rectab.sav";
constexpr std::size_t kRecTabFileSize = kPlacementSize + 4 + 4 + 4 * kUserSessions;

struct RecTabFile {
    bool placementValid = false;
    WindowPlacementRecord placement;
    std::int32_t count = 0;       // 0..8
    std::int32_t selected = 0;    // 0..count-1
    std::int32_t sessions[kUserSessions] = {};
};

std::vector<std::uint8_t> EncodeRecTabFile(const RecTabFile &f);
// A count outside 0..8 reads as 0; a selection outside 0..count-1 as 0; a
// file too short for the session indexes gives count and selection 0. The
// session indexes are kept as read (the container skips those outside 0..7).
RecTabFile DecodeRecTabFile(const std::uint8_t *data, std::size_t size);

// ---- a record window's file: placement, the 212-byte settings record, 16
// row texts of 120 bytes, int32 slave.
constexpr int kMaxRows = 16;
constexpr std::size_t kRowTextSize = 120;
constexpr std::size_t kRecSettingsSize = 212;
constexpr std::size_t kConditionSize = 100;
constexpr std::size_t kStopConditionOffset = 11;
constexpr std::size_t kStartConditionOffset = 111;
constexpr std::size_t kRecWinFileSize = kPlacementSize + kRecSettingsSize + kMaxRows * kRowTextSize + 4;
constexpr std::int32_t kDefaultSamples = 50000;
constexpr std::int32_t kDefaultRate = 20;
constexpr std::int32_t kMinSamples = 10;
constexpr std::int32_t kMinRate = 1;

struct RecWinFile {
    bool placementValid = false;
    WindowPlacementRecord placement;
    std::uint8_t settings[kRecSettingsSize] = {};   // the settings record as the window keeps it
    char rows[kMaxRows][kRowTextSize] = {};
    std::int32_t slave = 0;
};

std::vector<std::uint8_t> EncodeRecWinFile(const RecWinFile &f);
// False (out untouched) for a file of another length. Otherwise: a slave
// outside 0..31 becomes 0; each row text is cut to 119 characters; both
// condition texts are cut to 99 characters; Samples below 10 becomes 10 and
// Rate below 1 becomes 1. A damaged placement is marked not valid.
bool DecodeRecWinFile(const std::uint8_t *data, std::size_t size, RecWinFile *out);

// Little-endian int32 at an offset of the settings record.
std::int32_t SettingsInt(const std::uint8_t *settings, std::size_t offset);
void PutSettingsInt(std::uint8_t *settings, std::size_t offset, std::int32_t value);

}  // namespace tavi::recwin
