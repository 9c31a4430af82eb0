// The synchronous request without threads: its tries and pauses, and the
// per-slave stored error that lets a request to a failed slave return at once.
//
// RunSyncRequest carries out the whole procedure over SyncPorts, which the
// owner implements with its permits, queue, event, clock and sleep. The
// outcome of the exchange is the result word: 0, or a link code (4 no answer;
// with 0x40000000 when a remote instance relayed it).
#pragma once
#include <atomic>
#include <cstdint>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::queue {

constexpr int32_t kRelayedBit = 0x40000000;
constexpr uint32_t kSyncWaitMs = 15000;   // wait per try for the answer

// Stored error of each slave: the result of its last synchronous request.
// While it is not 0, a synchronous request to the slave returns it at once
// and queues a probe read instead (not on RS485, where no probe reads run:
// there the request itself goes out and acts as the probe). A successful
// probe answer clears it, and so does the first opening of a medium after
// the controller was made; later openings do not.
class SlaveErrors {
public:
    static constexpr int kMaxPendingProbes = 2;

    int32_t Get(int slave) const { return errors_[slave & frame::kSlaveMask].load(); }
    void Set(int slave, int32_t error) { errors_[slave & frame::kSlaveMask].store(error); }

    struct ShortCut {
        bool answerAtOnce = false;   // return `error` in the result word, queue nothing
        bool queueProbe = false;     // and queue one probe read first
        int32_t error = 0;
    };
    // pendingProbes: probe reads of the slave still pending.
    ShortCut Check(int slave, bool rs485, int pendingProbes) const;

    // After the tries: a refusal of our own queue (151..158), returned or
    // written into the result word when the line closed under the request,
    // is no error of the slave and leaves the stored error as it was;
    // otherwise the result word is stored (0 clears).
    void StoreOutcome(int slave, int refusal, int32_t resultWord);
    // Answer of a probe read (tag 0): success clears the stored error.
    void OnProbeAnswer(int slave, int linkResult);
    // A medium opened: the first time after construction every stored error
    // is cleared (returns true); later openings leave them.
    bool OnMediumOpened();

private:
    std::atomic<int32_t> errors_[frame::kSlaveCount] = {};
    std::atomic<bool> openedOnce_{false};
};

// What RunSyncRequest needs from its owner.
class SyncPorts {
public:
    virtual ~SyncPorts() = default;
    virtual void AcquirePermit() = 0;
    virtual void ReleasePermit() = 0;
    // Queues the request with the caller's result word and event; 0 or a refusal.
    virtual int Enqueue(int32_t *resultWord) = 0;
    // Waits for the queued request's answer; false on time-out, when the
    // request has been detached (4 in the result word) and no answer
    // completed it before that.
    virtual bool WaitAnswer(uint32_t ms) = 0;
    // After a time-out: reports it (link failure kind 1).
    virtual void OnTimeout() = 0;
    virtual void RetryPause() = 0;
    virtual int PendingProbes() = 0;
    virtual void QueueProbe() = 0;
};

struct SyncResult {
    int returned = 0;        // 0, or the refusal that ended the tries
    int tries = 0;
    bool shortCut = false;   // answered from the stored error
};

// The whole synchronous request for `slave`. retries: the configured number
// of tries (below 1 counts as 1). *resultWord receives the outcome.
//  - tries go on while the result word is not 0 and tries are left;
//  - a refusal 156 (reload or recovery busy) is tried again after the retry
//    pause unless it was the last try; any other refusal is returned;
//  - a result carrying 0x40000000 is tried again after the retry pause;
//  - a time-out (15 s) ends the tries with result word 4.
SyncResult RunSyncRequest(SyncPorts &ports, SlaveErrors &errors, int slave, bool rs485,
                          int retries, int32_t *resultWord);

}  // namespace tavi::queue
