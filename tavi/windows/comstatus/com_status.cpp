/*
 * Shows the state of a controller's communication in two self-deleting windows, COMST for
 * settings, counters and queue levels and Traffic for traffic numbers and rates. Both read their
 * values from a ComStatusSource when they draw and send user commands back to it. The source posts
 * notices; a window acknowledges each with the matching "handled" call and then redraws straight
 * to the screen, while WM_PAINT redraws everything. A window attaches to the source once its frame
 * exists and must detach before the handle is gone.
 */
#include "tavi/windows/comstatus/com_status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/winlib/gdi.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/draw.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/dialogs/base_dlg.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/history_dialog/history_dialog.h"

namespace tavi {
namespace {

// The position gives the id: text i goes on button kStatusButtonFirstId + i. The order must
// therefore stay that of ButtonId, on which OnCommand switches.
constexpr const char *kButtonTexts[kStatusButtonCount] = {
    "Cnf file", "Verify DB", "Statistics", "Reset",    "Close com", "Open com",  "SetUp...",
    "Stop His", "Save His",  "Start His",  "View His", "Config...", "Remote-HXP",
};
enum ButtonId {
    kCnfFile = 1024,
    kVerifyDb,
    kStatistics,
    kReset,
    kCloseCom,
    kOpenCom,
    kSetUp,
    kStopHis,
    kSaveHis,
    kStartHis,
    kViewHis,
    kConfig,
    kRemoteHxp,
};

// Menu items and the command each runs.
struct MenuCommand {
    UINT id;
    StatusCommand command;
};
constexpr MenuCommand kMenuCommands[] = {
    {1424, StatusCommand::OpenBootLoader},   {1425, StatusCommand::OpenProgramLoader},
    {1426, StatusCommand::OpenFpgaLoader},   {1429, StatusCommand::OpenAutoLoad},
    {1434, StatusCommand::ChooseEditor},     {1435, StatusCommand::ChooseCompiler},
    {1524, StatusCommand::OpenRemoteNet},    {1525, StatusCommand::OpenLocalNet},
    {1527, StatusCommand::CloseLocalNet},    {1528, StatusCommand::ConnectRemoteNet},
    {1529, StatusCommand::ConnectLocalNet},  {1530, StatusCommand::OpenRemoteSetup},
    {1531, StatusCommand::OpenNetExplorer},
};
// Kept out of the table because this item runs two commands, CloseCom and then OpenCom.
constexpr UINT kCloseRemoteItem = 1526;

// Keys of the frame (WM_CHAR) and the menu item each stands for.
UINT MenuItemOfKey(WPARAM key)
{
    // Control letters arrive as their place in the alphabet. The result 0 means no shortcut, and
    // WindowProc then passes the character on to the base class.
    switch (key) {
    case 1: return 1426;   // Ctrl+A
    case 2: return 1424;   // Ctrl+B
    case 12: return 1525;  // Ctrl+L
    case 18: return 1524;  // Ctrl+R
    case 21: return 1425;  // Ctrl+U
    default: return 0;
    }
}

// Value cells end 2 pixels before the rightmost 100 pixels of the client area, the strip
// ResetCounters also leaves out when it invalidates.
constexpr int kValueRight = kStatusClientWidth - 100 - 2;
constexpr int kValueHeight = 12;

}  // namespace

// These two are function results, not constant expressions, so they cannot be case labels;
// WindowProc tests them before its switch.
UINT HistoryStateMessage() { return winlib::kAppMessageFirst + 0x58; }
UINT EnvMenuMessage() { return winlib::kAppMessageFirst + 0x59; }

// ---- COMST -----------------------------------------------------------------

COMST::COMST(ComStatusSource &source) : winlib::FrameWindow(winlib::Lifetime::DeletesItself), source_(source)
{
    // -2 marks a level as not drawn. DrawQueueLevels draws where the level differs from this copy,
    // so the mark forces the first draw.
    for (int32_t &q : queueDrawn_)
        q = -2;
    InitStatusLabels(labels_);
    // This already asks the source for its settings and Remote Net state, so the source must be
    // able to answer before the window exists.
    SetCounterLabels();
}

// The window owns the history dialog. DestroyWindow normally has deleted it and set the pointer to
// null, which makes this delete do nothing.
COMST::~COMST() { delete history_; }

HWND COMST::Button(int id) const
{
    // The topmost button is a separate member outside the array, so it is tested first; an id that
    // fits neither gives null.
    if (id == int(kTopmostButtonId))
        return topmost_.GetHwnd();
    const int i = id - kStatusButtonFirstId;
    return i >= 0 && i < kStatusButtonCount ? buttons_[i].GetHwnd() : nullptr;
}

// Returns the text last handed to DrawValue, even when the cell on the screen was left blank.
std::string COMST::ValueText(int row) const { return row >= 0 && row < kStatusLabelRows ? values_[row].text : ""; }
COLORREF COMST::ValueColour(int row) const
{
    return row >= 0 && row < kStatusLabelRows ? values_[row].colour : 0;
}

// A null result can leave a live frame behind, for instance when a button fails after CreateFrame.
// The caller has to look at GetHwnd() to choose the right clean-up.
HWND COMST::Create(const char *title, DWORD style, POINT topLeft)
{
    const RECT rc{topLeft.x, topLeft.y, topLeft.x + kWidth, topLeft.y + kHeight};
    if (!CreateFrame(kClassName, title, style | WS_CLIPCHILDREN, rc))
        return nullptr;
    const HWND h = GetHwnd();
    source_.AttachStatusWindow(h);
    // While this is set the source still knows the window. Whichever of DestroyWindow and
    // WM_DESTROY comes first clears it, so the window is detached once.
    attached_ = true;

    // Menus: items of the two popups (id 0 a separator, kRemoteClients and
    // kLocalClients the client popups).
    struct Item {
        UINT id;
        const char *text;
    };
    // Marks, not command ids: subtracting kRemoteClients turns them into 0 and 1, the index into
    // clients.
    constexpr UINT kRemoteClients = 1, kLocalClients = 2;
    static const Item kBoot[] = {
        {1424, "&Mdp ...\tCtrl+B"}, {1425, "&Vexa ...\tCtrl+U"}, {1426, "&ALTERA ...\tCtrl+A"}, {0, nullptr},
        {1429, "Auto load programs"}, {0, nullptr}, {1434, "Set editor path ..."}, {1435, "Set compiler path ..."},
    };
    // FillClientsMenu and EnableNetworkMenu address these items by position, separators included:
    // 2 and 3 close, 5 and 6 are the client popups, 11 is the remote setup. Inserting or moving an
    // item means changing those numbers too.
    static const Item kNetwork[] = {
        {1524, "&Remote ...\tCtrl+R"}, {1525, "&Local  ...\tCtrl+L"}, {kCloseRemoteItem, "Close remote"},
        {1527, "Close local"}, {0, nullptr}, {kRemoteClients, "Remote: clients"}, {kLocalClients, "Local:  clients"},
        {0, nullptr}, {1528, "Remote, connect"}, {1529, "Local,  connect"}, {0, nullptr},
        {1530, "Remote setup ..."}, {0, nullptr}, {1531, "Network explorer ..."},
    };
    winlib::Menu boot, network, clients[2], env, bar;
    boot.CreatePopupMenu();
    env.CreatePopupMenu();
    network.CreatePopupMenu();
    for (int i = 0; i < 2; ++i) {
        clients[i].CreatePopupMenu();
        // The raw handle is kept because the Menu objects are local to this method, while the
        // popups are refilled as long as the window lives.
        clientMenus_[i] = clients[i].GetHandle();
    }
    auto fill = [&clients](winlib::Menu &menu, const Item *items, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i].id == 0)
                menu.AppendSeparator();
            else if (items[i].id == kRemoteClients || items[i].id == kLocalClients)
                menu.AppendPopup(clients[items[i].id - kRemoteClients], items[i].text);
            else
                menu.AppendString(items[i].id, items[i].text);
        }
    };
    fill(boot, kBoot, sizeof kBoot / sizeof kBoot[0]);
    fill(network, kNetwork, sizeof kNetwork / sizeof kNetwork[0]);
    networkMenu_ = network.GetHandle();
    bar.CreateMenu();
    bar.AppendPopup(boot, "&Boot");
    bar.AppendPopup(network, "&Network");
    envMenu_ = env.GetHandle();
    source_.FillEnvMenu(envMenu_);
    bar.AppendPopup(env, "&Environment");
    // Detach gives up the handle so that it outlives bar; a menu set on a window is destroyed
    // together with that window.
    SetMenu(h, bar.Detach());
    // The client area is sized under the menu bar, so that the lowest
    // button stays above the status bar.
    SizeClientTo(h, kStatusClientWidth, kStatusClientHeight, false);
    // Has to follow the assignment of networkMenu_, without which the popups would be filled but
    // their entries not enabled or grayed.
    FillClientsMenu(0);
    FillClientsMenu(1);
    EnableNetworkMenu();

    RECT client{};
    GetClientRect(&client);
    clientWidth_ = client.right;
    clientHeight_ = client.bottom;
    const HFONT font = source_.StatusLabelFont();
    for (int i = 0; i < kStatusButtonCount; ++i) {
        const Rect r = StatusButtonRect(kStatusButtonFirstId + i, kStatusClientHeight);
        if (!buttons_[i].CreateButton(kButtonTexts[i], WS_VISIBLE | BS_PUSHBUTTON, RECT{r.left, r.top, r.right, r.bottom},
                                      h, UINT(kStatusButtonFirstId + i)))
            return nullptr;
        buttons_[i].SetFont(font, false);
    }
    const RECT dot{kStatusClientWidth - 28, 2, kStatusClientWidth - 1, 27};
    if (!topmost_.CreateButton(".", WS_VISIBLE | BS_PUSHBUTTON, dot, h, kTopmostButtonId))
        return nullptr;
    topmost_.SetFont(font, false);
    Rect frames[5];
    StatusFrames(kStatusClientWidth, kStatusClientHeight, frames);
    for (int i = 0; i < 5; ++i)
        frames_[i].reset(new STRECT(frames[i], 0, true));

    if (CreateStatusBar()) {
        // The numbers are right edges, not widths: the first pane ends 80 pixels before the right
        // side of the client area.
        const int parts[2] = {kStatusClientWidth - 80, 1000};
        GetStatusBar()->SetParts(2, parts);
    }
    // Comes after the buttons and the status bar, since it sets the state of both.
    UpdateHistoryPane();
    ShowWindow(SW_SHOW);
    return h;
}

BOOL COMST::DestroyWindow()
{
    if (attached_) {
        // Cleared before the source is called. The base class destroys the window further down,
        // and WM_DESTROY then finds nothing left to detach.
        attached_ = false;
        RECT rc{};
        ::GetWindowRect(GetHwnd(), &rc);
        // The controller keeps the place for the next status window; when it
        // had let go of this window already (it is closing its windows,
        // being deleted), nothing more is done to it.
        if (source_.DetachStatusWindow(GetHwnd(), POINT{rc.left, rc.top}))
            source_.RunStatusCommand(StatusCommand::OpenCom);
    }
    // The dialog goes first, while the window it was opened with still exists.
    if (history_) {
        delete history_;
        history_ = nullptr;
    }
    // The object deletes itself with its window, so no member may be used after this call.
    return winlib::FrameWindow::DestroyWindow();
}

void COMST::FillClientsMenu(int index)
{
    // Items 3024.. (remote) and 4024.. (local); the popup is grayed while
    // its socket has no clients.
    const int count = clientMenus_[index] ? source_.FillNetClientsMenu(index, clientMenus_[index], 2000 + 1000 * index) : 0;
    if (networkMenu_)
        ::EnableMenuItem(networkMenu_, index == 0 ? 5 : 6, MF_BYPOSITION | (count > 0 ? MF_ENABLED : MF_GRAYED));
}

void COMST::EnableNetworkMenu()
{
    if (!networkMenu_)
        return;
    // Only the closing items and the remote setup depend on an open socket. The opening and
    // connecting items are left as they are.
    const bool remote = source_.RemoteNetOpen();
    const bool local = source_.LocalNetOpen();
    ::EnableMenuItem(networkMenu_, 2, MF_BYPOSITION | (remote ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(networkMenu_, 11, MF_BYPOSITION | (remote ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(networkMenu_, 3, MF_BYPOSITION | (local ? MF_ENABLED : MF_GRAYED));
}

void COMST::SetCounterLabels()
{
    // Changes only the label table in memory. The new labels appear with the next Paint, so a
    // caller with a visible window has to invalidate it.
    const CommSettings s = source_.StatusSettings();
    FillCounterLabels(labels_, LabelSetFor(s.medium, source_.RemoteNetOpen()));
}

void COMST::DrawValue(HDC dc, int row, const char *text, COLORREF colour)
{
    if (row < 0 || row >= kStatusLabelRows)
        return;
    // Stored before the test for a device context, so the value is remembered even when nothing
    // can be drawn.
    CopyText(values_[row].text, sizeof values_[row].text, text);
    values_[row].colour = colour;
    if (!dc)
        return;
    const int y = labels_[row].y;
    const RECT cell{kStatusValueX, y, kValueRight, y + kValueHeight + 3};
    ::SetBkColor(dc, background_);
    ::SetTextColor(dc, colour);
    // A counter that is not to be shown is drawn as an empty text; ETO_OPAQUE still fills the cell
    // and so wipes the old number.
    const char *shown = CounterShown(labels_[row].text, text) ? text : "";
    ::ExtTextOutA(dc, kStatusValueX, y, ETO_OPAQUE | ETO_CLIPPED, &cell, shown, UINT(std::strlen(shown)), nullptr);
}

// Besides drawing, this keeps "Close com" and "Open com" in step with the link: a medium handle of
// -1 enables only "Open com", any other value only "Close com".
void COMST::DrawSettings(HDC dc)
{
    StatusValue v[kSettingsValueCount];
    const CommSettings s = source_.StatusSettings();
    const std::intptr_t handle = source_.StatusMediumHandle();
    FormatSettingsValues(s, handle, source_.RemoteNetOpen(), source_.OpenedBaudRate(), v);
    for (const StatusValue &value : v)
        DrawValue(dc, value.row, value.text, value.colour);
    const bool closed = handle == -1;
    ::EnableWindow(Button(kCloseCom), closed ? FALSE : TRUE);
    ::EnableWindow(Button(kOpenCom), closed ? TRUE : FALSE);
}

void COMST::DrawCounter(HDC dc, int code)
{
    // A code may have no row. Paint relies on this test when it simply runs through all codes.
    const int row = CounterRow(code);
    if (row < 0)
        return;
    uint64_t value;
    if (code == 4)
        value = uint64_t(int64_t(source_.VersionErrors()));
    else if (code == 5)
        value = uint64_t(int64_t(source_.DatabaseErrorCount()));
    else
        value = source_.StatusCount(code);
    char text[32];
    std::snprintf(text, sizeof text, "%ld ", static_cast<long>(value));
    ++counterDraws_;
    DrawValue(dc, row, text, CounterColour(code, value));
}

void COMST::DrawQueueLevels(HDC dc)
{
    int32_t levels[32];
    source_.StatusQueueLevels(levels);
    ::SetBkColor(dc, background_);
    ::SetTextColor(dc, kQueueLevelColour);
    for (int n = 0; n < 32; ++n) {
        // Only changed levels are drawn. With 3 on the screen and 3 in the queue the cell is left
        // alone; with 4 it is redrawn and the copy updated.
        if (levels[n] == queueDrawn_[n])
            continue;
        queueDrawn_[n] = levels[n];
        char text[24];
        std::snprintf(text, sizeof text, "%ld   ", static_cast<long>(levels[n]));
        // Each level stays inside its own cell, so that a wide one does not
        // wipe its neighbour.
        const Rect c = QueueLevelCell(n);
        const RECT cell{c.left, c.top, c.right, c.bottom + 3};
        ::ExtTextOutA(dc, c.left, c.top, ETO_OPAQUE | ETO_CLIPPED, &cell, text, UINT(std::strlen(text)), nullptr);
    }
}

void COMST::Paint()
{
    winlib::PaintDC paint(GetHwnd());
    const HDC dc = paint.Get();
    // Declared after paint and thus destroyed before it, so the old font is back in the device
    // context when painting ends.
    winlib::SelectObjectScope font(dc, source_.StatusLabelFont());
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, background_);
    const RECT area = ClientAboveStatusBar();
    // Everything below is drawn on this fresh background, which is why the invalidations in this
    // class ask for no erasing.
    FillRectSolid(dc, 0, 0, area.right, area.bottom, background_);
    for (auto &f : frames_)
        if (f)
            f->Draw(dc);
    for (const StatusLabel &l : labels_) {
        if (!l.text[0])
            continue;
        ::SetTextColor(dc, l.colour);
        ::TextOutA(dc, l.x, l.y, l.text, int(std::strlen(l.text)));
    }
    DrawSettings(dc);
    // The fill above wiped the levels as well, so the copies are marked as not drawn; otherwise
    // unchanged levels would stay blank.
    for (int32_t &q : queueDrawn_)
        q = -2;
    DrawQueueLevels(dc);
    for (int code = 1; code <= kStatusCounterCodes; ++code)
        DrawCounter(dc, code);
}

// Called after each change of the history state. It brings the pane colour and texts, the three
// history buttons and an open history dialog in line with that state.
void COMST::UpdateHistoryPane()
{
    const HistoryPane pane = HistoryPaneFor(source_.HistoryState());
    // Remembered because OnHistoryProgress decides by this colour whether the pane has to go back
    // to idle.
    paneColour_ = pane.background;
    if (winlib::StatusBar *bar = GetStatusBar()) {
        bar->SetBkColor(pane.background);
        bar->SetText(0, pane.pane0);
        bar->SetText(1, pane.pane1);
    }
    ::EnableWindow(Button(kStopHis), pane.stopSaveEnabled);
    ::EnableWindow(Button(kSaveHis), pane.stopSaveEnabled);
    ::EnableWindow(Button(kStartHis), pane.startEnabled);
    InvalidateRect(nullptr, FALSE);
    if (history_)
        history_->OnUpdateCheck();
}

void COMST::ResetCounters()
{
    // The source resets first and the repaint comes later through WM_PAINT, so the numbers drawn
    // then are read after the reset.
    source_.RunStatusCommand(StatusCommand::ResetStatistics);
    const RECT area{0, 0, clientWidth_ - 100, kHeight};
    InvalidateRect(&area, FALSE);
}

void COMST::OpenHistoryConfig()
{
    // One dialog at a time: a second click only brings it to the front. The pointer must go back
    // to null when the dialog closes, or the button could not open it again; UM_DIALOG_CLOSED does
    // that.
    if (history_) {
        BringToFront(history_->GetHwnd());
        return;
    }
    RECT rc{};
    ::GetWindowRect(GetHwnd(), &rc);
    history_ = source_.OpenHistoryConfig(GetHwnd(), rc);
}

// Acknowledges every kind of notice without drawing. WM_MOVE uses it.
void COMST::ClearPendingNotices()
{
    for (int code = 1; code <= kStatusCounterCodes; ++code)
        source_.StatusNoticeHandled(UM_COUNTER_CHANGED, code);
    source_.StatusNoticeHandled(UM_QUEUE_CHANGED, 0);
    source_.StatusNoticeHandled(UM_SETTINGS_CHANGED, 0);
}

void COMST::OnCommand(UINT id)
{
    // The source gets the first look at each id, since the Environment menu is filled by it. When
    // it takes the id, the menu is rebuilt to show the result and nothing else runs.
    if (source_.RunEnvCommand(id)) {
        source_.FillEnvMenu(envMenu_);
        return;
    }
    switch (id) {
    case kCnfFile: {
        char text[2048];
        source_.ConfigurationText(text, sizeof text);
        ShowBox(text, "Configuratin file + slave list", MB_TOPMOST | MB_ICONINFORMATION, GetHwnd());
        break;
    }
    case kVerifyDb: source_.RunStatusCommand(StatusCommand::VerifyDatabase); break;
    case kStatistics: source_.RunStatusCommand(StatusCommand::OpenTraffic); break;
    case kReset: ResetCounters(); break;
    case kCloseCom: source_.RunStatusCommand(StatusCommand::CloseCom); break;
    case kOpenCom: source_.RunStatusCommand(StatusCommand::OpenCom); break;
    case kSetUp: source_.RunStatusCommand(StatusCommand::OpenSetup); break;
    case kStopHis: source_.RunStatusCommand(StatusCommand::StopHistory); UpdateHistoryPane(); break;
    case kSaveHis: source_.RunStatusCommand(StatusCommand::SaveHistory); break;
    case kStartHis: source_.RunStatusCommand(StatusCommand::StartHistory); UpdateHistoryPane(); break;
    case kViewHis: source_.RunStatusCommand(StatusCommand::ViewHistory); break;
    case kConfig: OpenHistoryConfig(); break;
    case kRemoteHxp: source_.RunStatusCommand(StatusCommand::StartOperatorProgram); break;
    case kTopmostButtonId: ToggleTopmost(GetHwnd(), topmost_.GetHwnd()); break;
    // The remote socket is closed by closing the whole communication and opening it again, in this
    // order.
    case kCloseRemoteItem:
        source_.RunStatusCommand(StatusCommand::CloseCom);
        source_.RunStatusCommand(StatusCommand::OpenCom);
        break;
    default:
        // Table ids lie between 1424 and 1531, so an id found here can never also be a client item
        // below.
        for (const MenuCommand &m : kMenuCommands)
            if (m.id == id)
                source_.RunStatusCommand(m.command);
        // Client items (3024..3033, 4024..4033) choose the active client
        // of the Remote Net or Local Net socket.
        if (id >= 3024 && id <= 3033)
            source_.ChooseNetClient(0, int(id) - 3024);
        else if (id >= 4024 && id <= 4033)
            source_.ChooseNetClient(1, int(id) - 4024);
        break;
    }
    // The shortcut keys reach the frame only while it has the focus.
    if (::IsWindow(GetHwnd()) && ::GetFocus() != GetHwnd() && ::GetActiveWindow() == GetHwnd())
        ::SetFocus(GetHwnd());
}

// Decides whether a notice is worth a redraw. Drawing reads the current values, so a notice can be
// skipped when an equal one is already waiting and will show newer numbers. run holds how many
// were skipped in a row, which SkipNotice weighs against limit.
bool COMST::TakeNotice(UINT message, int code, bool sameCodeOnly, int *run, int limit)
{
    // Acknowledged even when the redraw is skipped.
    source_.StatusNoticeHandled(message, code);
    MSG next;
    // PM_NOREMOVE leaves the waiting message in the queue; it must still arrive, because it does
    // the drawing that is left out now.
    const bool same = ::PeekMessageA(&next, GetHwnd(), message, message, PM_NOREMOVE) &&
                      (!sameCodeOnly || int(next.wParam) == code);
    if (SkipNotice(same, *run, limit)) {
        ++*run;
        return false;
    }
    *run = 0;
    return true;
}

void COMST::OnCounterNotice(int code)
{
    // The code has to match, as each redraw covers one counter: a waiting notice for counter 7
    // does not replace one for counter 3. The streak in counterRun_ is shared by all codes.
    if (!TakeNotice(UM_COUNTER_CHANGED, code, true, &counterRun_, kCounterSkipLimit))
        return;
    winlib::ClientDC dc(GetHwnd());
    winlib::SelectObjectScope font(dc.Get(), source_.StatusLabelFont());
    DrawCounter(dc.Get(), code);
}

void COMST::OnQueueNotice()
{
    // Codes are ignored here, because one redraw looks at all 32 levels and any later notice makes
    // up for this one.
    if (!TakeNotice(UM_QUEUE_CHANGED, 0, false, &queueRun_, kQueueSkipLimit))
        return;
    winlib::ClientDC dc(GetHwnd());
    winlib::SelectObjectScope font(dc.Get(), source_.StatusLabelFont());
    DrawQueueLevels(dc.Get());
}

void COMST::OnSettingsChanged()
{
    source_.StatusNoticeHandled(UM_SETTINGS_CHANGED, 0);
    // Labels come before values: DrawValue takes its row position from the label and uses the
    // label text to decide whether a number is shown.
    SetCounterLabels();
    FillClientsMenu(0);
    FillClientsMenu(1);
    EnableNetworkMenu();
    {
        winlib::ClientDC dc(GetHwnd());
        winlib::SelectObjectScope font(dc.Get(), source_.StatusLabelFont());
        DrawSettings(dc.Get());
    }
    // Also brings the new labels to the screen, through the invalidation it makes.
    ResetCounters();
}

void COMST::OnHistoryProgress(WPARAM count, LPARAM final)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(count));
    if (winlib::StatusBar *bar = GetStatusBar())
        bar->SetText(1, text);
    // Only a pane in the no-file or file-open colour returns to idle at the end; another colour
    // stays as it is.
    if (final && (paneColour_ == kPaneNoFile || paneColour_ == kPaneFileOpen)) {
        paneColour_ = kPaneIdle;
        if (winlib::StatusBar *bar = GetStatusBar())
            bar->SetBkColor(kPaneIdle);
        InvalidateRect(nullptr, FALSE);
    }
}

LRESULT COMST::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == HistoryStateMessage()) {
        UpdateHistoryPane();
        return 0;
    }
    if (message == EnvMenuMessage()) {
        source_.FillEnvMenu(envMenu_);
        return 0;
    }
    switch (message) {
    case UM_COUNTER_CHANGED: OnCounterNotice(int(wParam)); return 0;
    case UM_QUEUE_CHANGED: OnQueueNotice(); return 0;
    case UM_SETTINGS_CHANGED: OnSettingsChanged(); return 0;
    case UM_HISTORY_PROGRESS: OnHistoryProgress(wParam, lParam); return 0;
    case UM_DIALOG_CLOSED:
        // The dialog does not delete itself: this window does so on the notice, provided the code
        // is 0 and a dialog is held.
        if (wParam == 0 && history_) {
            delete history_;
            history_ = nullptr;
        }
        return 0;
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: {
        RECT rc{};
        GetClientRect(&rc);
        FillRectSolid(reinterpret_cast<HDC>(wParam), 0, 0, rc.right, rc.bottom + 200, background_);
        // A nonzero result tells Windows that the background is done.
        return 1;
    }
    case WM_COMMAND:
        // Menu choices carry no window in lParam. Controls do, and of their notifications only
        // clicks count as commands.
        if (lParam == 0 || HIWORD(wParam) == BN_CLICKED)
            OnCommand(LOWORD(wParam));
        return 0;
    case WM_CHAR:
        if (wParam == 27) {
            // Escape posts the close request instead of closing here, so the object is not deleted
            // in the middle of handling the key.
            PostMessage(WM_CLOSE);
            return 0;
        }
        if (const UINT item = MenuItemOfKey(wParam)) {
            OnCommand(item);
            return 0;
        }
        break;
    case WM_CLOSE:
        // The class's own DestroyWindow, which also detaches and may reopen the communication. The
        // object can be gone afterwards, hence the direct return.
        DestroyWindow();
        return 0;
    case WM_DESTROY:
        // Destroyed some other way than by closing (its thread ended, say):
        // the controller lets go of it without more.
        if (attached_) {
            attached_ = false;
            RECT rc{};
            ::GetWindowRect(GetHwnd(), &rc);
            source_.DetachStatusWindow(GetHwnd(), POINT{rc.left, rc.top});
        }
        break;
    case WM_MOVE: ClearPendingNotices(); break;
    // Every other size change, restoring included, reports false.
    case WM_SIZE: source_.SetStatusMinimised(wParam == SIZE_MINIMIZED); break;
    default: break;
    }
    return winlib::FrameWindow::WindowProc(message, wParam, lParam);
}

HWND MakeStatusWindow(ComStatusSource &source, POINT topLeft)
{
    char title[128];
    std::snprintf(title, sizeof title, "(%s) Com status,%s,Olvantrix", kApplicationName, kStatusVersion);
    // From a successful Create on, the window owns this object, and callers hold only the handle.
    COMST *w = new COMST(source);
    const HWND h = w->Create(title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, topLeft);
    if (!h) {
        // Saved first, because the clean-up can overwrite the error code that ShowOsError is to
        // report.
        const DWORD err = GetLastError();
        // An existing frame is already attached to the source, so it must go through
        // DestroyWindow, which detaches it. Without a frame nothing would ever delete the object.
        if (w->GetHwnd())
            w->DestroyWindow();  // deletes itself
        else
            delete w;
        SetLastError(err);
        ShowOsError("Fail to open communication status window", MB_ICONERROR);
        return nullptr;
    }
    return h;
}

// ---- Traffic ----------------------------------------------------------------

namespace {

constexpr int kTrafficLabelRight = 85;
constexpr int kTrafficNumberX = 90;
constexpr COLORREF kTrafficCounterColour = 0xFF0000;
constexpr COLORREF kTrafficTotalColour = 0x6464;
constexpr COLORREF kTrafficRateColour = 0x6400;
constexpr COLORREF kTrafficBackground = 0xE6E6E6;

// Rows are 14 pixels apart, with 12 more before rows 23 and 26: row 22 is at 317, row 23 at 343
// and row 26 at 397. DrawNumbers places its three groups 2 pixels lower, at 11, 345 and 399, so
// both must change together.
int TrafficLabelY(int row) { return 9 + 14 * row + (row >= 23 ? 12 : 0) + (row >= 26 ? 12 : 0); }

}  // namespace

Traffic::Traffic(ComStatusSource &source) : winlib::FrameWindow(winlib::Lifetime::DeletesItself), source_(source) {}

Traffic::~Traffic() = default;

// Plain and packed reads count together. Create, Refresh and Reset all feed this sum to the rate
// meter, so its differences stay comparable.
uint64_t Traffic::Reads() const
{
    return source_.TrafficCount(kTrafficReadIndex) + source_.TrafficCount(kTrafficPackedReadIndex);
}

HWND Traffic::Create(const char *title)
{
    const RECT rc{10, 10, 300, 300};
    if (!CreateFrame(kClassName, title, 0xCA0000, rc))
        return nullptr;
    const HWND h = GetHwnd();
    source_.AttachTrafficWindow(h);
    // The rectangle above only sets the place; this call gives the client area its final 200 by
    // 470 pixels, which the frames and buttons below assume.
    SizeClientTo(h, 200, 470, false);
    frames_[0].reset(new STRECT(Rect{2, 5, 198, 338}, 0, true));
    frames_[1].reset(new STRECT(Rect{2, 342, 198, 388}, 0, true));
    if (!reset_.CreateButton("Reset", WS_VISIBLE | BS_PUSHBUTTON, RECT{4, 443, 80, 469}, h, kResetId) ||
        !close_.CreateButton("Close", WS_VISIBLE | BS_PUSHBUTTON, RECT{94, 443, 185, 469}, h, kCloseId))
        return nullptr;
    reset_.SetFont(source_.StatusLabelFont(), false);
    close_.SetFont(source_.StatusLabelFont(), false);
    uint64_t tx = 0, rx = 0, fast = 0;
    source_.ByteTotals(&tx, &rx, &fast);
    // The meter starts from the present totals, so traffic from before the window opened does not
    // count as a rate.
    rates_.Reset(Reads(), tx, rx, GetTickCount());
    // The timer refreshes the numbers and rates even when no notices arrive.
    SetTimer(kTimerId, 500);
    ShowWindow(SW_SHOW);
    return h;
}

void Traffic::DrawNumbers(HDC dc, bool ratesToo)
{
    textFont *glyphs = SharedGlyphFont();
    if (!glyphs)
        return;
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, kTrafficBackground);
    char text[32];
    ::SetTextColor(dc, kTrafficCounterColour);
    for (int i = 0; i < kTrafficCounters; ++i) {
        // The numbers count from the last Reset. min guards against a source count below its base:
        // with base 8 and count 5 the result is 0 instead of a huge wrapped value.
        const uint64_t v = source_.TrafficCount(i) - std::min(base_[i], source_.TrafficCount(i));
        // The blanks pad the text so that a shorter number covers the tail of a longer one, since
        // Refresh does not erase.
        std::snprintf(text, sizeof text, "%lu        ", static_cast<unsigned long>(v));
        glyphs->DrawString(dc, kTrafficNumberX, 11 + 14 * i, text);
    }
    uint64_t totals[3] = {};
    source_.ByteTotals(&totals[0], &totals[1], &totals[2]);
    ::SetTextColor(dc, kTrafficTotalColour);
    for (int i = 0; i < 3; ++i) {
        // The bases of the three byte totals follow those of the counters, in the order sent,
        // received, fast, as Reset stores them.
        const uint64_t base = base_[kTrafficCounters + i];
        std::snprintf(text, sizeof text, "%lu        ",
                      static_cast<unsigned long>(totals[i] - std::min(base, totals[i])));
        glyphs->DrawString(dc, kTrafficNumberX, 345 + 14 * i, text);
    }
    // Without new rates the old ones simply stay on the screen.
    if (!ratesToo)
        return;
    ::SetTextColor(dc, kTrafficRateColour);
    const uint64_t rates[3] = {rates_.ReadRate(), rates_.TxRate(), rates_.RxRate()};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%lu        ", static_cast<unsigned long>(rates[i]));
        glyphs->DrawString(dc, kTrafficNumberX, 399 + 14 * i, text);
    }
}

void Traffic::Paint()
{
    winlib::PaintDC paint(GetHwnd());
    const HDC dc = paint.Get();
    RECT rc{};
    GetClientRect(&rc);
    FillRectSolid(dc, 0, 0, rc.right, rc.bottom, kTrafficBackground);
    for (auto &f : frames_)
        if (f)
            f->Draw(dc);
    {
        winlib::SelectObjectScope font(dc, source_.StatusLabelFont());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, 0);
        // Labels end at kTrafficLabelRight. The old alignment is put back afterwards, because
        // DrawNumbers works with left edges.
        const UINT align = ::SetTextAlign(dc, TA_RIGHT | TA_TOP);
        for (int row = 0; row < kTrafficRows; ++row)
            ::TextOutA(dc, kTrafficLabelRight, TrafficLabelY(row), kTrafficLabels[row],
                       int(std::strlen(kTrafficLabels[row])));
        ::SetTextAlign(dc, align);
    }
    // The rates are always included here, as the fill above wiped them.
    DrawNumbers(dc, true);
}

void Traffic::Refresh(int index)
{
    // The timer passes -1, as it has no notice to acknowledge.
    if (index >= 0)
        source_.TrafficNoticeHandled(index);
    uint64_t tx = 0, rx = 0, fast = 0;
    source_.ByteTotals(&tx, &rx, &fast);
    // The result tells whether the rates were computed anew and so need drawing.
    const bool newRates = rates_.Update(Reads(), tx, rx, GetTickCount());
    winlib::ClientDC dc(GetHwnd());
    DrawNumbers(dc.Get(), newRates);
}

void Traffic::Reset()
{
    for (int i = 0; i < kTrafficCounters; ++i) {
        source_.TrafficNoticeHandled(i);
        // The source's counters keep running. Only the base moves up, so the window shows 0 while
        // the totals in the source are untouched.
        base_[i] = source_.TrafficCount(i);
    }
    uint64_t tx = 0, rx = 0, fast = 0;
    source_.ByteTotals(&tx, &rx, &fast);
    base_[kTrafficCounters] = tx;
    base_[kTrafficCounters + 1] = rx;
    base_[kTrafficCounters + 2] = fast;
    rates_.Reset(Reads(), tx, rx, GetTickCount());
    // Covers the number column only and stops above the buttons, which start at 443.
    const RECT area{kTrafficNumberX, 5, 198, 441};
    InvalidateRect(&area, FALSE);
}

LRESULT Traffic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case UM_COUNTER_CHANGED: Refresh(int(wParam)); return 0;
    case WM_TIMER:
        if (wParam == kTimerId) {
            Refresh(-1);
            return 0;
        }
        break;
    case WM_PAINT: Paint(); return 0;
    // Nothing is erased, because Paint fills the whole client area itself; this avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == kResetId) {
            Reset();
            return 0;
        }
        if (LOWORD(wParam) == kCloseId) {
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(kTimerId);
        // Done here and not in a close handler, so the source lets go of the window however it is
        // destroyed.
        source_.DetachTrafficWindow(GetHwnd());
        break;
    default: break;
    }
    return winlib::FrameWindow::WindowProc(message, wParam, lParam);
}

HWND MakeTrafficWindow(ComStatusSource &source)
{
    char title[64];
    std::snprintf(title, sizeof title, "(%s) Statistics", kApplicationName);
    Traffic *w = new Traffic(source);
    const HWND h = w->Create(title);
    if (!h) {
        const DWORD err = GetLastError();
        // As with the status window, an existing frame deletes the object when destroyed, and its
        // WM_DESTROY detaches it from the source. Only an object without a frame is deleted
        // directly.
        if (w->GetHwnd())
            ::DestroyWindow(w->GetHwnd());  // deletes itself
        else
            delete w;
        SetLastError(err);
        ShowOsError("Fail to open Statistics status window", MB_ICONERROR);
        return nullptr;
    }
    return h;
}

}  // namespace tavi
