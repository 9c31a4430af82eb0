/*
 * The frame keeps an ordered list of session numbers, sessions_[0] to sessions_[count_ - 1], in
 * step with the tabs of its strip, and shows one session window at a time as its child. A window
 * joins through RecWin::AddToTab, which calls AddSession; that adds the tab, measures the windows
 * in LayoutTabs and brings the new one up in ShowTab. Session windows are looked up by number in
 * the controller, and a missing one is passed over. The menu bar is borrowed from the selected
 * session, so its commands are passed on to that window. Create must run before the tab methods,
 * because it makes the strip.
 */
#include "tavi/tools/recwin/rec_tab.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "platform/winlib/gdi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/recwin/rec_win.h"
#include "tavi/windows/placement/placement_win.h"

namespace tavi {
namespace {

constexpr UINT_PTR kIndicatorTimer = 1;
// A COLORREF is 0x00BBGGRR, so this is red 0xC8, green 0x96 and blue 0x78.
constexpr COLORREF kIndicatorColor = 0x7896C8;

}  // namespace

RecTab::RecTab(COMHAND *controller, COLORREF background)
    : winlib::FrameWindow(winlib::Lifetime::DeletesItself), com_(controller), background_(background)
{
    brush_ = winlib::MakeSolidBrush(background);
}

RecTab::~RecTab()
{
    // The exchange clears the controller's field only if it still names this object. After
    // DestroyWindow it no longer does, so the sessions menu is not built a second time.
    RecTab *self = this;
    if (com_ && com_->recordSessions.tab.compare_exchange_strong(self, nullptr))
        com_->BuildSessionsMenu();
    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back first and
    // the bitmap is deleted after the DC.
    if (indicatorDC_) {
        SelectObject(indicatorDC_, indicatorOld_);
        DeleteDC(indicatorDC_);
    }
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(indicatorBitmap_), static_cast<HGDIOBJ>(indicatorBrush_),
                      static_cast<HGDIOBJ>(indicatorPen_), static_cast<HGDIOBJ>(brush_)})
        if (o)
            DeleteObject(o);
    // SetMenu replaces a bar without destroying it, so once ShowTab has put a session's bar in its
    // place the placeholder is still this object's to destroy.
    if (placeholder_)
        DestroyMenu(placeholder_);
}

HWND RecTab::Create(const char *windowClass, const RECT &rect)
{
    className = windowClass;
    placeholder_ = CreateMenu();
    AppendMenuA(placeholder_, MF_STRING, 0, " ");
    if (!CreateFrame(windowClass, kRecordCaption, WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, rect,
                     nullptr, placeholder_))
        return nullptr;
    tips_.Create(GetHwnd());
    tips_.Activate(true);
    strip_.reset(new PropPageBase(GetHwnd(), Rect{1, 1, 400, 300}, 120, recwin::kTabHeight, background_));
    strip_->SetFont(com_->labelFont);
    {
        // The indicator is drawn off screen and copied in one step, so it does not flicker. A
        // circle of radius 7 around (7, 7) covers pixels 0 to 14, hence 15 by 15.
        winlib::ClientDC dc(GetHwnd());
        indicatorDC_ = CreateCompatibleDC(dc.Get());
        indicatorBitmap_ = CreateCompatibleBitmap(dc.Get(), 15, 15);
        if (indicatorDC_ && indicatorBitmap_)
            indicatorOld_ = SelectObject(indicatorDC_, indicatorBitmap_);
    }
    indicatorBrush_ = winlib::MakeSolidBrush(background_);
    indicatorPen_ = CreatePen(PS_SOLID, 1, 255);
    close_.CreateButton("X", BS_PUSHBUTTON, RECT{0, 0, 19, 19}, GetHwnd(), kIdCloseTab);
    close_.SetFont(com_->labelFont, false);
    tips_.AddTool(close_.GetHwnd(), "Close this tab");
    add_.CreateButton("+", BS_PUSHBUTTON, RECT{0, 0, 22, 22}, GetHwnd(), kIdAddTab);
    add_.SetFont(com_->labelFont, false);
    tips_.AddTool(add_.GetHwnd(), "Add new tab");
    // This moves the frame to its saved position and fills saved_, which the code below reads; the
    // client size is set afterwards.
    LoadSettings();
    SizeClientTo(GetHwnd(), 400, 300, true);
    com_->recordSessions.tab.store(this);
    // Session windows that are already open join first. The saved list is used only when none did,
    // and session 0 is opened when that list yields nothing either.
    for (int s = 0; s < recwin::kUserSessions; ++s)
        if (RecWin *w = com_->RecordWindow(s))
            w->AddToTab(this);
    if (count_ == 0) {
        for (int i = 0; i < saved_.count; ++i) {
            const int s = saved_.sessions[i];
            if (s >= 0 && s < recwin::kUserSessions)
                com_->OpenRecordSession(className, false, false, background_, s);
        }
        // Fewer sessions may have opened than were saved, so the saved selection is limited to the
        // last tab: selected 3 with two tabs shows tab 1.
        if (count_ > 0)
            ShowTab(std::min(saved_.selected, count_ - 1));
    }
    if (count_ == 0)
        com_->OpenRecordSession(className, false, false, background_, 0);
    ShowTab(strip_->State().Current());
    SetTimer(kIndicatorTimer, 100);
    return GetHwnd();
}

bool RecTab::ShowsMenu(HMENU menu) const { return GetHwnd() && menu && GetMenu(GetHwnd()) == menu; }

void RecTab::LayoutTabs()
{
    std::int32_t right = 0, bottom = 0;
    for (int i = 0; i < count_; ++i) {
        RecWin *w = com_->RecordWindow(sessions_[i]);
        if (!w)
            continue;
        // The client area must hold the largest session window, so their edges are compared in
        // this frame's client coordinates. MapWindowPoints takes the RECT as two points.
        RECT r;
        GetWindowRect(w->GetHwnd(), &r);
        MapWindowPoints(nullptr, GetHwnd(), reinterpret_cast<POINT *>(&r), 2);
        right = std::max<std::int32_t>(right, r.right);
        bottom = std::max<std::int32_t>(bottom, r.bottom);
    }
    layout_ = recwin::LayoutTabs(right, bottom, count_);
    strip_->State().SetTabWidth(layout_.tabWidth);
    strip_->State().SetBounds(Rect{layout_.stripLeft, layout_.stripTop, layout_.stripRight, layout_.stripBottom});
    SizeClientTo(GetHwnd(), layout_.width, layout_.height, true);
    InvalidateRect(nullptr, TRUE);
}

void RecTab::ShowTab(int tab)
{
    if (tab < 0 || tab >= count_)
        return;
    // The strip is switched first, then the windows. The one shown is remembered because its menu
    // bar has to replace the previous session's on this frame.
    strip_->SelectTab(tab);
    RecWin *shown = nullptr;
    for (int i = 0; i < count_; ++i) {
        RecWin *w = com_->RecordWindow(sessions_[i]);
        if (!w)
            continue;
        ::ShowWindow(w->GetHwnd(), i == tab ? SW_SHOW : SW_HIDE);
        if (i == tab)
            shown = w;
    }
    if (shown && shown->MenuBar()) {
        SetMenu(GetHwnd(), shown->MenuBar());
        DrawMenuBar(GetHwnd());
    }
    // The places come from layout_, so LayoutTabs must have run for the present count_. HWND_TOP
    // keeps the buttons above the session windows, which are siblings of theirs.
    const recwin::ButtonPlace x = recwin::CloseButtonPlace(layout_, count_, tab);
    SetWindowPos(close_.GetHwnd(), HWND_TOP, x.x, x.y, 19, 19, x.shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    const recwin::ButtonPlace plus = recwin::AddButtonPlace(layout_, count_);
    SetWindowPos(add_.GetHwnd(), HWND_TOP, plus.x, plus.y, 22, 22, plus.shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    InvalidateRect(nullptr, TRUE);
}

bool RecTab::CloseButtonShown() const { return close_.GetHwnd() && IsWindowVisible(close_.GetHwnd()); }
bool RecTab::AddButtonShown() const { return add_.GetHwnd() && IsWindowVisible(add_.GetHwnd()); }

int RecTab::CurrentSession() const { return SessionOfTab(strip_ ? strip_->State().Current() : -1); }

void RecTab::SetTabText(int tab)
{
    RecWin *w = com_->RecordWindow(SessionOfTab(tab));
    if (!w)
        return;
    // A tab has two lines: session 2 on slave 1 named AX gives its letter above "1.AX".
    const char line1[2] = {recwin::SessionLetter(w->Session()), 0};
    char name[kSlaveNameLen + 1] = {};
    com_->SlaveName(w->Slave(), name, sizeof name);
    char line2[64];
    std::snprintf(line2, sizeof line2, "%ld.%s", static_cast<long>(w->Slave()), name);
    strip_->SetTabText(tab, line1, line2);
}

void RecTab::UpdateTabTexts()
{
    for (int i = 0; i < count_; ++i)
        SetTabText(i);
    InvalidateRect(nullptr, FALSE);
}

void RecTab::AddSession(int session)
{
    // A session has at most one tab; adding it again just selects the tab it has.
    for (int i = 0; i < count_; ++i)
        if (sessions_[i] == session) {
            ShowTab(i);
            return;
        }
    if (count_ >= recwin::kUserSessions || strip_->AddTab() < 0)
        return;
    // The entry must be in sessions_ and counted before SetTabText, which finds the session
    // through SessionOfTab and that refuses a tab at or beyond count_.
    sessions_[count_++] = session;
    SetTabText(count_ - 1);
    strip_->SelectTab(count_ - 1);
    LayoutTabs();
    ShowTab(count_ - 1);
    if (RecWin *w = com_->RecordWindow(session))
        SyncOnTopButtons(nullptr), (void)w;
    if (IsWindowVisible(GetHwnd()))
        BringToFront(GetHwnd());
    // -1 equals neither 0 nor 1, so the next timer tick redraws the indicator of each tab, idle
    // ones included.
    std::fill(std::begin(drawnState_), std::end(drawnState_), -1);
}

void RecTab::SelectSession(int session)
{
    for (int i = 0; i < count_; ++i)
        if (sessions_[i] == session)
            ShowTab(i);
}

void RecTab::SyncOnTopButtons(RecWin *window)
{
    // Topmost is a state of the shared frame, so the tabs must show the same button text. Without
    // a window given, the selected session's text is the one copied.
    RecWin *from = window ? window : com_->RecordWindow(CurrentSession());
    if (!from)
        return;
    const std::string text = from->OnTopText();
    for (int i = 0; i < count_; ++i) {
        RecWin *w = com_->RecordWindow(sessions_[i]);
        if (w && w != from)
            w->SetOnTopText(text.c_str());
    }
}

void RecTab::RemoveTab(int tab)
{
    if (tab < 0 || tab >= count_)
        return;
    strip_->RemoveTab(tab);
    // The later sessions move down by one so that index and tab stay matched: {0, 3, 5} without
    // tab 1 becomes {0, 5}.
    for (int i = tab; i + 1 < count_; ++i)
        sessions_[i] = sessions_[i + 1];
    --count_;
}

void RecTab::CloseSelectedTab()
{
    const int tab = strip_->State().Current();
    const int session = SessionOfTab(tab);
    RecWin *w = com_->RecordWindow(session);
    // The last tab stays, and a recording session is not closed.
    if (count_ < 2 || (w && w->Recording()))
        return;
    RemoveTab(tab);
    // Closing tab 2 of 3 leaves two, so tab 1 is selected; closing tab 0 selects the one that
    // moved into its place.
    const int next = std::min(tab, count_ - 1);
    LayoutTabs();
    ShowTab(next);
    // WM_CLOSE comes last because the window may delete itself in it. By then ShowTab has put the
    // next session's menu bar on the frame, so the closing window can destroy its own.
    if (w)
        w->SendMessage(WM_CLOSE);
}

void RecTab::OpenNextSession()
{
    // The lowest free session number is taken; with all of them open nothing happens.
    for (int s = 0; s < recwin::kUserSessions; ++s)
        if (!com_->RecordWindow(s)) {
            com_->OpenRecordSession(className, false, false, background_, s);
            return;
        }
}

void RecTab::SaveSettings()
{
    recwin::RecTabFile f;
    WindowPlacementRecord p;
    // If the placement cannot be read, the record keeps its default one and the tab list is still
    // saved.
    if (ReadWindowPlacement(GetHwnd(), &p))
        f.placement = p;
    f.count = count_;
    f.selected = strip_ ? strip_->State().Current() : 0;
    for (int i = 0; i < count_; ++i)
        f.sessions[i] = sessions_[i];
    const std::vector<std::uint8_t> bytes = recwin::EncodeRecTabFile(f);
    HANDLE h = OpenSettingsFile(recwin::kRecTabFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

void RecTab::LoadSettings()
{
    HANDLE h = OpenSettingsFile(recwin::kRecTabFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::uint8_t bytes[recwin::kRecTabFileSize];
    DWORD total = 0, n = 0;
    // ReadFile may deliver less than asked, so it is repeated until the buffer is full or nothing
    // more comes. The decoder is told how many bytes arrived.
    while (total < sizeof bytes && ReadFile(h, bytes + total, sizeof bytes - total, &n, nullptr) && n > 0)
        total += n;
    CloseHandle(h);
    saved_ = recwin::DecodeRecTabFile(bytes, total);
    if (saved_.placementValid) {
        WindowPlacementRecord p = saved_.placement;
        const std::int32_t w = p.normalPosition.right - p.normalPosition.left;
        const std::int32_t hgt = p.normalPosition.bottom - p.normalPosition.top;
        // The top left corner is kept at least 400 by 300 pixels inside the screen while width and
        // height are kept: on a 1920 wide screen a left of 1800 becomes 1520, and the right edge
        // moves by the same 280.
        p.normalPosition.left = std::min<std::int32_t>(p.normalPosition.left, GetSystemMetrics(SM_CXSCREEN) - 400);
        p.normalPosition.top = std::min<std::int32_t>(p.normalPosition.top, GetSystemMetrics(SM_CYSCREEN) - 300);
        p.normalPosition.right = p.normalPosition.left + w;
        p.normalPosition.bottom = p.normalPosition.top + hgt;
        ApplyWindowPlacement(GetHwnd(), p, SW_HIDE);
    }
}

BOOL RecTab::DestroyWindow()
{
    if (!GetHwnd())
        return FALSE;
    KillTimer(kIndicatorTimer);
    // The tab list is saved while the sessions are still in it and the window can still tell its
    // placement.
    SaveSettings();
    // The session windows go with this frame: their threads end first.
    for (int s = 0; s < recwin::kUserSessions; ++s)
        if (RecWin *w = com_->RecordWindow(s))
            if (w->Tab() == this) {
                // Windows destroys child windows along with their parent without calling
                // RecWin::DestroyWindow, so their files have to be written here.
                w->SaveWindowFile(w->SettingsFileName());
                if (!com_->StopRecordThread(s))
                    com_->KeepWindowOfStuckThread(w);   // not freed with this frame
            }
    // The menu bar is a session window's; it must not go with this frame.
    SetMenu(GetHwnd(), nullptr);
    RecTab *self = this;
    com_->recordSessions.tab.compare_exchange_strong(self, nullptr);
    com_->BuildSessionsMenu();
    return winlib::FrameWindow::DestroyWindow();
}

void RecTab::DrawIndicators(HDC dc, bool all)
{
    if (!indicatorDC_)
        return;
    for (int i = 0; i < count_; ++i) {
        RecWin *w = com_->RecordWindow(sessions_[i]);
        const int recording = w && w->Recording() ? 1 : 0;
        // An idle tab already drawn as idle is skipped. A recording one is redrawn on each tick
        // because its figure turns.
        if (!all && recording == drawnState_[i] && !recording)
            continue;
        drawnState_[i] = recording;
        RECT r{0, 0, 15, 15};
        FillRect(indicatorDC_, &r, indicatorBrush_);
        if (recording) {
            std::int32_t xs[4], ys[4];
            recwin::IndicatorQuad(tick_, xs, ys);
            POINT pts[4];
            for (int k = 0; k < 4; ++k)
                pts[k] = POINT{xs[k], ys[k]};
            HBRUSH fill = winlib::MakeSolidBrush(kIndicatorColor);
            HGDIOBJ oldBrush = SelectObject(indicatorDC_, fill);
            HGDIOBJ oldPen = SelectObject(indicatorDC_, indicatorPen_);
            Polygon(indicatorDC_, pts, 4);
            SelectObject(indicatorDC_, oldPen);
            SelectObject(indicatorDC_, oldBrush);
            DeleteObject(fill);
        }
        BitBlt(dc, strip_->State().TabLeft(i) + 30, layout_.stripTop + 4, 15, 15, indicatorDC_, 0, 0, SRCCOPY);
    }
}

void RecTab::Paint(HDC dc)
{
    RECT rc;
    GetClientRect(&rc);
    winlib::FillSolid(dc, 0, 0, rc.right, rc.bottom, background_);
    strip_->Draw(dc);
    DrawIndicators(dc, true);
}

LRESULT RecTab::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        previousFocus_ = reinterpret_cast<HWND>(wParam);
        // The keyboard belongs to the session window, so focus given to the frame is handed on.
        if (RecWin *w = com_->RecordWindow(CurrentSession()))
            SetFocus(w->GetHwnd());
        return 0;
    case WM_PAINT:
        winlib::PaintHidingCaret(GetHwnd(), [this](HDC dc) { Paint(dc); });
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the whole client area, so erasing it first would only flicker.
        return 1;
    case WM_CLOSE:
        // One recording tab is enough to keep the whole container open.
        for (int i = 0; i < count_; ++i) {
            RecWin *w = com_->RecordWindow(sessions_[i]);
            if (w && w->Recording())
                return 0;
        }
        DestroyWindow();
        return 0;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        // This returns before the forwarding below, because the selected session is a different
        // one after the close.
        if (id == kIdCloseTab) {
            CloseSelectedTab();
            return 0;
        }
        if (id == kIdAddTab)
            OpenNextSession();
        // Menu commands arrive here because the session's menu bar hangs on this frame. They are
        // posted to the session window, which handles them as its own.
        if (RecWin *w = com_->RecordWindow(CurrentSession()))
            w->PostMessage(WM_COMMAND, wParam, 0);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kIndicatorTimer) {
            winlib::ClientDC dc(GetHwnd());
            DrawIndicators(dc.Get(), false);
            ++tick_;
        }
        return 0;
    case WM_LBUTTONDOWN: {
        const int hit = strip_->HitTab(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (hit >= 0)
            ShowTab(hit);
        return 0;
    }
    case WM_NOTIFY: {
        LRESULT result = 0;
        return tips_.OnNotify(lParam, &result) ? result : DefWindowProc(message, wParam, lParam);
    }
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

}  // namespace tavi
