// Counters of a link and the coalescing of the notifications that tell the
// status and traffic windows about them: a window gets one notice per
// (message, code) until it has handled it, however many events come
// meanwhile. Thread-safe; the clock is the caller's (a millisecond tick).
#pragma once
#include <cstdint>
#include <mutex>

namespace tavi::procdata {

// Status statistics codes.
enum StatusCode {
    kStatEcatRead = 1,
    kStatChecksum = 2,
    kStatTimeout = 3,
    kStatReloaded = 5,
    kStatRemoteSequence = 7,
    kStatRemoteError = 8,
    kStatStartMismatch = 9,
    kStatEcatFrame = 10,
    kStatRingFull = 16,
    kStatTerminalRead = 17,
    kStatDuplicateMessage = 20,
    kStatStateAckRequest = 21,
    kStatLateAnswer = 22,
};
constexpr int kStatusCodes = 64;

// Traffic counter indexes beyond the per-code ones (0..19).
constexpr int kTrafficProcessUpdates = 20;
constexpr int kTrafficStateFrames = 21;
constexpr int kTrafficSlaveMessages = 22;
constexpr int kTrafficPackedReads = 16;   // grows by the number of addresses
constexpr int kTrafficCount = 23;
constexpr uint32_t kTrafficNoticeGapMs = 100;

// Pending flags of the notices to one window: message 2024..2026 with a code
// below kStatusCodes.
class NoticeFlags {
public:
    // True when the notice is to be posted now (its flag is then set).
    bool Claim(int message, int code);
    // Posting failed, or the window handled the notice: the flag is cleared.
    void Release(int message, int code);
    bool Pending(int message, int code) const;

private:
    static int Slot(int message, int code);
    mutable std::mutex lock_;
    bool flags_[3][kStatusCodes] = {};
};

class LinkStatistics {
public:
    // Counts a status statistic (codes without a counter, such as 5, count
    // nothing) and says whether to notify the status window.
    // windowShown: the window exists and is not minimised.
    bool CountStatus(int code, bool windowShown);
    uint64_t Status(int code) const;
    void ClearStatus();

    // Counts traffic: index 16 grows by (frameL - 4) / 3, the others by 1.
    // True when the traffic window is to be notified with the index now: it
    // exists, more than 100 ms passed since its last notice, and no notice
    // of the index is pending.
    bool CountTraffic(int index, int frameL, uint32_t nowMs, bool windowOpen);
    uint64_t Traffic(int index) const;
    void TrafficHandled(int index);

    NoticeFlags &StatusNotices() { return statusNotices_; }

private:
    mutable std::mutex lock_;
    uint64_t status_[kStatusCodes] = {};
    uint64_t traffic_[kTrafficCount] = {};
    bool trafficPending_[kTrafficCount] = {};
    bool noticed_ = false;
    uint32_t lastNoticeMs_ = 0;
    NoticeFlags statusNotices_;
};

// Size of a slave's print id buffer (its message id history): the size of
// its "pr_idbuf" array, else of "Apr_idbuf" (sizes -1 when not defined), else
// for protocol level 16 or more the size of its "prl_data" divided by 9;
// 20 otherwise, and then missingReport tells that the slave has none. A
// size above 0 is limited to 256.
int PrintIdBufferSize(int prIdbufSize, int aprIdbufSize, int prlDataSize, int protocolLevel,
                      bool *missingReport);

}  // namespace tavi::procdata
