// The communication setup window (ComSetDlg): a copy of a controller's
// settings record edited in controls, handed to the controller with
// "Apply". The local window edits the controller's own settings; the remote
// one those of a Remote Net server and stays disabled until that record
// arrives. It lives on the thread that runs GUI requests and deletes itself
// when destroyed.
#pragma once
#include <windows.h>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/core/settings/comm_settings.h"
#include "tavi/windows/comsetup/settings_form.h"
#include "tavi/windows/comsetup/setup_target.h"

namespace tavi {

constexpr UINT UM_SETTINGS_RELOAD = 3024;
constexpr UINT UM_REMOTE_SETTINGS = 4024;

class ComSetDlg : public winlib::FrameWindow {
public:
    static constexpr const char *kClassName = "dlgsocwin";
    enum ControlId : UINT {
        kMediumFirst = 1224,   // 1224..1228
        kCanStandard = 1424,
        kCanExtended = 1425,
        kBoxFirst = 1324,      // 1324..1333
        kSwitchFirst = 1524,   // 1524..1529
        kNoDelay = 1624,
        kShowTerminal = 1625,
        kApply = 2024,
        kClose = 2025,
        kUpdate = 2026,
        kMore = 2027,
        kReconnect = 2124,
        kDisconnect = 2125,
        kNetExplorer = 2126,
        kEtherCat = 2127,
        kRateList = 6524,
        kPortList = 6624,
        kParityList = 6724,
        kProtocolList = 6824,
    };
    static constexpr UINT_PTR kTimerId = 0;
    static constexpr UINT kTimerMs = 150;

    ComSetDlg(ComSetupTarget &target, bool remote);
    ~ComSetDlg() override;

    HWND Create(const char *title, DWORD style, const RECT &rect);

    void ShowSettings(const CommSettings &record, bool remoteNetOpen);
    void FillRateList();
    void UpdateEnables(bool remoteNetOpen);
    void EnableControls(bool on);
    // Boxes and switches into the record; false when a box holds a value
    // the record cannot take (the record keeps its old value then).
    bool ReadControls();
    void Apply();

    const CommSettings &Record() const { return record_; }
    HWND Control(UINT id) const { return ::GetDlgItem(GetHwnd(), int(id)); }
    bool Remote() const { return remote_; }
    HWND EtherCatSetup() const { return ecatSetup_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool MakeControls();
    HWND MakeControl(const char *cls, const char *text, DWORD style, DWORD exStyle, const RECT &r, UINT id);
    void Paint();
    void OnTimer();
    void TakeListChoice(UINT list);
    void SetBox(UINT id, const char *format, long value);

    ComSetupTarget &target_;
    bool remote_;
    CommSettings record_{};
    bool controlsEnabled_ = true;
    bool applying_ = false;
    bool badValueShown_ = false;
    HWND ecatSetup_ = nullptr;  // the EtherCAT adapter window, while open
};

// Opens a setup window and shows the controller's record in it; null (after
// the failure box) when it cannot be made.
HWND MakeComSetDlg(ComSetupTarget &target, bool remote);

}  // namespace tavi
