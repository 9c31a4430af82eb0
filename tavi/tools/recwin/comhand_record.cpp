// The controller's record sessions: their threads, opening and closing,
// the "Sessions" menu and the tab container, and the GUI requests that
// reach session 0 for the exports.
#include <cstdio>
#include <mutex>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/thread_id.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/freqanal/freqanal_work.h"
#include "tavi/tools/recwin/graph_viewer.h"
#include "tavi/tools/recwin/rec_layout.h"
#include "tavi/tools/recwin/rec_tab.h"
#include "tavi/tools/recwin/rec_win.h"

namespace tavi {
namespace {

// There is no sizing border or maximize box, so the window keeps the size it is created with.
// WS_CLIPCHILDREN keeps the window's own painting off its child controls.
constexpr DWORD kSessionStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// A COLORREF holds blue, green and red from high byte to low, so this is red 228, green 230, blue
// 234.
constexpr COLORREF kRecordBackground = 0xEAE6E4;

// Session indexes run 0..8 here, the user sessions and the library's own. The slots are indexed
// only after this test, so -1 or 9 is turned away.
bool Valid(int session) { return session >= 0 && session < recwin::kSessions; }

// How long a session thread goes on after its stop (tests only).
std::atomic<unsigned long> g_stopDelayMs{0};

// The thread of a session: the background poll when a request was refused
// for a linked station, the engine's state machine after arming.
void RecordSessionThread(WorkerControl &control, void *context)
{
    auto *slot = static_cast<RecordSessionSlot *>(context);
    COMHAND *com = slot->owner;
    // The position in this array is the number the wait returns, and when several are signalled
    // the lowest wins: acquisition goes before poll. The wake event has no branch below; it only
    // brings the loop back to its stop test.
    const HANDLE events[3] = {slot->acquisition.Handle(), slot->poll.Handle(), control.WakeEvent()};
    // A stop can come from the slot's flag, set by StopRecordThread, or from the worker's own
    // request; either one ends both loops.
    auto stopping = [&] { return slot->stopFlag.load() != 0 || control.StopRequested(); };
    while (!stopping()) {
        const DWORD r = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        // The stop is tested again after the wait, because it may have come during the wait;
        // without this a stopping thread would still poll or step the record.
        if (r == WAIT_FAILED || stopping())
            break;
        if (r == WAIT_OBJECT_0 + 1) {
            com->PollStep();
            com->PollStep();
        } else if (r == WAIT_OBJECT_0) {
            // One acquisition event starts a whole run of steps, which lasts until the state is 0,
            // a stop is asked for or SessionStep gives false. The window is fetched anew for each
            // step, so a window that has left the slot ends the run. Poll events are not looked at
            // meanwhile.
            while (slot->state.load() != 0 && !stopping()) {
                RecWin *w = slot->window.WindowForWorker();
                if (!w || !w->SessionStep())
                    break;
            }
        }
    }
    if (const unsigned long ms = g_stopDelayMs.load())
        Sleep(ms);
}

// The cast gives null for a null controller and for one of another type, so the request handlers
// below can answer -1 for both.
COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// The controller's sessions for the group starts and the exports' workers;
// every call but RunInGui runs on the thread of the session windows.
class SessionHost final : public record::RecordSessionHost {
public:
    explicit SessionHost(COMHAND &c) : c_(c) {}

    record::RecordJob *Job(int session) override
    {
        // RecordWindow is null when the session has no window on the calling thread. The methods
        // here that use it then do nothing or give a neutral answer such as null, 0 or false.
        RecWin *w = c_.RecordWindow(session);
        return w ? w->Job() : nullptr;
    }
    int OpenApiSession(int session, bool show) override
    {
        c_.OpenRecordSession(nullptr, show, true, kRecordBackground, session);
        // The result of OpenRecordSession is not enough here: it is also 1 when the window is open
        // on another thread. Looking the window up again gives -1 in that case, since this thread
        // could not work with it.
        return c_.RecordWindow(session) ? 0 : -1;
    }
    void CloseSession(int session) override
    {
        if (RecWin *w = c_.RecordWindow(session))
            w->SendMessage(WM_CLOSE);
    }
    bool SessionVisible(int session) override
    {
        RecWin *w = c_.RecordWindow(session);
        return w && IsWindowVisible(w->GetHwnd());
    }
    int32_t StateWord(int session) override
    {
        // The state is read from the slot and not through the window, so it can be had without a
        // window on this thread.
        return Valid(session) ? c_.recordSessions.slots[session].state.load() : 0;
    }
    void SetStateWord(int session, int32_t state) override
    {
        if (Valid(session))
            c_.recordSessions.slots[session].state.store(state);
    }
    int SelectSlave(int session, int slave) override
    {
        RecWin *w = c_.RecordWindow(session);
        if (!w)
            return 0;
        w->SelectSlave(slave);
        w->FillSlaveList();
        // Success is judged by reading the slave back, so a choice the window did not take gives
        // 0. The list is filled again either way.
        return w->Slave() == slave ? 1 : 0;
    }
    int SessionSlave(int session) override
    {
        RecWin *w = c_.RecordWindow(session);
        return w ? w->Slave() : 0;
    }
    int RowCount(int session) override
    {
        RecWin *w = c_.RecordWindow(session);
        return w ? w->RowCount() : 0;
    }
    void SetRows(int session, const char *const *texts, int count) override
    {
        RecWin *w = c_.RecordWindow(session);
        if (!w)
            return;
        // The loop follows the window's rows and not count, so old texts do not linger: with 16
        // rows and a count of 3, rows 3..15 are emptied. A null array or a null entry empties its
        // rows too.
        for (int k = 0; k < w->RowCount(); ++k)
            w->SetRowText(k, k < count && texts && texts[k] ? texts[k] : "");
        w->InvalidateRect(nullptr, FALSE);
    }
    void PrepareGroupMember(int session, bool master, int32_t samples, int32_t rate, bool circular) override
    {
        if (RecWin *w = c_.RecordWindow(session))
            w->PrepareGroupMember(master, samples, rate, circular);
    }
    void SetSamplesRate(int session, int32_t samples, int32_t rate, bool circular) override
    {
        if (RecWin *w = c_.RecordWindow(session))
            w->SetSamplesRate(samples, rate, circular);
    }
    void StartRecord(int session) override
    {
        if (RecWin *w = c_.RecordWindow(session))
            w->StartRecord();
    }
    void RunInGui(void (*fn)(void *), void *arg) override
    {
        // A record window lives on the thread that runs GUI requests; the
        // work is sent to it there, or done at once on that thread.
        HWND h = nullptr;
        for (int s = 0; s < recwin::kSessions && !h; ++s)
            h = c_.RecordWindowHandle(s);
        // With no window open, fn runs on the calling thread. Otherwise SendMessageA returns only
        // after the window has handled the message, so arg may point to data on the caller's
        // stack.
        if (!h || GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
            fn(arg);
        else
            SendMessageA(h, kUmRunInGui, reinterpret_cast<WPARAM>(fn), reinterpret_cast<LPARAM>(arg));
    }
    bool SlaveDefined(int slave) override
    {
        // The lock is held from fetching the database until its name table has been read, so that
        // both belong to the same database.
        LockGuard db(c_.databaseLock);
        const RvxDatabase *d = c_.DatabaseForRecord();
        return d && slave >= 0 && slave < kMaxSlaves && d->HasName(slave);
    }
    void PostFocus(int session) override
    {
        // The message is posted, so the caller does not wait for the window, and the handle serves
        // from any thread.
        if (HWND h = c_.RecordWindowHandle(session))
            PostMessageA(h, kUmFocusIfVisible, 0, 0);
    }

private:
    COMHAND &c_;
};

// Request 1029: session 0's window, shown when the parameter is not 0.
int OpenRecordRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    return com ? com->OpenRecordSession(nullptr, param != 0, false, kRecordBackground, 0) : -1;
}

// Requests 1045 and 1046: session 0's clip boxes and trigger box.
int SetRecClip16Request(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    RecWin *w = com ? com->RecordWindow(0) : nullptr;
    return w ? w->SetClip16(static_cast<std::uint32_t>(param)) : -1;
}

int SetTriggerRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    RecWin *w = com ? com->RecordWindow(0) : nullptr;
    return w ? w->SetTrigger(static_cast<int>(param)) : -1;
}

// Request 1026 (deleteRVX): the record sessions close.
int CloseAnalysisRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    if (!com)
        return -1;
    // A controller of another type has been turned away before this point, so a -1 means that
    // nothing was closed.
    com->CloseRecordSessions();
    CloseFreqAnal(c);
    return 0;
}

}  // namespace

void InstallRecordWork()
{
    static std::once_flag once;
    // Repeated calls register nothing twice. The handlers get the controller as a parameter, so
    // one registration serves every COMHAND.
    std::call_once(once, [] {
        SetGuiRequestHandler(GuiOpenRecord, OpenRecordRequest);
        SetGuiRequestHandler(GuiSetRecClip16, SetRecClip16Request);
        SetGuiRequestHandler(GuiSetTrigger, SetTriggerRequest);
        SetGuiRequestHandler(GuiCloseAnalysis, CloseAnalysisRequest);
    });
}

void COMHAND::InitRecordSessions()
{
    // The owner and index must be in place before a session thread starts, because
    // RecordSessionThread reads the owner from its slot.
    for (int s = 0; s < kRecordSessions; ++s) {
        recordSessions.slots[s].owner = this;
        recordSessions.slots[s].session = s;
    }
    // The first event that could not be made ends the loop, so several failures still give a
    // single box.
    for (Event &e : stateChangeEvents)
        if (!e.Valid()) {
            ShowOsError("Fail to create state change event handle", MB_OK | MB_ICONERROR);
            break;
        }
}

record::RecordSessionHost &COMHAND::RecordHost()
{
    // The host is made on first use, and call_once lets several threads ask for it at the same
    // time. It keeps a reference to this controller and must not be used after it. The deleter
    // casts back to SessionHost, the type that was allocated.
    std::call_once(recordSessions.hostOnce, [this] {
        recordSessions.host = {new SessionHost(*this),
                               [](record::RecordSessionHost *h) { delete static_cast<SessionHost *>(h); }};
    });
    return *recordSessions.host;
}

void SetRecordThreadStopDelayForTests(unsigned long ms) { g_stopDelayMs.store(ms); }

// Gives the window object only to the thread the window lives on; elsewhere it is null even though
// the session is open. Code that must reach such a window takes RecordWindowHandle and posts a
// message.
RecWin *COMHAND::RecordWindow(int session) const
{
    return Valid(session) ? recordSessions.slots[session].window.WindowOn(CurrentThreadId()) : nullptr;
}

HWND COMHAND::RecordWindowHandle(int session) const
{
    return Valid(session) ? recordSessions.slots[session].window.GetHandle() : nullptr;
}

void COMHAND::PostToRecordWindows(UINT message, bool skipEnded)
{
    for (RecordSessionSlot &slot : recordSessions.slots) {
        HWND h = slot.window.GetHandle();
        // Posting keeps the caller from waiting on a busy window and reaches windows of other
        // threads too.
        if (h && !(skipEnded && slot.state.load() == record::kRecEnded))
            PostMessageA(h, message, 0, 0);
    }
}

void COMHAND::NotifyRecordPollingResumed() { PostToRecordWindows(kUmPollingResumed, true); }

// Ended sessions are told as well, unlike the polling message above.
void COMHAND::NotifyRecordComChanged() { PostToRecordWindows(kUmComChanged, false); }

void COMHAND::WakeRecordPolls()
{
    // A session thread that is waiting then does its poll steps; one in the middle of a record run
    // comes to the event only after that run.
    for (RecordSessionSlot &slot : recordSessions.slots)
        slot.poll.Set();
}

void COMHAND::StartRecordThread(int session)
{
    if (!Valid(session))
        return;
    RecordSessionSlot &slot = recordSessions.slots[session];
    if (slot.thread.Running())
        return;
    // The flag still holds 1 after an earlier stop. It is cleared before the start, or the new
    // thread would leave its loop at the first test.
    slot.stopFlag.store(0);
    if (!slot.thread.Start(RecordSessionThread, &slot, THREAD_PRIORITY_TIME_CRITICAL))
        ShowOsError("Fail to start record thread", MB_OK | MB_ICONERROR);
}

// True means that no thread runs on the session any more, which includes a bad index and a thread
// that never ran. On false the thread may still be using the window, so the caller must not free
// it.
bool COMHAND::StopRecordThread(int session, bool showBoxes)
{
    if (!Valid(session))
        return true;
    RecordSessionSlot &slot = recordSessions.slots[session];
    if (!slot.thread.Running())
        return true;
    // The flag is set before the thread is woken, so its next test already sees the stop.
    slot.stopFlag.store(1);
    stateChangeEvents[session].ResetEvent();
    // Only a session with a nonzero state has a record to end, and its window takes part in that.
    if (slot.state.load() != 0) {
        const bool updVars = !recordSessions.updateWhileRecording.load() && showBoxes;
        if (RecWin *w = RecordWindow(session)) {
            if (updVars)
                w->OnUpdVars();
            w->RequestUserStop();
        } else if (HWND h = slot.window.GetHandle()) {
            // A window of another thread takes its part there.
            PostMessageA(h, kUmUserStop, updVars ? 1 : 0, 0);
        }
    }
    char notResponding[64], notDying[64];
    std::snprintf(notResponding, sizeof notResponding, "Record thread %ld does not respond", long(session));
    std::snprintf(notDying, sizeof notDying, "Record thread %ld does not want to die", long(session));
    // A null text stands for no box, so a stop without boxes passes none. The two buffers are
    // locals and last for the whole Stop call.
    const WorkerThread::StopTexts texts = {showBoxes ? notResponding : nullptr, showBoxes ? notDying : nullptr,
                                           nullptr};
    // These are the events the session thread waits on besides its wake event.
    const EventHandle extra[2] = {slot.acquisition.Handle(), slot.poll.Handle()};
    return slot.thread.Stop(texts, 5000, 20, 251, extra, 2) == WorkerThread::Stopped;
}

// Gives -1 for a bad index or a window that could not be made and 1 when the session is open
// already; otherwise the result is that of the menu rebuild.
int COMHAND::OpenRecordSession(const char *className, bool show, bool hideUpdVars, COLORREF colour, int session)
{
    if (!Valid(session))
        return -1;
    RecordSessionSlot &slot = recordSessions.slots[session];
    // Only sessions 0..7 go into the tab container; session 8 keeps a window of its own even while
    // the container is open.
    RecTab *tab = session < recwin::kUserSessions ? recordSessions.tab.load() : nullptr;
    if (RecWin *w = RecordWindow(session)) {
        if (tab)
            w->AddToTab(tab);
        else if (show)
            BringToFront(w->GetHwnd());
        return 1;
    }
    if (HWND other = slot.window.GetHandle()) {
        // Open on another thread: only brought forward from here.
        if (show)
            BringToFront(other);
        return 1;
    }
    record::RecSettings settings;   // Samples 50000, Rate 20, the rest 0
    RecWin *w = new RecWin(settings, this, colour, session);
    const RECT rect{100, 100, 620, 365};
    if (!w->Create(className, "Record", kSessionStyle, rect)) {
        // The slot must drop the window before it is deleted, or later lookups would give out a
        // freed pointer.
        slot.window.Forget(w);
        delete w;
        ShowOsError("Fail to open the record window", MB_OK | MB_ICONERROR);
        return -1;
    }
    if (hideUpdVars)
        w->HideUpdVars();
    // An open container takes the window whatever show says; show counts only for a window of its
    // own.
    if (tab)
        w->AddToTab(tab);
    else if (show)
        w->ShowWindow(SW_SHOW);
    // The thread starts last, because its steps go through the window in the slot. The menu is
    // then rebuilt so that the session appears ticked with its slave.
    StartRecordThread(session);
    return BuildSessionsMenu();
}

int COMHAND::OpenRecordTab(const char *className, COLORREF colour)
{
    if (RecTab *tab = recordSessions.tab.load()) {
        BringToFront(tab->GetHwnd());
        return 1;
    }
    RecTab *tab = new RecTab(this, colour);
    if (!tab->Create(className, RECT{20, 20, 600, 500})) {
        delete tab;
        ShowOsError("Fail to open the record tab container", MB_OK | MB_ICONERROR);
        return -1;
    }
    BuildSessionsMenu();
    tab->ShowWindow(SW_SHOW);
    return 1;
}

void COMHAND::CloseRecordSessions()
{
    StopGraphViewer();
    CloseGraphEvents();
    for (int s = 0; s < kRecordSessions; ++s) {
        // The thread is stopped before its window is touched, since it calls SessionStep on that
        // window. The result decides below whether the window may be destroyed.
        const bool stopped = StopRecordThread(s);
        RecordSessionSlot &slot = recordSessions.slots[s];
        RecWin *w = RecordWindow(s);
        if (!w) {
            // A window of another thread is closed there.
            if (HWND other = slot.window.GetHandle()) {
                // State 0 ends a run of steps on the session's thread. The close is only posted,
                // so that window may still exist when this function returns.
                slot.state.store(0);
                PostMessageA(other, WM_CLOSE, 0, 0);
            }
            continue;
        }
        slot.state.store(0);
        if (!stopped) {
            KeepWindowOfStuckThread(w);
            continue;
        }
        // A window in the container saves its settings here and leaves the slot, but is not
        // destroyed on its own; the container's DestroyWindow follows after the loop. A free
        // window is destroyed at once.
        if (w->Tab()) {
            w->SaveWindowFile(w->SettingsFileName());
            slot.window.Forget(w);
        } else {
            slot.window.Forget(w);
            w->DestroyWindow();
        }
    }
    // The exchange clears the pointer first, so code that runs during the destruction finds no
    // container.
    if (RecTab *tab = recordSessions.tab.exchange(nullptr))
        tab->DestroyWindow();
    if (recordSessions.menu) {
        DestroyMenu(recordSessions.menu);
        // Cleared so that GetSessionsMenu builds a new menu instead of handing out the destroyed
        // one.
        recordSessions.menu = nullptr;
    }
}

void COMHAND::KeepWindowOfStuckThread(RecWin *w)
{
    // Its thread may still run on the window: the window leaves its slot
    // and the tab container and is hidden, never freed.
    w->Orphan();
    w->ShowWindow(SW_HIDE);
}

HMENU COMHAND::GetSessionsMenu()
{
    if (!recordSessions.menu)
        BuildSessionsMenu();
    return recordSessions.menu;
}

// Refills the same menu handle instead of making a new one, so a handle given out by
// GetSessionsMenu stays good. The result is 0 only when no menu could be created.
int COMHAND::BuildSessionsMenu()
{
    if (!recordSessions.menu)
        recordSessions.menu = CreatePopupMenu();
    HMENU m = recordSessions.menu;
    if (!m)
        return 0;
    // Removing position 0 moves the rest up until none is left; a count of -1, given on failure,
    // ends the loop too.
    while (GetMenuItemCount(m) > 0)
        RemoveMenu(m, 0, MF_BYPOSITION);
    AppendMenuA(m, MF_STRING | (recordSessions.tab.load() ? MF_CHECKED : 0),
                recwin::kSessionsMenuBase + recwin::kSessionsTabCommand, "Sessions tab...");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    for (int s = 0; s < recwin::kUserSessions; ++s) {
        char text[80];
        UINT flags = MF_STRING;
        // A session whose window lives on another thread is listed without tick or slave. For
        // session 1 on slave 3 the text is "Session B, slave=3." followed by the slave's name.
        if (RecWin *w = RecordWindow(s)) {
            char name[kSlaveNameLen + 1] = {};
            SlaveName(w->Slave(), name, sizeof name);
            std::snprintf(text, sizeof text, "Session %c, slave=%ld.%s", recwin::SessionLetter(s), long(w->Slave()),
                          name);
            flags |= MF_CHECKED;
        } else {
            std::snprintf(text, sizeof text, "Session %c", recwin::SessionLetter(s));
        }
        AppendMenuA(m, flags, recwin::kSessionsMenuBase + s, text);
    }
    return 1;
}

// The result tells whether the id belongs to this menu, not whether the window opened: a failed
// open still gives 1, and 0 leaves the id to the caller.
int COMHAND::OnSessionsCommand(int id, const char *className, COLORREF colour)
{
    const int command = recwin::SessionsCommand(id);
    if (command == recwin::kSessionsTabCommand) {
        OpenRecordTab(className, colour);
        return 1;
    }
    if (command >= 0) {
        OpenRecordSession(className, true, false, colour, command);
        return 1;
    }
    return 0;
}

}  // namespace tavi
