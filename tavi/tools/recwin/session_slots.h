// The record sessions of a controller object: nine slots (sessions 0..7 the
// user's, A to H; 8 the library's own), each with its time-critical thread,
// the events that hand work to it, its stop flag, its state word and its
// window. The controller holds them; the thread runs the session's engine.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <windows.h>

#include "tavi/core/sync/event.h"
#include "tavi/core/sync/worker_thread.h"
#include "tavi/tools/record/record_session.h"
#include "tavi/tools/recwin/rec_files.h"
#include "tavi/tools/recwin/window_slot.h"

namespace tavi {

class COMHAND;
class RecWin;
class RecTab;

struct RecordSessionSlot {
    WorkerThread thread;
    Event acquisition{Event::Auto};   // arming starts the state machine; the stop wakes it
    Event poll{Event::Auto};          // a request refused for a linked station; the stop
    std::atomic<int32_t> stopFlag{0};
    std::atomic<int32_t> state{0};    // 0 idle .. 5 ended
    // The session's window: its object for its own thread (and the session
    // thread, which it outlives), its handle for every other thread.
    recwin::WindowSlot<RecWin, HWND> window;
    // What the thread is given (lives as long as the slot).
    COMHAND *owner = nullptr;
    int session = 0;
};

// Not exported, for the tests: a session thread that, once told to stop,
// goes on for ms milliseconds more (0: none), as one stuck in a call would.
void SetRecordThreadStopDelayForTests(unsigned long ms);

struct RecordSessions {
    RecordSessionSlot slots[recwin::kSessions];
    std::atomic<RecTab *> tab{nullptr};
    // The "Upd vars" box of any session window: 1 keeps the background
    // polling running while a session records.
    std::atomic<int32_t> updateWhileRecording{0};
    HMENU menu = nullptr;   // the shared "Sessions" popup (GUI-request thread)
    // The sessions as the group starts and the exports' workers reach them;
    // made once, by whichever thread asks first.
    std::once_flag hostOnce;
    std::unique_ptr<record::RecordSessionHost, void (*)(record::RecordSessionHost *)> host{nullptr, nullptr};
};

}  // namespace tavi
