/*
 * Passes event table handles to SetEvent and CloseHandle, leaving out 0 and -1; only Close reports
 * a failure.
 */
#include "tavi/core/hostmsg/win_event_ops.h"

namespace tavi::hostmsg {

void Win32EventOps::Signal(EventHandle h)
{
    if (IsUsableHandle(h))
        SetEvent(ToHandle(h));
}

bool Win32EventOps::Close(EventHandle h)
{
    return IsUsableHandle(h) && CloseHandle(ToHandle(h)) != FALSE;
}

Win32EventOps &SharedWin32EventOps()
{
    static Win32EventOps ops;
    return ops;
}

}  // namespace tavi::hostmsg
