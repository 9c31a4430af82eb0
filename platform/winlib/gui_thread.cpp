/*
 * Runs a window and its message loop on a separate thread and reports progress through two events,
 * ready and ended. Owner and thread share one reference-counted block, and whichever lets go last
 * frees it. Start waits on both events; Stop and the destructor post WM_QUIT, which ends the loop,
 * after which the thread deletes its window and signals ended.
 */
#include "platform/winlib/gui_thread.h"

#include "platform/winlib/loader_lock.h"

namespace winlib {

namespace {
// How long a thread that signalled its end is given to leave our code.
constexpr DWORD kExitPathWaitMs = 2000;
}  // namespace

struct GuiThread::Shared {
    volatile LONG refs = 2;  // the owner's and the thread's
    // Both events are manual-reset, so a signalled one stays so for every later wait, such as the
    // repeated checks in Running.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HWND mainHwnd = nullptr;
    MainWindowFactory factory = nullptr;
    void *context = nullptr;

    void Release()
    {
        if (InterlockedDecrement(&refs) == 0) {
            if (thread)
                CloseHandle(thread);
            if (ready)
                CloseHandle(ready);
            if (ended)
                CloseHandle(ended);
            delete this;
        }
    }

    static DWORD WINAPI Run(LPVOID arg)
    {
        Shared *self = static_cast<Shared *>(arg);
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make the queue before anyone posts
        Window *main = self->factory(self->context);
        if (main) {
            // Stored before ready is signalled, so MainHwnd is valid once Start returns true.
            self->mainHwnd = main->GetHwnd();
            SetEvent(self->ready);
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            // WM_QUIT can end the loop with the window still there, and only the thread that made
            // a window can destroy it.
            if (main->GetHwnd())
                main->DestroyWindow();
            delete main;
        }
        // Also reached when the factory returned null, which spares Start the full timeout. The
        // thread's reference is dropped afterwards, since Release may close this event.
        SetEvent(self->ended);
        self->Release();
        return 0;
    }
};

GuiThread::GuiThread() : shared_(nullptr) {}

GuiThread::~GuiThread()
{
    if (shared_) {
        if (Running())
            PostThreadMessageA(shared_->threadId, WM_QUIT, 0, 0);
        shared_->Release();
    }
}

bool GuiThread::Start(MainWindowFactory factory, void *context, DWORD readyTimeoutMs, int priority)
{
    if (Running() || !factory)
        return false;
    // A thread that ended by itself leaves its block here until the next Start, Stop or the
    // destructor.
    if (shared_) {
        shared_->Release();
        shared_ = nullptr;
    }
    Shared *s = new Shared;
    if (!s->ready || !s->ended) {
        // No thread exists to drop the second reference, so the count is lowered for this one
        // Release to free the block.
        s->refs = 1;
        s->Release();
        return false;
    }
    s->factory = factory;
    s->context = context;
    // Created suspended so that the priority and shared_ are set before the factory runs on the
    // new thread.
    s->thread = CreateThread(nullptr, 0, &Shared::Run, s, CREATE_SUSPENDED, &s->threadId);
    if (!s->thread) {
        s->refs = 1;
        s->Release();
        return false;
    }
    SetThreadPriority(s->thread, priority);
    shared_ = s;
    ResumeThread(s->thread);
    HANDLE waits[2] = {s->ready, s->ended};
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, readyTimeoutMs);
    // If both events are set, the lower index wins: a window that opened and closed at once still
    // counts as started.
    if (w == WAIT_OBJECT_0)
        return true;
    // No main window: the thread ended, or is stuck making it.
    if (w != WAIT_OBJECT_0 + 1)
        PostThreadMessageA(s->threadId, WM_QUIT, 0, 0);
    // A thread still inside the factory keeps the block through its own reference and finds the
    // WM_QUIT when it reaches its loop.
    shared_ = nullptr;
    s->Release();
    return false;
}

bool GuiThread::Running() const
{
    return shared_ && WaitForSingleObject(shared_->ended, 0) != WAIT_OBJECT_0;
}

bool GuiThread::IsCurrent() const
{
    return shared_ && shared_->threadId == GetCurrentThreadId();
}

DWORD GuiThread::ThreadId() const
{
    return shared_ ? shared_->threadId : 0;
}

HWND GuiThread::MainHwnd() const
{
    return shared_ ? shared_->mainHwnd : nullptr;
}

HANDLE GuiThread::EndedEvent() const
{
    return shared_ ? shared_->ended : nullptr;
}

bool GuiThread::Stop(DWORD timeoutMs)
{
    if (!shared_)
        return true;
    Shared *s = shared_;
    shared_ = nullptr;
    const bool unloading = HoldsLoaderLock();
    // Read before WM_QUIT is posted: if the thread queued for the lock first, the mark would
    // already include it and the wait below would run to its limit.
    const LONG mark = LoaderLockWaitMark();
    PostThreadMessageA(s->threadId, WM_QUIT, 0, 0);
    bool ended = WaitForSingleObject(s->ended, timeoutMs) == WAIT_OBJECT_0;
    if (ended) {
        if (unloading) {
            // The thread cannot end fully before the unload returns; once it
            // waits for the loader lock it has left our code, which may then
            // be unmapped.
            WaitForLoaderLockWaiter(mark, kExitPathWaitMs);
        } else {
            WaitForSingleObject(s->thread, kExitPathWaitMs);
        }
    }
    s->Release();
    return ended;
}

}  // namespace winlib
