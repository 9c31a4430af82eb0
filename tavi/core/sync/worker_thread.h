// One worker thread with the library's stop protocol:
//  - Stop sets the stop word and signals the wake event (and any extra events
//    the owner passes), then gives the thread respondMs to signal its end
//    event (set when the body returns); when it does not, the "not
//    responding" text is shown;
//  - then the thread's end is polled every pollMs, at most polls times; when
//    it still runs, the "does not want to die" text is shown.
// Texts go through the message-box gateway (empty caption unless given).
//
// The stop word, the events and the thread handle live in a block shared
// with the thread and freed by whichever of the two lets go last, so the
// helper never frees what a running thread still uses. The owner's own data
// is another matter: when Stop does not report Stopped the thread may still
// run on it, and the owner must then not free itself (it leaks instead).
//
// Under Windows a Win32 thread whose stop also respects the loader lock of
// an unloading library; elsewhere a standard thread, whose texts go to
// standard error in the message-box log's form (no boxes there).
#pragma once
#include <cstdint>

#include "tavi/core/sync/event.h"

namespace tavi {

// What a running body sees: the stop word and the wake event.
class WorkerControl {
public:
    virtual bool StopRequested() const = 0;
    virtual EventHandle WakeEvent() const = 0;
    // Waits up to timeoutMs on the wake event; returns StopRequested().
    virtual bool Sleep(uint32_t timeoutMs) = 0;

protected:
    ~WorkerControl() = default;
};

class WorkerThread {
public:
    using Body = void (*)(WorkerControl &control, void *context);

    struct StopTexts {
        const char *notResponding;  // null: no box
        const char *notDying;       // null: no box
        const char *caption;        // null: empty caption
    };

    enum StopResult { Stopped, NotResponding, NotDying };

    WorkerThread();
    // Stops a running thread without boxes (short bounded waits).
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts body(control, context) on a new thread. False when one runs
    // already or the thread cannot be made. priority: a Win32 thread
    // priority (0 normal; ignored elsewhere).
    bool Start(Body body, void *context, int priority = 0);
    bool Running() const;
    // True once the body has returned (or no thread was started), waiting
    // up to timeoutMs for it; the thread is not forgotten.
    bool WaitForEnd(uint32_t timeoutMs) const;
    uint32_t ThreadId() const;   // CurrentThreadId() of the thread

    // Sets the stop word and wakes the thread without waiting.
    void RequestStop();

    // The stop protocol (see above). extraEvents are signalled after the
    // wake event. Stopped also when no thread runs. The thread is forgotten
    // in every case.
    StopResult Stop(const StopTexts &texts, uint32_t respondMs = 5000, uint32_t pollMs = 20, int polls = 251,
                    EventHandle const *extraEvents = nullptr, int extraCount = 0);

private:
    struct Shared;
    Shared *shared_;
};

}  // namespace tavi
