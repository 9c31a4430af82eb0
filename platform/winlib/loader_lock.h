// The loader lock during an unload.
//
// FreeLibrary calls the library's detach code with the loader lock held. A
// thread of the library that is told to end there signals its end event and
// then waits in the system's thread-exit path for that same lock, so its
// handle cannot be signalled before the unload returns. Once it waits for
// the lock it is out of the library's code; before that it may still run a
// few instructions of it, which must not be unmapped under it. These
// functions let the unloading thread see the moment the thread waits for the
// lock instead of guessing a delay.
#pragma once
#include <windows.h>

namespace winlib {

// True when the calling thread holds the loader lock (it runs detach code).
bool HoldsLoaderLock();

// A word of the loader lock that changes each time another thread starts
// waiting for it while the calling thread holds it. 0 when not held.
LONG LoaderLockWaitMark();

// Waits, at most timeoutMs, until the mark differs from `before` (a thread
// started waiting for the lock since the mark was read). True when it did.
bool WaitForLoaderLockWaiter(LONG before, DWORD timeoutMs);

}  // namespace winlib
