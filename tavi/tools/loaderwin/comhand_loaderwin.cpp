// The communication handler's side of the loader windows: the loader poll
// list's requests and answers, the openers of the DSP, FPGA and program
// loader windows, the refresh they get and their teardown.
#include <cstring>
#include <new>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/loaderwin/loader_windows.h"

namespace tavi {

namespace {

constexpr COLORREF kLoaderBackground = 0xEAE6E4;
// The wait in milliseconds wanted for slave 0 in boot mode; OnPollBootState turns it into a pause
// by taking the configured retry pause off it.
constexpr int kSlave0BootPauseMs = 550;
constexpr int kOldCoreLimit = 6;

// The list's requests go through the handler's request engine.
class ComPollHandler final : public loader::PollHandler {
public:
    explicit ComPollHandler(COMHAND &com) : com_(com) {}
    int CountPendingPollTags(uint32_t low, uint32_t high) override
    {
        return com_.linkEngine ? com_.linkEngine->CountPendingTags(low, high, 0, kMaxSlaves) : 0;
    }
    int EnqueuePollRequest(const loader::PollRequest &request) override
    {
        // Without a link engine the poll list gets the same kind of refusal code as a queue
        // refusal, so it needs no separate test for a missing engine.
        if (!com_.linkEngine)
            return queue::kRefuseClosed;
        frame::ControllerFrame f;
        // The copy has no bound of its own, so request.size must not exceed the byte array of a
        // ControllerFrame. AddLoaderRequest hands the list f.Size() bytes of that same type.
        std::memcpy(f.b, request.frame, request.size);
        queue::RequestSpec spec;
        spec.tag = request.tag;
        spec.mode = queue::kModeCallback;
        return com_.linkEngine->EnqueueRequest(f, spec, false);
    }
    void OnPollBootState(int slave, bool boot) override
    {
        if (boot) {
            com_.TrackBootMode(slave, true);
            int pause = 0;
            if (slave == 0 && com_.CoreTypeOf(0) <= kOldCoreLimit) {
                // What retryPause doesn't cover of the 550 ms is stored. With a retryPause of 200
                // the pause is 350; with 600 the difference is -50 and is cut to 0. Other slaves,
                // and slave 0 with a core type above 6, store 0.
                pause = kSlave0BootPauseMs - com_.Settings().retryPause;
                if (pause < 0)
                    pause = 0;
            }
            com_.bootPause.store(pause);
            return;
        }
        if (slave != 0) {
            com_.bootFlag[slave].store(0);
            return;
        }
        // Slave 0 leaves boot mode by a countdown instead of at its first normal answer. From a
        // countdown of 3, three such answers bring it to 2, 1 and 0, and the third clears the flag
        // and the pause. At 0 the first answer clears them.
        int countdown = com_.bootCountdown.load();
        if (countdown > 0)
            com_.bootCountdown.store(--countdown);
        if (countdown == 0) {
            com_.bootFlag[0].store(0);
            com_.bootPause.store(0);
        }
    }

private:
    COMHAND &com_;
};

}  // namespace

int COMHAND::CoreTypeOf(int slave) const
{
    if (slave < 0 || slave >= kMaxSlaves)
        return 0;
    // The lock covers both the null test and the lookup, so the database can't be swapped between
    // them by code that takes the same lock.
    LockGuard db(databaseLock);
    return database ? database->CoreType(slave) : 0;
}

bool COMHAND::HasApplFpga(int slave) const
{
    if (slave < 0 || slave >= kMaxSlaves)
        return false;
    LockGuard db(databaseLock);
    return database && database->HasApplFpga(slave) != 0;
}

bool COMHAND::SysVarDefined(int slave, int index) const
{
    if (slave < 0 || slave >= kMaxSlaves)
        return false;
    LockGuard db(databaseLock);
    return database && database->SysVar(slave, index).address != kNoAddress;
}

int COMHAND::AddLoaderRequest(int slave, SBOOT *window, int newEntry)
{
    // A missing window or a slave outside the range is refused with -1 before any lock is taken or
    // the list changes.
    if (!window || slave < 0 || slave >= kMaxSlaves)
        return -1;
    // The request is built before the list is touched (the database lock
    // is never taken inside the list's).
    uint32_t address = 0;
    {
        LockGuard db(databaseLock);
        // A missing database or a failed lookup doesn't refuse the window: the read frame is then
        // built for address 0 and the entry is still added.
        if (!database || access::LookupSysVar(*database, slave, kSvBootSt, 0, &address) != 0)
            address = 0;
    }
    frame::ControllerFrame f;
    frame::BuildReadFrame(f, address, slave);
    const int index = loaderPoll.Add(window, slave, f.b, f.Size(), newEntry != 0);
    // The request goes out after Add, so the new entry is already in the list when the next one to
    // send is picked. When newEntry is 0, or Add gives a negative index, nothing is sent here.
    if (index >= 0 && newEntry)
        SendNextLoaderRequest();
    return index;
}

int COMHAND::RemoveLoaderRequests(SBOOT *window)
{
    const int index = loaderPoll.Remove(window);
    // Slots holding this window are emptied as well, so that the next open creates a window
    // instead of bringing a destroyed one to the front.
    for (SBOOT *&w : loaderWindows)
        if (w == window)
            w = nullptr;
    return index;
}

int COMHAND::SendNextLoaderRequest()
{
    ComPollHandler handler(*this);
    return loader::SendNextPollRequest(loaderPoll, handler);
}

void COMHAND::OnLoaderAnswer(int result, uint32_t tag)
{
    ComPollHandler handler(*this);
    const bool answer = result == 0;
    // A result other than 0 is passed on with no bytes. Otherwise the length comes from byte 1 of
    // the frame buffer plus one: a value of 7 there hands over 8 bytes. The buffer is read in
    // place, so it must still hold this answer during the call.
    loader::OnPollAnswer(loaderPoll, handler, tag, result, answer ? frameBuffer : nullptr,
                         answer ? std::size_t(frameBuffer[1]) + 1 : 0);
}

void COMHAND::NotifyLoaderWindows()
{
    loaderPoll.ForEach([](loader::LoaderPollClient &w) { w.OnSlaveState(loader::kModeRefresh, -1, 0); });
}

void COMHAND::SelectLoaderSlave(SBOOT *window, int slave)
{
    // The message is posted, so the window handles it after this call has returned. The command
    // carries the slave: slave 5 becomes 2029. A slave out of range, such as -1, is dropped and
    // the window stays on its present one.
    if (window && window->GetHwnd() && slave >= 0 && slave < kMaxSlaves)
        window->PostMessage(WM_COMMAND, WPARAM(loader::kCmdSelectSlave + slave));
}

namespace {

// Each slot holds at most one window: a filled slot is brought to the front and switched to the
// slave, an empty one gets a new W. The window is given the slot's address, so the slot must
// outlive it; here the slots are members of COMHAND.
template <class W>
int OpenLoaderWindow(COMHAND &com, SBOOT *&slot, int slave, const char *title, const char *failure)
{
    if (slot) {
        BringToFront(slot->GetHwnd());
        com.SelectLoaderSlave(slot, slave);
        return 0;
    }
    W *w = new (std::nothrow) W(0, kLoaderBackground, &com, &slot);
    if (!w) {
        ShowOsError(failure, MB_OK);
        return -1;
    }
    if (!w->Create("bootdialog", title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, RECT{0, 0, 450, 380})) {
        ShowOsError(failure, MB_OK);
        delete w;
        // The slot is emptied after the delete because a pointer left in it would send the next
        // open into the branch for an existing window.
        slot = nullptr;
        return -1;
    }
    slot = w;
    com.SelectLoaderSlave(w, slave);
    return 0;
}

}  // namespace

int COMHAND::OpenMbdpDlg(int slave)
{
    return OpenLoaderWindow<MBDPDLG>(*this, loaderWindows[kLoaderMbdp], slave, "BDP/MDP",
                                     "Fail to open the boot window");
}

int COMHAND::OpenAlteraDlg(int slave)
{
    return OpenLoaderWindow<ALTERADLG>(*this, loaderWindows[kLoaderAltera], slave, "ALTERA programming",
                                       "Fail to open the altera window");
}

int COMHAND::OpenMcpDlg(int slave)
{
    return OpenLoaderWindow<MCPDLG>(*this, loaderWindows[kLoaderMcp], slave, "Vexa", "Fail to open the Vexa window");
}

int COMHAND::CloseLoaderWindows()
{
    // Each window leaves the poll list and forgets its pointer as its
    // window goes (it deletes itself then).
    for (int kind : {kLoaderMbdp, kLoaderMcp, kLoaderAltera})
        if (SBOOT *w = loaderWindows[kind]) {
            // The slot is emptied before the destroy, so code that runs meanwhile finds no window
            // in it. After DestroyWindow, w must not be used again.
            loaderWindows[kind] = nullptr;
            w->DestroyWindow();
        }
    if (SBOOT *w = loaderWindows[kLoaderAutol]) {
        loaderWindows[kLoaderAutol] = nullptr;
        // This window is asked to close by message instead of being destroyed directly.
        // SendMessage returns after the window has handled WM_CLOSE, and without a window handle
        // nothing is sent.
        if (w->GetHwnd())
            w->SendMessage(WM_CLOSE, 1);
    }
    return 0;
}

}  // namespace tavi
