// What the request engine hands to its owner (the controller object): the
// answers it does not complete itself, unsolicited frames, link recoveries
// and status notifications. Every call runs on the thread that caused it,
// inside the communication lock (the reader thread for frames), so an
// implementation may queue further requests but must never wait for another
// thread, send a window message or show a box.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/core/frame/frame_stream.h"
#include "tavi/core/queue/request_queue.h"

namespace tavi::link {

class LinkHandler {
public:
    virtual ~LinkHandler() = default;

    // A callback request (mode 1) other than a probe read completed: frame
    // is the answer on success (linkResult 0), else null.
    virtual void OnTaggedAnswer(int linkResult, uint32_t tag, int slave,
                                const queue::RequestContext &context, const uint8_t *frame,
                                std::size_t size) {}
    // A probe read ended (linkResult 0: the slave answers again and its
    // stored error was cleared).
    virtual void OnProbeAnswer(int slave, int linkResult) {}
    // The answer of a state-list request (mode 10).
    virtual void OnStateListAnswer(int slave, const uint8_t *frame, std::size_t size) {}
    // A process update, state frame, slave message or PCU frame.
    virtual void OnUnsolicitedFrame(frame::FrameKind kind, const uint8_t *frame, std::size_t size) {}
    // A frame received without error that names its slave: boot says
    // whether it carried the boot-mode status (the owner keeps the flags).
    virtual void OnBootMode(int slave, bool boot) {}
    // The link was recovered from a link error (LinkEngine::Recover): the
    // medium was purged and the pending requests of slaves [first, end)
    // completed with linkResult. The owner's own steps on the line run
    // Recover again, with options that do not call this.
    virtual void OnLinkRecovered(int linkResult, int first, int end) {}
    // A remote instance relayed the failure of a request to `slave` (its
    // error frame, value carrying 0x40000000): the request has been
    // completed with it; the link itself stays as it is.
    virtual void OnRelayedError(int slave, uint32_t value) {}
    // kind 1: a synchronous request got no answer in time; kind 2: the event
    // of a completed request could not be set.
    virtual void ReportLinkFailure(int kind) {}
    // Status window notices: (2024, statistics code) and (2025, 0) when the
    // queues changed.
    virtual void Notify(int message, int code) {}
    // The reader handled a received frame (or a link error): the owner's
    // background poll step runs here.
    virtual void AfterFrame() {}
    // A frame went to the medium (traffic statistics).
    virtual void OnFrameSent(const uint8_t *frame, std::size_t size) {}
    // Fills the refusal conditions the engine does not know (sockets,
    // EtherCAT slave set, linked station) for a request to `slave`.
    virtual void AdjustGate(queue::QueueGate &gate, int slave) {}
    // A request was refused for a linked station in boot mode (502).
    virtual void OnLinkedStationRefused() {}

    // Traffic taps (the history logger listens here).
    // A frame was queued (as sent: with its start byte). ringPosition: its
    // entry in the slave's request ring, or the slave's enqueue index for a
    // frame that takes no entry. Returns the listener's mark for it (its
    // history record), -1 for none: the entry keeps it.
    virtual int OnRequestQueued(int slave, int ringPosition, uint32_t tag, int32_t mode,
                                const uint8_t *frame, std::size_t size, bool sequenceNumbering) { return -1; }
    // A queued request that expected an answer ended without it (time-out,
    // link error, recovery, line closed); mark: what OnRequestQueued returned.
    virtual void OnRequestUnanswered(int mark) {}
    // The reader received a frame (linkResult 0) or saw a link error (frame
    // null), before it is matched. slave, ringPosition and tag name the
    // slave's oldest pending request (tag 0 when none is pending). Returns
    // the listener's mark for it (its history record), -1 for none.
    virtual int OnTraffic(int linkResult, int slave, int ringPosition, uint32_t tag, const uint8_t *frame,
                          std::size_t size, bool sequenceNumbering) { return -1; }
    // The answer OnTraffic marked with `mark` carried a start byte other
    // than its slave's oldest pending request: a late answer (ignored) or
    // one that made the engine recover the link.
    virtual void OnAnswerMismatch(int mark, bool lateAnswer) {}
};

}  // namespace tavi::link
