#include "platform/winlib/loader_lock.h"

#include <cstddef>

namespace winlib {
namespace {

// The loader lock is the critical section the process environment block
// points to (the same place in every 32-bit and 64-bit Windows and Wine).
// GCC sees the segment-relative read as an access through a null pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
RTL_CRITICAL_SECTION *LoaderLock()
{
#if defined(_WIN64)
    const std::size_t kLoaderLockOffset = 0x110;
    const BYTE *peb = reinterpret_cast<const BYTE *>(__readgsqword(0x60));
#else
    const std::size_t kLoaderLockOffset = 0xA0;
    const BYTE *peb = reinterpret_cast<const BYTE *>(__readfsdword(0x30));
#endif
    return peb ? *reinterpret_cast<RTL_CRITICAL_SECTION *const *>(peb + kLoaderLockOffset) : nullptr;
}
#pragma GCC diagnostic pop

}  // namespace

bool HoldsLoaderLock()
{
    RTL_CRITICAL_SECTION *cs = LoaderLock();
    return cs && reinterpret_cast<DWORD_PTR>(cs->OwningThread) == static_cast<DWORD_PTR>(GetCurrentThreadId());
}

LONG LoaderLockWaitMark()
{
    if (!HoldsLoaderLock())
        return 0;
    return InterlockedCompareExchange(&LoaderLock()->LockCount, 0, 0);
}

bool WaitForLoaderLockWaiter(LONG before, DWORD timeoutMs)
{
    if (!HoldsLoaderLock())
        return false;
    const DWORD start = GetTickCount();
    for (;;) {
        if (InterlockedCompareExchange(&LoaderLock()->LockCount, 0, 0) != before)
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
}

}  // namespace winlib
