// Per-slave request rings: every request that expects an answer (and every
// frame on an RS485 line) waits in its slave's ring from queueing until it is
// answered or failed.
//
// A ring has 256 entries and three indexes counting modulo 256: enqueue (next
// free entry), sent (next entry to send) and answer (oldest pending entry).
// The entries from the answer index up to the enqueue index are pending, so a
// ring holds at most 255 of them.
//
// Nothing here locks or waits: the owner keeps all calls under its
// communication lock, except the queue levels, which may be read from any
// thread (the indexes are atomic for that).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::queue {

constexpr int kRingSize = 256;
constexpr int kMaxContextWords = 21;

// How the answer of an entry is delivered.
enum RequestMode : int32_t {
    kModeNoAnswer = 0,
    kModeCallback = 1,     // OnTaggedAnswer with tag and context
    kModeRead = 2,         // the remaining modes: a caller waits (result word,
    kModeWrite = 3,        // answer buffer, event)
    kModeCall = 4,
    kModeState = 5,
    kModeStateList = 10,   // the state-list answer
};

// Tags of callback requests.
constexpr uint32_t kTagPlain = 0;              // probe reads and plain requests
constexpr uint32_t kTagLoaderFirst = 0x1000;   // .. 0x1FFF loader status requests
constexpr uint32_t kTagMessageFirst = 0x2000;  // .. 0x3FFF message polling (0x2000 + slave)
constexpr uint32_t kTagParameterFirst = 0x4000;// .. 0x5FFF parameter reads of messages
constexpr uint32_t kTagLocalNetBit = 0x10000;  // request of a Local Net client

enum class TagRoute { kPlain, kLoader, kLocalNet, kParameter, kMessage, kOther };
// Where OnTaggedAnswer sends a completed callback request, in its order of tests.
TagRoute RouteTag(uint32_t tag);

constexpr int kLinkNoAnswer = 4;   // link result of a timed-out or cancelled request
constexpr int kLinkSizeErr = 6;    // the answer does not fit the caller's buffer
constexpr int kLinkStartErr = 15;  // start byte error
constexpr int kLinkNetSync = 12;   // a remote instance answered with another sequence byte

struct RequestContext {
    uint16_t count = 0;
    uint16_t words[kMaxContextWords] = {};
    // From a caller's block of a 16-bit count followed by that many words;
    // null gives an empty context, a count above 21 keeps the first 21 words.
    static RequestContext FromBlock(const uint16_t *block);
};

struct RingEntry {
    // On RS485 the whole frame (at most 66 bytes); elsewhere only byte 0, the
    // start byte sent, against which the answer is matched.
    uint8_t frame[frame::kRs485MaxFrame] = {};
    uint8_t frameSize = 0;
    uint32_t tag = 0;
    int32_t mode = kModeNoAnswer;
    int32_t *resultWord = nullptr;
    uint8_t *answerBuffer = nullptr;
    std::size_t answerCapacity = 0;
    void *event = nullptr;   // opaque: the owner sets it when the entry completes
    RequestContext context;
    int32_t trafficMark = -1;   // the owner's traffic listener's mark (history record), -1 none

    uint8_t StartByte() const { return frame[0]; }
};

// What the owner must do after an entry left the ring.
struct Completion {
    enum Kind {
        kNothing,     // nothing pending, or an entry that expects no answer
        kTagged,      // call OnTaggedAnswer(result, tag, slave, context)
        kStateList,   // hand the frame to the state-list answer
        kWaiter,      // result word (and answer) written: set `event` when not null
    };
    Kind kind = kNothing;
    int slave = 0;
    int result = 0;            // the link result (6 when the answer did not fit)
    uint32_t tag = 0;
    void *event = nullptr;
    RequestContext context;
    // The entry expected an answer and ends without it (a link result, not
    // an answer that did not fit); trafficMark is its listener's mark.
    bool unanswered = false;
    int32_t trafficMark = -1;
};

class SlaveRing {
public:
    uint8_t EnqueueIndex() const { return enq_.load(std::memory_order_relaxed); }
    uint8_t SentIndex() const { return sent_.load(std::memory_order_relaxed); }
    uint8_t AnswerIndex() const { return ans_.load(std::memory_order_relaxed); }

    bool Full() const { return uint8_t(EnqueueIndex() + 1) == AnswerIndex(); }
    int Pending() const { return uint8_t(EnqueueIndex() - AnswerIndex()); }
    bool HasPending() const { return EnqueueIndex() != AnswerIndex(); }
    bool HasUnsent() const { return SentIndex() != EnqueueIndex(); }
    bool InFlight() const { return SentIndex() != AnswerIndex(); }

    RingEntry &At(uint8_t index) { return entries_[index]; }
    const RingEntry &At(uint8_t index) const { return entries_[index]; }
    RingEntry &Next() { return entries_[EnqueueIndex()]; }         // entry to fill
    RingEntry &Oldest() { return entries_[AnswerIndex()]; }        // valid when HasPending
    const RingEntry &Newest() const { return entries_[uint8_t(EnqueueIndex() - 1)]; }

    void AdvanceEnqueue() { enq_.store(uint8_t(EnqueueIndex() + 1), std::memory_order_relaxed); }
    void AdvanceSent() { sent_.store(uint8_t(SentIndex() + 1), std::memory_order_relaxed); }
    void AdvanceAnswer() { ans_.store(uint8_t(AnswerIndex() + 1), std::memory_order_relaxed); }
    void Clear();

    // Completes the oldest pending entry with a link result and, on success,
    // the answer frame: callback and state-list entries are handed back; a
    // waiter's answer is copied into its buffer (result 6 when it does not
    // fit) and its result word written. Advances the answer index.
    Completion CompleteOldest(int slave, int linkResult, const uint8_t *frame, std::size_t size);

    // Completes every entry pending now with the link result and moves the
    // answer index (and the sent index, unless it is already further) past
    // them. `complete` runs once per entry, in order; it may queue new
    // requests into this ring: they stay pending and are not failed.
    template <class Fn>
    int FailPending(int slave, int linkResult, Fn &&complete);

    // Detaches every pending entry that carries `event`: 4 goes into its
    // result word, and result word, answer buffer and event are cleared, so
    // the entry later completes without effect. Returns how many.
    int CancelEvent(void *event);

    // Moves the answer index past entries that expect no answer, stopping at
    // the enqueue and the sent index.
    void SkipUnanswered();

private:
    Completion Finish(RingEntry &e, int slave, int linkResult, const uint8_t *frame,
                      std::size_t size, bool failing);

    RingEntry entries_[kRingSize];
    std::atomic<uint8_t> enq_{0}, sent_{0}, ans_{0};
};

template <class Fn>
int SlaveRing::FailPending(int slave, int linkResult, Fn &&complete)
{
    const uint8_t first = AnswerIndex();
    const uint8_t end = EnqueueIndex();   // entries queued by `complete` come after it
    int n = 0;
    for (uint8_t i = first; i != end; ++i, ++n)
        complete(Finish(entries_[i], slave, linkResult, nullptr, 0, true));
    // Keep the answer index until all are done, so new entries cannot take
    // the place of those still being completed.
    if (uint8_t(SentIndex() - first) < uint8_t(end - first))
        sent_.store(end, std::memory_order_relaxed);
    ans_.store(end, std::memory_order_relaxed);
    return n;
}

// Start byte check of an answer against the slave's oldest pending request.
enum class MismatchVerdict {
    kLateAnswer,   // outside the window of pending requests: ignore it (statistics 22)
    kRecover,      // statistics 9, recover the link with link error 15
};
// D1 = newest - stored, D2 = received - stored, each plus 128 when negative.
// With sequence numbering on, a received start byte with bit 7 and D1 < D2 is
// a late answer of an already completed request.
MismatchVerdict JudgeStartMismatch(uint8_t stored, uint8_t newest, uint8_t received,
                                   bool sequenceNumbering);

// About 1.3 MB: lives inside a heap object (the controller), never on a
// thread's stack.
class RequestRings {
public:
    static constexpr int kSlaves = frame::kSlaveCount;

    SlaveRing &operator[](int slave) { return rings_[slave & frame::kSlaveMask]; }
    const SlaveRing &operator[](int slave) const { return rings_[slave & frame::kSlaveMask]; }

    // Pending callback (mode 1) entries of slaves [first, end) whose tag lies
    // in [low, high).
    int CountPendingTags(uint32_t low, uint32_t high, int first, int end) const;
    // Pending entries of all slaves with that mode; for mode 1 only those
    // without the Local Net bit.
    int CountPendingByMode(int32_t mode) const;
    // Pending probe reads of a slave (tag 0, callback mode).
    int PendingProbes(int slave) const { return CountPendingTags(0, 1, slave, slave + 1); }
    // Pending entries per slave; safe without the owner's lock.
    void GetQueueLevels(int32_t levels[kSlaves]) const;
    // True when no slave has anything pending (the owner then sets its
    // answer timer to -1).
    bool AllIdle() const;
    bool AnyInFlight() const;

    int CancelEvent(void *event);
    void SkipUnanswered();
    void Clear();

    template <class Fn>
    int FailPending(int first, int end, int linkResult, Fn &&complete)
    {
        int n = 0;
        for (int s = ClampSlave(first); s < ClampSlave(end); ++s)
            n += rings_[s].FailPending(s, linkResult, complete);
        return n;
    }

    // RS485 line driving. After each answer (or failure) the reader sends, for
    // each slave in turn, the queued entries that expect no answer from its
    // sent index on, stopping at the first that expects one ...
    template <class Fn>
    int SendUnansweredBursts(Fn &&send)
    {
        int n = 0;
        for (int s = 0; s < kSlaves; ++s) {
            SlaveRing &r = rings_[s];
            while (r.HasUnsent() && r.At(r.SentIndex()).mode == kModeNoAnswer) {
                send(s, r.At(r.SentIndex()));
                r.AdvanceSent();
                ++n;
            }
        }
        return n;
    }
    // ... then, starting after the round-robin slave, the next entry of the
    // first slave that has one unsent: its sent index advances and it becomes
    // the round-robin slave. Returns that entry (null when none), *slave its
    // slave.
    const RingEntry *NextRoundRobin(int *slave);
    int RoundRobinSlave() const { return roundRobin_; }
    void SetRoundRobinSlave(int slave) { roundRobin_ = slave & frame::kSlaveMask; }

private:
    static int ClampSlave(int s) { return s < 0 ? 0 : (s > kSlaves ? kSlaves : s); }

    SlaveRing rings_[kSlaves];
    int roundRobin_ = 0;
};

}  // namespace tavi::queue
