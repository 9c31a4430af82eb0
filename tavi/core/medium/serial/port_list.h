// The process-wide list of serial ports, as the outside port lister
// program reports them in its result file "qumbra.sav":
//   int32 count (below 0 counts as 0, above 80 as 80), then per port a
//   408-byte record: char[400] description (character 399 forced to NUL),
//   int32 USB flag, int32 COM number; all little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavi::medium {

struct SSerInfo {
    char description[400];
    int32_t usb;       // non-zero: a USB serial adapter
    int32_t comNumber; // n of COMn
};

constexpr int kMaxSerialPorts = 80;
constexpr std::size_t kPortRecordSize = 408;
constexpr const char *kPortListerProgram = "qumbra.exe";
constexpr const char *kPortListerEvent = "qumbraevent";
constexpr const char *kPortListerFile = "qumbra.sav";
constexpr unsigned kPortListerWaitMs = 2000;

// Results of filling the list.
constexpr int kPortListOk = 0;
constexpr int kPortListNoStart = -3;    // the lister cannot be started
constexpr int kPortListNoSignal = -4;   // it did not signal in time
constexpr int kPortListNoCount = -5;    // the record count cannot be read
constexpr int kPortListShort = -6;      // a record is short

// Parses the result file's bytes into out (emptied first): 0, -5 or -6.
// On a failure the list is left empty.
int ParsePortListFile(const uint8_t *data, std::size_t size, std::vector<SSerInfo> &out);

// Index of a COM number in the list, or -1.
int FindSerialPort(const std::vector<SSerInfo> &list, int32_t comNumber);

}  // namespace tavi::medium
