// What a loader window makes of the mode reports of its slave: which
// reports it takes (a repeat of the last one, or one that comes while the
// window has not yet taken the one before, is dropped), the mode label's
// text and colour, and which buttons the mode enables.
//
// The filter is shared by the reader thread, which offers reports, and the
// window's thread, which takes them; its words are atomic.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace tavi::loader {

class ModeReportFilter {
public:
    // True when the report is to be shown: a refresh (negative status)
    // always; another report when it differs from the last one taken (mode,
    // status, code and core type) and the window is not busy with that one. A taken
    // report is remembered, becomes the slave mode and makes the window busy.
    bool Offer(int mode, int status, int code, int coreType);
    // The window took the report (or the report could not be posted to it:
    // with forgetCode the next report is shown in any case).
    void Done(bool forgetCode = false);
    int Mode() const { return mode_.load(); }
    bool Busy() const { return busy_.load() != 0; }

private:
    std::atomic<int> mode_{8};
    std::atomic<int> busy_{0};
    std::atomic<int> lastMode_{-1}, lastStatus_{-2}, lastCode_{-1}, lastCore_{-1};
};

// " (PORT x)" from bits 4-7 of the status byte for core types 10 and above,
// else empty.
std::string BootPortText(int coreType, int status);

// The mode label: mode 1 the result text of the code in red, mode 2
// "Normal mode %s" and mode 4 "Boot Mode %s" with the port text in the
// colour of the status byte; other modes empty.
struct ModeLabel {
    std::string text;
    uint32_t colour = 0;
};
ModeLabel MakeModeLabel(int mode, int status, int code, int coreType, int slave);

// A button of mode mask `mask` is enabled in slave mode `mode`.
inline bool EnabledByMode(int mask, int mode) { return (mask & mode) != 0; }

}  // namespace tavi::loader
