// The controller object the host sees: the message ring that waitOnMsgP
// empties, the table of host events, the host callbacks.
#pragma once
#include "tavi/core/controller/rvx_int.h"
#include "tavi/core/hostmsg/host_messages.h"

namespace tavi {

class MRVX : public RvxInt {
public:
    using StateCallback = hostmsg::StateEventCallback;
    using UpdateCallback = hostmsg::ProcessUpdateCallback;

    MRVX(const char *cnfFolder, const char *cnfFile);
    ~MRVX() override;

    // For deleteRVX: wakes every host thread waiting in waitOnMsgP, refuses
    // new waits, and returns once no thread waits any more.
    void WakeWaiters() override;
    // The controller's threads stop, and so do the host's waits on it (the
    // controller is going away, or the library is being unloaded).
    void StopThreads() override;

    // The composed text that the next PushMessage takes: prefix followed by
    // text (299 characters at most), coloured with the message palette
    // entry of colourIndex.
    void ComposeMessage(const char *text, const char *prefix, int colourIndex) override;
    // Pushes the composed text with the code into the ring (and into the
    // event slot its first word names, when the code is the event code).
    // On the medium's reader thread the data words come from the frame being
    // handled (frameBuffer): (L - 6) / 4 of them, 0..8, from byte 6 on.
    // Elsewhere no frame belongs to the caller and the message has no words.
    void PushMessage(int code) override;
    // Calls the host's state-event callback when one is set.
    void OnStateEvent(int code, int parameter) override;
    // Decodes the process update, then hands the frame to the host's
    // process-update callback when one is set.
    void OnProcessUpdate() override;

    // The exports' side.
    hostmsg::HostMessages &Messages() { return messages_; }
    int SetStateCallback(StateCallback cb) { return callbacks_.SetStateCallback(cb); }
    int SetUpdateCallback(UpdateCallback cb) { return callbacks_.SetUpdateCallback(cb); }
    // Forgets every event slot (handles are not closed).
    void ClearEventTable() { messages_.Events().Clear(); }

protected:
    // The push with the frame its words come from (frame may be null:
    // no words). size: the bytes of frame that are valid.
    void PushMessageFrom(int code, const uint8_t *frame, std::size_t size);

    // The stored result of the last automatic loading or firmware name request.
    int32_t storedLoadResult = 0;
    double *recordBuffers[144] = {};

private:
    hostmsg::HostMessages messages_;
    hostmsg::HostCallbacks callbacks_;
};

}  // namespace tavi
