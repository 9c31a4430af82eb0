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

    void Enter() { EnterCriticalSection(&cs_); }
    bool TryEnter() { return TryEnterCriticalSection(&cs_) != FALSE; }
    void Leave() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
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
