/*
 * Builds and runs the communication setup form, either for the local settings or, with remote_
 * set, for those of a server. ShowSettings puts a sanitised copy into record_ and from there into
 * the controls. Clicks on a medium or a list entry change record_ at once, while boxes and
 * switches are read back by ReadControls, on timer ticks and before Apply or a reconnect. Apply
 * then hands record_ to target_. The controls have to exist before ShowSettings runs, which is the
 * order MakeComSetDlg keeps.
 */
#include "tavi/windows/comsetup/com_set_dlg.h"

#include <cstdio>
#include <cstring>

#include "platform/winlib/gdi.h"
#include "tavi/core/medium/can/can_link.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/comstatus/status_view.h"
#include "tavi/windows/ecat/etc_setup_dlg.h"

namespace tavi {
namespace {

// The index is the medium's value: button kMediumFirst + i sets record_.medium to i, so a new
// order here would select other media.
constexpr const char *kMediumNames[5] = {"RS485", "RS232/USB", "CAN", "Ethernet", "Ethercat"};
// ShowSettings and ReadControls address the switches by the index used here, so the three have to
// keep the same order.
constexpr const char *kSwitchNames[6] = {"Communication enabled", "Local communication enabled", "Accept messages",
                                         "Accept msg with parameters", "Sync protection", "Recover state/printl "};
// The index is what record_.parity holds: 0 for Even, 1 for Odd, 2 for None.
constexpr const char *kParityNames[3] = {"Even", "Odd", "None"};
constexpr const char *kProtocolNames[2] = {"TCP", "UDP"};

struct BoxDef {
    RECT place;
    const char *label;
};
// Box i gets the id kBoxFirst + i. The places are edges in client pixels; the labels are drawn by
// Paint, above the upper boxes and to the left of the network ones.
constexpr BoxDef kBoxes[kFormBoxCount] = {
    {{10, 235, 105, 258}, "Try again"},  {{10, 155, 105, 178}, "Time out"},  {{10, 195, 105, 218}, "Lock time"},
    {{135, 115, 220, 138}, "CAN Tr id"}, {{135, 155, 220, 178}, "CAN Rc id"}, {{135, 232, 220, 255}, ""},
    {{135, 235, 220, 258}, "Scan rate"}, {{80, 300, 235, 323}, "IP address"}, {{80, 325, 235, 348}, "IP port"},
    {{80, 350, 235, 373}, "Local port"},
};
constexpr RECT kFrames[7] = {{5, 5, 120, 45},    {5, 50, 120, 90},   {130, 5, 274, 95},  {5, 140, 120, 263},
                             {5, 95, 120, 135},  {130, 100, 274, 263}, {5, 270, 274, 450}};

constexpr int kClientWidth = 275;
// The six switches begin at y 485, just below this height, so they are out of sight until the
// window grows. The last one ends at 505 + 20 * 5 = 605, the larger height.
constexpr int kClientHeight = 485;
constexpr int kClientHeightMore = 605;

bool Checked(HWND h) { return h && ::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND h, bool on) { ::SendMessageA(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace

ComSetDlg::ComSetDlg(ComSetupTarget &target, bool remote)
    : winlib::FrameWindow(winlib::Lifetime::DeletesItself), target_(target), remote_(remote)
{
}

ComSetDlg::~ComSetDlg() = default;

// Takes the place as edges and works out the size: RECT{7, 272, 117, 296} gives a button of 110 by
// 24. For a child window the menu parameter carries the id. Null means failure, which the caller
// reports.
HWND ComSetDlg::MakeControl(const char *cls, const char *text, DWORD style, DWORD exStyle, const RECT &r, UINT id)
{
    HWND h = ::CreateWindowExA(exStyle, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               GetHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), LibraryInstance(),
                               nullptr);
    if (h)
        ::SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(target_.StatusLabelFont()), 0);
    return h;
}

// Stops at the first control that fails, after an error box. The controls made by then are
// children of the frame and go with it.
bool ComSetDlg::MakeControls()
{
    const DWORD radioFirst = 0x50030009, radio = 0x50010009, edit = 0x50410004, push = 0x50010000,
                check = 0x50010003;
    // There is no CBS_SORT, because the index of an entry is stored as a value or looks up a
    // table, so the entries must stay in the order they are added. The height given for such a box
    // includes its opened list.
    const DWORD list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    auto fail = [](const char *caption) {
        ShowOsError(caption, MB_ICONERROR);
        return false;
    };
    // The four list fields.
    if (!MakeControl("COMBOBOX", "", list, 0, RECT{10, 20, 110, 20 + 14 * 16 + 10}, kRateList) ||
        !MakeControl("COMBOBOX", "", list, 0, RECT{10, 65, 110, 65 + 200}, kPortList) ||
        !MakeControl("COMBOBOX", "", list, 0, RECT{10, 110, 110, 110 + 70}, kParityList) ||
        !MakeControl("COMBOBOX", "", list, 0, RECT{80, 414, 180, 414 + 60}, kProtocolList))
        return fail("Fail to edit box");
    for (const char *p : kParityNames)
        ::SendDlgItemMessageA(GetHwnd(), kParityList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
    for (const char *p : kProtocolNames)
        ::SendDlgItemMessageA(GetHwnd(), kProtocolList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
    // COM1 has index 0, so COM3 has index 2: ShowSettings subtracts the 1 and TakeListChoice adds
    // it again.
    for (int n = 1; n <= 80; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "COM%d  ", n);
        ::SendDlgItemMessageA(GetHwnd(), kPortList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    for (int i = 0; i < 5; ++i)
        if (!MakeControl("BUTTON", kMediumNames[i], i == 0 ? radioFirst : radio, 0,
                         RECT{135, 10 + 17 * i, 235, 25 + 17 * i}, kMediumFirst + i))
            return fail("Fail to create radio button");
    // radioFirst starts a second group, so a click on one of these two leaves the medium buttons
    // as they are.
    if (!MakeControl("BUTTON", "Standart", radioFirst, 0, RECT{135, 183, 235, 201}, kCanStandard) ||
        !MakeControl("BUTTON", "Extended", radio, 0, RECT{135, 201, 235, 219}, kCanExtended))
        return fail("Fail to create radio button");
    for (int i = 0; i < kFormBoxCount; ++i)
        if (!MakeControl("EDIT", "", edit, WS_EX_STATICEDGE, kBoxes[i].place, kBoxFirst + i))
            return fail("Fail to edit box");
    ::ShowWindow(Control(kBoxFirst + kBoxUnused), SW_HIDE);
    const char *const pushTexts[4] = {"Apply", "Close", "Upd", ">>"};
    // The ids run on from kApply, so kClose, kUpdate and kMore must follow it in this order. The
    // buttons stand 70 apart: "Upd", with i = 2, goes from 141 to 205.
    for (int i = 0; i < 4; ++i)
        if (!MakeControl("BUTTON", pushTexts[i], push, 0, RECT{1 + 70 * i, 455, 65 + 70 * i, 484}, kApply + i))
            return fail("Fail to Push bottons");
    for (int i = 0; i < 6; ++i)
        if (!MakeControl("BUTTON", kSwitchNames[i], check, 0, RECT{5, 485 + 20 * i, kClientWidth - 2, 505 + 20 * i},
                         kSwitchFirst + i))
            return fail("Fail to create check button");
    if (!MakeControl("BUTTON", "No delay", check, 0, RECT{30, 375, 182, 395}, kNoDelay) ||
        !MakeControl("BUTTON", "Show message window", check, 0, RECT{30, 395, 182, 415}, kShowTerminal))
        return fail("Fail to create check button");
    if (!MakeControl("BUTTON", "Reconnect", push, 0, RECT{7, 272, 117, 296}, kReconnect) ||
        !MakeControl("BUTTON", "Disconnect", push, 0, RECT{135, 272, 245, 296}, kDisconnect) ||
        !MakeControl("BUTTON", "Net...", push, 0, RECT{194, 415, 271, 448}, kNetExplorer) ||
        !MakeControl("BUTTON", "EtherCat...", push, 0, RECT{194, 380, 271, 413}, kEtherCat))
        return fail("Fail to Push bottons");
    return true;
}

// Returns null when the frame or one of its controls fails. In the second case the frame still
// exists, and the caller has to destroy it.
HWND ComSetDlg::Create(const char *title, DWORD style, const RECT &rect)
{
    if (!CreateFrame(kClassName, title, style, rect))
        return nullptr;
    SizeClientTo(GetHwnd(), kClientWidth, kClientHeight, false);
    if (!MakeControls())
        return nullptr;
    // Only a remote form can ask for a record, so a local one hides "Upd". The remote form's
    // fields stay disabled until UM_REMOTE_SETTINGS arrives.
    if (!remote_)
        ::ShowWindow(Control(kUpdate), SW_HIDE);
    else
        EnableControls(false);
    UpdateEnables(target_.RemoteNetOpen());
    ShowWindow(SW_SHOW);
    SetTimer(kTimerId, kTimerMs);
    return GetHwnd();
}


void ComSetDlg::SetBox(UINT id, const char *format, long value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    ::SetDlgItemTextA(GetHwnd(), int(id), text);
}

void ComSetDlg::ShowSettings(const CommSettings &in, bool remoteNetOpen)
{
    // A record from another library instance may be anything: the window
    // works on a sanitised copy, shown within its fields' bounds.
    record_ = in;
    // From here on medium is used as a button offset, and parity and protocol as list indexes,
    // without another check, so they must be in range now.
    SanitizeCommSettings(record_);
    // BM_SETCHECK does not clear the rest of a radio group as a click does, so all five are
    // cleared before the chosen one is set.
    for (int i = 0; i < 5; ++i)
        Check(Control(kMediumFirst + i), false);
    // One field for each entry of kSwitchNames: index 2, "Accept messages", is msgPolling.
    int32_t *const switches[6] = {&record_.comOn,   &record_.localSending, &record_.msgPolling,
                                  &record_.msgText, &record_.seqNumbering, &record_.stateRecovery};
    for (int i = 0; i < 6; ++i)
        Check(Control(kSwitchFirst + i), *switches[i] != 0);
    Check(Control(kNoDelay), record_.noDelay != 0);
    Check(Control(kShowTerminal), record_.showTerminal != 0);
    // COM5 gives index 4. A port outside 1 to 80 gives -1, which CB_SETCURSEL takes as no
    // selection.
    const int port = record_.comPort >= 1 && record_.comPort <= 80 ? record_.comPort - 1 : -1;
    ::SendDlgItemMessageA(GetHwnd(), kPortList, CB_SETCURSEL, WPARAM(port), 0);
    ::SendDlgItemMessageA(GetHwnd(), kParityList, CB_SETCURSEL, WPARAM(record_.parity), 0);
    ::SendDlgItemMessageA(GetHwnd(), kProtocolList, CB_SETCURSEL, WPARAM(record_.protocol), 0);
    Check(Control(kMediumFirst + UINT(record_.medium)), true);
    // Only the value 2 counts as standard; with anything else "Extended" is checked, so one of the
    // two is on.
    Check(Control(kCanStandard), record_.canFlags == 2);
    Check(Control(kCanExtended), record_.canFlags != 2);
    SetBox(kBoxFirst + kBoxRetries, "%ld", record_.retries);
    SetBox(kBoxFirst + kBoxTimeout, "%ld", record_.answerTimeout);
    SetBox(kBoxFirst + kBoxRetryPause, "%ld", record_.retryPause);
    // The ids are shown as eight hexadecimal digits, so 0x601 appears as 00000601.
    SetBox(kBoxFirst + kBoxCanTx, "%08lx", long(uint32_t(record_.canTxBase)));
    SetBox(kBoxFirst + kBoxCanRx, "%08lx", long(uint32_t(record_.canRxBase)));
    SetBox(kBoxFirst + kBoxPacing, "%ld", record_.canPacing);
    // The address may fill its array with no terminating zero, so it is copied into a zeroed
    // buffer one byte longer.
    char ip[sizeof record_.ipAddress + 1] = {};
    std::memcpy(ip, record_.ipAddress, sizeof record_.ipAddress);
    ::SetDlgItemTextA(GetHwnd(), kBoxFirst + kBoxIp, ip);
    SetBox(kBoxFirst + kBoxRemotePort, "%ld", record_.remotePort);
    // The port is widened as an unsigned number: a stored -15536 is shown as 50000.
    SetBox(kBoxFirst + kBoxLocalPort, "%ld", long(uint16_t(record_.localPort)));
    FillRateList();
    UpdateEnables(remoteNetOpen);
}

// The same list shows CAN bit rates or baud rates, so it has to be filled again whenever
// record_.medium changes; otherwise an index chosen in it would belong to the wrong table.
void ComSetDlg::FillRateList()
{
    const HWND list = Control(kRateList);
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    if (record_.medium == kMediumCan) {
        for (int i = 0; i < medium::kCanBitRates; ++i)
            ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(medium::kCanBitRateTable[i].name));
    } else {
        for (int i = 0; i < kBaudCount; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(kBaudTable[i]));
            ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
    }
    ::SendMessageA(list, CB_SETCURSEL, WPARAM(RateListIndex(record_)), 0);
}

void ComSetDlg::UpdateEnables(bool remoteNetOpen)
{
    // A remote form is switched as a whole by EnableControls instead.
    if (remote_)
        return;
    // EnablesFor takes the decisions, and the lines below only spread its flags over the controls.
    // Apply is not among them, as OnTimer looks after it.
    const FormEnables e = EnablesFor(record_.medium, remoteNetOpen, target_.EthernetSocketExists());
    auto enable = [this](UINT id, bool on) { ::EnableWindow(Control(id), on ? TRUE : FALSE); };
    enable(kPortList, e.serial);
    enable(kParityList, e.serial);
    for (UINT i = 0; i < 5; ++i)
        enable(kMediumFirst + i, e.media);
    enable(kRateList, e.rate);
    enable(kNoDelay, e.ethernet);
    enable(kBoxFirst + kBoxIp, e.ethernet);
    enable(kBoxFirst + kBoxRemotePort, e.ethernet);
    enable(kBoxFirst + kBoxLocalPort, e.ethernet);
    enable(kProtocolList, e.ethernet);
    enable(kShowTerminal, e.terminal);
    enable(kBoxFirst + kBoxRetryPause, e.lockTime);
    for (UINT id : {UINT(kBoxFirst + kBoxCanTx), UINT(kBoxFirst + kBoxCanRx), UINT(kBoxFirst + kBoxUnused),
                    UINT(kBoxFirst + kBoxPacing), UINT(kCanStandard), UINT(kCanExtended)})
        enable(id, e.can);
    enable(kReconnect, e.reconnect);
    enable(kDisconnect, e.reconnect);
    enable(kEtherCat, e.etherCat);
}

// Switches the input fields, Apply and the two link buttons together. Close, "Upd" and ">>" are
// left alone, so a form that waits for its server can still be closed or ask again.
void ComSetDlg::EnableControls(bool on)
{
    const UINT ids[] = {kRateList,     kPortList,    kParityList, kProtocolList, kCanStandard, kCanExtended,
                        kNoDelay,      kShowTerminal, kReconnect,  kDisconnect,   kApply};
    for (UINT id : ids)
        ::EnableWindow(Control(id), on);
    for (UINT i = 0; i < 5; ++i)
        ::EnableWindow(Control(kMediumFirst + i), on);
    for (UINT i = 0; i < kFormBoxCount; ++i)
        ::EnableWindow(Control(kBoxFirst + i), on);
    for (UINT i = 0; i < 6; ++i)
        ::EnableWindow(Control(kSwitchFirst + i), on);
    // OnTimer checks this before it touches Apply; without it the next tick would enable the
    // button in a form that is still waiting.
    controlsEnabled_ = on;
}

// Takes boxes and switches into record_. The medium and the lists are not read, since their clicks
// have already changed record_. False means that ReadForm reported a bad local port.
bool ComSetDlg::ReadControls()
{
    // Text beyond 63 characters is cut off here.
    char texts[kFormBoxCount][64];
    FormInput in;
    for (int i = 0; i < kFormBoxCount; ++i) {
        ::GetDlgItemTextA(GetHwnd(), int(kBoxFirst + i), texts[i], sizeof texts[i]);
        in.box[i] = texts[i];
    }
    in.canStandard = Checked(Control(kCanStandard));
    for (int i = 0; i < 6; ++i)
        in.switches[i] = Checked(Control(kSwitchFirst + i));
    // Places 6 and 7 follow the six switches of kSwitchNames.
    in.switches[6] = Checked(Control(kNoDelay));
    in.switches[7] = Checked(Control(kShowTerminal));
    bool badLocalPort = false;
    ReadForm(record_, in, &badLocalPort);
    return !badLocalPort;
}

void ComSetDlg::Apply()
{
    // While this is set OnTimer does nothing and WM_CLOSE is refused, so neither record_ nor the
    // window changes under ApplySetup if messages are handled meanwhile.
    applying_ = true;
    ::EnableWindow(Control(kClose), FALSE);
    const bool ok = ReadControls();
    // What the record took is what the boxes show.
    SetBox(kBoxFirst + kBoxRetries, "%d", record_.retries);
    SetBox(kBoxFirst + kBoxTimeout, "%ld", record_.answerTimeout);
    SetBox(kBoxFirst + kBoxRetryPause, "%ld", record_.retryPause);
    SetBox(kBoxFirst + kBoxPacing, "%ld", record_.canPacing);
    // The port box is rewritten only if its text was refused; a good entry stays as typed.
    if (!ok)
        SetBox(kBoxFirst + kBoxLocalPort, "%ld", long(uint16_t(record_.localPort)));
    // UM_REMOTE_SETTINGS enables the fields again.
    if (remote_)
        EnableControls(false);
    ::EnableWindow(Control(kApply), FALSE);
    target_.ApplySetup(record_, remote_);
    // Asked after ApplySetup, so that the two buttons follow the socket as it is now.
    const bool reconnect = record_.medium == kMediumEthernet && target_.EthernetSocketExists();
    ::EnableWindow(Control(kReconnect), reconnect);
    ::EnableWindow(Control(kDisconnect), reconnect);
    ::EnableWindow(Control(kClose), TRUE);
    applying_ = false;
}

void ComSetDlg::OnTimer()
{
    if (applying_)
        return;
    // Each tick brings record_ up to date with what is typed, so the comparison below sees edits
    // that have not been applied.
    ReadControls();
    bool enable = true;
    // A local form compares its record with the one in force; the last argument is true when
    // Ethernet is chosen and its socket exists but is not connected. A remote form makes no
    // comparison and offers Apply whenever its controls are enabled.
    if (!remote_) {
        const bool unconnected = target_.EthernetSocketExists() && !target_.EthernetConnected();
        enable = ApplyEnabled(record_, target_.SetupRecord(false), target_.StatusMediumHandle() != -1,
                              record_.medium == kMediumEthernet && unconnected);
    }
    if (controlsEnabled_)
        ::EnableWindow(Control(kApply), enable);
}

void ComSetDlg::TakeListChoice(UINT list)
{
    const int n = int(::SendDlgItemMessageA(GetHwnd(), int(list), CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected; the record then keeps its value.
    if (n < 0)
        return;
    switch (list) {
    case kRateList:
        // The index belongs to the table FillRateList used for this medium. Each kind has its own
        // field, so a change of medium and back finds the earlier choice again.
        if (record_.medium == kMediumCan)
            record_.canBitRate = n;
        else
            record_.baudIndex = n;
        break;
    case kPortList: record_.comPort = n + 1; break;
    case kParityList: record_.parity = n; break;
    case kProtocolList: record_.protocol = int16_t(n); break;
    default: break;
    }
}

void ComSetDlg::Paint()
{
    winlib::PaintDC paint(GetHwnd());
    const HDC dc = paint.Get();
    RECT client{};
    GetClientRect(&client);
    // The ETO_OPAQUE call fills the whole client area with this colour, which is why WM_ERASEBKGND
    // only returns 1. Frames and labels must be drawn after it.
    const COLORREF back = ::GetSysColor(COLOR_MENU);
    ::SetBkColor(dc, back);
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &client, "", 0, nullptr);
    for (RECT r : kFrames)
        ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    winlib::SelectObjectScope font(dc, target_.StatusLabelFont());
    ::SetBkMode(dc, TRANSPARENT);
    auto text = [dc](int x, int y, const char *t, COLORREF c) {
        ::SetTextColor(dc, c);
        ::TextOutA(dc, x, y, t, int(std::strlen(t)));
    };
    text(10, 7, "BPS:", 0x643232);
    text(10, 52, "Port:", 0x643232);
    text(10, 97, "Parity:", 0x643232);
    // These labels stand 15 pixels above their boxes: the box of "Try again" starts at 235, its
    // label at 220.
    for (int i : {int(kBoxTimeout), int(kBoxRetryPause), int(kBoxRetries)})
        text(kBoxes[i].place.left, kBoxes[i].place.top - 15, kBoxes[i].label, 0x643232);
    text(kBoxes[kBoxCanTx].place.left, kBoxes[kBoxCanTx].place.top - 14, kBoxes[kBoxCanTx].label, 0x645028);
    text(kBoxes[kBoxCanRx].place.left, kBoxes[kBoxCanRx].place.top - 14, kBoxes[kBoxCanRx].label, 0x645028);
    text(kBoxes[kBoxPacing].place.left, kBoxes[kBoxPacing].place.top - 15, kBoxes[kBoxPacing].label, 0x645028);
    // With TA_RIGHT the x given is where a text ends: "IP address" ends at 78, two pixels before
    // its box at 80. The former alignment is put back afterwards.
    const UINT align = ::SetTextAlign(dc, TA_RIGHT | TA_TOP);
    ::SetTextColor(dc, 0);
    for (int i : {int(kBoxIp), int(kBoxRemotePort), int(kBoxLocalPort)})
        ::TextOutA(dc, kBoxes[i].place.left - 2, kBoxes[i].place.top + 3, kBoxes[i].label,
                   int(std::strlen(kBoxes[i].label)));
    ::TextOutA(dc, 78, 420, "Protocol", 8);
    ::SetTextAlign(dc, align);
    if (remote_) {
        RECT all = client;
        ::SetBkColor(dc, 0x00FFFF);
        ::DrawEdge(dc, &all, EDGE_ETCHED, BF_RECT);
    }
}

LRESULT ComSetDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        if (id >= kMediumFirst && id < kMediumFirst + 5 && HIWORD(wParam) == BN_CLICKED) {
            // Stored before the two calls below, as both the rate list and the enabling go by
            // record_.medium.
            record_.medium = int32_t(id - kMediumFirst);
            FillRateList();
            UpdateEnables(target_.RemoteNetOpen());
            return 0;
        }
        if ((id == kRateList || id == kPortList || id == kParityList || id == kProtocolList) &&
            HIWORD(wParam) == CBN_SELCHANGE) {
            TakeListChoice(id);
            return 0;
        }
        switch (id) {
        case kApply:
            // A command can also be sent without a click, so the button's state is checked again
            // here.
            if (::IsWindowEnabled(Control(kApply)))
                Apply();
            return 0;
        // Posted, so that the WM_CLOSE case below decides whether the window may go.
        case kClose: PostMessage(WM_CLOSE); return 0;
        case kReconnect:
            // With a bad local port ReadControls returns false and the link is left as it is.
            if (::IsWindowEnabled(Control(kReconnect)) && ReadControls())
                target_.ReconnectEthernetLink(record_);
            return 0;
        case kDisconnect:
            if (::IsWindowEnabled(Control(kDisconnect)))
                target_.DisconnectEthernetLink();
            return 0;
        case kNetExplorer:
            target_.OpenNetExplorer();
            return 0;
        case kEtherCat:
            // The adapter window writes its choice into these two fields of record_, so it goes to
            // target_ with the other settings at Apply.
            ecat::OpenEtcSetUpDlg(record_.ecatAdapter, record_.ecatDescription, &ecatSetup_,
                                  target_.StatusLabelFont(), GetHwnd());
            return 0;
        case kUpdate:
            // The server's record comes back as UM_REMOTE_SETTINGS.
            EnableControls(false);
            target_.RequestRemoteSetup();
            return 0;
        case kMore: {
            char text[8];
            ::GetWindowTextA(Control(kMore), text, sizeof text);
            // The button's text is the only record of the state: ">>" means that the switches are
            // out of view.
            const bool more = std::strcmp(text, ">>") == 0;
            ::SetWindowTextA(Control(kMore), more ? "<<" : ">>");
            SizeClientTo(GetHwnd(), kClientWidth, more ? kClientHeightMore : kClientHeight, true);
            return 0;
        }
        default: break;
        }
        break;
    }
    case UM_SETTINGS_RELOAD:
        // ShowSettings replaces record_, so edits not yet applied are lost here.
        if (!remote_)
            ShowSettings(target_.SetupRecord(false), target_.RemoteNetOpen());
        return 0;
    case UM_REMOTE_SETTINGS:
        if (remote_) {
            EnableControls(true);
            ShowSettings(target_.SetupRecord(true), target_.RemoteNetOpen());
        }
        return 0;
    case WM_TIMER:
        if (wParam == kTimerId) {
            OnTimer();
            return 0;
        }
        break;
    case WM_CHAR:
        // 27 is Escape. WM_CHAR goes to the window that has the focus, which is why a click on the
        // background takes the focus to this window.
        if (wParam == 27)
            PostMessage(WM_CLOSE);
        break;
    case WM_CLOSE:
        // The object deletes itself with its window, so closing during Apply would leave Apply
        // running on a deleted object.
        if (applying_ || !::IsWindowEnabled(Control(kClose)))
            return 0;
        break;
    case WM_DESTROY:
        KillTimer(kTimerId);
        // The adapter window writes into this window's record.
        if (ecatSetup_ && ::IsWindow(ecatSetup_))
            ::DestroyWindow(ecatSetup_);
        target_.ForgetSetupWindow(remote_, GetHwnd());
        break;
    case WM_LBUTTONDOWN: ::SetFocus(GetHwnd()); return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    default: break;
    }
    return winlib::FrameWindow::WindowProc(message, wParam, lParam);
}

HWND MakeComSetDlg(ComSetupTarget &target, bool remote)
{
    char title[96];
    std::snprintf(title, sizeof title, "%s%s", kApplicationName, remote ? " Remote Com Setup" : " Communication Setup");
    ComSetDlg *w = new ComSetDlg(target, remote);
    const HWND h = w->Create(title, WS_CAPTION, RECT{5, 5, 280, 490});
    if (!h) {
        // When only the controls failed, the frame exists and takes the object with it;
        // MakeControls has shown its error box by then. With no window the object is deleted here
        // and the message is shown here.
        if (w->GetHwnd())
            w->DestroyWindow();  // deletes itself
        else {
            delete w;
            ShowOsError("Fail to open communication setup window", MB_ICONERROR);
        }
        return nullptr;
    }
    w->ShowSettings(target.SetupRecord(remote), target.RemoteNetOpen());
    return h;
}

}  // namespace tavi
