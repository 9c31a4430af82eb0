// "socdlg.sav", the network setup dialog's settings file (little-endian):
// int32 left, int32 top, int32 count, count history entries of 120 bytes
// (newest first; only for a count of 1 to 50), then the 120-byte port text.
// Texts read back are always terminated; a short file gives what it holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavi {

constexpr const char *kNetSetupFileName = "socdlg.sav";
constexpr std::size_t kNetSetupEntrySize = 120;
constexpr std::int32_t kNetSetupHistory = 50;

struct NetSetupFile {
    bool hasPosition = false;
    std::int32_t left = 0, top = 0;
    std::vector<std::string> history;  // newest first
    bool hasPort = false;
    std::string port;
};

std::vector<std::uint8_t> EncodeNetSetupFile(std::int32_t left, std::int32_t top,
                                             const std::vector<std::string> &history, const char *port);
NetSetupFile DecodeNetSetupFile(const std::uint8_t *bytes, std::size_t size);

// The dialog's place after loading: each limited to 0 .. screen - 100.
std::int32_t ClampDialogCoordinate(std::int32_t value, std::int32_t screen);

}  // namespace tavi
