// Settings of the history logger and their file "hisparam.sav" (412 bytes:
// the file name in 400 bytes, then maximum size, lines per update and the
// update-on-disk flag as 32-bit little-endian integers).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

constexpr std::size_t kHistoryNameSize = 400;   // file name field, terminator included
constexpr std::size_t kHistoryParamsFileSize = 412;
constexpr const char *kHistoryParamsFileName = "hisparam.sav";
constexpr const char *kHistoryDefaultName = "rvx.log";
constexpr int32_t kHistoryDefaultMaximum = 2000000;
constexpr int32_t kHistoryDefaultLines = 1000;
constexpr int32_t kHistoryMinMaximum = 1000;
constexpr int32_t kHistoryMaxMaximum = 50000000;
constexpr int32_t kHistoryMinLines = 10;
constexpr int32_t kHistoryMaxLines = 500000;

struct HistoryParams {
    char fileName[kHistoryNameSize];  // always terminated
    int32_t maximum;                  // records a history file may hold
    int32_t linesPerUpdate;           // continuous mode: records per append
    int32_t updateOnDisk;             // 1: continuous mode ("Save to file on line")
};

void SetHistoryDefaults(HistoryParams &params);

// Sets the file name. A null name keeps the current one; a name that does
// not fit the field is refused (false) and the current one kept, since a
// cut name would name another file.
bool SetHistoryFileName(HistoryParams &params, const char *name);

// Limits the maximum to 1000..50000000 and the lines to 10..500000, as a
// start does before it stores them back.
void LimitHistoryParams(HistoryParams &params);

enum class HistoryParamsLoad { Loaded, Missing, Short };

// 412 bytes to the settings; fewer bytes give the defaults. The name is
// always terminated, whatever the bytes hold.
HistoryParamsLoad ParseHistoryParams(const unsigned char *bytes, std::size_t size, HistoryParams &params);
void FormatHistoryParams(const HistoryParams &params, unsigned char *bytes);  // 412 bytes

// Through files: a missing or short file gives the defaults.
HistoryParamsLoad ReadHistoryParamsFile(const char *path, HistoryParams &params);
// False when the file cannot be created or written completely.
bool WriteHistoryParamsFile(const char *path, const HistoryParams &params);

}  // namespace tavi
