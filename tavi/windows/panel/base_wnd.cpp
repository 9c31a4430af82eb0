/*
 * Runs a window that draws its own text fields, labels, frames and tab strips and carries real
 * child buttons. The Add functions tag page-bound widgets with currentPage and reserve entries in
 * the command table. WindowProc offers each message to that table first and then turns keys, mouse
 * and focus changes into calls on the field numbered focused_, which the caret follows. Create
 * must come before the widgets, because buttons, fields and progress bars take the window's
 * handle. Once closing_ is set, loss of focus is ignored while the window is torn down.
 */
#include "tavi/windows/panel/base_wnd.h"

#include <windowsx.h>

#include <cstring>

#include "platform/winlib/gdi.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/settings.h"
#include "tavi/windows/controls/color_button.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/input/key_data.h"
#include "tavi/windows/placement/placement_win.h"

namespace tavi {

namespace {
// Key data of a WM_KEYDOWN: repeat count 1 in bits 0 to 15, scan code 0x1D in bits 16 to 23.
constexpr std::uint32_t kLeftCtrlDown = 0x1D0001;
constexpr int kTab = 9;
constexpr std::int32_t kNowhere = -20000;  // a point outside every field
}  // namespace

baseWnd::baseWnd(COLORREF background, winlib::Lifetime lifetime)
    : winlib::FrameWindow(lifetime), background_(background), brush_(winlib::MakeSolidBrush(background))
{
}

baseWnd::~baseWnd()
{
    // The window goes first, while the widgets its messages use still exist.
    if (GetHwnd() && IsWindow(GetHwnd()) && GetWindowThreadProcessId(GetHwnd(), nullptr) == GetCurrentThreadId()) {
        // Keeps the WM_KILLFOCUS sent during destruction away from OnKillFocus. The global
        // DestroyWindow is called, not the member, so no placement is stored on this path.
        closing_ = true;
        ::DestroyWindow(GetHwnd());
    }
    // The order matters below: the completion fields were given a raw pointer to the shared list,
    // so fields_ is emptied before completionList_, and the colour buttons were given brush_, so
    // it is deleted last.
    buttons_.clear();
    frames_.clear();
    tabStrips_.clear();
    for (auto &l : labels_)
        l->Free();
    labels_.clear();
    fields_.clear();
    progressBars_.clear();
    completionList_.reset();
    toolTip_.Destroy();
    if (brush_)
        DeleteObject(brush_);
}

const char *baseWnd::ClassName() { return winlib::Window::RegisterLayerClass("TaviPanel", CS_DBLCLKS); }

HWND baseWnd::Create(const char *title, DWORD style, const RECT &rect, HWND parent, DWORD exStyle)
{
    HWND h = CreateFrame(ClassName(), title, style, rect, parent, nullptr, exStyle);
    if (!h)
        return nullptr;
    toolTip_.Create(h);
    toolTip_.Activate(true);
    return h;
}

TextButton *baseWnd::Field(int i) const
{
    // An index out of range gives null, which the callers rely on: focused_ is -1 while no field
    // is chosen.
    return i >= 0 && i < FieldCount() ? fields_[static_cast<std::size_t>(i)].get() : nullptr;
}

// ---- widgets

winlib::Button *baseWnd::AddButton(int x, int y, int width, int height, const char *text, PanelCallback callback,
                                   DWORD style, const char *toolTip, std::intptr_t click, std::intptr_t press,
                                   std::intptr_t release)
{
    // A button takes three entries, for click, press and release. If the table is empty, n is 0
    // and the control id 1024, with 1025 for press and 1026 for release.
    const std::int32_t n = commands_.AddButton(callback, click, press, release);
    const UINT id = kButtonIdFirst + static_cast<UINT>(n);
    std::unique_ptr<winlib::Button> b;
    // One common bit is enough: BS_AUTOCHECKBOX (3) gives a CButtonColor, BS_PUSHBUTTON (0) a
    // DrCButtonA.
    if (style & 0x0B) {
        auto c = std::make_unique<CButtonColor>(brush_, 0);
        c->page = currentPage;
        b = std::move(c);
    } else {
        auto a = std::make_unique<DrCButtonA>(GetHwnd(), id + 1, id + 2);
        a->page = currentPage;
        b = std::move(a);
    }
    b->CreateButton(text, style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RECT{x, y, x + width, y + height},
                    GetHwnd(), id);
    if (toolTip && b->GetHwnd())
        toolTip_.AddTool(b->GetHwnd(), toolTip);
    // The vector holds pointers, so the address returned stays valid when later buttons make it
    // grow.
    buttons_.push_back(std::move(b));
    return buttons_.back().get();
}

STRW *baseWnd::AddLabel(int x, int y, const char *text, COLORREF textColor, std::int32_t flags, COLORREF background,
                        std::int32_t capacity, textFont *font)
{
    auto l = std::make_unique<STRW>();
    InitLabel(l.get(), text, x, y, textColor, flags, background, capacity, font);
    // The page is fixed at creation, so currentPage must be set before the widgets of a page are
    // added. With currentPage at kAllPages the widget shows on every page.
    l->page = currentPage;
    labels_.push_back(std::move(l));
    return labels_.back().get();
}

ListCol *baseWnd::SharedCompletionList()
{
    if (!completionList_)
        completionList_ = VarList::MakeCompletionList(GetHwnd(), static_cast<std::int32_t>(kCompletionFieldSize), 0);
    return completionList_.get();
}

TextButton *baseWnd::AddEditField(int x, int y, int width, int height, COLORREF textColor, PanelCallback callback,
                                  std::intptr_t argument, int listKind, CompletionNames names,
                                  std::int32_t functionList, COLORREF background, textFont *font)
{
    // A field takes two entries. Added after a single button, which used 0 to 2, it gets n = 3 and
    // so the messages 6027 for Enter and 6028 for Esc.
    const std::int32_t n = commands_.AddEditField(callback, argument);
    const UINT enter = kFieldMessageFirst + static_cast<UINT>(n);
    const UINT esc = enter + 1;
    const auto entryWidth = static_cast<std::int32_t>(kCompletionFieldSize);
    std::unique_ptr<TextButton> f;
    if (listKind == 0) {
        f = std::make_unique<TextButton>(GetHwnd(), textColor, enter, esc, background, font);
    } else if (functionList != 0) {
        auto fl = std::make_unique<FuncList>(GetHwnd(), textColor, enter, esc, entryWidth, names,
                                             SharedCompletionList());
        fl->listValue = functionList;
        f = std::move(fl);
    } else {
        f = std::make_unique<VarList>(GetHwnd(), textColor, enter, esc, entryWidth, names, SharedCompletionList(),
                                      background);
    }
    // OnSpecialKey compares the field's background with kEditedColor to find an edit not yet
    // entered. A different edit colour here would make Tab leave the field without that Enter.
    f->SetEditColors(textColor, kEditedColor);
    f->Place(x, y, x + width, y + height, true);
    f->page = currentPage;
    fields_.push_back(std::move(f));
    return fields_.back().get();
}

STRECT *baseWnd::AddFrame(int x, int y, int width, int height, std::int32_t frameWidth)
{
    auto r = std::make_unique<STRECT>(Rect{x, y, x + width, y + height}, frameWidth, true);
    r->page = currentPage;
    frames_.push_back(std::move(r));
    return frames_.back().get();
}

ProgBar *baseWnd::AddProgressBar(int x, int y, int width, int height, std::int32_t frameWidth, COLORREF background,
                                 COLORREF barColor, std::int32_t tickSpacing)
{
    const Rect r{x, y, x + width, y + height};
    // No page is recorded for a progress bar, and Paint draws the bars without a page test.
    if (tickSpacing > 0)
        progressBars_.push_back(std::make_unique<ProgBarGrid>(GetHwnd(), r, frameWidth, background, barColor,
                                                              tickSpacing, SharedLabelFont()));
    else
        progressBars_.push_back(std::make_unique<ProgBar>(GetHwnd(), r, frameWidth, background, barColor));
    return progressBars_.back().get();
}

void baseWnd::SetButtonFont(HFONT font)
{
    // Reaches only the buttons that exist now; one added later needs another call.
    for (auto &b : buttons_)
        b->SetFont(font, true);
}

// ---- settings files

void baseWnd::SaveFieldTexts(HANDLE file) const
{
    if (file == INVALID_HANDLE_VALUE || !file)
        return;
    // Records carry neither a name nor a count, so a text finds its field by position alone.
    // Adding or reordering fields changes what an existing file loads into.
    for (const auto &f : fields_) {
        char record[kFieldRecordSize] = {};
        CopyText(record, sizeof record, f->Text());
        DWORD put = 0;
        if (!WriteFile(file, record, sizeof record, &put, nullptr) || put != sizeof record)
            return;
    }
}

void baseWnd::LoadFieldTexts(HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE || !file)
        return;
    // Fields after a short record keep their text. With five fields and a file of 300 bytes, two
    // are loaded (240 bytes), the third read gets only 60, and the loop ends.
    for (auto &f : fields_) {
        char record[kFieldRecordSize];
        DWORD got = 0;
        if (!ReadFile(file, record, sizeof record, &got, nullptr) || got != sizeof record)
            break;
        // The record need not end in a NUL: SetText copies at most 119 characters.
        f->SetText(record);
    }
    InvalidateRect(nullptr, FALSE);
}

bool baseWnd::SaveSettings(HANDLE file)
{
    WindowPlacementRecord p;
    // If the placement can't be read, nothing is written and the file position stays where it was.
    if (!ReadWindowPlacement(GetHwnd(), &p))
        return false;
    std::uint8_t record[kPlacementSize];
    EncodePlacement(p, record);
    DWORD put = 0;
    return WriteFile(file, record, sizeof record, &put, nullptr) && put == sizeof record;
}

bool baseWnd::LoadSettings(HANDLE file)
{
    std::uint8_t record[kPlacementSize];
    DWORD got = 0;
    if (!ReadFile(file, record, sizeof record, &got, nullptr) || got != sizeof record)
        return false;
    record[0] = static_cast<std::uint8_t>(kPlacementSize);  // the length is taken as 44 whatever was stored
    // Together with record[0] this makes the little-endian length field read 2C 00 00 00, which is
    // 44.
    record[1] = record[2] = record[3] = 0;
    WindowPlacementRecord p;
    std::string error;
    if (!DecodePlacement(record, sizeof record, &p, &error))
        return false;
    ApplyWindowPlacement(GetHwnd(), p, SW_HIDE);
    return true;
}

HDC baseWnd::GetDrawDC()
{
    HDC dc = GetDC(GetHwnd());
    if (!dc)
        return nullptr;
    // There is one slot for the replaced font, so each GetDrawDC must be matched by ReleaseDrawDC
    // before the next one. A nested call would overwrite the font the first DC needs back.
    drawDCFont_ = SelectObject(dc, SharedArialFont());
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, OPAQUE);
    return dc;
}

void baseWnd::ReleaseDrawDC(HDC dc)
{
    // Null is accepted, so the result of a failed GetDrawDC can be passed on unchecked.
    if (!dc)
        return;
    if (drawDCFont_)
        SelectObject(dc, drawDCFont_);
    drawDCFont_ = nullptr;
    ReleaseDC(GetHwnd(), dc);
}

winlib::Window *baseWnd::GetParentWindow() const
{
    return GetHwnd() ? winlib::Window::FromHandle(GetParent(GetHwnd())) : nullptr;
}

BOOL baseWnd::DestroyWindow()
{
    // Set before anything else, so that the loss of focus caused by the destruction no longer
    // touches the fields, the list or the caret.
    closing_ = true;
    // The placement is read from the live window, so it has to be stored before the base class
    // destroys it. SaveSettings is virtual: whatever an override writes goes into the same file.
    if (placementFile[0] && GetHwnd()) {
        HANDLE f = OpenSettingsFile(placementFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            SaveSettings(f);
            CloseHandle(f);
        }
    }
    // A panel with Lifetime::DeletesItself may be gone when this returns, so no member may be used
    // after it.
    return winlib::FrameWindow::DestroyWindow();
}

// ---- routing

void baseWnd::PlaceCaret() const
{
    TextButton *f = Field(focused_);
    if (f && f->HasFocus())
        f->UpdateCaret();
    else
        SetCaretPos(kCaretParked, kCaretParked);
}

void baseWnd::FocusFieldAt(std::int32_t x, std::int32_t y)
{
    focused_ = -1;
    // The loop doesn't stop at a hit: each field on the page gets the click, so that those it
    // missed can give up their focus. If two fields accept the point, the later one wins.
    for (int i = 0; i < FieldCount(); ++i)
        if (OnPage(fields_[static_cast<std::size_t>(i)]->page) && fields_[static_cast<std::size_t>(i)]->OnClick(x, y))
            focused_ = i;
    // Windows has one caret per message queue, so it is moved only while this window has the
    // keyboard focus; otherwise another window's caret could be shifted.
    if (focused_ < 0 && GetFocus() == GetHwnd())
        SetCaretPos(kCaretParked, kCaretParked);
}

void baseWnd::UpdateCursor(POINT p, bool setArrow)
{
    for (const auto &f : fields_) {
        const Rect &r = f->Bounds();
        // The edges are excluded: a field from 10 to 110 shows the I-beam for x from 11 to 109.
        // Locked and disabled fields don't show it.
        if (OnPage(f->page) && f->Enabled() && !f->Locked() && p.x > r.left && p.x < r.right && p.y > r.top &&
            p.y < r.bottom) {
            SetCursor(IBeamCursor() ? IBeamCursor() : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_IBEAM)));
            return;
        }
    }
    if (setArrow)
        SetCursor(ArrowCursor() ? ArrowCursor() : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

void baseWnd::OnChar(int character)
{
    if (TextButton *f = Field(focused_))
        f->OnKey(character, false, shift_);
}

void baseWnd::OnSpecialKey(int code)
{
    TextButton *f = Field(focused_);
    // The field is asked first; only a key it doesn't use can move the focus. The code is a scan
    // code for extended keys, or kTab passed on from WM_CHAR.
    if (!f || f->OnKey(code, true, shift_))
        return;
    const bool forward = code == kScanDown || (code == kTab && !shift_);
    const bool back = code == kScanUp || (code == kTab && shift_);
    // An edit is entered while its field still has the focus, so that the
    // Enter reaches that field before the focus moves on.
    if ((forward || back) && winlib::PlainColor(f->Background()) == kEditedColor)
        SendMessage(WM_CHAR, 13, 0);
    // A click at a point outside the field makes it drop its focus.
    f->OnClick(-1, -1);
    if (!forward && !back)
        return;  // the index stays; the field has no focus until clicked
    RECT client;
    GetClientRect(&client);
    // Candidates must be enabled, unlocked, on the current page and at least partly inside the
    // client area, so the focus doesn't go to a field the user can't see.
    std::vector<FocusField> states;
    for (const auto &c : fields_) {
        const Rect &r = c->Bounds();
        states.push_back({c->Enabled(), !c->Locked(), OnPage(c->page),
                          r.left < client.right && r.right > client.left && r.top < client.bottom &&
                              r.bottom > client.top});
    }
    // Here forward being false means back, since other keys have returned above. An index outside
    // the fields leaves none focused, and the caret is parked.
    focused_ = NextFocusField(states, focused_, forward);
    if (TextButton *next = Field(focused_))
        next->TakeFocus();
    else
        SetCaretPos(kCaretParked, kCaretParked);
}

void baseWnd::HideCompletionList()
{
    if (completionList_)
        completionList_->Hide();
}

void baseWnd::OnKillFocus(HWND to, bool fromList)
{
    const HWND list = CompletionListWindow();
    const auto inPanelOrList = [&](HWND w) { return w && (w == GetHwnd() || (list && (w == list || IsChild(list, w)))); };
    // The list's word comes by post: when the focus has come back to the
    // panel or the list meanwhile, it did not leave them.
    if (fromList && inPanelOrList(GetFocus()))
        return;
    // The release of a key held now goes to another window, so the flags would stay set if they
    // weren't cleared here.
    shift_ = ctrl_ = false;
    const bool toList = list && to && (to == list || IsChild(list, to));
    if (list && lastFocus_ == list && !toList && GetParent(GetHwnd())) {
        // The focus left the list for another window: the panel in its
        // parent takes it back.
        HideCompletionList();
        lastFocus_ = nullptr;
        SetFocus(GetHwnd());
        return;
    }
    lastFocus_ = to;
    // While the list has the keyboard, focused_ and the caret are kept: UM_LIST_CHOICE uses
    // focused_ to find the field that receives the choice.
    if (toList)
        return;
    // Neither in the panel nor in its list: the list goes too.
    HideCompletionList();
    // A point no field contains clears the focus of the fields on this page and sets focused_ to
    // -1.
    FocusFieldAt(kNowhere, kNowhere);
    DestroyCaret();
}

void baseWnd::Paint(HDC dc)
{
    if (!dc)
        return;
    winlib::SelectObjectScope font(dc, SharedArialFont());
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    // Later drawing covers earlier drawing, so frames and tab strips come first and the fields
    // last.
    for (const auto &r : frames_)
        if (OnPage(r->page))
            r->Draw(dc);
    for (const auto &t : tabStrips_)
        if (OnPage(t->page))
            t->Draw(dc, -1, true);
    SetBkMode(dc, OPAQUE);
    for (const auto &b : progressBars_)
        b->Draw(dc);
    for (const auto &l : labels_)
        if (OnPage(l->page))
            DrawLabel(dc, *l);
    for (const auto &f : fields_)
        if (OnPage(f->page))
            f->Draw(dc, true);
}

LRESULT baseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Commands first.
    std::int32_t childId = 0;
    // The window's own scroll bars send a null lParam; childId then stays 0 and names no control.
    if ((message == WM_HSCROLL || message == WM_VSCROLL) && lParam)
        childId = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    if (commands_.Dispatch(PanelCommandIndex(message, wParam, childId), this))
        return 0;

    switch (message) {
    case WM_KEYDOWN: {
        const auto keyData = static_cast<std::uint32_t>(lParam);
        // Tested before ctrl_ is set, so the first press of Ctrl isn't offered to OnControlKey,
        // but its auto-repeats are.
        if (ctrl_ && OnControlKey(wParam, lParam))
            return 0;
        // The mask drops bits 24 to 31, among them the extended and the repeat flag. The right
        // Ctrl key, which differs only in the extended flag, therefore sets ctrl_ as well.
        if ((keyData & 0xFFFFFFu) == kLeftCtrlDown && wParam == VK_CONTROL)
            ctrl_ = true;
        if (IsFunctionKeyDown(keyData)) {
            OnFunctionKey(lParam);
        } else if (IsExtendedKey(keyData)) {
            OnSpecialKey(ScanCodeOf(keyData));
        } else if (keyData == kLeftShiftDown) {
            shift_ = true;
            OnShiftKey();
        }
        return 0;
    }
    case WM_KEYUP: {
        // Bits 30 and 31 are set on every release, so they must be masked off before the
        // comparison with the key-down values.
        const std::uint32_t low = static_cast<std::uint32_t>(lParam) & 0xFFFFFFu;
        if (low == kLeftCtrlDown)
            ctrl_ = false;
        if (low == kLeftShiftDown) {
            shift_ = false;
            OnShiftKey();
        }
        return DefWindowProc(message, wParam, lParam);
    }
    case WM_CHAR:
        OnChar(static_cast<int>(wParam));
        // Tab isn't an extended key and arrives as a character. The old field gets it first;
        // moving the focus before OnChar would hand the Tab to the next field.
        if (wParam == kTab)
            OnSpecialKey(kTab);
        return 0;
    case WM_LBUTTONDOWN: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // SetFocus sends WM_SETFOCUS at once, which creates the caret if the focus was elsewhere,
        // so it exists before FocusFieldAt chooses the field.
        SetFocus(GetHwnd());
        FocusFieldAt(p.x, p.y);
        UpdateCursor(p, true);
        // Only the first strip on the current page is tested. OnTabClick gets its index among all
        // strips: if strip 0 is on another page, the visible one reports 1.
        for (std::size_t i = 0; i < tabStrips_.size(); ++i) {
            if (!OnPage(tabStrips_[i]->page))
                continue;
            const int tab = tabStrips_[i]->HitTab(p.x, p.y);
            if (tab >= 0)
                OnTabClick(static_cast<int>(i), tab);
            break;
        }
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Double clicks arrive here because the class is registered with CS_DBLCLKS. Dragging and
        // word selection go to the focused field, whatever field lies under the mouse.
        TextButton *f = Field(focused_);
        if (f && message == WM_MOUSEMOVE && (wParam & MK_LBUTTON))
            f->ExtendSelection(p.x, p.y);
        else if (f && message == WM_LBUTTONDBLCLK)
            f->SelectWord(p.x, p.y);
        UpdateCursor(p, true);
        return 0;
    }
    case UM_LIST_CHOICE:
        // The cast gives null when no field or a plain one is focused, and the choice is then
        // dropped.
        if (auto *v = dynamic_cast<VarList *>(Field(focused_)))
            v->AcceptListChoice(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
        return 0;
    case WM_SETFOCUS:
        lastFocus_ = nullptr;
        if (reinterpret_cast<HWND>(wParam) && reinterpret_cast<HWND>(wParam) == CompletionListWindow())
            return 0;  // back from the list: the caret is still there
        ::CreateCaret(GetHwnd(), nullptr, 8, 3);
        // Parked first, because PlaceCaret may leave the position to the field's UpdateCaret.
        SetCaretPos(kCaretParked, kCaretParked);
        PlaceCaret();
        // A caret made by CreateCaret stays hidden until it is shown.
        ShowCaret(GetHwnd());
        return 0;
    case WM_KILLFOCUS:
        // Windows leaves lParam unused in this message; the completion list's handle there marks
        // the list's own posted notice.
        if (!closing_)
            OnKillFocus(reinterpret_cast<HWND>(wParam),
                        lParam && reinterpret_cast<HWND>(lParam) == CompletionListWindow());
        return 0;
    case WM_PAINT:
        winlib::PaintHidingCaret(GetHwnd(), [this](HDC dc) { Paint(dc); });
        return 0;
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(&rc);
        winlib::FillSolid(reinterpret_cast<HDC>(wParam), 0, 0, rc.right + 1, rc.bottom + 1, background_);
        // A nonzero result tells Windows that the background has been erased.
        return 1;
    }
    case WM_NOTIFY: {
        auto *hdr = reinterpret_cast<NMHDR *>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTA && toolTip_.NeedText(reinterpret_cast<NMTTDISPINFOA *>(lParam)))
            return 1;
        return DefWindowProc(message, wParam, lParam);
    }
    case WM_CLOSE:
        // The virtual member stores the placement first; the default handling of WM_CLOSE would
        // destroy the window without it.
        DestroyWindow();
        return 0;
    default:
        return winlib::FrameWindow::WindowProc(message, wParam, lParam);
    }
}

}  // namespace tavi
