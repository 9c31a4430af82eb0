/*
 * Ties a TextScreen, which holds the cells, scroll state and selection, to a real window. Messages
 * and text calls change the screen first; what it reports back decides how much is drawn, and the
 * drawing goes straight to a device context instead of waiting for WM_PAINT. Caret and scroll bars
 * are then brought into line with the new state. The BaseWin part moves placement and window
 * number between the object and a fixed-size settings record.
 */
#include "tavi/windows/textscreen/text_window.h"

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "platform/winlib/clipboard.h"
#include "platform/winlib/gdi.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/input/key_data.h"
#include "tavi/windows/placement/placement_win.h"

namespace tavi {

// ---- BaseWin

BaseWin::BaseWin(winlib::Lifetime lifetime) : winlib::FrameWindow(lifetime) {}

bool BaseWin::SaveSettings(HANDLE file)
{
    BaseWinSettings s;
    s.placement = placement;
    s.windowNumber = windowNumber;
    std::uint8_t record[kBaseWinRecordSize];
    EncodeBaseWinSettings(s, record);
    DWORD written = 0;
    // A write can succeed and still take fewer bytes, so the count is compared too.
    return WriteFile(file, record, sizeof record, &written, nullptr) && written == sizeof record;
}

bool BaseWin::LoadSettings(HANDLE file)
{
    std::uint8_t record[kBaseWinRecordSize];
    DWORD got = 0;
    if (!ReadFile(file, record, sizeof record, &got, nullptr))
        return false;
    BaseWinSettings s;
    std::string error;
    // The decoder gets the count really read, so it can refuse a short record; the members are
    // assigned only after it has accepted.
    if (!DecodeBaseWinSettings(record, got, &s, &error))
        return false;
    placement = s.placement;
    windowNumber = s.windowNumber;
    return true;
}

void BaseWin::StorePlacement() { ReadWindowPlacement(GetHwnd(), &placement); }

void BaseWin::ApplyPlacement(bool hidden)
{
    ApplyWindowPlacement(GetHwnd(), placement, hidden ? SW_HIDE : static_cast<UINT>(placement.showCmd));
}

bool BaseWin::SaveSettingsFile(const char *name)
{
    // Must come before the write, because SaveSettings encodes the stored placement and doesn't
    // ask the window.
    StorePlacement();
    HANDLE f = OpenSettingsFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    // SaveSettings is virtual, so an override works on this open handle; closing it stays here,
    // whatever the result.
    const bool ok = SaveSettings(f);
    CloseHandle(f);
    return ok;
}

bool BaseWin::LoadSettingsFile(const char *name)
{
    HANDLE f = OpenSettingsFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS,
                                nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = LoadSettings(f);
    CloseHandle(f);
    return ok;
}

// ---- TextWindow

TextWindow::TextWindow(std::int32_t lines, std::int32_t charWidth, std::int32_t charHeight, COLORREF background,
                       std::int32_t columns, winlib::Lifetime lifetime)
    : ChnWin(lifetime), font_(SharedGlyphFont()), screen_(lines, charWidth, charHeight, background, columns)
{
}

const char *TextWindow::ClassName()
{
    // Windows sends WM_LBUTTONDBLCLK only to classes with CS_DBLCLKS; without it the second press
    // would arrive as another WM_LBUTTONDOWN.
    return winlib::Window::RegisterLayerClass("TaviTextWindow", CS_DBLCLKS);
}

const char *TextWindow::WindowClass() const
{
    return windowClass_ ? winlib::Window::RegisterLayerClass(windowClass_, CS_DBLCLKS) : ClassName();
}

void TextWindow::SetScrollBars(bool vertical, bool horizontal)
{
    vbar_ = vertical;
    hbar_ = horizontal;
    SetBars();
}

void TextWindow::SetBars()
{
    // Before the window exists, SetScrollBars only records its flags; they take effect at the next
    // call with a window.
    if (!GetHwnd())
        return;
    auto set = [this](int bar, const ScrollInfo &s) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        // SIF_DISABLENOSCROLL greys a bar that has nothing to scroll instead of removing it. A bar
        // that came and went would change the client area and set off further WM_SIZE messages.
        si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
        si.nMin = s.min;
        si.nMax = s.max;
        // nPage is unsigned, so a negative page would turn into a huge one.
        si.nPage = static_cast<UINT>(s.page < 0 ? 0 : s.page);
        si.nPos = s.pos;
        SetScrollInfo(GetHwnd(), bar, &si, TRUE);
    };
    if (vbar_)
        set(SB_VERT, screen_.VerticalScroll());
    if (hbar_)
        set(SB_HORZ, screen_.HorizontalScroll());
}

void TextWindow::DrawLine(HDC dc, std::int32_t line, int y, std::int32_t firstColumn)
{
    if (!dc || !font_ || !screen_.HasRing())
        return;
    // Drawing over a visible caret would leave traces of it. Hide calls add up, so each needs its
    // ShowCaret after the loop; the early return above comes before the hiding and keeps the two
    // balanced.
    HideCaret(GetHwnd());
    const std::int32_t first = std::max(firstColumn, screen_.FirstColumn());
    const std::int32_t end = std::min(screen_.FirstColumn() + screen_.VisibleColumns(), screen_.Columns());
    // No attribute byte equals -1, so the first cell sets both colours; later cells do so only
    // where the attribute changes. Attribute 0x1E, for example, gives palette entry 14 on entry 1.
    int lastAttr = -1;
    for (std::int32_t col = first; col < end; ++col) {
        const std::uint8_t a = screen_.DisplayAttr(col, line);
        if (a != lastAttr) {
            SetTextColor(dc, winlib::PlainColor(screen_.PaletteColor(a & 15)));
            SetBkColor(dc, winlib::PlainColor(screen_.PaletteColor(a >> 4)));
            lastAttr = a;
        }
        font_->DrawGlyph(dc, screen_.ColumnX(col), y,
                         TextScreen::GlyphFor(static_cast<unsigned char>(screen_.Char(col, line))));
    }
    ShowCaret(GetHwnd());
}

void TextWindow::DrawRows(HDC dc)
{
    if (!dc || !font_)
        return;
    font_->SetAlignment(0);
    for (std::int32_t r = 0; r < screen_.VisibleRows() && screen_.TopLine() + r < screen_.LinesUsed(); ++r)
        DrawLine(dc, screen_.TopLine() + r, screen_.RowY(r), 0);
}

// Turns the report of a screen change into drawing. Without a window nothing is drawn, but the
// text is already in the screen and appears with a later paint. A full repaint includes the last
// line, so allRows takes precedence.
void TextWindow::Apply(const ScreenPaint &paint)
{
    if (!GetHwnd())
        return;
    if (paint.allRows || paint.lastLine) {
        winlib::ClientDC dc(GetHwnd());
        if (paint.allRows)
            DrawRows(dc.Get());
        else
            DrawLine(dc.Get(), screen_.LinesUsed() - 1, screen_.RowY(paint.lastLineRow), 0);
    }
    if (paint.placeCaret) {
        PlaceCaret();
        SetBars();
    }
}

int TextWindow::PutText(const char *text, std::int32_t column, int foreground, int background, bool newLine,
                        std::int32_t throttle)
{
    Apply(screen_.PutText(text, column, foreground, background, newLine, throttle));
    return 0;
}

int TextWindow::Print(const char *text, std::int32_t column, COLORREF foreground, COLORREF background, bool newLine,
                      std::int32_t throttle)
{
    Apply(screen_.Print(text, column, foreground, background, newLine, throttle));
    return 0;
}

void TextWindow::ReplaceLastLine(const char *text, COLORREF color) { Apply(screen_.ReplaceLastLine(text, color)); }

// Unlike the other text calls, this one draws nothing; the caller has to repaint, which lets it
// add many lines first.
void TextWindow::AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr, std::uint8_t textAttr)
{
    screen_.AppendLine(prefix, text, prefixAttr, textAttr);
}

void TextWindow::Clear()
{
    screen_.Clear();
    UpdateLayout(false);
    if (GetHwnd()) {
        RECT rc;
        GetClientRect(&rc);
        winlib::ClientDC dc(GetHwnd());
        // DrawRows covers only existing lines, so the old text has to be filled over first. The
        // fill starts at the top margin and leaves the strip above as it is.
        winlib::FillSolid(dc.Get(), 0, screen_.MarginsRef().top, rc.right + 1, rc.bottom + 1, screen_.Background());
        DrawRows(dc.Get());
    }
}

// A count of 0 updates the scroll bars alone.
void TextWindow::Redraw(int count, HDC dc)
{
    SetBars();
    if (!count || !GetHwnd())
        return;
    if (dc) {
        DrawRows(dc);
    } else {
        winlib::ClientDC own(GetHwnd());
        DrawRows(own.Get());
    }
    // The PlaceCaret hook decides whether there is a caret to show; STextWindow returns 0 and so
    // never gets one.
    if (PlaceCaret())
        ShowCaret(GetHwnd());
}

void TextWindow::UpdateLayout(bool repaint)
{
    if (!GetHwnd())
        return;
    RECT rc;
    GetClientRect(&rc);
    const bool moved = screen_.UpdateLayout(rc.right - rc.left, rc.bottom - rc.top);
    SetBars();
    // A layout that moved is repainted even if the caller asked for no repaint, since the cells on
    // the window no longer match.
    if (repaint || moved)
        Redraw(1, nullptr);
}

void TextWindow::ScrollToEnd()
{
    screen_.ScrollToEnd();
    Redraw(1, nullptr);
    UpdateLayout(false);
}

bool TextWindow::CopySelection()
{
    const std::string text = screen_.CopySelection();
    // Leaves before the clipboard is opened, so an empty selection doesn't wipe what it holds.
    if (text.empty())
        return false;
    return winlib::WriteClipboardText(GetHwnd(), text);
}

// Draws the cells at once and then takes the whole-cell area out of the pending update, so that
// resizing doesn't erase and redraw it. lastClient_ has to keep the former size until the end,
// because both the update test and the cell area are worked out from it.
void TextWindow::OnSize()
{
    RECT now;
    GetClientRect(&now);
    RECT update{};
    const bool hadUpdate = GetUpdateRect(GetHwnd(), &update, FALSE) != 0;
    RECT both{};
    // True when the pending update covers the whole old client area: an update of 640 by 400 cut
    // with an old area of 600 by 300, both from the origin, gives the old area again. At the first
    // WM_SIZE lastClient_ is empty, the intersection fails and the result is false.
    const bool oldInUpdate = hadUpdate && IntersectRect(&both, &update, &lastClient_) && EqualRect(&both, &lastClient_);
    OnResize();
    const std::int32_t oldW = lastClient_.right - lastClient_.left, oldH = lastClient_.bottom - lastClient_.top;
    if (font_) {
        screen_.Resize(now.right - now.left, now.bottom - now.top);
        SetBars();
        winlib::ClientDC dc(GetHwnd());
        DrawRows(dc.Get());
    }
    PlaceCaret();
    // Has to precede ValidateRect, which takes the cells back out; what stays invalid is erased
    // and painted later.
    InvalidateRect(nullptr, TRUE);
    if (!oldInUpdate) {
        const Rect cells = screen_.WholeCellArea(oldW, oldH, now.right - now.left, now.bottom - now.top);
        RECT keep{cells.left, cells.top, cells.right, cells.bottom};
        ValidateRect(GetHwnd(), &keep);
    }
    lastClient_ = now;
}

LRESULT TextWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_SETFOCUS:
        OnFocus();
        focus_ = true;
        // Windows keeps one caret per message queue, so it is made on gaining the focus and
        // destroyed on losing it. No old one exists here, whereas the Insert key replaces a live
        // one and passes true.
        CreateCaret(false);
        return 0;
    case WM_KILLFOCUS:
        DestroyCaret();
        focus_ = false;
        return 0;
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(&rc);
        winlib::FillSolid(reinterpret_cast<HDC>(wParam), 0, 0, rc.right + 1, rc.bottom + 1, screen_.Background());
        // A nonzero result tells Windows that the background has been erased.
        return 1;
    }
    case WM_PAINT: {
        winlib::PaintDC dc(GetHwnd());
        DrawRows(dc.Get());
        return 0;
    }
    case WM_PRINTCLIENT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        if (lParam & PRF_ERASEBKGND)
            WindowProc(WM_ERASEBKGND, wParam, 0);
        DrawRows(dc);
        return 0;
    }
    case WM_KEYDOWN: {
        const auto keyData = static_cast<std::uint32_t>(lParam);
        switch (ClassifyTextScreenKey(keyData)) {
        case TextScreenKey::PageUp:
            // Paging keys take the same path as the scroll bar, including a subclass's override of
            // WindowProc.
            WindowProc(WM_VSCROLL, SB_PAGEUP, 0);
            break;
        case TextScreenKey::PageDown:
            WindowProc(WM_VSCROLL, SB_PAGEDOWN, 0);
            break;
        case TextScreenKey::Insert:
            screen_.ToggleInsertMode();
            CreateCaret(true);
            break;
        case TextScreenKey::Special:
            OnSpecialKey(ScanCodeOf(keyData));
            break;
        case TextScreenKey::Function:
            OnFunctionKey(lParam);
            break;
        case TextScreenKey::None:
            break;
        }
        return 0;
    }
    case WM_KEYUP:
        OnKeyUp();
        return DefWindowProc(message, wParam, lParam);
    case WM_CHAR:
        // Ctrl+C arrives as character 3. Where selection is allowed it is used up here, even with
        // nothing selected; otherwise it goes to OnChar like other characters.
        if (wParam == 3 && screen_.SelectionAllowed())
            CopySelection();
        else
            OnChar(static_cast<int>(wParam));
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        const bool horizontal = message == WM_HSCROLL;
        ScrollCode code = ScrollCode::Other;
        std::int32_t thumb = 0;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:  // SB_LINELEFT
            code = ScrollCode::LineUp;
            break;
        case SB_LINEDOWN:  // SB_LINERIGHT
            code = ScrollCode::LineDown;
            break;
        case SB_PAGEUP:
            // SB_PAGELEFT and SB_PAGERIGHT share their values with the vertical codes, so
            // horizontal paging is turned into Other here and ignored.
            code = horizontal ? ScrollCode::Other : ScrollCode::PageUp;
            break;
        case SB_PAGEDOWN:
            code = horizontal ? ScrollCode::Other : ScrollCode::PageDown;
            break;
        case SB_THUMBTRACK: {
            // The 32-bit track position: the message's own field holds 16 bits.
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            code = ScrollCode::Thumb;
            // A track position of 70000 would come as 4464 in the message's 16 bits, which serve
            // only when the query fails.
            thumb = GetScrollInfo(GetHwnd(), horizontal ? SB_HORZ : SB_VERT, &si) ? si.nTrackPos
                                                                                   : HIWORD(wParam);
            break;
        }
        default:
            break;
        }
        if (code != ScrollCode::Other) {
            if (horizontal)
                screen_.ScrollHorizontal(code, thumb);
            else
                screen_.ScrollVertical(code, thumb);
            Redraw(1, nullptr);
            SetBars();
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (screen_.Wheel(GET_WHEEL_DELTA_WPARAM(wParam)))
            Redraw(1, nullptr);
        return 0;
    case WM_LBUTTONDOWN:
        if (screen_.ButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
            Redraw(1, nullptr);
        return 0;
    case WM_MOUSEMOVE:
        // The exact comparison ignores drags with Shift, Ctrl or another button held, as these add
        // bits to wParam.
        if (wParam == MK_LBUTTON && !screen_.ButtonOutside() && screen_.SelectionAllowed()) {
            // Capture keeps the moves coming when the pointer leaves the window; WM_LBUTTONUP
            // releases it.
            SetCapture(GetHwnd());
            const TextScreen::DragResult r = screen_.Drag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            if (r.changed || r.scrolled)
                Redraw(1, nullptr);
            MSG pending;
            // A resting mouse sends no moves, so while the drag scrolls the window posts itself
            // the same move again. If a mouse message is already waiting, that one carries on
            // instead, and PM_NOREMOVE leaves it in the queue.
            if (r.scrolled && !PeekMessageA(&pending, GetHwnd(), WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE))
                PostMessage(WM_MOUSEMOVE, MK_LBUTTON, lParam);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        screen_.DoubleClick();
        return DefWindowProc(message, wParam, lParam);
    case WM_LBUTTONUP: {
        ReleaseCapture();
        MSG pending;
        // Takes out a move still waiting, such as one posted by the drag above, which would
        // otherwise resume the selection after the release.
        PeekMessageA(&pending, GetHwnd(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
        if (screen_.ButtonUp())
            Redraw(1, nullptr);
        return 0;
    }
    case WM_RBUTTONUP:
        OnRightClick(lParam);
        return DefWindowProc(message, wParam, lParam);
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

}  // namespace tavi
