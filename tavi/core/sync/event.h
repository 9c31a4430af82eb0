// Owned event and counting semaphore: Win32 objects under Windows, the
// standard library's mutex and condition variable elsewhere (the link
// engine's tests run natively under ThreadSanitizer).
//
// An event also travels as an EventHandle (a request's completion event):
// the Win32 handle, or natively the Event itself; SetEventHandle signals it.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

namespace tavi {

// A wait without a limit.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

#ifdef _WIN32

using EventHandle = HANDLE;

class Event {
public:
    enum Reset { Auto, Manual };
    // name may be null (unnamed); a named event is opened when it exists.
    explicit Event(Reset reset = Auto, bool signalled = false, const char *name = nullptr)
        : handle_(CreateEventA(nullptr, reset == Manual, signalled, name)) {}
    ~Event() { Close(); }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    bool Valid() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }
    bool Set() { return handle_ && SetEvent(handle_); }
    bool ResetEvent() { return handle_ && ::ResetEvent(handle_); }
    // True when the event was signalled within timeoutMs.
    bool Wait(uint32_t timeoutMs) { return handle_ && WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }
    void Close()
    {
        if (handle_) {
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_;
};

inline bool SetEventHandle(EventHandle h) { return SetEvent(h) != 0; }

class Semaphore {
public:
    Semaphore(long initial, long maximum) : handle_(CreateSemaphoreA(nullptr, initial, maximum, nullptr)) {}
    ~Semaphore()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    bool Valid() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }
    bool Acquire(uint32_t timeoutMs) { return handle_ && WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }
    bool Release(long count = 1) { return handle_ && ReleaseSemaphore(handle_, count, nullptr); }

private:
    HANDLE handle_;
};

#else  // the standard library's

using EventHandle = void *;

class Event {
public:
    enum Reset { Auto, Manual };
    explicit Event(Reset reset = Auto, bool signalled = false) : manual_(reset == Manual), signalled_(signalled) {}
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    bool Valid() const { return true; }
    EventHandle Handle() const { return const_cast<Event *>(this); }
    bool Set()
    {
        std::lock_guard<std::mutex> g(m_);
        signalled_ = true;
        cv_.notify_all();
        return true;
    }
    bool ResetEvent()
    {
        std::lock_guard<std::mutex> g(m_);
        signalled_ = false;
        return true;
    }
    // True when the event was signalled within timeoutMs (an auto-reset
    // event is reset by the wait that takes its signal).
    bool Wait(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> l(m_);
        const auto signalled = [this] { return signalled_; };
        if (timeoutMs == kWaitForever)
            cv_.wait(l, signalled);
        else if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), signalled))
            return false;
        if (!manual_)
            signalled_ = false;
        return true;
    }
    void Close() {}

private:
    const bool manual_;
    bool signalled_;
    std::mutex m_;
    std::condition_variable cv_;
};

inline bool SetEventHandle(EventHandle h) { return h && static_cast<Event *>(h)->Set(); }

class Semaphore {
public:
    Semaphore(long initial, long maximum) : count_(initial), maximum_(maximum) {}
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    bool Valid() const { return true; }
    bool Acquire(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> l(m_);
        const auto available = [this] { return count_ > 0; };
        if (timeoutMs == kWaitForever)
            cv_.wait(l, available);
        else if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), available))
            return false;
        --count_;
        return true;
    }
    // False (and nothing released) when the count would pass the maximum.
    bool Release(long count = 1)
    {
        std::lock_guard<std::mutex> g(m_);
        if (count < 1 || count_ + count > maximum_)
            return false;
        count_ += count;
        cv_.notify_all();
        return true;
    }

private:
    long count_;
    const long maximum_;
    std::mutex m_;
    std::condition_variable cv_;
};

#endif

}  // namespace tavi
