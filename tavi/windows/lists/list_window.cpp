/*
 * Shows a ListModel in a window and reports choices to an owner window. Messages change the model,
 * Repaint then draws the whole view at once, and painting ends by setting the scroll bars from the
 * model. ListBox is a popup that selects under the mouse, posts notify_ and hides when it loses
 * the focus. ListCol moves only a marker with the mouse, posts notify_ + 1 with the selection and
 * hands typed characters on to the owner. ListColAddAll puts a button on top of that. A window has
 * to be created before Popup, and SetPlace counts from the next Popup.
 */
#include "tavi/windows/lists/list_window.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "platform/winlib/gdi.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {

namespace {

constexpr std::int32_t kCell = 8;

// Bit 24 marks the separate arrow and navigation keys; their twins on the number pad come without
// it and are ignored.
bool IsExtended(LPARAM keyData) { return (keyData & (1 << 24)) != 0; }

void DrawText8(textFont *font, HDC dc, int x, int y, const char *text, std::int32_t n, COLORREF fg, COLORREF bg)
{
    if (!font || n <= 0)
        return;
    SetTextColor(dc, winlib::PlainColor(fg));
    SetBkColor(dc, winlib::PlainColor(bg));
    // The cast turns bytes above 127 into glyph numbers 128 to 255; a signed char would give
    // negative ones.
    for (std::int32_t i = 0; i < n; ++i)
        font->DrawGlyph(dc, x + i * font->CellWidth(), y, static_cast<unsigned char>(text[i]));
}

}  // namespace

// ---- ListBox

ListBox::ListBox(COLORREF textColor, std::int32_t capacity, COLORREF background, std::int32_t entryWidth)
    : winlib::FrameWindow(winlib::Lifetime::DeletedByOwner),
      model_(capacity, entryWidth),
      textColor_(textColor),
      background_(background),
      font_(SharedGlyphFont())
{
}

// Without CS_DBLCLKS Windows sends no WM_LBUTTONDBLCLK, which the lists handle.
const char *ListBox::ClassName() { return winlib::Window::RegisterLayerClass("lbwin", CS_DBLCLKS); }

HWND ListBox::CreatePopup(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HWND owner,
                          UINT notifyMessage)
{
    owner_ = owner;
    notify_ = notifyMessage;
    place_ = {x, y, x + width, y + height};
    // The window starts hidden, for the style lacks WS_VISIBLE. Popup moves it to place_ before
    // showing it, so the size given here is not seen.
    HWND h = Create(0, ClassName(), "", WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, 0, 200, 200, owner);
    if (h)
        UpdateLayout();
    return h;
}

void ListBox::SetPlace(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool)
{
    place_ = {x, y, x + width, y + height};
}

void ListBox::Popup()
{
    if (!GetHwnd())
        return;
    // place_ is relative to the owner's client area and is converted at each popup, so the list
    // follows an owner that has moved: origin 300,200 and place 10,40 give 310,240. Without an
    // owner it counts as screen coordinates.
    POINT origin{0, 0};
    if (owner_)
        ClientToScreen(owner_, &origin);
    MoveWindow(GetHwnd(), origin.x + place_.left, origin.y + place_.top, place_.right - place_.left,
               place_.bottom - place_.top, FALSE);
    UpdateLayout();
    ShowWindow(SW_SHOW);
    // The list must hold the focus to get keys, and a later WM_KILLFOCUS can only come from having
    // had it.
    SetFocus(GetHwnd());
}

void ListBox::Hide()
{
    if (GetHwnd())
        ShowWindow(SW_HIDE);
}

// Paint and EntryAt both step by this height, so a click finds the row that was drawn. Without a
// font it is 13.
std::int32_t ListBox::RowHeight() const { return (font_ ? font_->CellHeight() : 12) + 1; }

// Tells the model how many whole rows and characters fit, at least one of each: 260 pixels at 13 a
// row give 20 rows, 200 pixels at 8 a cell give 25 characters. The scrolling limits depend on
// these, so it has to run after each size change.
void ListBox::UpdateLayout()
{
    if (!GetHwnd())
        return;
    RECT rc;
    GetClientRect(&rc);
    const std::int32_t height = std::max<std::int32_t>(rc.bottom - margins_.top - margins_.bottom, 0);
    model_.SetVisibleRows(std::max<std::int32_t>(height / RowHeight(), 1));
    const std::int32_t width = std::max<std::int32_t>(rc.right - margins_.left - margins_.right, 0);
    const std::int32_t cell = font_ ? font_->CellWidth() : kCell;
    model_.SetVisibleChars(cell > 0 ? width / cell : width);
    Repaint();
}

void ListBox::Repaint()
{
    if (!GetHwnd())
        return;
    winlib::ClientDC dc(GetHwnd());
    Paint(dc.Get());
}

void ListBox::UpdateScrollBar()
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // A bar with nothing to scroll is disabled, not removed; removing it would change the client
    // size in the middle of a paint. nMax is inclusive, and with nPage the thumb stops at nMax -
    // nPage + 1: 10 entries and 4 rows give 6, the same limit as in ListModel::Scroll.
    si.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = std::max(model_.Count() - 1, 0);
    si.nPage = static_cast<UINT>(model_.VisibleRows());
    si.nPos = model_.Top();
    SetScrollInfo(GetHwnd(), SB_VERT, &si, TRUE);
    si.nMax = std::max(model_.LongestShown() - 1, 0);
    si.nPage = static_cast<UINT>(model_.VisibleChars());
    si.nPos = model_.FirstChar();
    SetScrollInfo(GetHwnd(), SB_HORZ, &si, TRUE);
}

void ListBox::Paint(HDC dc)
{
    if (!dc || !GetHwnd())
        return;
    RECT rc;
    GetClientRect(&rc);
    const std::int32_t textRight = rc.right - margins_.right;
    const std::int32_t chars = std::max<std::int32_t>((textRight - margins_.left) / kCell, 0);
    // WM_ERASEBKGND erases nothing, so the fills have to cover the whole client area: the top
    // margin, each row out to both edges, then all that lies below the last row.
    winlib::FillSolid(dc, 0, 0, rc.right + 1, margins_.top + 1, background_);
    std::int32_t y = margins_.top;
    for (std::int32_t row = 0; row < model_.VisibleRows(); ++row, y += RowHeight()) {
        const std::int32_t n = model_.EntryAtRow(row);
        if (n < 0)
            break;
        const bool selected = n == model_.Selection();
        const COLORREF fg = selected ? kSelectedText : textColor_;
        const COLORREF bg = selected ? kSelectedBackground : background_;
        // From the first shown character on.
        const char *text = model_.At(n);
        const std::int32_t len = std::min(model_.ShownChars(n), chars);
        winlib::FillSolid(dc, 0, y, margins_.left + 1, y + RowHeight() + 1, background_);
        winlib::FillSolid(dc, margins_.left, y, rc.right + 1, y + RowHeight() + 1, bg);
        // A len of 0 also means that the entry may end before FirstChar, so the offset into the
        // text is taken only here.
        if (len > 0)
            DrawText8(font_, dc, margins_.left, y, text + model_.FirstChar(), len, fg, bg);
    }
    winlib::FillSolid(dc, 0, y, rc.right + 1, rc.bottom + 1, background_);
    UpdateScrollBar();
}

std::int32_t ListBox::EntryAt(std::int32_t y) const
{
    // Integer division rounds towards 0, so a point just above the first row would otherwise count
    // as row 0.
    if (y < margins_.top)
        return -1;
    return model_.EntryAtRow((y - margins_.top) / RowHeight());
}

LRESULT ListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        winlib::PaintDC dc(GetHwnd());
        Paint(dc.Get());
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SIZE:
        UpdateLayout();
        return 0;
    case WM_KILLFOCUS:
        Hide();
        return 0;
    case WM_CHAR:
        // Return only posts the notice; it does not hide the list.
        if (wParam == 13 && owner_)
            ::PostMessageA(owner_, notify_, 0, 0);
        else if (wParam == 27)
            Hide();
        return 0;
    case WM_KEYDOWN:
        if (!IsExtended(lParam))
            return 0;
        switch (wParam) {
        case VK_UP: model_.Up(); break;
        case VK_DOWN: model_.Down(); break;
        case VK_PRIOR: model_.PageUp(); break;
        case VK_NEXT: model_.PageDown(); break;
        case VK_DELETE:
            // Without a selection RemoveAt gets -1 and changes nothing.
            if (deleteAllowed_)
                model_.RemoveAt(model_.Selection());
            break;
        default: return 0;
        }
        Repaint();
        return 0;
    case WM_HSCROLL:
        switch (LOWORD(wParam)) {
        case SB_THUMBTRACK: model_.SetFirstChar(HIWORD(wParam)); break;
        case SB_LINERIGHT: model_.CharRight(); break;
        case SB_LINELEFT: model_.CharLeft(); break;
        default: break;
        }
        Repaint();
        return 0;
    case WM_VSCROLL:
        // The horizontal range depends on the rows in view, so the view returns to the first
        // character before they change.
        model_.SetFirstChar(0);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: model_.Scroll(-1, false); break;
        case SB_LINEDOWN: model_.Scroll(1, false); break;
        // Scroll takes a distance: thumb position 7 with top 3 gives 4. The selection is not
        // carried along and may leave the view.
        case SB_THUMBTRACK: model_.Scroll(HIWORD(wParam) - model_.Top(), false); break;
        default: break;
        }
        Repaint();
        return 0;
    case WM_MOUSEMOVE: {
        const std::int32_t n = EntryAt(GET_Y_LPARAM(lParam));
        // EntryAt yields only rows in view, so Select does not scroll under the mouse.
        if (n >= 0 && n != model_.Selection()) {
            model_.Select(n);
            Repaint();
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The message carries no index; the mouse moves before it have already selected the entry.
        if (owner_)
            ::PostMessageA(owner_, notify_, 0, 0);
        return DefWindowProc(message, wParam, lParam);
    case WM_MOUSEWHEEL:
        // One entry per message, whatever the size of the delta. A negative delta means the wheel
        // turned towards the user.
        if (GET_WHEEL_DELTA_WPARAM(wParam) < 0)
            model_.Down();
        else if (GET_WHEEL_DELTA_WPARAM(wParam) > 0)
            model_.Up();
        Repaint();
        return 0;
    default:
        return FrameWindow::WindowProc(message, wParam, lParam);
    }
}

// ---- ListCol

ListCol::ListCol(COLORREF background, std::int32_t capacity, std::int32_t entryWidth, bool removalEnabled)
    : ListBox(0, capacity, background >= 1 && background <= 20 ? GetSysColor(static_cast<int>(background))
                                                                : background,
              entryWidth),
      removalEnabled_(removalEnabled)
{
    deleteAllowed_ = removalEnabled;
}

// Unlike CreatePopup, this gives the window its rectangle and the caller's style at once.
HWND ListCol::CreateList(const RECT &rect, HWND owner, UINT notifyMessage, DWORD style)
{
    owner_ = owner;
    notify_ = notifyMessage;
    place_ = rect;
    HWND h = Create(0, ClassName(), "", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    owner);
    if (h)
        UpdateLayout();
    return h;
}

void ListCol::DrawRow(HDC dc, std::int32_t row)
{
    RECT rc;
    GetClientRect(&rc);
    const std::int32_t y = margins_.top + row * kRowHeight;
    const std::int32_t n = model_.EntryAtRow(row);
    const bool selected = n >= 0 && n == model_.Selection();
    const COLORREF bg = selected ? kSelectedRow : background_;
    // The marker column and the strip before the text.
    winlib::FillSolid(dc, 0, y, margins_.left + 10 + 1, y + kRowHeight + 1, background_);
    // The marker takes the complement of the background, black on white for instance.
    if (row == markerRow_)
        DrawText8(font_, dc, margins_.left, y, reinterpret_cast<const char *>(&kMarkerGlyph), 1,
                  winlib::PlainColor(~background_), background_);
    std::int32_t x = margins_.left + 10;
    // The row is one pixel higher than a glyph: its paper first.
    winlib::FillSolid(dc, x, y, rc.right + 1, y + kRowHeight + 1, n >= 0 ? bg : background_);
    if (n >= 0) {
        const char *text = model_.At(n);
        const std::int32_t len = static_cast<std::int32_t>(std::strlen(text));
        const std::int32_t chars = std::max<std::int32_t>((rc.right - margins_.right - x) / kCell, 0);
        // Prefix and rest share the room: a prefix of 5, a length of 12 and room for 9 draw 5 grey
        // and 4 coloured characters. With room for 3 the prefix takes it all and the rest is 0,
        // which DrawText8 skips.
        const std::int32_t grey = std::min({greyLength_, len, chars});
        DrawText8(font_, dc, x, y, text, grey, kPrefixColor, bg);
        DrawText8(font_, dc, x + grey * kCell, y, text + grey, std::min(len, chars) - grey, model_.ColorAt(n), bg);
    }
}

void ListCol::Paint(HDC dc)
{
    if (!dc || !GetHwnd())
        return;
    RECT rc;
    GetClientRect(&rc);
    font_->SetAlignment(0);
    // A full paint puts the marker back on the selection, wherever the mouse had moved it. A
    // selection above the view gives a negative row and one below it is set to -1, so neither
    // matches a drawn row.
    markerRow_ = model_.Selection() >= 0 ? model_.Selection() - model_.Top() : -1;
    if (markerRow_ >= model_.VisibleRows())
        markerRow_ = -1;
    winlib::FillSolid(dc, 0, 0, rc.right + 1, margins_.top + 1, background_);
    std::int32_t row = 0;
    for (; row < model_.VisibleRows() && model_.EntryAtRow(row) >= 0; ++row)
        DrawRow(dc, row);
    winlib::FillSolid(dc, 0, margins_.top + row * kRowHeight, rc.right + 1, rc.bottom + 1, background_);
    UpdateScrollBar();
}

// Redraws just the two rows concerned and leaves the selection alone. markerRow_ has to change
// first because DrawRow reads it: the old row is then drawn without the marker. Over a row with no
// entry the marker stays where it was.
void ListCol::MoveMarker(std::int32_t row)
{
    if (row == markerRow_ || model_.EntryAtRow(row) < 0)
        return;
    const std::int32_t old = markerRow_;
    markerRow_ = row;
    winlib::ClientDC dc(GetHwnd());
    if (old >= 0 && model_.EntryAtRow(old) >= 0)
        DrawRow(dc.Get(), old);
    DrawRow(dc.Get(), row);
}

void ListCol::PostChoice()
{
    // The selection can be -1, after Up from entry 0 for instance, so the owner has to convert
    // wParam back to a signed number.
    if (owner_)
        ::PostMessageA(owner_, notify_ + 1, static_cast<WPARAM>(model_.Selection()), greyLength_);
}

LRESULT ListCol::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KILLFOCUS:
        // The owner decides: it hides the list when the focus went elsewhere.
        // lParam names the list, so the owner tells this from its own loss.
        if (owner_ && reinterpret_cast<HWND>(wParam) != owner_)
            ::PostMessageA(owner_, WM_KILLFOCUS, wParam, reinterpret_cast<LPARAM>(GetHwnd()));
        return 0;
    case WM_KEYDOWN:
        if (!IsExtended(lParam))
            return 0;
        switch (wParam) {
        case VK_HOME:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_END:
        case VK_DELETE:
            // The list has the focus, so keys that do not move its selection are handed to the
            // owner with their key data unchanged.
            if (owner_)
                ::PostMessageA(owner_, WM_KEYDOWN, wParam, lParam);
            return 0;
        case VK_UP: model_.UpFromNone(); break;
        case VK_DOWN: model_.Down(); break;
        case VK_PRIOR: model_.PageUp(); break;
        case VK_NEXT: model_.PageDown(); break;
        default: return 0;
        }
        Repaint();
        PostChoice();
        return 0;
    case WM_CHAR:
        // All characters but Esc go on to the owner, Return included.
        if (wParam == 27)
            Hide();
        else if (owner_)
            ::PostMessageA(owner_, WM_CHAR, wParam, lParam);
        return 0;
    case WM_MOUSEMOVE:
        if (GET_Y_LPARAM(lParam) >= margins_.top)
            MoveMarker((GET_Y_LPARAM(lParam) - margins_.top) / kRowHeight);
        return 0;
    case WM_LBUTTONDOWN: {
        // A click does not by itself give a child window the focus, and without it no keys would
        // arrive here.
        SetFocus(GetHwnd());
        const std::int32_t n = EntryAt(GET_Y_LPARAM(lParam));
        if (n < 0)
            return 0;
        model_.Select(n);
        Repaint();
        PostChoice();
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        // Acts as Return. The first click has already posted its choice, and posted messages keep
        // their order, so the owner learns the choice first.
        if (owner_)
            ::PostMessageA(owner_, WM_CHAR, 13, 0);
        return 0;
    default:
        return ListBox::WindowProc(message, wParam, lParam);
    }
}

// ---- ListColAddAll

ListColAddAll::ListColAddAll(COLORREF background, std::int32_t capacity, std::int32_t entryWidth, bool removalEnabled,
                             UINT addAllMessage)
    : ListCol(background, capacity, entryWidth, removalEnabled), addAll_(addAllMessage)
{
}

HWND ListColAddAll::CreateList(const RECT &rect, HWND owner, UINT notifyMessage, DWORD style)
{
    HWND h = ListCol::CreateList(rect, owner, notifyMessage, style);
    // An addAll_ that is 0 or negative when read as signed means no button; the list then works as
    // a plain ListCol.
    if (h && static_cast<int>(addAll_) > 0)
        button_ = CreateWindowExA(0, "BUTTON", "Add all", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 82, 22, h,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), GetModuleHandleA(nullptr),
                                  nullptr);
    return h;
}

void ListColAddAll::SetPlace(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                             bool showButton)
{
    ListCol::SetPlace(x, y, width, height, showButton);
    showButton_ = showButton;
}

void ListColAddAll::Popup()
{
    ListCol::Popup();
    if (!button_)
        return;
    ::ShowWindow(button_, SW_HIDE);
    if (showButton_) {
        RECT rc;
        GetClientRect(&rc);
        // Placed at each popup, after the base class has set the window's size. With a client
        // height of 260 the button runs from 237 to 259 and leaves one pixel below it.
        MoveWindow(button_, rc.left + 2, rc.bottom - 23, 82, 22, TRUE);
        ::ShowWindow(button_, SW_SHOW);
    }
}

LRESULT ListColAddAll::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kButtonId && button_) {
            // The list is hidden before the owner acts, and SendMessage waits until the owner has
            // finished, unlike the posted notices.
            Hide();
            if (owner_)
                ::SendMessageA(owner_, addAll_, 0, 0);
            return 0;
        }
        break;
    case WM_KILLFOCUS:
        // Passed on, this would let the owner hide the list as soon as the button is pressed,
        // before the click arrives as WM_COMMAND.
        if (button_ && reinterpret_cast<HWND>(wParam) == button_)
            return 0;  // to its own button: the list stays
        break;
    default:
        break;
    }
    return ListCol::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
