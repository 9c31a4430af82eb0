// What the communication setup window needs of a controller: the record it
// shows, the state of the link, applying an edited record, and forgetting
// the window when it goes. The communication handler implements it; tests
// drive the window from a fake. All calls come from the thread that runs
// GUI requests; reads return copies.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/core/settings/comm_settings.h"

namespace tavi {

// Result of applying a record to a Remote Net server while no link between
// library instances exists.
constexpr int kRemoteSetupNotAvailable = 1;

class ComSetupTarget {
public:
    virtual ~ComSetupTarget() = default;

    // The controller's own record, or (remote) the one its Remote Net
    // server sent last.
    virtual CommSettings SetupRecord(bool remote) const = 0;
    virtual std::intptr_t StatusMediumHandle() const = 0;
    virtual bool RemoteNetOpen() const = 0;
    virtual bool EthernetSocketExists() const = 0;
    virtual bool EthernetConnected() const = 0;
    // Local: the record is sanitised, saved to the settings file and
    // applied. Remote: sent to the server (kRemoteSetupNotAvailable without
    // a link).
    virtual int ApplySetup(const CommSettings &record, bool remote) = 0;
    virtual void ForgetSetupWindow(bool remote, HWND window) = 0;
    // "Reconnect": the record's IP address, remote port, protocol and local
    // port become the link's, and the Ethernet link connects again.
    // "Disconnect": the device stops serving the link (the socket stays).
    // 0, or the refusal.
    virtual int ReconnectEthernetLink(const CommSettings &record) { return 1; }
    virtual int DisconnectEthernetLink() { return 1; }
    // Asks the Remote Net server for its record again (it arrives as
    // UM_REMOTE_SETTINGS).
    virtual void RequestRemoteSetup() {}
    // "Net...": the network explorer (0, or -1 when it could not be made).
    virtual int OpenNetExplorer() { return -1; }
    virtual HFONT StatusLabelFont() const = 0;
};

}  // namespace tavi
