#include "tavi/core/sync/worker_thread.h"

#include <windows.h>

#include "platform/winlib/loader_lock.h"

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/shutdown.h"

namespace tavi {

struct WorkerThread::Shared final : WorkerControl {
    volatile LONG refs = 1;  // the owner's; the thread adds its own
    volatile LONG stop = 0;
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    Body body = nullptr;
    void *context = nullptr;

    bool StopRequested() const override { return InterlockedCompareExchange(const_cast<LONG *>(&stop), 0, 0) != 0; }
    EventHandle WakeEvent() const override { return wake; }
    bool Sleep(uint32_t timeoutMs) override
    {
        if (!StopRequested())
            WaitForSingleObject(wake, timeoutMs);
        return StopRequested();
    }

    void Release()
    {
        if (InterlockedDecrement(&refs) == 0) {
            if (thread)
                CloseHandle(thread);
            CloseHandle(wake);
            CloseHandle(ended);
            delete this;
        }
    }

    static DWORD WINAPI Run(LPVOID arg)
    {
        Shared *self = static_cast<Shared *>(arg);
        self->body(*self, self->context);
        SetEvent(self->ended);
        self->Release();
        return 0;
    }
};

WorkerThread::WorkerThread() : shared_(nullptr) {}

WorkerThread::~WorkerThread()
{
    if (shared_)
        Stop(StopTexts{nullptr, nullptr, nullptr}, 2000, 20, 50);
}

bool WorkerThread::Start(Body body, void *context, int priority)
{
    if (Running() || body == nullptr)
        return false;
    if (shared_) {  // an ended thread not yet stopped: forget it
        shared_->Release();
        shared_ = nullptr;
    }
    Shared *s = new Shared;
    if (!s->wake || !s->ended) {
        s->Release();
        return false;
    }
    s->body = body;
    s->context = context;
    s->refs = 2;  // owner and thread
    s->thread = CreateThread(nullptr, 0, &Shared::Run, s, CREATE_SUSPENDED, &s->threadId);
    if (!s->thread) {
        s->refs = 1;
        s->Release();
        return false;
    }
    SetThreadPriority(s->thread, priority);
    shared_ = s;
    ResumeThread(s->thread);
    return true;
}

bool WorkerThread::Running() const
{
    return shared_ && WaitForSingleObject(shared_->ended, 0) != WAIT_OBJECT_0;
}

uint32_t WorkerThread::ThreadId() const
{
    return shared_ ? shared_->threadId : 0;
}

void WorkerThread::RequestStop()
{
    if (!shared_)
        return;
    InterlockedExchange(&shared_->stop, 1);
    SetEvent(shared_->wake);
}

WorkerThread::StopResult WorkerThread::Stop(const StopTexts &texts, uint32_t respondMs, uint32_t pollMs, int polls,
                                            EventHandle const *extraEvents, int extraCount)
{
    if (!shared_)
        return Stopped;
    Shared *s = shared_;
    shared_ = nullptr;
    const LONG loaderMark = winlib::LoaderLockWaitMark();
    InterlockedExchange(&s->stop, 1);
    SetEvent(s->wake);
    for (int i = 0; i < extraCount; ++i)
        if (extraEvents[i])
            SetEvent(extraEvents[i]);

    StopResult result = Stopped;
    const char *caption = texts.caption ? texts.caption : "";
    if (WaitForSingleObject(s->ended, respondMs) != WAIT_OBJECT_0) {
        result = NotResponding;
        if (texts.notResponding)
            ShowBox(texts.notResponding, caption, MB_OK);
    } else if (InLoaderShutdown() || winlib::HoldsLoaderLock()) {
        // The thread cannot finish ending while the unload holds the loader
        // lock; its end event says it has left its body, and once it waits
        // for the loader lock it has left our code as well.
        if (!winlib::WaitForLoaderLockWaiter(loaderMark, respondMs))
            WaitForSingleObject(s->thread, 50);
    } else {
        bool ended = false;
        for (int i = 0; i < polls && !ended; ++i)
            ended = WaitForSingleObject(s->thread, pollMs) != WAIT_TIMEOUT;
        if (!ended) {
            result = NotDying;
            if (texts.notDying)
                ShowBox(texts.notDying, caption, MB_OK);
        }
    }
    s->Release();
    return result;
}

}  // namespace tavi
