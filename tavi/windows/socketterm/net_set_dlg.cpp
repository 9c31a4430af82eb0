/*
 * Lets the user choose server or client, type an address and port, and start or end a connection.
 * Create builds the controls, restores the radios and the saved settings, then fills blank fields;
 * this order matters because each step uses what the one before made. Button commands pass through
 * WindowProc to the On methods, which check the input before they call the socket. The server
 * choice lives in a process-wide variable and so outlasts the dialog. Closing saves the settings,
 * detaches from the socket and ends in OnWindowGone, which deletes the object.
 */
#include "tavi/windows/socketterm/net_set_dlg.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socket/socket_text.h"
#include "tavi/windows/socketterm/appl_ter.h"
#include "tavi/windows/socketterm/socdlg_file.h"

namespace tavi {

namespace {

// Whether the last Connect was a listen (for the next dialog's radios).
std::atomic<std::int32_t> g_serverMode{0};

// A COLORREF holds red in its low byte, so 0xFF is red and 0xFF0000 is blue.
struct StatusDef {
    const char *text;
    COLORREF color;
};
// SetStatus is called with plain numbers: 0 blank, 1 waiting, 2 disconnected, 3 connected, 4
// listening. A change of order or length must be carried into its callers and its range check.
constexpr StatusDef kStatus[] = {
    {"           ", 0x000000}, {"Wait ...   ", 0x640000}, {"Disconnect", 0xFF},
    {"Connect    ", 0xFF0000}, {"Listen    ", 0x640000},
};

// slot is the number by which ColorButton finds the button later, command the ID that its click
// brings to WindowProc.
struct ButtonDef {
    int slot;
    int command;
    const char *text;
    DWORD style;
    RECT rect;
};
constexpr DWORD kPush = BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE;
// Auto radio buttons change their own check on a click. SelectServer and SelectClient still set
// both, as Create calls them without a click.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE;
const ButtonDef kButtons[] = {
    {NetSetDlg::kSlotConnect, NetSetDlg::kConnect, "Connect", kPush, {10, 110, 100, 135}},
    {NetSetDlg::kSlotDisconnect, NetSetDlg::kDisconnect, "Disconnect", kPush, {115, 110, 205, 135}},
    {NetSetDlg::kSlotCancel, NetSetDlg::kCancel, "Cancel", kPush, {220, 110, 310, 135}},
    {NetSetDlg::kSlotClose, NetSetDlg::kClose, "Close", kPush, {325, 110, 415, 135}},
    {NetSetDlg::kSlotServer, NetSetDlg::kServer, "Server", kRadio, {10, 60, 80, 85}},
    {NetSetDlg::kSlotClient, NetSetDlg::kClient, "Client", kRadio, {10, 80, 80, 105}},
    {NetSetDlg::kSlotHistory, NetSetDlg::kHistoryButton, ".", kPush, {405, 33, 425, 55}},
};

constexpr COLORREF kWhite = 0xFFFFFF;

}  // namespace

NetSetDlg::NetSetDlg(MySocket *socket, COLORREF background)
    : DLG_BGCOLOR(nullptr, background), socket_(socket), history_(0, kNetSetupHistory, kWhite, kNetSetupEntrySize)
{
}

// The history popup is a window of its own, made late in Create. There is no handle to destroy if
// Create failed or never ran.
NetSetDlg::~NetSetDlg()
{
    if (history_.GetHwnd())
        history_.DestroyWindow();
}

std::int32_t NetSetDlg::ServerMode() { return g_serverMode; }

HWND NetSetDlg::Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND parent,
                       DWORD exStyle)
{
    owner_ = parent;
    HWND h = DLG_BGCOLOR::Create(className, title, style, rect, parent, exStyle);
    // Leaves before any control is made, so the label, status and field pointers are not touched
    // on this path.
    if (!h) {
        ShowOsError("Fail to create net setup dialog", MB_OK);
        return nullptr;
    }
    for (const ButtonDef &b : kButtons)
        AddColorButton(b.slot, 0, b.text, b.style, b.rect, h, static_cast<UINT>(b.command));
    STRW *label = new STRW;
    InitLabel(label, "Address( URL):              Port:", 10, 15, 0x646464, 0, Background(), 60, nullptr);
    // AddLabel takes the label over only when it succeeds. After a refusal it still belongs to
    // this method, which has to release it.
    if (!AddLabel(label)) {
        label->Free();
        delete label;
    }
    status_ = new STRW;
    InitLabel(status_, kStatus[0].text, 200, 70, kStatus[0].color, 0, Background(), 140, nullptr);
    if (!AddLabel(status_)) {
        status_->Free();
        delete status_;
        // SetStatus and StatusText test for null, so the dialog also works without its status
        // text.
        status_ = nullptr;
    }
    // The order must match FieldIndex, the address first and the port second, since Field() is
    // called with those values.
    const RECT fields[] = {{10, 33, 400, 51}, {290, 10, 400, 28}};
    for (const RECT &r : fields) {
        TextButton *f = new TextButton(h, 0, 0, 0, kWhite, nullptr);
        f->Place(r.left, r.top, r.right, r.bottom, true);
        if (!AddField(f))
            delete f;
    }
    STRECT *frame = new STRECT(Rect{190, 60, 340, 90}, 0, true);
    if (!AddObject(frame))
        delete frame;
    // kHistoryChoice comes back to WindowProc as a message of its own, not as a WM_COMMAND.
    history_.CreatePopup(10, 52, 390, 110, h, kHistoryChoice);

    if (g_serverMode == 1) {
        SelectServer();
    } else {
        if (CButtonColor *b = ColorButton(kSlotClient))
            b->SetCheck(BST_CHECKED);
        SelectClient();
    }
    // Comes after the radios are set, because the status text depends on ServerChecked.
    ShowResult();
    // Needs the history list and the fields, which it fills. It also has to run before the
    // defaults below, so that a saved port wins over "4000".
    LoadSettings();
    if (owner_ && IsWindowVisible(owner_))
        ShowWindow(SW_SHOW);
    // Entry 0 is the address used last, as PushHistory inserts at the top.
    if (history_.Model().Count() > 0 && Field(kFieldAddress))
        Field(kFieldAddress)->SetText(history_.Model().At(0));
    char text[kNetSetupEntrySize];
    if (TextButton *f = Field(kFieldAddress)) {
        CopyText(text, sizeof text, f->Text());
        if (DefaultIfBlank(text, sizeof text, "localhost"))
            f->SetText(text);
    }
    if (TextButton *f = Field(kFieldPort)) {
        CopyText(text, sizeof text, f->Text());
        if (DefaultIfBlank(text, sizeof text, "4000"))
            f->SetText(text);
    }
    return h;
}

// A missing button or window counts as not checked, so the dialog then acts as a client.
bool NetSetDlg::ServerChecked() const
{
    CButtonColor *b = ColorButton(kSlotServer);
    return b && b->GetHwnd() && b->GetCheck() == BST_CHECKED;
}

const char *NetSetDlg::StatusText() const { return status_ ? status_->Text() : ""; }

void NetSetDlg::Enable(int slot, bool on) const
{
    if (CButtonColor *b = ColorButton(slot))
        if (b->GetHwnd())
            EnableWindow(b->GetHwnd(), on ? TRUE : FALSE);
}

// Numbers outside 0 to 4 are ignored, since they would read past kStatus. With the server radio
// checked only 4 is shown as it is; 1, 2 and 3 become the blank text, so a waiting or disconnected
// server shows no status.
void NetSetDlg::SetStatus(int index)
{
    if (index < 0 || index > 4)
        return;
    if (ServerChecked() && index < 4)
        index = 0;
    if (status_)
        SetLabelTextAndColor(status_, kStatus[index].text, kStatus[index].color, GetHwnd());
}

// Connect and Disconnect are enabled in opposition, so one of the two can be pressed at a time.
// When not connected the status is 2, which SetStatus blanks for a server.
void NetSetDlg::ShowConnectionState(bool connected)
{
    Enable(kSlotConnect, !connected);
    Enable(kSlotDisconnect, connected);
    SetStatus(connected ? (ServerChecked() ? 4 : 3) : 2);
}

// Turns Cancel on for the length of an attempt; ShowResult turns it off again.
void NetSetDlg::ShowConnecting()
{
    SetStatus(1);
    Enable(kSlotConnect, !ServerChecked());
    Enable(kSlotDisconnect, false);
    Enable(kSlotCancel, true);
}

// ShowConnectionState runs last and has the final word on the Connect button. A null socket counts
// as disconnected.
void NetSetDlg::ShowResult()
{
    Enable(kSlotConnect, true);
    Enable(kSlotCancel, false);
    ShowConnectionState(socket_ && socket_->Connected() != 0);
}

void NetSetDlg::SetAddressEditable(bool on)
{
    if (TextButton *f = Field(kFieldAddress)) {
        f->SetLocked(!on);
        f->Redraw();
    }
}

// A server needs no peer address, so the field is locked and the history button disabled.
// g_serverMode changes at the click itself, before Connect is pressed, and the next dialog opens
// as a server even if nothing was started.
void NetSetDlg::SelectServer()
{
    g_serverMode = 1;
    if (CButtonColor *b = ColorButton(kSlotServer))
        b->SetCheck(BST_CHECKED);
    if (CButtonColor *b = ColorButton(kSlotClient))
        b->SetCheck(BST_UNCHECKED);
    Enable(kSlotHistory, false);
    SetAddressEditable(false);
}

// The reverse of SelectServer for the controls: the address can be typed again or taken from the
// history.
void NetSetDlg::SelectClient()
{
    if (CButtonColor *b = ColorButton(kSlotClient))
        b->SetCheck(BST_CHECKED);
    if (CButtonColor *b = ColorButton(kSlotServer))
        b->SetCheck(BST_UNCHECKED);
    Enable(kSlotHistory, true);
    SetAddressEditable(true);
}

// With the list A, B, C, pushing C gives C, A, B. The loop may stop at the first match, as entries
// pushed here are never doubled. address must not point into the list, because the match is
// removed before the insert; OnConnect passes its own copy.
void NetSetDlg::PushHistory(const char *address)
{
    ListModel &m = history_.Model();
    // An equal entry moves to the top instead of being listed twice.
    for (std::int32_t i = 0; i < m.Count(); ++i)
        if (std::strcmp(m.At(i), address) == 0) {
            m.RemoveAt(i);
            break;
        }
    m.InsertAt(0, address);
}

// Reports to the terminal if the socket has one; the status is set either way. In server mode
// status 2 shows as blank.
void NetSetDlg::Refuse(const char *what, const char *text)
{
    const std::string line = FormatString("%s not valid: \"%s\"", what, text);
    if (socket_ && socket_->Terminal())
        socket_->Terminal()->PostLine(line.c_str(), 0xFF, 0);
    SetStatus(2);
}

// The port is checked first, as both modes need it. A refused port or address leaves the mode, the
// history and the socket as they were.
void NetSetDlg::OnConnect()
{
    TextButton *address = Field(kFieldAddress), *portField = Field(kFieldPort);
    if (!socket_ || !address || !portField)
        return;
    std::int32_t port = 0;
    if (!ParsePortText(portField->Text(), &port)) {
        Refuse("Port", portField->Text());
        return;
    }
    if (!ServerChecked()) {
        char host[kNetSetupEntrySize];
        CopyText(host, sizeof host, address->Text());
        if (!IsValidHostText(host)) {
            Refuse("Address", host);
            return;
        }
        // Runs only after the host has passed its check, so refused text does not enter the
        // history. The push comes before Connect, so an address stays listed even when the
        // connection fails.
        g_serverMode = 0;
        PushHistory(host);
        socket_->Connect(host, port, 1, 0, 0, MySocket::kFramed);
    } else {
        // The typed address is not looked at here; only the port goes to Listen.
        g_serverMode = 1;
        SetStatus(0);
        Enable(kSlotConnect, false);
        socket_->Listen(port);
    }
}

// Resets the process-wide mode, so the next dialog opens as a client, but leaves this dialog's
// radios alone. ShowResult has to follow DisconnectAll because it reads the state from the socket.
void NetSetDlg::OnDisconnect()
{
    g_serverMode = 0;
    if (socket_)
        socket_->DisconnectAll();
    ShowResult();
}

// Must run while the window and its fields exist, as it reads the window's place and the port
// text. An earlier file is replaced whole; if the file cannot be opened, nothing is saved and no
// message appears.
void NetSetDlg::SaveSettings()
{
    HANDLE f = OpenSettingsFile(kNetSetupFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    RECT r{};
    GetWindowRect(GetHwnd(), &r);
    std::vector<std::string> history;
    for (std::int32_t i = 0; i < history_.Model().Count(); ++i)
        history.emplace_back(history_.Model().At(i));
    const std::vector<std::uint8_t> bytes =
        EncodeNetSetupFile(r.left, r.top, history, Field(kFieldPort) ? Field(kFieldPort)->Text() : "");
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// A missing file changes nothing, which leaves Create to supply its defaults.
void NetSetDlg::LoadSettings()
{
    HANDLE f = OpenSettingsFile(kNetSetupFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    // The size bounds the read, so a longer file is cut. The decoder gets the count really read,
    // and 0 after a failed read.
    std::vector<std::uint8_t> bytes(12 + (kNetSetupHistory + 1) * kNetSetupEntrySize);
    DWORD got = 0;
    if (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
        got = 0;
    CloseHandle(f);
    const NetSetupFile file = DecodeNetSetupFile(bytes.data(), got);
    // The stored corner goes through a clamp with the present screen size, which may differ from
    // that at saving. The width of 450 and height of 170 are fixed here, not read from the file.
    if (file.hasPosition)
        MoveWindow(GetHwnd(), ClampDialogCoordinate(file.left, GetSystemMetrics(SM_CXSCREEN)),
                   ClampDialogCoordinate(file.top, GetSystemMetrics(SM_CYSCREEN)), 450, 170, TRUE);
    // Inserting entry i at position i keeps the saved order, with the latest address on top.
    for (std::size_t i = 0; i < file.history.size(); ++i)
        history_.Model().InsertAt(static_cast<std::int32_t>(i), file.history[i].c_str());
    if (file.hasPort && Field(kFieldPort))
        Field(kFieldPort)->SetText(file.port.c_str());
}

LRESULT NetSetDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kConnect:
            OnConnect();
            return 0;
        case kDisconnect:
            OnDisconnect();
            return 0;
        case kCancel:
            if (socket_)
                socket_->CancelBlockingCall();
            return 0;
        // Stops a blocking call before the dialog goes. WM_CLOSE is posted rather than sent, so
        // this command returns before the object is deleted.
        case kClose:
            if (socket_)
                socket_->CancelBlockingCall();
            PostMessage(WM_CLOSE);
            return 0;
        case kServer:
            SelectServer();
            return 0;
        case kClient:
            SelectClient();
            return 0;
        case kHistoryButton:
            history_.Popup();
            return 0;
        default:
            break;
        }
        break;
    // A negative selection means none was made; the address then stays as typed, but the popup is
    // still hidden and the focus returned.
    case kHistoryChoice: {
        const std::int32_t sel = history_.Model().Selection();
        if (sel >= 0 && Field(kFieldAddress))
            Field(kFieldAddress)->SetText(history_.Model().At(sel));
        history_.Hide();
        SetFocus(GetHwnd());
        InvalidateRect(nullptr, FALSE);
        return 0;
    }
    case WM_CLOSE:
        // Replaces the dialogs' usual close request to the owner.
        SaveSettings();
        // Comes before the window is destroyed, so the socket no longer holds a pointer to this
        // dialog when the object is deleted.
        if (socket_)
            socket_->ForgetSetupDialog();
        // Has to be set before DestroyWindow, since OnWindowGone reads it to decide on the delete.
        // After that call the object may be gone, so no member is touched and the base WindowProc
        // is not called.
        closing_ = true;
        DestroyWindow();
        return 0;
    default:
        break;
    }
    return DLG_BGCOLOR::WindowProc(message, wParam, lParam);
}

// Deletes the object only when WM_CLOSE started the end. If the window goes another way, the owner
// still holds the object and a delete here would free it twice.
void NetSetDlg::OnWindowGone()
{
    if (closing_)
        delete this;
}

}  // namespace tavi
