// The controller object the host sees: the message ring that waitOnMsgP
// empties, the table of host events, the host callbacks.
#pragma once
#include "tavi/core/controller/rvx_int.h"

namespace tavi {

struct HostMessage {
    char text[152];
    int32_t colour;
    int32_t code;
    int32_t count;  // 0..8
    int32_t data[8];
};

struct EventSlot {
    HANDLE event;
    char text[152];
    int32_t count;
    int32_t data[8];
};

class MRVX : public RvxInt {
public:
    static constexpr int kRingSize = 200;
    static constexpr int kEventSlots = 200;
    using StateCallback = void (*)(int code, int parameter);
    using UpdateCallback = void (*)(const unsigned char *frame);

    MRVX(const char *cnfFolder, const char *cnfFile);
    ~MRVX() override;

    // Sets the message event, so that a host thread waiting for a message
    // returns.
    void WakeWaiters() override;
    bool SetMessageEvent() { return messageEvent.Set(); }

    // The host's events live in the event table until closed; the library
    // owns them and closes them when the controller is deleted.
    void ClearEventTable();

protected:
    RecursiveLock ringLock;
    Event messageEvent{Event::Auto};
    HostMessage ring[kRingSize] = {};
    int ringWrite = 0;
    int ringRead = 0;
    int lostCount = 0;
    char composedText[300] = {};
    int32_t composedColour = 0;
    std::atomic<int32_t> eventCode{1};
    RecursiveLock eventTableLock;
    EventSlot eventSlots[kEventSlots] = {};
    RecursiveLock stateCallbackLock;
    StateCallback stateCallback = nullptr;
    RecursiveLock updateCallbackLock;
    UpdateCallback updateCallback = nullptr;
    // The stored result of the last automatic loading or firmware name request.
    int32_t storedLoadResult = 0;
    double *recordBuffers[144] = {};
};

}  // namespace tavi
