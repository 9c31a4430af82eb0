// Recursive lock over a critical section, with a scoped guard.
#pragma once
#include <windows.h>

namespace tavi {

class RecursiveLock {
public:
    RecursiveLock() { InitializeCriticalSection(&cs_); }
    ~RecursiveLock() { DeleteCriticalSection(&cs_); }
    RecursiveLock(const RecursiveLock &) = delete;
    RecursiveLock &operator=(const RecursiveLock &) = delete;

    void Enter()
    {
        EnterCriticalSection(&cs_);
        Entered();
    }
    bool TryEnter()
    {
        if (!TryEnterCriticalSection(&cs_))
            return false;
        Entered();
        return true;
    }
    void Leave()
    {
        if (--depth_ == 0)
            owner_ = 0;
        LeaveCriticalSection(&cs_);
    }

    // True when the calling thread holds the lock.
    bool HeldByCaller() const { return owner_ == GetCurrentThreadId(); }
    // The calling thread, which holds the lock, leaves every level it holds
    // (for a pause in which other threads must get in); returns the number
    // of levels to give EnterAgain. 0 when the caller does not hold it.
    int LeaveAll()
    {
        if (!HeldByCaller())
            return 0;
        const int levels = depth_;
        for (int i = 0; i < levels; ++i)
            Leave();
        return levels;
    }
    void EnterAgain(int levels)
    {
        for (int i = 0; i < levels; ++i)
            Enter();
    }

private:
    void Entered()
    {
        owner_ = GetCurrentThreadId();
        ++depth_;
    }

    CRITICAL_SECTION cs_;
    // Written only by the holder; owner_ is read by other threads only to
    // learn that they are not the holder.
    volatile DWORD owner_ = 0;
    int depth_ = 0;
};

class LockGuard {
public:
    explicit LockGuard(RecursiveLock &lock) : lock_(lock) { lock_.Enter(); }
    ~LockGuard() { lock_.Leave(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    RecursiveLock &lock_;
};

}  // namespace tavi
