// The CAN medium of the communication handler: the claim on the process's
// CAN channel (a named event that other processes see), opening the channel
// for the link engine, and new settings while it is open.
#include "tavi/core/controller/comhand.h"

#include <mutex>

#include "tavi/core/medium/can/can_medium.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

namespace {

constexpr const char *kCanEventName = "gacjttudep33557ACn9K07";

// What the CAN link asks of its controller, on the reader's thread.
class ComCanEvents : public medium::CanEvents {
public:
    ComCanEvents(COMHAND &com, const medium::Canlib &lib) : com_(com), lib_(lib) {}

    void CountStatistic(int code) override { com_.CountStatus(code); }
    bool SlavePresent(int slave) override { return com_.SlavePresent(slave); }
    void ShowError(int status, const char *caption) override { medium::CanMedium::ShowError(lib_, status, caption); }
    uint32_t NowMs() override { return GetTickCount(); }

private:
    COMHAND &com_;
    const medium::Canlib &lib_;
};

// The process holds the named event while any of its controllers has CAN
// open: its controllers share the claim, and only another process's claim
// makes them ask.
std::mutex g_claimLock;
HANDLE g_claimEvent = nullptr;
int g_claimUsers = 0;

// True when this process may use the channel: no other process holds it,
// or the user chose to go on.
bool ClaimCanChannel()
{
    std::lock_guard<std::mutex> guard(g_claimLock);
    if (g_claimUsers > 0) {
        ++g_claimUsers;
        return true;
    }
    // Made and looked up in one step: two processes opening at once cannot
    // both miss each other.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kCanEventName);
    if (event && GetLastError() == ERROR_ALREADY_EXISTS &&
        ShowBox("CAN channel already cupture by other proccess\nContinue?", "CAN is bussy",
                MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TOPMOST) != IDYES) {
        CloseHandle(event);
        return false;
    }
    g_claimEvent = event;
    g_claimUsers = 1;
    return true;
}

void ReleaseCanChannel()
{
    std::lock_guard<std::mutex> guard(g_claimLock);
    if (g_claimUsers > 0 && --g_claimUsers == 0 && g_claimEvent) {
        CloseHandle(g_claimEvent);
        g_claimEvent = nullptr;
    }
}

}  // namespace

bool COMHAND::SlavePresent(int slave) const
{
    LockGuard db(databaseLock);
    return database && database->Slave(slave).present != 0;
}

int COMHAND::OpenCan()
{
    DWORD error = 0;
    const medium::Canlib *lib = medium::LoadCanlib(&error);
    if (!lib) {
        SetLastError(error);
        ShowOsError(medium::kCanlibName, MB_OK);
        return int(error);
    }
    if (!canClaimed_) {
        if (!ClaimCanChannel()) {
            OnComStarted();
            return 0;
        }
        canClaimed_ = true;
    }
    const CommSettings s = Settings();
    if (!canEvents_)
        canEvents_.reset(new ComCanEvents(*this, *lib));
    // The channel opens here, with bounded waits, rather than on the reader
    // thread: nothing waits for a thread that may never report.
    std::unique_ptr<medium::CanMedium> can = medium::CanMedium::Open(*lib, medium::CanLinkConfigFrom(s, pcuByte),
                                                                     *canEvents_);
    if (!can) {
        ReleaseCanChannel();
        canClaimed_ = false;
        return 0;   // the box named the failing call; the medium stays closed
    }
    medium::CanMedium *raw = can.get();
    const int handle = can->Handle();
    if (const int failed = StartLinkEngine(std::move(can), s)) {
        ReleaseCanChannel();
        canClaimed_ = false;
        return failed;
    }
    {
        LockGuard guard(canLock_);
        canMedium_ = raw;
    }
    mediumHandle.store(handle);
    return 0;
}

void COMHAND::ReopenCanLink()
{
    PausePolling();
    int status = medium::kCanOk;
    {
        LockGuard guard(canLock_);
        if (canMedium_)
            status = canMedium_->Link().Configure(medium::CanLinkConfigFrom(Settings(), pcuByte));
    }
    if (status != medium::kCanOk && canEvents_)
        canEvents_->ShowError(status, "canSetBusParams: ");
    ResumePolling();
    OnComStarted();
    RequestStates(0, kMaxSlaves - 1);
}

void COMHAND::ResetCanErrorCounters()
{
    LockGuard guard(canLock_);
    if (canMedium_)
        canMedium_->Link().ResetErrorCounters();
}

void COMHAND::DetachCanMedium()
{
    LockGuard guard(canLock_);
    canMedium_ = nullptr;
}

// After the engine stopped: the medium is gone (or left to a reader that
// did not stop, which keeps using the events: they stay then).
void COMHAND::ForgetCan(bool readerStopped)
{
    DetachCanMedium();
    if (!readerStopped)
        (void)canEvents_.release();
    if (canClaimed_) {
        ReleaseCanChannel();
        canClaimed_ = false;
    }
}

bool COMHAND::CanLinkOpen() const
{
    LockGuard guard(canLock_);
    return canMedium_ != nullptr;
}

}  // namespace tavi
