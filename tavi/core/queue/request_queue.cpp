/*
 * Decides what happens to a request frame and keeps a ring of entries per slave to match answers
 * against. Enqueue fills an entry and tells the caller through EnqueueAction whether to send now
 * and arm the timer; the queue itself sends nothing. MatchAnswer compares an incoming marker with
 * the slave's oldest pending entry, and ScanTimeouts reports which slaves have waited too long.
 * The link kind decides how frames are numbered, stored and matched.
 */
#include "tavi/core/queue/request_queue.h"

#include <cstring>

namespace tavi::queue {

// The first condition that applies gives the code, so the order decides what a caller sees when
// several hold. A privileged request skips the local-sending test alone.
int CheckRefusal(const QueueGate &g, bool privileged)
{
    if (!g.mediumOpen || !g.communicationOn)
        return kRefuseClosed;
    if (g.ethernetSocket && !g.ethernetConnected)
        return kRefuseEthernetDown;
    if (g.remoteSocket && !g.remoteConnected)
        return kRefuseRemoteDown;
    if (!privileged && !g.localSendingAllowed)
        return kRefuseNoLocal;
    if (g.reloadBusy)
        return kRefuseReloadBusy;
    if (g.ecatMaster && !g.slaveOnEcat)
        return kRefuseNotOnEcat;
    if (g.linkedStationInBoot)
        return kRefuseLinkedStation;
    return 0;
}

EnqueueAction RequestQueue::Enqueue(frame::ControllerFrame &f, const RequestSpec &spec,
                                    bool lineIdle, uint32_t nowMs)
{
    EnqueueAction a;
    const int slave = f.Slave();
    SlaveRing &ring = rings_[slave];

    // On RS-485 such a frame goes on to the ring, because it may have to wait for the line.
    if (spec.mode == kModeNoAnswer && link_ != LinkKind::kRs485) {
        a.send = true;  // unchanged: no sequence number, no batch flag
        return a;
    }
    // Tested before a sequence number is taken, so a request refused here uses none up.
    if (ring.Full()) {
        a.result = kRefuseRingFull;
        a.ringFull = true;
        return a;
    }

    // Filling the entry does not queue it; AdvanceEnqueue does. The too-long returns below
    // therefore leave no pending request behind.
    RingEntry &e = ring.Next();
    lastEnqueue_[slave] = nowMs;
    e.tag = spec.tag;
    e.mode = spec.mode;
    e.resultWord = spec.resultWord;
    e.answerBuffer = spec.answerBuffer;
    e.answerCapacity = spec.answerBuffer ? spec.answerCapacity : 0;
    e.event = spec.event;
    e.context = RequestContext::FromBlock(spec.context);
    e.trafficMark = -1;

    if (sequenceOn_ && link_ != LinkKind::kRemoteNet)
        frame::SetStartByte(f.b, frame::NextSequenceStart(seq_[slave], pcu_));

    if (link_ == LinkKind::kRs485) {
        if (f.Size() > frame::kRs485MaxFrame) {
            a.result = kRefuseTooLong;
            return a;
        }
        // The whole frame is kept because the reader may send it later. The other links send at
        // once and store one byte, enough to match the answer.
        std::memcpy(e.frame, f.b, f.Size());
        e.frameSize = uint8_t(f.Size());
        a.entryIndex = ring.EnqueueIndex();
        if (lineIdle) {
            // Sent at once; an entry is kept only when an answer is awaited.
            if (spec.mode > kModeNoAnswer) {
                ring.AdvanceEnqueue();
                ring.AdvanceSent();
                a.tookEntry = true;
                a.armTimer = true;
                rings_.SetRoundRobinSlave(slave);
            }
            a.send = true;
        } else {
            ring.AdvanceEnqueue();  // the reader sends it when the line is free
            a.tookEntry = true;
        }
        return a;
    }

    if (link_ == LinkKind::kRemoteNet) {
        // Bit 7 marks a batch and the low seven bits count: with linkSeq_ at 5 a batch request
        // carries 0x85, any other 0x05. After 0x7F the count returns to 0.
        const uint8_t s = spec.batch ? uint8_t(linkSeq_ | 0x80) : uint8_t(linkSeq_ & 0x7F);
        if (frame::InsertLinkSequence(f.b, sizeof f.b, s) != 0) {
            a.result = kRefuseTooLong;
            return a;
        }
        e.frame[0] = s;
        linkSeq_ = uint8_t(s + 1);
    } else {
        e.frame[0] = f.b[0];
        a.batch = spec.batch;
    }
    e.frameSize = 1;
    a.send = true;
    a.entryIndex = ring.EnqueueIndex();
    a.tookEntry = true;
    ring.AdvanceEnqueue();
    ring.AdvanceSent();
    if (lineIdle) {
        a.armTimer = true;
        a.storeAnswerTick = true;
    }
    return a;
}

AnswerMatch RequestQueue::MatchAnswer(int slave, uint8_t marker) const
{
    const SlaveRing &ring = rings_[slave];
    if (!ring.HasPending())
        return AnswerMatch::kNothingPending;
    const uint8_t stored = ring.At(ring.AnswerIndex()).StartByte();
    if (marker == stored)
        return AnswerMatch::kComplete;
    switch (link_) {
    case LinkKind::kRs485:
        return AnswerMatch::kFailNoAnswer;
    case LinkKind::kRemoteNet: {
        // The server puts back the sequence byte of the request it answers.
        // One a little behind the oldest pending request's belongs to a
        // request that has already ended (its answer came after its
        // time-out): ignored. Failing the pending request for it would let
        // that request's own answer fail the next one, and so on for ever.
        const uint8_t behind = uint8_t((stored - marker) & 0x7F);
        // Masking drops the batch bit and handles the wrap: stored 0x05 and marker 0x7E give 7
        // behind. A difference of 0 here means that just the batch bits differ, which is a sync
        // error.
        return behind != 0 && behind < kRemoteLateWindow ? AnswerMatch::kLateAnswer
                                                          : AnswerMatch::kLinkSyncError;
    }
    default:
        return JudgeStartMismatch(stored, ring.Newest().StartByte(), marker, sequenceOn_) ==
                       MismatchVerdict::kLateAnswer
                   ? AnswerMatch::kLateAnswer
                   : AnswerMatch::kRecover;
    }
}

TimeoutScan RequestQueue::ScanTimeouts(uint32_t nowMs, uint32_t lastAnswerTick,
                                       int32_t answerTimerMs) const
{
    // A negative timer turns the time-out check off.
    TimeoutScan t;
    if (answerTimerMs < 0)
        return t;
    const uint32_t limit = uint32_t(answerTimerMs);
    // Unsigned subtraction stays right when the tick count wraps: 0x10 minus 0xFFFFFFF0 is 32 ms.
    if (nowMs - lastAnswerTick > limit) {
        t.all = true;
        return t;
    }
    // A slave's time runs from its latest Enqueue that reached an entry, so a new request extends
    // the wait for its older ones. Bit s of the mask stands for slave s.
    for (int s = 0; s < frame::kSlaveCount; ++s)
        if (rings_[s].InFlight() && nowMs - lastEnqueue_[s] > limit)
            t.slaves |= 1u << s;
    return t;
}

}  // namespace tavi::queue
