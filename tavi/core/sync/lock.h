// Recursive lock with a scoped guard, and a short lock for a few
// instructions' worth of shared data. Under Windows a critical section and a
// slim reader-writer lock; elsewhere the standard library's mutexes (the link
// engine's tests run natively under ThreadSanitizer).
#pragma once
#include <atomic>
#include <cstdint>

#include "tavi/core/sync/thread_id.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace tavi {

class RecursiveLock {
public:
#ifdef _WIN32
    RecursiveLock() { InitializeCriticalSection(&cs_); }
    ~RecursiveLock() { DeleteCriticalSection(&cs_); }
#else
    RecursiveLock() = default;
#endif
    RecursiveLock(const RecursiveLock &) = delete;
    RecursiveLock &operator=(const RecursiveLock &) = delete;

    void Enter()
    {
#ifdef _WIN32
        EnterCriticalSection(&cs_);
#else
        m_.lock();
#endif
        Entered();
    }
    bool TryEnter()
    {
#ifdef _WIN32
        if (!TryEnterCriticalSection(&cs_))
            return false;
#else
        if (!m_.try_lock())
            return false;
#endif
        Entered();
        return true;
    }
    void Leave()
    {
        if (--depth_ == 0)
            owner_.store(0, std::memory_order_relaxed);
#ifdef _WIN32
        LeaveCriticalSection(&cs_);
#else
        m_.unlock();
#endif
    }

    // True when the calling thread holds the lock.
    bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == CurrentThreadId(); }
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
        owner_.store(CurrentThreadId(), std::memory_order_relaxed);
        ++depth_;
    }

#ifdef _WIN32
    CRITICAL_SECTION cs_;
#else
    std::recursive_mutex m_;
#endif
    // Written only by the holder; owner_ is read by other threads only to
    // learn that they are not the holder.
    std::atomic<uint32_t> owner_{0};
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

// Not recursive; held for a few instructions only.
class ShortLock {
public:
    ShortLock() = default;
    ShortLock(const ShortLock &) = delete;
    ShortLock &operator=(const ShortLock &) = delete;
#ifdef _WIN32
    void Enter() { AcquireSRWLockExclusive(&lock_); }
    void Leave() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }

private:
    std::mutex m_;
#endif
};

}  // namespace tavi
