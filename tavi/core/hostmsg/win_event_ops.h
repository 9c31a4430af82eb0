// Host event handles of the event table as Win32 events: signalled with
// SetEvent, closed with CloseHandle.
#pragma once
#include <windows.h>

#include "tavi/core/hostmsg/host_messages.h"

namespace tavi::hostmsg {

inline HANDLE ToHandle(EventHandle h) { return reinterpret_cast<HANDLE>(h); }
inline EventHandle FromHandle(HANDLE h) { return reinterpret_cast<EventHandle>(h); }

class Win32EventOps final : public EventHandleOps {
public:
    void Signal(EventHandle h) override;
    bool Close(EventHandle h) override;
};

// The one instance every controller's event table uses (it has no state).
Win32EventOps &SharedWin32EventOps();

}  // namespace tavi::hostmsg
