// The worker thread over the standard library (native builds): the stop
// protocol of worker_thread.h without the loader lock, which only an
// unloading Windows library holds, and with the texts on standard error.
#include "tavi/core/sync/worker_thread.h"

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "tavi/core/msgbox/box_log.h"
#include "tavi/core/sync/clock.h"
#include "tavi/core/sync/thread_id.h"

namespace tavi {

namespace {

// Formats through FormatBoxLogLine, which gets the size of the fixed 512-byte line. A null text
// prints nothing, which is how the destructor stays silent.
void ReportStop(const char *text, const char *caption)
{
    if (!text)
        return;
    char line[512];
    FormatBoxLogLine(line, sizeof line, caption, text, 0);
    std::fputs(line, stderr);
}

}  // namespace

// Block shared by owner and thread, and the WorkerControl handed to the body. The references keep
// it alive when Stop gives up on a thread that still runs.
struct WorkerThread::Shared final : WorkerControl {
    std::atomic<int> refs{1};   // the owner's; the thread adds its own
    std::atomic<bool> stop{false};
    std::atomic<bool> left{false};   // the thread's last touch of this block is next
    Event wake{Event::Auto};
    // Manual, so it stays set once the body has returned: Running can test it repeatedly and Stop
    // can still see it afterwards.
    Event ended{Event::Manual};
    std::atomic<uint32_t> threadId{0};
    Body body = nullptr;
    void *context = nullptr;

    bool StopRequested() const override { return stop.load(); }
    EventHandle WakeEvent() const override { return wake.Handle(); }
    bool Sleep(uint32_t timeoutMs) override
    {
        // A stop requested before the call skips the wait. One that arrives during it sets wake,
        // so the sleep ends early.
        if (!StopRequested())
            wake.Wait(timeoutMs);
        return StopRequested();
    }

    void Release()
    {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference.
        if (refs.fetch_sub(1) == 1)
            delete this;
    }

    // The order matters: ended reports that the body returned, left that the thread is finished
    // with the block. Release comes last because it may delete self.
    static void Run(Shared *self)
    {
        self->threadId.store(CurrentThreadId());
        self->body(*self, self->context);
        self->ended.Set();
        self->left.store(true);
        self->Release();
    }
};

WorkerThread::WorkerThread() : shared_(nullptr) {}

WorkerThread::~WorkerThread()
{
    // Bounded at about 3 seconds: 2000 ms for the body to return, then up to 50 polls of 20 ms.
    if (shared_)
        Stop(StopTexts{nullptr, nullptr, nullptr}, 2000, 20, 50);
}

bool WorkerThread::Start(Body body, void *context, int)
{
    if (Running() || body == nullptr)
        return false;
    if (shared_) {  // an ended thread not yet stopped: forget it
        shared_->Release();
        shared_ = nullptr;
    }
    Shared *s = new Shared;
    s->body = body;
    s->context = context;
    // Set before the thread exists, since a short body could finish and release its reference
    // before this function goes on.
    s->refs = 2;  // owner and thread
    try {
        std::thread(&Shared::Run, s).detach();
    } catch (const std::system_error &) {
        // No thread was made to drop the second reference, so the count goes back to 1 and Release
        // frees the block.
        s->refs = 1;
        s->Release();
        return false;
    }
    shared_ = s;
    return true;
}

bool WorkerThread::Running() const
{
    return shared_ && !shared_->ended.Wait(0);
}

// Gives 0 without a thread, and also just after Start until Run has stored the id.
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
    // The stop word goes first, so a body woken by the event already finds StopRequested true.
    s->stop.store(true);
    s->wake.Set();
    for (int i = 0; i < extraCount; ++i)
        if (extraEvents[i])
            SetEventHandle(extraEvents[i]);

    StopResult result = Stopped;
    const char *caption = texts.caption ? texts.caption : "";
    if (!s->ended.Wait(respondMs)) {
        result = NotResponding;
        ReportStop(texts.notResponding, caption);
    } else {
        bool left = s->left.load();
        // ended is set slightly before left, so a thread caught between the two gets a grace
        // period: by default 251 polls of 20 ms, about 5 seconds.
        for (int i = 0; i < polls && !left; ++i) {
            SleepMs(pollMs);
            left = s->left.load();
        }
        if (!left) {
            result = NotDying;
            ReportStop(texts.notDying, caption);
        }
    }
    // Drops the owner's reference in both failure cases too; a thread still running keeps the
    // block through its own.
    s->Release();
    return result;
}

}  // namespace tavi
