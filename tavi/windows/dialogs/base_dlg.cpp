/*
 * Runs a dialog window that draws its own labels, edit fields and other objects and keeps track of
 * which field has the input. The parts are handed over through the Add methods and deleted with
 * the dialog. WindowProc passes mouse input to the fields and sends keys to the field at index
 * focused_ first; characters it doesn't use go on to OnChar. A single caret serves all fields and
 * exists only while the window has the keyboard focus. Closing just notifies the owner, which
 * decides when the dialog goes.
 */
#include "tavi/windows/dialogs/base_dlg.h"

#include <windowsx.h>

#include "platform/winlib/gdi.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/input/key_data.h"

namespace tavi {

BaseDLG::BaseDLG(HWND owner, COLORREF background)
    : winlib::MiniFrameWindow(winlib::Lifetime::DeletedByOwner), owner_(owner), background_(background)
{
    font_ = CreateFontA(15, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
}

// Deletes the labels, fields and objects added to the dialog, so callers must not. The window is
// destroyed only on its own thread, because Windows refuses that call from another one. Derived
// parts are already gone by then, so messages sent during it reach this class's handlers.
BaseDLG::~BaseDLG()
{
    // The window goes first, while the lists its messages use still exist.
    if (GetHwnd() && IsWindow(GetHwnd()) && GetWindowThreadProcessId(GetHwnd(), nullptr) == GetCurrentThreadId())
        DestroyWindow();
    if (iconDC_) {
        // The bitmap must leave the device context before it is deleted, as GDI doesn't delete a
        // bitmap that is still selected.
        SelectObject(iconDC_, oldIcon_);
        DeleteDC(iconDC_);
    }
    if (iconBitmap_)
        DeleteObject(iconBitmap_);
    for (int i = 0; i < labelCount_; ++i) {
        labels_[i]->Free();
        delete labels_[i];
    }
    for (int i = 0; i < fieldCount_; ++i)
        delete fields_[i];
    for (int i = 0; i < objectCount_; ++i)
        delete objects_[i];
    labelCount_ = fieldCount_ = objectCount_ = 0;
    toolTip_.Destroy();
    if (font_)
        DeleteObject(font_);
}

// Windows sends WM_LBUTTONDBLCLK only to classes with CS_DBLCLKS; selecting a word depends on it.
const char *BaseDLG::ClassName() { return winlib::Window::RegisterLayerClass("TaviDialog", CS_DBLCLKS); }

HWND BaseDLG::Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND parent,
                     DWORD exStyle)
{
    HWND h = CreateMiniFrame(className ? className : ClassName(), title, style, rect, parent, exStyle);
    if (!h)
        return nullptr;
    // iconResource has to be set before Create. An icon that can't be loaded is left out and the
    // window is still created.
    if (iconResource != 0) {
        iconBitmap_ = LoadBitmapA(LibraryInstance(), MAKEINTRESOURCEA(iconResource));
        if (iconBitmap_) {
            winlib::ClientDC dc(h);
            iconDC_ = CreateCompatibleDC(dc.Get());
            // The bitmap stays selected for the dialog's lifetime, so Paint only has to copy from
            // this device context.
            if (iconDC_)
                oldIcon_ = SelectObject(iconDC_, iconBitmap_);
        }
    }
    toolTip_.Create(h);
    toolTip_.Activate(true);
    return h;
}

bool BaseDLG::AddLabel(STRW *label)
{
    // On false the dialog hasn't taken the label over, and the caller still has to delete it. The
    // same goes for AddField and AddObject.
    if (!label || labelCount_ >= kDialogMaxLabels)
        return false;
    labels_[labelCount_++] = label;
    return true;
}

bool BaseDLG::AddField(TextButton *field)
{
    if (!field || fieldCount_ >= kDialogMaxFields)
        return false;
    // The order of adding is also the order in which Up and Down step through the fields.
    fields_[fieldCount_++] = field;
    return true;
}

bool BaseDLG::AddObject(GuiObj *object)
{
    if (!object || objectCount_ >= kDialogMaxObjects)
        return false;
    objects_[objectCount_++] = object;
    return true;
}

void BaseDLG::PlaceCaret() const
{
    TextButton *f = Field(focused_);
    if (f && f->HasFocus()) {
        std::int32_t x = 0, y = 0;
        f->CaretPoint(&x, &y);
        SetCaretPos(x, y);
    } else {
        // With no field in use the caret is moved to the parking place instead of being hidden.
        SetCaretPos(kCaretParked, kCaretParked);
    }
}

void BaseDLG::FocusFieldAt(std::int32_t x, std::int32_t y)
{
    focused_ = -1;
    // No early exit after a hit: the other fields must see the click too, so that they give up
    // their focus and selection.
    for (int i = 0; i < fieldCount_; ++i)
        if (fields_[i]->OnClick(x, y))
            focused_ = i;
    if (focused_ < 0 && GetFocus() == GetHwnd())
        SetCaretPos(kCaretParked, kCaretParked);
}

void BaseDLG::DispatchChar(int character)
{
    TextButton *f = Field(focused_);
    // Characters the field doesn't use end up here, for example Ctrl+X with nothing selected.
    if (!f || !f->OnKey(character, false, shift_))
        OnChar(character);
}

void BaseDLG::DispatchKey(int scanCode)
{
    TextButton *f = Field(focused_);
    if (f && !f->OnKey(scanCode, true, shift_)) {
        const int from = focused_;
        // This point lies outside a normally placed field, so the field drops its focus and
        // selection.
        f->OnClick(-1, -1);
        focused_ = -1;
        if (scanCode == kScanDown || scanCode == kScanUp) {
            const int step = scanCode == kScanDown ? 1 : -1;
            // Tries the neighbours in turn and the starting field last, so that one is taken again
            // when the others refuse.
            for (int k = 1; k <= fieldCount_; ++k) {
                // The added fieldCount_ keeps the index from going negative: with 3 fields, Up
                // from field 0 gives -1, then 2.
                const int i = ((from + step * k) % fieldCount_ + fieldCount_) % fieldCount_;
                TextButton *c = fields_[i];
                const Rect &r = c->Bounds();
                // Clicks at the same point as TakeFocus. Disabled and locked fields return 0 and
                // are skipped.
                if (c->OnClick(r.left + c->VisibleColumns() * c->CellWidth(), r.top + c->CellHeight())) {
                    focused_ = i;
                    break;
                }
            }
        }
        if (focused_ < 0)
            SetCaretPos(kCaretParked, kCaretParked);
    }
    // Called even when the field has used the key, unlike OnChar in DispatchChar.
    OnKey(scanCode);
}

void BaseDLG::UpdateCursor(std::int32_t x, std::int32_t y)
{
    HCURSOR cursor = ArrowCursor();
    for (int i = 0; i < fieldCount_; ++i) {
        const Rect &r = fields_[i]->Bounds();
        if (x > r.left && x < r.right && y > r.top && y < r.bottom) {
            // A disabled field keeps the arrow, showing that it takes no text.
            if (fields_[i]->Enabled())
                cursor = IBeamCursor();
            break;
        }
    }
    if (!cursor)
        cursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    SetCursor(cursor);
}

void BaseDLG::Paint(HDC dc)
{
    if (!dc)
        return;
    if (iconDC_)
        BitBlt(dc, kIconX, kIconY, kIconSize, kIconSize, iconDC_, 0, 0, SRCCOPY);
    winlib::SelectObjectScope font(dc, font_);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, OPAQUE);
    // Later groups are drawn over earlier ones: labels, then fields, then objects. The background
    // is left to WM_ERASEBKGND.
    for (int i = 0; i < labelCount_; ++i)
        DrawLabel(dc, *labels_[i]);
    for (int i = 0; i < fieldCount_; ++i)
        fields_[i]->Draw(dc, true);
    for (int i = 0; i < objectCount_; ++i)
        objects_[i]->Draw(dc);
}

LRESULT BaseDLG::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        ::CreateCaret(GetHwnd(), nullptr, 8, 3);
        // A new caret is hidden, so it is put in place before it is shown.
        PlaceCaret();
        ShowCaret(GetHwnd());
        return 0;
    case WM_KILLFOCUS:
        // Takes the focus from the fields while the caret still exists.
        FocusFieldAt(-1, -1);
        shift_ = false;  // a Shift let go in another window must not stick
        DestroyCaret();
        return 0;
    case WM_PAINT:
        winlib::PaintHidingCaret(GetHwnd(), [this](HDC dc) { Paint(dc); });
        return 0;
    case WM_PRINTCLIENT:
        // Printing sends no erase message of its own, so the background is filled here when asked
        // for, with the same device context in wParam.
        if (lParam & PRF_ERASEBKGND)
            WindowProc(WM_ERASEBKGND, wParam, 0);
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    // Not passed on to DefWindowProc, which would destroy the window.
    case WM_CLOSE:
        if (owner_)
            ::PostMessageA(owner_, UM_DIALOG_CLOSED, static_cast<WPARAM>(dialogId), 0);
        return 0;
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(&rc);
        winlib::FillSolid(reinterpret_cast<HDC>(wParam), 0, 0, rc.right + 200, rc.bottom + 200, background_);
        return 1;
    }
    case WM_KEYDOWN: {
        const auto keyData = static_cast<std::uint32_t>(lParam);
        switch (ClassifyDialogKey(keyData)) {
        case DialogKey::Function:
            OnFunctionKey(lParam);
            break;
        case DialogKey::Extended:
            DispatchKey(ScanCodeOf(keyData));
            break;
        case DialogKey::LeftShift:
            shift_ = true;
            break;
        case DialogKey::None:
            break;
        }
        return 0;
    }
    case WM_KEYUP:
        // On release the top bits of lParam are set as well, so only the low 24 bits, repeat count
        // and scan code, are compared.
        if ((static_cast<std::uint32_t>(lParam) & 0xFFFFFFu) == kLeftShiftDown)
            shift_ = false;
        return DefWindowProc(message, wParam, lParam);
    case WM_CHAR:
        // Esc closes the dialog before the focused field gets to see it.
        if (wParam == 27)
            PostMessage(WM_CLOSE);
        else
            DispatchChar(static_cast<int>(wParam));
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        // The macros keep the sign; coordinates can be negative when the mouse is left of or above
        // the client area.
        const std::int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (message == WM_MOUSEMOVE) {
            if ((wParam & MK_LBUTTON) && Field(focused_))
                Field(focused_)->ExtendSelection(x, y);
        } else if (message == WM_LBUTTONDOWN) {
            // The focus comes first: WM_SETFOCUS is handled within this call and creates the caret
            // that the clicked field then moves.
            SetFocus(GetHwnd());
            FocusFieldAt(x, y);
        } else if (message == WM_LBUTTONDBLCLK) {
            // The first press of the double click has already chosen the focused field.
            if (Field(focused_))
                Field(focused_)->SelectWord(x, y);
        }
        UpdateCursor(x, y);
        return 0;
    }
    case WM_NOTIFY: {
        auto *hdr = reinterpret_cast<NMHDR *>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTA)
            return toolTip_.NeedText(reinterpret_cast<NMTTDISPINFOA *>(lParam)) ? 1 : 0;
        return DefWindowProc(message, wParam, lParam);
    }
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

// ---- DLG_BGCOLOR

DLG_BGCOLOR::DLG_BGCOLOR(HWND owner, COLORREF background)
    : BaseDLG(owner, background), brush_(winlib::MakeSolidBrush(background))
{
}

// The buttons go before the brush they were given, and before the base destructor destroys the
// dialog window.
DLG_BGCOLOR::~DLG_BGCOLOR()
{
    for (CButtonColor *&b : colorButtons_) {
        delete b;
        b = nullptr;
    }
    if (brush_)
        DeleteObject(brush_);
}

int DLG_BGCOLOR::AddColorButton(int index, COLORREF textColor, const char *text, DWORD style, const RECT &rect,
                                HWND parent, UINT controlId)
{
    // The range is tested before the slot is read. A nonzero check result is returned as it is and
    // nothing is created.
    const int check = ColorButtonSlotCheck(index, index >= 0 && index < kDialogColorButtons && colorButtons_[index]);
    if (check != 0)
        return check;
    CButtonColor *b = new CButtonColor(brush_, textColor);
    // The slot is filled before the window is made, so the button is deleted with the dialog even
    // if CreateButton fails; the result is 0 in that case too.
    colorButtons_[index] = b;
    if (b->CreateButton(text, style, rect, parent ? parent : GetHwnd(), controlId))
        b->SetFont(DialogFont(), true);
    return 0;
}

}  // namespace tavi
