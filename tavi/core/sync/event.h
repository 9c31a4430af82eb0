// Owned Win32 event and counting semaphore.
#pragma once
#include <windows.h>

namespace tavi {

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
    bool Wait(DWORD timeoutMs) { return handle_ && WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }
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

class Semaphore {
public:
    Semaphore(LONG initial, LONG maximum) : handle_(CreateSemaphoreA(nullptr, initial, maximum, nullptr)) {}
    ~Semaphore()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    bool Valid() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }
    bool Acquire(DWORD timeoutMs) { return handle_ && WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0; }
    bool Release(LONG count = 1) { return handle_ && ReleaseSemaphore(handle_, count, nullptr); }

private:
    HANDLE handle_;
};

}  // namespace tavi
