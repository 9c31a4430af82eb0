// Helpers of the history tests: frames, a fixed clock, recorded events and
// scratch files.
#pragma once
#include "tavi/core/history/history_file.h"
#include "tavi/core/history/history_recorder.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace histtest {

// A controller frame: start byte, L, slave byte, code or first answer byte,
// the payload, then the checksum at index L.
std::vector<unsigned char> MakeFrame(unsigned char start, unsigned char slave, unsigned char code,
                                     std::initializer_list<unsigned char> payload);

class FixedClock : public tavi::HistoryClock {
public:
    tavi::HistoryTimeStamp stamp{2024, 3, 7, 13, 45, 9, 0x7FF};
    tavi::HistoryTimeStamp Now() override { return stamp; }
};

class EventLog : public tavi::HistoryEvents {
public:
    struct Progress { uint32_t written; bool final; };
    std::vector<Progress> progress;
    int fileComplete = 0;
    void OnProgress(uint32_t written, bool final) override { progress.push_back({written, final}); }
    void OnFileComplete() override { ++fileComplete; }
};

// A unique path in the test's scratch folder, removed by Cleanup.
std::string ScratchPath(const std::string &name);
void RemoveFile(const std::string &path);
long FileSize(const std::string &path);   // -1 when missing
std::vector<unsigned char> FileBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes);

}  // namespace histtest
