// The window settings records that other windows share the layout of: the
// file-name list of the loader windows and the network setup dialog's entry
// list. Little-endian, fixed-size text fields. Reading validates every count
// and size and terminates every text field, so a damaged or foreign file can
// never overrun a field or a list: it is refused and the window keeps its
// defaults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/windows/placement/window_placement.h"

namespace tavi {

// Loader windows: placement, int32 slave number, int32 count 0..40, count
// file names of 140 bytes; the loader window's own fields follow.
constexpr std::int32_t kLoaderMaxNames = 40;
constexpr std::size_t kLoaderNameSize = 140;

struct LoaderFileList {
    WindowPlacementRecord placement;
    std::int32_t slave = 0;
    std::int32_t count = 0;
    char names[kLoaderMaxNames][kLoaderNameSize] = {};
};

// Appends the record to *out (the names cut to 139 characters).
void EncodeLoaderFileList(const LoaderFileList &list, std::vector<std::uint8_t> *out);
// Reads the record from the start of data; *consumed tells where the
// window's own fields begin.
bool DecodeLoaderFileList(const std::uint8_t *data, std::size_t size, LoaderFileList *out, std::size_t *consumed,
                          std::string *error);

// Network setup dialog: no placement; int32 left, int32 top, int32 count
// 0..50, count entries of 120 bytes, then the 120-byte current entry.
constexpr std::int32_t kSetupMaxEntries = 50;
constexpr std::size_t kSetupEntrySize = 120;

struct SetupDialogSettings {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t count = 0;
    char entries[kSetupMaxEntries][kSetupEntrySize] = {};
    char current[kSetupEntrySize] = {};
};

void EncodeSetupDialogSettings(const SetupDialogSettings &s, std::vector<std::uint8_t> *out);
bool DecodeSetupDialogSettings(const std::uint8_t *data, std::size_t size, SetupDialogSettings *out,
                               std::string *error);

}  // namespace tavi
