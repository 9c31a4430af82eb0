#include "tavi/core/sync/worker_thread.h"

#include <atomic>

#include "tavi/core/sync/clock.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/winlib/loader_lock.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/shutdown.h"
#else
#include <cstdio>
#include <system_error>
#include <thread>

#include "tavi/core/msgbox/box_log.h"
#include "tavi/core/sync/thread_id.h"
#endif

namespace tavi {

struct WorkerThread::Shared final : WorkerControl {
    std::atomic<long> refs{1};  // the owner's; the thread adds its own
    std::atomic<bool> stop{false};
    Event wake{Event::Auto};
    Event ended{Event::Manual};   // set when the body returned
#ifdef _WIN32
    HANDLE thread = nullptr;
#else
    std::atomic<bool> left{false};   // the thread's last touch of this block is next
#endif
    std::atomic<uint32_t> threadId{0};
    Body body = nullptr;
    void *context = nullptr;

    bool StopRequested() const override { return stop.load(); }
    EventHandle WakeEvent() const override { return wake.Handle(); }
    bool Sleep(uint32_t timeoutMs) override
    {
        if (!StopRequested())
            wake.Wait(timeoutMs);
        return StopRequested();
    }

    void Release()
    {
        if (refs.fetch_sub(1) == 1) {
#ifdef _WIN32
            if (thread)
                CloseHandle(thread);
#endif
            delete this;
        }
    }

    void RunBody()
    {
        body(*this, context);
        ended.Set();
#ifndef _WIN32
        left.store(true);
#endif
        Release();
    }

    // The platform's part: starting the thread, and whether it has ended.
#ifdef _WIN32
    static DWORD WINAPI Run(LPVOID self)
    {
        static_cast<Shared *>(self)->RunBody();
        return 0;
    }
    bool Launch(int priority)
    {
        DWORD id = 0;
        thread = CreateThread(nullptr, 0, &Run, this, CREATE_SUSPENDED, &id);
        if (!thread)
            return false;
        threadId.store(id);
        SetThreadPriority(thread, priority);
        ResumeThread(thread);
        return true;
    }
    bool WaitThreadEnd(uint32_t ms) { return WaitForSingleObject(thread, ms) != WAIT_TIMEOUT; }
#else
    // A standard thread keeps the priority it was born with; its id is its
    // own CurrentThreadId().
    bool Launch(int)
    {
        try {
            std::thread([this] {
                threadId.store(CurrentThreadId());
                RunBody();
            }).detach();
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }
    bool WaitThreadEnd(uint32_t ms)
    {
        if (left.load())
            return true;
        SleepMs(ms);
        return left.load();
    }
#endif
};

namespace {

#ifdef _WIN32
void ShowStopText(const char *text, const char *caption)
{
    if (text)
        ShowBox(text, caption, MB_OK);
}
#else
// No message boxes here: the text goes to standard error as the gateway
// would log it.
void ShowStopText(const char *text, const char *caption)
{
    if (!text)
        return;
    char line[512];
    FormatBoxLogLine(line, sizeof line, caption, text, 0);
    std::fputs(line, stderr);
}
#endif

}  // namespace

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
    if (!s->wake.Valid() || !s->ended.Valid()) {
        s->Release();
        return false;
    }
    s->body = body;
    s->context = context;
    s->refs = 2;  // owner and thread
    shared_ = s;
    if (!s->Launch(priority)) {
        shared_ = nullptr;
        s->refs = 1;
        s->Release();
        return false;
    }
    return true;
}

bool WorkerThread::Running() const
{
    return shared_ && !shared_->ended.Wait(0);
}

bool WorkerThread::WaitForEnd(uint32_t timeoutMs) const
{
    return !shared_ || shared_->ended.Wait(timeoutMs);
}

uint32_t WorkerThread::ThreadId() const
{
    return shared_ ? shared_->threadId.load() : 0;
}

void WorkerThread::RequestStop()
{
    if (!shared_)
        return;
    shared_->stop.store(true);
    shared_->wake.Set();
}

WorkerThread::StopResult WorkerThread::Stop(const StopTexts &texts, uint32_t respondMs, uint32_t pollMs, int polls,
                                            EventHandle const *extraEvents, int extraCount)
{
    if (!shared_)
        return Stopped;
    Shared *s = shared_;
    shared_ = nullptr;
#ifdef _WIN32
    const LONG loaderMark = winlib::LoaderLockWaitMark();
#endif
    s->stop.store(true);
    s->wake.Set();
    for (int i = 0; i < extraCount; ++i)
        if (extraEvents[i])
            SetEventHandle(extraEvents[i]);

    StopResult result = Stopped;
    const char *caption = texts.caption ? texts.caption : "";
    if (!s->ended.Wait(respondMs)) {
        result = NotResponding;
        ShowStopText(texts.notResponding, caption);
#ifdef _WIN32
    } else if (InLoaderShutdown() || winlib::HoldsLoaderLock()) {
        // The thread cannot finish ending while the unload holds the loader
        // lock; its end event says it has left its body, and once it waits
        // for the loader lock it has left our code as well. One that ended
        // before the unload began has nothing left to wait for.
        if (WaitForSingleObject(s->thread, 0) != WAIT_OBJECT_0 &&
            !winlib::WaitForLoaderLockWaiter(loaderMark, respondMs))
            WaitForSingleObject(s->thread, 50);
#endif
    } else {
        bool ended = false;
        for (int i = 0; i < polls && !ended; ++i)
            ended = s->WaitThreadEnd(pollMs);
        if (!ended) {
            result = NotDying;
            ShowStopText(texts.notDying, caption);
        }
    }
    s->Release();
    return result;
}

}  // namespace tavi
