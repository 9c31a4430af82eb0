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
#pragma once
#include <windows.h>

namespace tavi {

// What a running body sees: the stop word and the wake event.
class WorkerControl {
public:
    virtual bool StopRequested() const = 0;
    virtual HANDLE WakeEvent() const = 0;
    // Waits up to timeoutMs on the wake event; returns StopRequested().
    virtual bool Sleep(DWORD timeoutMs) = 0;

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
    // already or the thread cannot be made.
    bool Start(Body body, void *context, int priority = THREAD_PRIORITY_NORMAL);
    bool Running() const;
    DWORD ThreadId() const;

    // Sets the stop word and wakes the thread without waiting.
    void RequestStop();

    // The stop protocol (see above). extraEvents are signalled after the
    // wake event. Stopped also when no thread runs. The thread is forgotten
    // in every case.
    StopResult Stop(const StopTexts &texts, DWORD respondMs = 5000, DWORD pollMs = 20, int polls = 251,
                    HANDLE const *extraEvents = nullptr, int extraCount = 0);

private:
    struct Shared;
    Shared *shared_;
};

}  // namespace tavi
