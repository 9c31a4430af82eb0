// A thread with a message loop and a main window made on it.
//
// Start returns once the main window exists (or the thread failed to make
// it). Stop posts WM_QUIT and waits, bounded, for the loop to end; the loop
// then destroys and deletes the main window. The thread's state lives in a
// block that the thread frees itself when it outlives its GuiThread object,
// so a thread that does not end in time never runs on freed memory.
#pragma once
#include <windows.h>

#include "platform/winlib/window.h"

namespace winlib {

class GuiThread {
public:
    // Runs on the new thread: makes the main window (Window::Create done)
    // and returns it, or null. The thread deletes it when its loop ends.
    using MainWindowFactory = Window *(*)(void *context);

    GuiThread();
    // A running thread is told to quit and left to end on its own.
    ~GuiThread();
    GuiThread(const GuiThread &) = delete;
    GuiThread &operator=(const GuiThread &) = delete;

    // Starts the thread and waits (at most readyTimeoutMs) until its main
    // window exists. False when it runs already, or when the thread or its
    // window could not be made.
    bool Start(MainWindowFactory factory, void *context, DWORD readyTimeoutMs = 10000,
               int priority = THREAD_PRIORITY_NORMAL);
    // True from a successful Start until the loop has ended.
    bool Running() const;
    // True when called on this thread.
    bool IsCurrent() const;
    DWORD ThreadId() const;
    HWND MainHwnd() const;
    // A manual-reset event set when the loop has ended (valid while this
    // object lives and has a thread): waits for work done on the thread end
    // when it does.
    HANDLE EndedEvent() const;

    // Posts WM_QUIT and waits up to timeoutMs for the loop to end. True when
    // it ended (or none ran); the thread is forgotten either way.
    bool Stop(DWORD timeoutMs);

private:
    struct Shared;
    Shared *shared_;
};

}  // namespace winlib
