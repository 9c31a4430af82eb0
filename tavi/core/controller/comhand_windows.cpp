// The communication handler's tool windows: the status, statistics and
// setup windows, what they read of the handler and the commands they run.
// Everything here runs on the thread that runs GUI requests.
#include "tavi/core/controller/comhand.h"
#include "tavi/core/programs/tool_programs.h"

#include "tavi/core/medium/can/can_link.h"
#include "tavi/core/medium/medium_text.h"
#include "tavi/core/medium/serial/port_lister.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/comsetup/com_set_dlg.h"
#include "tavi/windows/comstatus/com_status.h"
#include "tavi/windows/explorer/et_explor.h"
#include "tavi/windows/history_dialog/history_dialog.h"

namespace tavi {

// Returns 0 also when the window is already open, -1 only when it cannot be made. The new handle
// is not stored here: statusWindow is filled by AttachStatusWindow.
int COMHAND::OpenComStatus()
{
    if (HWND w = statusWindow.load()) {
        BringToFront(w);
        return 0;
    }
    POINT at;
    {
        // The lock ends with this block, so it is not held while the window is being made.
        // DetachStatusWindow writes the position under the same lock.
        LockGuard guard(settingsLock_);
        at = statusPosition_;
    }
    return MakeStatusWindow(*this, at) ? 0 : -1;
}

int COMHAND::OpenTrafficWindow()
{
    if (HWND w = trafficWindow.load()) {
        BringToFront(w);
        return 0;
    }
    return MakeTrafficWindow(*this) ? 0 : -1;
}

namespace {

// The controller as its network explorer sees it.
class ComExplorerTarget : public ExplorerTarget {
public:
    // Keeps only a reference: the handler has to outlive the explorer window that owns this
    // adapter.
    explicit ComExplorerTarget(COMHAND &com) : com_(com) {}
    bool LookupVariable(const char *name, std::int32_t slave, std::uint32_t *addressWord) override
    {
        return com_.LookupVariableWord(name, slave, addressWord);
    }
    std::string ConfigurationFolder() const override { return com_.ConfigurationFolder(); }
    void LoadConfiguration(const char *path) override { com_.LoadCnfFile(path); }
    int ReconnectEthernet(const char *ip, long remotePort, long localPort, long protocol, long closeFlag) override
    {
        return com_.ReconnectEthernet(ip, remotePort, localPort, protocol, closeFlag);
    }
    void ForgetExplorer(HWND window) override { com_.ForgetNetExplorer(window); }

private:
    COMHAND &com_;
};

}  // namespace

int COMHAND::OpenNetExplorer()
{
    if (HWND w = explorerWindow_.load()) {
        BringToFront(w);
        return 0;
    }
    // The adapter passes to the explorer with the unique_ptr, so nothing here frees it, not even
    // when the window cannot be made.
    const HWND w = MakeNetExplorer(std::unique_ptr<ExplorerTarget>(new ComExplorerTarget(*this)), explorerBroadcast);
    if (!w)
        return -1;
    explorerWindow_.store(w);
    return 0;
}

// Empties the slot only while it still holds this window. A late call from an older window leaves
// a newer one listed, and after CloseToolWindows has emptied the slot the call does nothing.
void COMHAND::ForgetNetExplorer(HWND window)
{
    // A failed exchange overwrites its first argument with the value found, hence the copy.
    HWND expected = window;
    explorerWindow_.compare_exchange_strong(expected, nullptr);
}

std::string COMHAND::ConfigurationFolder() const
{
    // The text is copied under the lock and returned by value, so the caller needs no lock to use
    // it.
    LockGuard cfg(configLock_);
    return cnfDirectory_;
}

// Slot 0 is the window of the handler's own record, slot 1 that of the remote one, so both can be
// open side by side. The result is 0, -1 when the window cannot be made, or
// kRemoteSetupNotAvailable.
int COMHAND::OpenComSetDlg(bool remote)
{
    std::atomic<HWND> &slot = setupWindows_[remote ? 1 : 0];
    if (HWND w = slot.load()) {
        BringToFront(w);
        return 0;
    }
    // The remote window edits the record of a Remote Net server: without
    // that link there is nothing to edit. It asks the server for its record.
    if (remote && !remoteNetSocket_.load())
        return kRemoteSetupNotAvailable;
    const HWND w = MakeComSetDlg(*this, remote);
    if (!w)
        return -1;
    // The slot is filled before the server is asked for its record. A remote window that was
    // already open is only brought to the front above, without a new request.
    slot.store(w);
    if (remote)
        RequestRemoteComSetup();
    return 0;
}

// SendMessageA returns only after the window has handled WM_CLOSE, so the windows close one after
// another and before the links below. IsWindow passes over handles whose window is already gone.
int COMHAND::CloseToolWindows()
{
    CloseLoaderWindows();
    // Each window is let go of first, so that its destruction does nothing
    // more to the handler (the status window would open the line again).
    if (HWND w = statusWindow.exchange(nullptr)) {
        // AttachStatusWindow sets both handles, so both are cleared here; DetachStatusWindow then
        // finds no match and leaves the second one alone.
        historyStatusWindow.store(nullptr);
        if (IsWindow(w))
            SendMessageA(w, WM_CLOSE, 0, 0);
    }
    for (std::atomic<HWND> &slot : setupWindows_)
        if (HWND w = slot.exchange(nullptr))
            if (IsWindow(w))
                SendMessageA(w, WM_CLOSE, 0, 0);
    if (HWND w = trafficWindow.exchange(nullptr))
        if (IsWindow(w))
            SendMessageA(w, WM_CLOSE, 0, 0);
    if (HWND w = explorerWindow_.exchange(nullptr))
        if (IsWindow(w))
            SendMessageA(w, WM_CLOSE, 0, 0);
    // Unlike the others this handle is only read: its slot is not emptied here.
    if (HWND w = firmWindow.load())
        if (IsWindow(w))
            SendMessageA(w, WM_CLOSE, 0, 0);
    // The links between instances close with the windows (their terminals
    // live on this thread).
    CloseRemoteNet();
    CloseLocalNet();
    return 0;
}

// Comes from the baud index in the settings, not from the link, so it gives a rate even while no
// medium is open.
int32_t COMHAND::OpenedBaudRate() const { return BaudRateOf(Settings().baudIndex); }

void COMHAND::ByteTotals(uint64_t *tx, uint64_t *rx, uint64_t *fast) const
{
    // The cast is needed because a const method takes the lock. It is held from the null test to
    // the last read; without a link engine all totals are 0.
    LockGuard com(const_cast<RecursiveLock &>(comLock));
    *tx = linkEngine ? linkEngine->BytesSent() : 0;
    *rx = linkEngine ? linkEngine->BytesReceived() : 0;
    *fast = 0;  // the reader takes every frame whole: no fast characters
}

void COMHAND::StatusQueueLevels(int32_t (&levels)[32]) const
{
    // Held while the engine is tested and read. Without an engine all 32 levels are set to 0, so
    // the caller never sees old values.
    LockGuard com(const_cast<RecursiveLock &>(comLock));
    if (linkEngine) {
        linkEngine->GetQueueLevels(levels);
        return;
    }
    for (int32_t &l : levels)
        l = 0;
}

// 0 means either a database without load errors or no database at all.
int32_t COMHAND::DatabaseErrorCount() const
{
    LockGuard db(databaseLock);
    return database ? database->LoadErrorCount() : 0;
}

// The recorder's fields are taken only when Status reports a recorder; otherwise they keep the
// values HistoryView starts with. The file name is filled in both cases.
HistoryView COMHAND::HistoryState() const
{
    HistoryView v;
    HistoryRecorderStatus st{};
    v.recorder = history.Status(st);
    if (v.recorder) {
        v.continuous = st.continuous;
        v.fileOpen = st.fileOpen;
        v.written = st.written;
    }
    CopyText(v.fileName, sizeof v.fileName, const_cast<HistoryLogger &>(history).Params().fileName);
    return v;
}

// Most commands hand back the result of the method they call. The two choosers turn success into 0
// and anything else into 1, and a command without a case gives kStatusCommandNotBuilt.
int COMHAND::RunStatusCommand(StatusCommand command)
{
    switch (command) {
    case StatusCommand::OpenCom: return OpenCom();
    case StatusCommand::CloseCom: return CloseCom();
    case StatusCommand::ResetStatistics: ResetStatistics(); return 0;
    case StatusCommand::OpenTraffic: return OpenTrafficWindow();
    case StatusCommand::OpenSetup: return OpenComSetDlg(false);
    case StatusCommand::OpenRemoteSetup: return OpenComSetDlg(true);
    case StatusCommand::StartHistory: return StartHistoryRecorder();
    case StatusCommand::StopHistory: return StopHistoryRecorder();
    case StatusCommand::SaveHistory: return SaveHistory();
    case StatusCommand::ViewHistory: return StartHistoryViewer();
    // Covers slaves 0 to kMaxSlaves - 1. The result is that of opening the window, not that of the
    // check.
    case StatusCommand::VerifyDatabase: VerifyVersions(0, kMaxSlaves - 1, 1); return OpenFirmWin();
    // Only the sign of the slot counts: slot 0 is as good as any higher one.
    case StatusCommand::StartOperatorProgram: return FindProgramSlot(kOperatorProgram, 0) < 0 ? -1 : 0;
    case StatusCommand::ChooseEditor: return ChooseEditorProgram() ? 0 : 1;
    case StatusCommand::ChooseCompiler: return ChooseCompilerProgram() ? 0 : 1;
    case StatusCommand::OpenRemoteNet: return OpenRemoteNetLink(1);
    case StatusCommand::ConnectRemoteNet: return OpenAndConnectRemoteNet(1);
    case StatusCommand::OpenLocalNet: return OpenLocalNet(1);
    case StatusCommand::CloseLocalNet: return CloseLocalNet();
    case StatusCommand::OpenNetExplorer: return OpenNetExplorer();
    case StatusCommand::OpenBootLoader: return OpenMbdpDlg(-1);
    case StatusCommand::OpenProgramLoader: return OpenMcpDlg(-1);
    case StatusCommand::OpenFpgaLoader: return OpenAlteraDlg(-1);
    case StatusCommand::OpenAutoLoad: return OpenAutolDlg(0);
    // The Local Net terminal keeps no receive ring: as a client its socket
    // would have nowhere to put what it receives. Not offered.
    case StatusCommand::ConnectLocalNet: return kStatusCommandNotBuilt;
    default: return kStatusCommandNotBuilt;
    }
}

hisDlg *COMHAND::OpenHistoryConfig(HWND owner, const RECT &ownerRect)
{
    return OpenHistoryDialog(*this, owner, ownerRect);
}

void COMHAND::AttachStatusWindow(HWND window)
{
    // Reset before the handle is published, so that a thread which sees the new handle does not
    // find the flag left by the previous window.
    statusWindowMinimised.store(false);
    statusWindow.store(window);
    historyStatusWindow.store(window);
}

// True only when this window was still the listed one. After CloseToolWindows has emptied the slot
// it returns false, and the stored position stays as it was.
bool COMHAND::DetachStatusWindow(HWND window, POINT topLeft)
{
    HWND expected = window;
    if (!statusWindow.compare_exchange_strong(expected, nullptr))
        return false;
    HWND history = window;
    historyStatusWindow.compare_exchange_strong(history, nullptr);
    {
        LockGuard guard(settingsLock_);
        statusPosition_ = topLeft;
    }
    return true;
}

void COMHAND::DetachTrafficWindow(HWND window)
{
    HWND expected = window;
    trafficWindow.compare_exchange_strong(expected, nullptr);
}

// Returns a copy made under the lock, so a setup window can edit it without touching the live
// record.
CommSettings COMHAND::SetupRecord(bool remote) const
{
    LockGuard guard(settingsLock_);
    return remote ? remoteSettings_ : settings_;
}

// The second argument of ApplyComSetup picks the record: 1 the remote one, 0 the handler's own.
// The GUI request in controller_exports.cpp passes -1 instead, to apply without saving.
int COMHAND::ApplySetup(const CommSettings &record, bool remote)
{
    return ApplyComSetup(record, remote ? 1 : 0);
}

void COMHAND::ForgetSetupWindow(bool remote, HWND window)
{
    // Same rule as for the explorer: only the window still in the slot can empty it.
    HWND expected = window;
    setupWindows_[remote ? 1 : 0].compare_exchange_strong(expected, nullptr);
}

void COMHAND::GetMediumText(char *out, std::size_t size, bool localNet) const
{
    // One copy serves all fields, so address, port and baud rate belong to the same state of the
    // settings. Every input is filled whatever the medium; the choice between them is left to
    // FormatMediumText.
    const CommSettings s = Settings();
    medium::MediumTextInputs in;
    in.remoteNetOpen = mediumHandle.load() == kMediumRemoteNet;
    in.ethernetSocketOpen = mediumHandle.load() == kMediumEthernetLink;
    in.ipAddress = s.ipAddress;
    in.remotePort = s.remotePort;
    in.etherCatPresent = EtherCatMaster() != nullptr;
    in.medium = s.medium;
    in.comPort = s.comPort;
    in.usbPort = medium::IsUsbSerialPort(s.comPort);
    in.baudRate = BaudRateOf(s.baudIndex);
    in.canBitRateName = medium::CanBitRateOf(s.canBitRate).name;
    // The Local Net state is reported only to callers that ask for it with localNet.
    in.localNetServing = localNet && LocalNetOpen();
    medium::FormatMediumText(out, size, in);
}

}  // namespace tavi
