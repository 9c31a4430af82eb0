// What the communication status and traffic windows need of a controller:
// its settings and link state, its counters and queue levels, its history
// logger's state, the commands of the buttons and menus, and the places
// where the controller keeps the windows (so that its threads can post
// notices to them). The communication handler implements it; tests drive
// the windows from a fake.
//
// Every read returns a copy taken under the controller's own locks, which
// are released before it returns: the windows draw without holding any of
// them. All calls come from the thread that runs GUI requests.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/core/settings/comm_settings.h"
#include "tavi/windows/comstatus/status_view.h"

namespace tavi {

class hisDlg;

// To the status window: the history logger started or stopped, the pane
// shows its state anew.
UINT HistoryStateMessage();
// To the status window: the environment list's menu is filled anew (an
// EtherCAT master came or went).
UINT EnvMenuMessage();

// The commands of the status window's buttons and menus.
enum class StatusCommand {
    OpenCom,
    CloseCom,
    ResetStatistics,
    OpenTraffic,
    OpenSetup,
    OpenRemoteSetup,
    StartHistory,
    StopHistory,
    SaveHistory,
    ViewHistory,
    VerifyDatabase,
    StartOperatorProgram,
    OpenBootLoader,
    OpenProgramLoader,
    OpenFpgaLoader,
    OpenAutoLoad,
    ChooseEditor,
    ChooseCompiler,
    OpenRemoteNet,
    OpenLocalNet,
    CloseLocalNet,
    ConnectRemoteNet,
    ConnectLocalNet,
    OpenNetExplorer,
};

// Result of a command whose window or link is not part of the library yet
// (the result code "unsupported command").
constexpr int kStatusCommandNotBuilt = 651;

class ComStatusSource {
public:
    virtual ~ComStatusSource() = default;

    // --- reads
    virtual CommSettings StatusSettings() const = 0;
    virtual std::intptr_t StatusMediumHandle() const = 0;
    // The bit rate the serial line was opened with (that of the settings
    // while it is closed).
    virtual int32_t OpenedBaudRate() const = 0;
    virtual bool RemoteNetOpen() const = 0;
    virtual bool LocalNetOpen() const = 0;
    // Status statistics by code (1..23), traffic counters by index (0..22).
    virtual uint64_t StatusCount(int code) const = 0;
    virtual uint64_t TrafficCount(int index) const = 0;
    // Bytes sent and received, and fast characters received.
    virtual void ByteTotals(uint64_t *tx, uint64_t *rx, uint64_t *fast) const = 0;
    virtual void StatusQueueLevels(int32_t (&levels)[32]) const = 0;
    virtual int32_t DatabaseErrorCount() const = 0;
    virtual int32_t VersionErrors() const = 0;
    virtual HistoryView HistoryState() const = 0;
    // The configuration file with the slave list (for "Cnf file").
    virtual void ConfigurationText(char *out, std::size_t size) const = 0;
    // The font of the labels (owned by the controller).
    virtual HFONT StatusLabelFont() const = 0;

    // --- commands (0 or the command's result)
    virtual int RunStatusCommand(StatusCommand command) = 0;
    // The clients of the Remote Net (index 0) or Local Net (1) socket as
    // items firstId + 1024 + i of menu (emptied first): their number, 0
    // without the socket.
    virtual int FillNetClientsMenu(int index, HMENU menu, int firstId) { return 0; }
    // Makes the client of item i of that menu the socket's active one.
    virtual void ChooseNetClient(int index, int item) {}
    // The environment file list as the items of menu (emptied first).
    virtual void FillEnvMenu(HMENU menu) {}
    // Runs a command of that menu: false when id is none of its items.
    virtual bool RunEnvCommand(UINT id) { return false; }
    // The history logger dialog beside the owner; null when it could not be
    // made (its failure is reported). The caller deletes it.
    virtual hisDlg *OpenHistoryConfig(HWND owner, const RECT &ownerRect) = 0;

    // --- where the windows are kept
    // The status window registers itself when made and leaves when
    // destroyed. Leaving returns false when the controller had let go of it
    // already (it is closing its windows): the window then does nothing
    // more to the controller.
    virtual void AttachStatusWindow(HWND window) = 0;
    virtual bool DetachStatusWindow(HWND window, POINT topLeft) = 0;
    virtual void SetStatusMinimised(bool minimised) = 0;
    virtual void StatusNoticeHandled(UINT message, int code) = 0;
    virtual void AttachTrafficWindow(HWND window) = 0;
    virtual void DetachTrafficWindow(HWND window) = 0;
    virtual void TrafficNoticeHandled(int index) = 0;
};

}  // namespace tavi
