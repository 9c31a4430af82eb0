// The threaded request engine of one controller link: the request rings
// behind the communication lock, queueing with its refusals, synchronous
// requests with their permits, tries and stored errors, the reader thread
// ("combgmes") that matches answers, drives an RS485 line and detects
// time-outs, and the link recovery (Recover) that every failure path runs.
//
// The controller object owns one engine, held by a LinkEnginePtr (which
// frees it only once its threads have ended), and gives it a medium when the
// line opens:
//
//     LinkEnginePtr engine(new LinkEngine(comLock, handler));
//     engine->Configure(LinkConfigFrom(settings));
//     engine->Start(std::move(serialPort));   // reader thread runs
//     ... EnqueueRequest / SyncRequest from any thread ...
//     engine->Stop();                          // waiters end with 153, reader stopped
//
// Lock order: a synchronous permit, then the communication lock. The handler
// is called inside the communication lock.
//
// The engine includes no Windows header: its threads, events, locks and tick
// come from tavi/core/sync (Win32 under Windows, the standard library
// elsewhere) and its bytes from a medium::Medium, so it also builds natively,
// where its tests run under ThreadSanitizer with a fake clock and medium.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/frame/frame_stream.h"
#include "tavi/core/link/link_handler.h"
#include "tavi/core/medium/medium.h"
#include "tavi/core/queue/request_queue.h"
#include "tavi/core/queue/sync_request.h"
#include "tavi/core/settings/comm_settings.h"
#include "tavi/core/sync/clock.h"
#include "tavi/core/sync/event.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"

namespace tavi::link {

// Statistics codes counted by the engine (the status window shows them).
enum StatCode {
    kStatOverrun = 1,
    kStatChecksum = 2,
    kStatTimeout = 3,
    kStatNetSync = 7,        // a remote instance's answer with another sequence byte
    kStatRemoteError = 8,    // error frames of a remote instance
    kStatStartError = 9,
    kStatRingFull = 16,
    kStatDriver = 17,
    kStatLateAnswer = 22,
    kStatCount = 32,
};

constexpr int kMsgCounterChanged = 2024;
constexpr int kMsgQueueChanged = 2025;

// Link result a pending request gets when the line closes under it.
constexpr int kLinkClosed = queue::kRefuseClosed;

// The link's recovery after a failure: one sequence, run by LinkEngine::
// Recover on every path that ends pending requests because the line failed
// or closed (the reader's link errors, time-outs and start-byte errors, the
// RS485 purge after a failed read, the owner's own recovery steps,
// communication switched off before the line drained, a reload that
// replaces the EtherCAT slave set, closing the line):
//  1. with `purge`, what the medium holds in both directions and the
//     reader's partial frame are dropped; the run is counted (before any
//     waiter of step 2 wakes);
//  2. every pending request of slaves [first, end) ends with linkResult (its
//     waiter wakes or its callback gets the result; the history marks it
//     unanswered); first == end: none;
//  3. the rings pass their sent entries that expect no answer; an idle line
//     stops its answer timer;
//  4. with `tellOwner`, the owner's recovery follows
//     (LinkHandler::OnLinkRecovered: re-synchronisation, pause, restart
//     counter, message repeat and states).
struct Recovery {
    int linkResult = 0;
    int first = 0;
    int end = frame::kSlaveCount;
    bool purge = true;
    bool tellOwner = true;

    // A link error of the line: all four steps.
    static Recovery OfLinkError(int linkResult, int first = 0, int end = frame::kSlaveCount)
    {
        return Recovery{linkResult, first, end, true, true};
    }
    // Requests end, nothing else happens to the line.
    static Recovery EndRequests(int linkResult, int first = 0, int end = frame::kSlaveCount)
    {
        return Recovery{linkResult, first, end, false, false};
    }
    // The line is purged; no request ends.
    static Recovery PurgeOnly(int linkResult) { return Recovery{linkResult, 0, 0, true, false}; }
};

struct LinkConfig {
    bool rs485 = false;
    // The line is a link to another library instance (its Local Net
    // server): each answered frame carries a sequence byte before its
    // checksum, and the server answers what it cannot carry out with an
    // error frame (0x77).
    bool remoteNet = false;
    int32_t answerTimeoutMs = 150;
    int32_t retries = 8;
    int32_t retryPauseMs = 250;
    bool sequenceNumbering = false;
    bool communicationOn = true;
    bool localSending = true;
    uint8_t pcuByte = 0;
};
// The part of the settings record the engine uses.
LinkConfig LinkConfigFrom(const CommSettings &s);

// How a thread waits for the answer of a request it queued: the one waiter
// of synchronous requests, array blocks and parameter files. Arm points a
// request's completion (result word, answer buffer, event) at the waiter;
// LinkEngine::AwaitAnswer then waits for it. The caller watches the
// completion for a short while before it sleeps on an event: most answers
// come within a millisecond, and the sleep and the wake cost two system
// calls and a thread switch per round trip; the reader signals the event
// only when the caller went to sleep. One request at a time per waiter;
// armed again for the next.
class AnswerWaiter {
public:
    AnswerWaiter();
    ~AnswerWaiter();
    AnswerWaiter(const AnswerWaiter &) = delete;
    AnswerWaiter &operator=(const AnswerWaiter &) = delete;

    bool Valid() const { return event_ != nullptr; }
    // Fills the request's result word, answer buffer (capacity bytes; may be
    // null) and event for the request about to be queued.
    void Arm(queue::RequestSpec &spec, int32_t *resultWord, uint8_t *answer, std::size_t capacity);
    // The request completed (result word and answer written): called by the
    // engine under the link lock. False when the event could not be set.
    bool Complete();

private:
    friend class LinkEngine;
    enum : int32_t { kWaiting, kDone, kSleeping };
    void *Tag();   // what travels in the ring entry's event pointer
    Event *event_;   // auto-reset, from a pool
    std::atomic<int32_t> state_{kDone};
};

class LinkEngine {
public:
    // comLock: the controller's communication lock (recursive). rings: the
    // controller's request rings when it keeps them (they must outlive the
    // engine), else the engine makes its own. clock: what the answer
    // time-outs, the enqueue and answer ticks and the stalled-frame limit
    // are measured on (null: SystemClock(); tests pass one they advance);
    // it must outlive the engine.
    LinkEngine(RecursiveLock &comLock, LinkHandler &handler, queue::RequestQueue *rings = nullptr,
               Clock *clock = nullptr);
    LinkEngine(const LinkEngine &) = delete;
    LinkEngine &operator=(const LinkEngine &) = delete;

    // Settings the engine takes at once (the line kind only at Start: while
    // a medium is attached it stays as it was).
    void Configure(const LinkConfig &config);
    LinkConfig Config() const;
    void SetCommunicationOn(bool on);
    void SetReloadBusy(bool busy);

    // Takes the opened medium, empties the rings and starts the reader
    // thread. False (medium closed and released) when the thread cannot
    // start; also when a medium is already attached.
    bool Start(std::unique_ptr<medium::Medium> medium);
    // Refuses new requests, stops the reader within the bounds given, ends
    // every pending request with link result 153 (callers wake, nothing
    // hangs) and closes the medium. False when the reader did not stop in
    // time: the medium is then left to it (never freed under it), no new
    // medium is taken, and the owner must not free the engine.
    // Also false once a reader was left running so (the engine stays
    // closed).
    bool Stop(uint32_t respondMs = 2000, int polls = 100);
    bool IsOpen() const { return open_.load(); }

    // True when neither the engine's reader nor a caller writing to its
    // medium can still be inside it: only then may it be freed.
    bool ThreadsEnded() const;
    // Stops the engine (bounded) and frees it when its threads have ended;
    // else leaves it, and the medium its reader holds, to them: a read that
    // ignored its wake-up then returns into live memory. Null: nothing.
    static void Dispose(LinkEngine *engine);
    // How many engines Dispose has left to a live thread so far.
    static int AbandonedCount();

    // Queues a frame (changed in place: sequence start byte). 0, or a
    // refusal (151..158, 502); see RequestQueue::Enqueue.
    int EnqueueRequest(frame::ControllerFrame &frame, const queue::RequestSpec &spec, bool privileged);

    // Sends a frame and waits for its answer, with the tries and the stored
    // error of its slave. Returns 0 or the refusal that ended the tries; the
    // outcome is *resultWord (0 or a link result) and, on success, the
    // answer in answer (capacity bytes).
    int SyncRequest(const frame::ControllerFrame &frame, int32_t mode, int32_t *resultWord,
                    uint8_t *answer, std::size_t capacity);

    // Waits for the request armed on `waiter` (queued with its spec): true
    // once it completed (result word and answer written). After `ms` (at
    // most the sync wait limit) the request is detached, its result word
    // becoming 4, and false is returned, unless its answer completed it just
    // before: that answer is taken (true).
    bool AwaitAnswer(AnswerWaiter &waiter, uint32_t ms);
    // Detaches the request armed on `waiter`, if still pending (result word
    // 4, nothing written later), e.g. before the waiter goes away unawaited.
    void CancelWaiter(AnswerWaiter &waiter);

    // True on the reader thread, where frames are handled (inside the
    // communication lock) and host callbacks run. A synchronous request
    // made there would wait for an answer that only this thread can deliver:
    // SyncRequest refuses it at once with kRefuseOnReader.
    bool IsReaderThread() const { return readerThreadId_.load() == CurrentThreadId(); }

    // A read of the probe address with tag 0 (not on RS485, at most 2 pending).
    void QueueProbeRead(int slave);
    int CancelRequestsOfEvent(void *event);
    // The recovery sequence (see Recovery), under the communication lock.
    void Recover(const Recovery &r);
    // How often Recover ran since the engine was made, and its last run.
    uint32_t RecoveryCount() const { return recoveries_.load(); }
    Recovery LastRecovery() const;

    int CountPendingTags(uint32_t low, uint32_t high, int first, int end);
    int CountPendingByMode(int32_t mode);
    void GetQueueLevels(int32_t levels[frame::kSlaveCount]) const;

    queue::SlaveErrors &Errors() { return errors_; }
    int32_t AnswerTimer() const { return answerTimer_.load(); }
    uint32_t Statistic(int code) const;
    uint64_t BytesSent() const { return bytesSent_.load(); }
    uint64_t BytesReceived() const { return bytesReceived_.load(); }

    // Tests: the longest wait for one answer (15 s by default).
    void SetSyncWaitLimit(uint32_t ms) { syncWaitLimit_.store(ms); }

private:
    class SyncPortsImpl;

    ~LinkEngine();   // through Dispose only

    static void ReaderBody(WorkerControl &control, void *self);
    void ReaderLoop(WorkerControl &control);
    void HandleResult(int result, const uint8_t *frame, std::size_t size);
    void HandleFullDuplex(int result, const uint8_t *frame, std::size_t size);
    void HandleRs485(int result, const uint8_t *frame, std::size_t size);
    void HandleRemoteNet(const uint8_t *frame, std::size_t size);
    void SendNextRs485();
    void ScanTimeouts();
    // Milliseconds from the last answer tick to now (0 when the tick is later).
    int32_t SinceAnswerTick(uint32_t now) const;
    void Complete(int slave, int linkResult, const uint8_t *frame, std::size_t size);
    void Dispatch(const queue::Completion &c, const uint8_t *frame, std::size_t size);
    void TrackBoot(const uint8_t *frame);
    void AfterCompletion();
    // Queues bytes for the line (under the communication lock); they are
    // written by FlushOutgoing, which every path that queues calls after
    // releasing the lock.
    void SendBytes(const uint8_t *bytes, std::size_t count);
    void FlushOutgoing();
    bool WaitWriterIdle(uint32_t ms);
    // Writes what is queued until nothing is left and no write runs; false
    // when that takes longer than ms.
    bool DrainOutgoing(uint32_t ms);
    void Count(int code);
    // The handler's traffic taps.
    void TapQueued(const frame::ControllerFrame &f, const queue::RequestSpec &spec,
                   const queue::EnqueueAction &a);
    void TapReceived(int result, const uint8_t *frame, std::size_t size);
    int lastTrafficMark_ = -1;   // the handler's mark of the frame being handled (reader, comLock)
    bool scanDue_ = false;       // an unsolicited frame asks for a time-out scan (reader, comLock)

    RecursiveLock &lock_;
    LinkHandler &handler_;
    Clock &clock_;
    std::unique_ptr<queue::RequestQueue> ownQueue_;   // about 1.3 MB
    queue::RequestQueue *queue_;
    std::unique_ptr<frame::FrameStream> stream_;   // the reader's bytes
    queue::SlaveErrors errors_;
    // Eight synchronous requests at a time: the count is taken without a
    // system call; the semaphore is waited on only when none is free.
    std::atomic<long> permitsFree_{8};
    Semaphore permitWaits_{0, 8};
    WorkerThread reader_;
    std::unique_ptr<medium::Medium> medium_;
    // A system write takes long: it runs outside the communication lock, so
    // the reader and other callers go on meanwhile. One thread writes at a
    // time, whatever was queued, in queue order; a caller that finds
    // another writing leaves its bytes to it.
    std::vector<uint8_t> outgoing_;   // queued, not yet written (lock_)
    std::vector<uint8_t> writing_;    // the batch of the thread writing
    bool writerBusy_ = false;         // lock_
    medium::Medium *readerMedium_ = nullptr;   // what the reader reads: valid while it runs
    bool readerAbandoned_ = false;             // a reader did not stop in time (lock_)
    medium::Medium *abandonedMedium_ = nullptr;   // its medium, freed with the engine
    // From Start until the reader's last touch of the engine.
    std::atomic<bool> readerLive_{false};
    LinkConfig config_;
    std::atomic<bool> open_{false};
    std::atomic<bool> commOn_{true};
    std::atomic<bool> reloadBusy_{false};
    std::atomic<int32_t> answerTimer_{-1};
    std::atomic<uint32_t> lastAnswerTick_{0};
    std::atomic<uint32_t> stats_[kStatCount] = {};
    std::atomic<uint64_t> bytesSent_{0}, bytesReceived_{0};
    std::atomic<uint32_t> syncWaitLimit_{queue::kSyncWaitMs};
    std::atomic<uint32_t> recoveries_{0};
    Recovery lastRecovery_;   // lock_
    std::atomic<uint32_t> readerThreadId_{0};   // 0 while no reader runs
};

// Holds a link engine. The held engine is disposed of (see
// LinkEngine::Dispose) when it is replaced or the holder is destroyed, so an
// engine is never freed under a thread still running in it. Other threads
// may read the pointer while the owner replaces it: an engine they still
// hold is then either freed only after its threads ended or left in memory.
class LinkEnginePtr {
public:
    LinkEnginePtr() = default;
    explicit LinkEnginePtr(LinkEngine *engine) : p_(engine) {}
    ~LinkEnginePtr() { reset(); }
    LinkEnginePtr(const LinkEnginePtr &) = delete;
    LinkEnginePtr &operator=(const LinkEnginePtr &) = delete;

    LinkEngine *get() const { return p_.load(); }
    LinkEngine *operator->() const { return p_.load(); }
    LinkEngine &operator*() const { return *p_.load(); }
    explicit operator bool() const { return p_.load() != nullptr; }
    // Holds engine instead and disposes of the engine held so far.
    void reset(LinkEngine *engine = nullptr) { LinkEngine::Dispose(p_.exchange(engine)); }

private:
    std::atomic<LinkEngine *> p_{nullptr};
};

}  // namespace tavi::link
