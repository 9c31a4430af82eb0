/*
 * Tracks each slave's requests from queueing to completion with three wrapping byte indexes. The
 * owner fills the entry at the enqueue index, the send side advances the sent index, and
 * completing or skipping an entry advances the answer index. In that cyclic order answer never
 * passes sent, nor sent enqueue; the pending, unsent and in-flight tests all rest on this.
 * Completing an entry writes a waiter's memory here, but callbacks and events are handed back as a
 * Completion for the owner to carry out.
 */
#include "tavi/core/queue/request_ring.h"

#include <cstring>

namespace tavi::queue {

TagRoute RouteTag(uint32_t tag)
{
    if (tag == kTagPlain)
        return TagRoute::kPlain;
    if (tag >= kTagLoaderFirst && tag < kTagMessageFirst)
        return TagRoute::kLoader;
    if (tag & kTagLocalNetBit)
        return TagRoute::kLocalNet;
    if (tag >= kTagParameterFirst && tag < 0x6000)
        return TagRoute::kParameter;
    if (tag >= kTagMessageFirst && tag < kTagParameterFirst)
        return TagRoute::kMessage;
    // Left over are 1 to 0xFFF and, when bit 16 is clear, everything from 0x6000 up.
    return TagRoute::kOther;
}

RequestContext RequestContext::FromBlock(const uint16_t *block)
{
    RequestContext c;
    if (!block)
        return c;
    // The stored count is cut as well as the copy: a block announcing 30 words yields count 21 and
    // 42 copied bytes.
    c.count = block[0] > kMaxContextWords ? uint16_t(kMaxContextWords) : block[0];
    std::memcpy(c.words, block + 1, sizeof(uint16_t) * c.count);
    return c;
}

void SlaveRing::Clear()
{
    // Entries still pending are dropped without a Completion, so no result word is written and no
    // event is handed back.
    enq_.store(0, std::memory_order_relaxed);
    sent_.store(0, std::memory_order_relaxed);
    ans_.store(0, std::memory_order_relaxed);
}

// Leaves the indexes alone; the caller moves the answer index afterwards.
Completion SlaveRing::Finish(RingEntry &e, int slave, int linkResult, const uint8_t *frame,
                             std::size_t size, bool failing)
{
    Completion c;
    c.slave = slave;
    c.result = linkResult;
    c.tag = e.tag;
    c.unanswered = linkResult != 0 && e.mode != kModeNoAnswer;
    c.trafficMark = e.trafficMark;
    switch (e.mode) {
    case kModeNoAnswer:
        break;
    case kModeCallback:
        c.kind = Completion::kTagged;
        c.context = e.context;
        break;
    case kModeStateList:
        // When a whole ring is failed there is no frame to hand on, so the entry ends like a
        // waiter, with result word and event.
        if (!failing) {
            c.kind = Completion::kStateList;
            break;
        }
        [[fallthrough]];
    default:
        // The answer goes in before the result word, and the event is only returned, so a woken
        // waiter finds both in place. An oversized answer is not copied in part.
        if (linkResult == 0 && e.answerBuffer && frame) {
            if (size <= e.answerCapacity)
                std::memcpy(e.answerBuffer, frame, size);
            else
                c.result = kLinkSizeErr;
        }
        if (e.resultWord)
            *e.resultWord = c.result;
        c.kind = Completion::kWaiter;
        c.event = e.event;
        break;
    }
    return c;
}

Completion SlaveRing::CompleteOldest(int slave, int linkResult, const uint8_t *frame,
                                     std::size_t size)
{
    // Advancing an empty ring would push answer past enqueue: with both at 5, answer becomes 6 and
    // Pending() reads 255.
    if (!HasPending()) {
        Completion c;
        c.slave = slave;
        c.result = linkResult;
        return c;
    }
    Completion c = Finish(Oldest(), slave, linkResult, frame, size, false);
    AdvanceAnswer();
    return c;
}

int SlaveRing::CancelEvent(void *event)
{
    // Null would match every entry queued without an event.
    if (!event)
        return 0;
    int n = 0;
    // The byte index wraps by itself: from answer 250 to enqueue 3 it visits 250 to 255, then 0 to
    // 2.
    for (uint8_t i = AnswerIndex(); i != EnqueueIndex(); ++i) {
        RingEntry &e = entries_[i];
        if (e.event != event)
            continue;
        if (e.resultWord)
            *e.resultWord = kLinkNoAnswer;
        // The entry keeps its place and mode, so answers to later requests still meet their own
        // entries.
        e.resultWord = nullptr;
        e.answerBuffer = nullptr;
        e.answerCapacity = 0;
        e.event = nullptr;
        ++n;
    }
    return n;
}

void SlaveRing::SkipUnanswered()
{
    // An unsent entry must stay, since its frame has yet to go out.
    while (AnswerIndex() != EnqueueIndex() && AnswerIndex() != SentIndex() &&
           Oldest().mode == kModeNoAnswer)
        AdvanceAnswer();
}

MismatchVerdict JudgeStartMismatch(uint8_t stored, uint8_t newest, uint8_t received,
                                   bool sequenceNumbering)
{
    int d1 = int(newest) - int(stored);
    int d2 = int(received) - int(stored);
    if (d1 < 0)
        d1 += 128;
    if (d2 < 0)
        d2 += 128;
    // With stored 0x85 and newest 0x87, D1 is 2. Received 0x84 gives D2 = -1 + 128 = 127, a late
    // answer; 0x86 gives 1, inside the pending window, so the link is recovered.
    if (sequenceNumbering && (received & frame::kSequenceBit) && d1 < d2)
        return MismatchVerdict::kLateAnswer;
    return MismatchVerdict::kRecover;
}

int RequestRings::CountPendingTags(uint32_t low, uint32_t high, int first, int end) const
{
    int n = 0;
    for (int s = ClampSlave(first); s < ClampSlave(end); ++s) {
        const SlaveRing &r = rings_[s];
        for (uint8_t i = r.AnswerIndex(); i != r.EnqueueIndex(); ++i) {
            const RingEntry &e = r.At(i);
            // The mode test matters for tag 0, which is also the default tag of waiting requests.
            if (e.mode == kModeCallback && e.tag >= low && e.tag < high)
                ++n;
        }
    }
    return n;
}

int RequestRings::CountPendingByMode(int32_t mode) const
{
    int n = 0;
    for (const SlaveRing &r : rings_) {
        for (uint8_t i = r.AnswerIndex(); i != r.EnqueueIndex(); ++i) {
            const RingEntry &e = r.At(i);
            if (e.mode == mode && !(mode == kModeCallback && (e.tag & kTagLocalNetBit)))
                ++n;
        }
    }
    return n;
}

void RequestRings::GetQueueLevels(int32_t levels[kSlaves]) const
{
    for (int s = 0; s < kSlaves; ++s)
        levels[s] = rings_[s].Pending();
}

bool RequestRings::AllIdle() const
{
    for (const SlaveRing &r : rings_)
        if (r.HasPending())
            return false;
    return true;
}

bool RequestRings::AnyInFlight() const
{
    // Narrower than AllIdle: entries queued but not yet sent do not count.
    for (const SlaveRing &r : rings_)
        if (r.InFlight())
            return true;
    return false;
}

int RequestRings::CancelEvent(void *event)
{
    int n = 0;
    for (SlaveRing &r : rings_)
        n += r.CancelEvent(event);
    return n;
}

void RequestRings::SkipUnanswered()
{
    for (SlaveRing &r : rings_)
        r.SkipUnanswered();
}

void RequestRings::Clear()
{
    for (SlaveRing &r : rings_)
        r.Clear();
    roundRobin_ = 0;
}

const RingEntry *RequestRings::NextRoundRobin(int *slave)
{
    // The last served slave comes last, at k = kSlaves, so it gets another turn only when no other
    // slave has an unsent entry.
    for (int k = 1; k <= kSlaves; ++k) {
        const int s = (roundRobin_ + k) % kSlaves;
        SlaveRing &r = rings_[s];
        if (!r.HasUnsent())
            continue;
        const RingEntry *e = &r.At(r.SentIndex());
        r.AdvanceSent();
        roundRobin_ = s;
        if (slave)
            *slave = s;
        return e;
    }
    return nullptr;
}

}  // namespace tavi::queue
