/*
 * Draws frames, progress bars and bitmap buttons with GDI, and runs the small progress window. A
 * ProgBar leaves all positions to its ProgBarGeometry and paints the rectangles it gets back,
 * either at once through a client DC or later by invalidating its owner, whose WM_PAINT must then
 * call Draw. WinProgBar is such an owner: Update passes the throttle first, then moves the bar and
 * writes the text. DrCButton keeps a normal and a disabled image in memory DCs and copies one of
 * them when its parent reflects the draw message.
 */
#include "tavi/windows/controls/prog_bar_win.h"

#include <string>

#include "platform/winlib/gdi.h"
#include "platform/winlib/messages.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/draw/frame_draw.h"
#include "tavi/windows/draw/frame_draw_win.h"
#include "tavi/windows/draw/memory_bitmap.h"

namespace tavi {
namespace {

// Fills the pixels of r, right and bottom excluded.
void FillPart(HDC dc, const Rect &r, COLORREF c)
{
    // An empty rectangle draws nothing, which is how a hidden marker is skipped. The edges go out
    // one further because FillSolid stops short of them.
    if (r.right > r.left && r.bottom > r.top)
        winlib::FillSolid(dc, r.left, r.top, r.right + 1, r.bottom + 1, c);
}

}  // namespace

// ---- STRECT

STRECT::STRECT(const Rect &rect, std::int32_t frameWidth, bool visible)
    : rect_(rect), frameWidth_(ClampFrameWidth(frameWidth)), visible_(visible)
{
}

void STRECT::DrawFrame(HDC dc)
{
    Draw3DFrame(dc, rect_.left, rect_.top, rect_.right, rect_.bottom, frameWidth_, kDark, kLight);
}

void STRECT::Draw(HDC dc)
{
    if (visible_)
        DrawFrame(dc);
}

void STRECT::Resize(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    COLORREF eraseColor, bool redraw)
{
    // Must come before rect_ changes, since the old frame is erased at its old place.
    if (visible_)
        Draw3DFrame(dc, rect_.left, rect_.top, rect_.right, rect_.bottom, frameWidth_, eraseColor, eraseColor);
    rect_ = Rect{left, top, right, bottom};
    if (visible_ && redraw)
        DrawFrame(dc);
}

// ---- ProgBar

ProgBar::ProgBar(HWND owner, const Rect &rect, std::int32_t frameWidth, COLORREF restColor, COLORREF fillColor)
    : STRECT(rect, frameWidth, true), owner_(owner), geometry_(rect, frameWidth), restColor_(restColor),
      fillColor_(fillColor)
{
}

// The order matters: the filled part and the rest share the column at the fill position, where the
// rest wins, the marker lies over both, and a derived class's scale comes on top.
void ProgBar::Draw(HDC dc)
{
    if (!visible_ || !dc)
        return;
    DrawFrame(dc);
    FillPart(dc, geometry_.FilledPart(), fillColor_);
    FillPart(dc, geometry_.RestPart(), restColor_);
    FillPart(dc, geometry_.MarkerPart(), ProgBarGeometry::kMarkerColor);
    DrawScale(dc);
}

void ProgBar::Repaint()
{
    if (!owner_)
        return;
    winlib::ClientDC dc(owner_);
    Draw(dc.Get());
}

void ProgBar::SetRect(const Rect &rect, COLORREF eraseColor)
{
    const Rect old = rect_;
    // The outer rectangle is held twice, in geometry_ for the fills and in rect_ for the frame,
    // and both must change together. Without a visible bar or an owner, storing them is enough.
    geometry_.SetRect(rect);
    if (!visible_ || !owner_) {
        rect_ = rect;
        return;
    }
    winlib::ClientDC dc(owner_);
    const Rect oldIn{old.left, old.top, old.right, old.bottom};
    // Needs both rectangles, so it runs while the old one is still known; Resize then erases the
    // old frame and stores the new place, and Draw fills the inside.
    FillExposedArea(dc.Get(), eraseColor, oldIn, rect);
    Resize(dc.Get(), rect.left, rect.top, rect.right, rect.bottom, eraseColor, true);
    Draw(dc.Get());
}

void ProgBar::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    geometry_.SetRange(minimum, maximum);
    Repaint();
}

std::int32_t ProgBar::SetValue(std::int32_t value)
{
    ProgBarGeometry::Band band;
    // The geometry is updated even while the bar is hidden, so a later Show draws the current
    // value.
    const std::int32_t old = geometry_.SetValue(value, &band);
    if (visible_ && band.any && owner_) {
        winlib::ClientDC dc(owner_);
        const Rect &in = geometry_.Inner();
        FillPart(dc.Get(), Rect{band.from, in.top, band.to, in.bottom}, band.fill ? fillColor_ : restColor_);
        // The band has just painted over the marker and the scale, so both are drawn again, in the
        // same order as in Draw.
        if (band.marker)
            FillPart(dc.Get(), geometry_.MarkerPart(), ProgBarGeometry::kMarkerColor);
        DrawScale(dc.Get());
    }
    return old;
}

void ProgBar::SetBarColor(COLORREF color, bool invalidate)
{
    if (color == fillColor_)
        return;
    fillColor_ = color;
    // Without invalidate the new colour is used from the next drawing on, and pixels already
    // filled keep the old one until then.
    if (invalidate && owner_) {
        const Rect r = geometry_.FilledInvalidRect();
        RECT rc{r.left, r.top, r.right, r.bottom};
        InvalidateRect(owner_, &rc, FALSE);
    }
}

void ProgBar::SetMarker(std::int32_t value)
{
    std::int32_t oldX = 0;
    if (geometry_.SetMarker(value, &oldX) && owner_) {
        // One strip covers the marker's old and new places: a move from x 40 to 60 invalidates 40
        // to 62.
        const Rect r = ProgBarGeometry::MarkerStrip(oldX, geometry_.MarkerX(), geometry_.Inner());
        RECT rc{r.left, r.top, r.right, r.bottom};
        InvalidateRect(owner_, &rc, FALSE);
    }
}

void ProgBar::Show(int showCommand, bool erase)
{
    // Only SW_SHOW shows the bar; other commands, SW_SHOWNORMAL among them, hide it.
    const bool show = showCommand == SW_SHOW;
    if (show == visible_)
        return;
    // Set before Repaint, because Draw does nothing while visible_ is false.
    visible_ = show;
    if (show) {
        Repaint();
        return;
    }
    if (!owner_)
        return;
    RECT rc{rect_.left - 1, rect_.top - 1, rect_.right + 1, rect_.bottom + 1};
    InvalidateRect(owner_, &rc, TRUE);
    // Paints over the bar at once in the rest colour, without waiting for the owner to handle the
    // invalidated area.
    if (erase) {
        winlib::ClientDC dc(owner_);
        winlib::FillSolid(dc.Get(), rect_.left, rect_.top, rect_.right + 2, rect_.bottom + 2, restColor_);
    }
}

// ---- WinProgBar

WinProgBar::WinProgBar(const WinProgBarArgs &args)
    : winlib::FrameWindow(winlib::Lifetime::DeletedByOwner), windowColor_(args.windowColor),
      maximum_(args.maximum), font_(args.font), throttle_(args.minimumMilliseconds, GetTickCount())
{
    // Creating the window can already send messages to WindowProc, so the colour and font are set
    // in the initialiser list and WM_PAINT checks bar_ for null.
    CreateFrame(nullptr, args.title, WS_VISIBLE | WS_DISABLED, args.rect, nullptr, nullptr, WS_EX_TOPMOST);
    GetClientRect(&client_);
    bar_ = new ProgBar(GetHwnd(), ProgressBarRect(Rect{client_.left, client_.top, client_.right, client_.bottom}), -1,
                       args.restColor, args.fillColor);
    bar_->SetRange(0, args.maximum);
    // Painted directly, so that the window has its content before the thread gets back to handling
    // messages.
    if (GetHwnd()) {
        winlib::ClientDC dc(GetHwnd());
        winlib::FillSolid(dc.Get(), 0, 0, client_.right + 1, client_.bottom + 1, windowColor_);
        bar_->Draw(dc.Get());
    }
}

WinProgBar::~WinProgBar()
{
    // The window goes first, so that no late WM_PAINT can reach a deleted bar.
    DestroyWindow();
    delete bar_;
}

void WinProgBar::Update(std::int32_t value)
{
    // A skipped value is not stored, so bar and text keep showing the same earlier one. The
    // throttle starts at construction, so early values are skipped too unless they equal the
    // maximum.
    if (!throttle_.Due(value, maximum_, GetTickCount()))
        return;
    value_ = value;
    bar_->SetValue(value);
    if (font_ && GetHwnd()) {
        winlib::ClientDC dc(GetHwnd());
        DrawProgressText(dc.Get());
    }
}

void WinProgBar::DrawProgressText(HDC dc)
{
    const std::string text = ProgressText(value_, maximum_);
    winlib::SelectObjectScope sel(dc, font_);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, winlib::PlainColor(bar_->FillColor()));
    SetBkColor(dc, winlib::PlainColor(windowColor_));
    // OPAQUE fills the character cells with the window colour, so new text replaces the old in
    // place without an erase.
    SetBkMode(dc, OPAQUE);
    // In a client area 80 high the text starts at y 60, below the bar, which ends at 40.
    TextOutA(dc, 10, client_.bottom - 20, text.c_str(), static_cast<int>(text.size()));
}

LRESULT WinProgBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        winlib::PaintDC dc(GetHwnd());
        if (bar_)
            bar_->Draw(dc.Get());
        if (font_ && bar_)
            DrawProgressText(dc.Get());
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(&rc);
        winlib::FillSolid(reinterpret_cast<HDC>(wParam), 0, 0, rc.right + 2, rc.bottom + 2, windowColor_);
        // A nonzero result tells Windows that the background is done.
        return 1;
    }
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

// ---- DrCButton

DrCButton::DrCButton(HWND owner, UINT commandId, int bitmapResource, int x, int y, UINT controlId, HDC imageDC,
                     HDC disabledImageDC)
    : owner_(owner), commandId_(commandId)
{
    const RECT rc{x, y, x + 16, y + 16};
    CreateButton("", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW, rc, owner, controlId);
    if (imageDC) {
        // ownsImages_ stays false here, so the destructor leaves these DCs alone; the caller must
        // keep them valid as long as the button can draw.
        image_ = imageDC;
        disabled_ = disabledImageDC;
        BITMAP bm{};
        if (GetObjectA(GetCurrentObject(imageDC, OBJ_BITMAP), sizeof bm, &bm)) {
            // One pixel on each side is for the edge lines: a 24 by 20 bitmap makes a 26 by 22
            // button.
            width_ = bm.bmWidth + 2;
            height_ = bm.bmHeight + 2;
        }
        SetWindowPos(GetHwnd(), nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    } else {
        LoadImage(bitmapResource);
    }
}

DrCButton::~DrCButton()
{
    if (ownsImages_) {
        if (image_) {
            // A bitmap cannot be deleted while it is selected into a DC, so the original object is
            // put back and the DC deleted before the bitmaps are.
            SelectObject(image_, oldImage_);
            DeleteDC(image_);
        }
        if (disabled_) {
            SelectObject(disabled_, oldDisabled_);
            DeleteDC(disabled_);
        }
        if (imageBitmap_)
            DeleteObject(imageBitmap_);
        if (disabledBitmap_)
            DeleteObject(disabledBitmap_);
    }
}

void DrCButton::LoadImage(int bitmapResource)
{
    HBITMAP bmp = bitmapResource ? LoadBitmapA(LibraryInstance(), MAKEINTRESOURCEA(bitmapResource)) : nullptr;
    BITMAP info{};
    if (bmp && GetObjectA(bmp, sizeof info, &info)) {
        width_ = info.bmWidth + 2;
        height_ = info.bmHeight + 2;
    } else {
        if (bmp)
            DeleteObject(bmp);
        bmp = nullptr;
        // With no usable bitmap the button stays 16 by 16 and has no images; DrawItem then draws
        // just the edges.
        width_ = height_ = 16;
    }
    SetWindowPos(GetHwnd(), nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    if (!bmp)
        return;
    ownsImages_ = true;
    winlib::ClientDC screen(GetHwnd());
    imageBitmap_ = bmp;
    image_ = CreateCompatibleDC(screen.Get());
    oldImage_ = SelectObject(image_, imageBitmap_);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would lose the colours.
    disabledBitmap_ = CreateCompatibleBitmap(screen.Get(), info.bmWidth, info.bmHeight);
    disabled_ = CreateCompatibleDC(screen.Get());
    oldDisabled_ = SelectObject(disabled_, disabledBitmap_);
    // The disabled look, made from the image's pixels.
    MemoryBitmap pixels(info.bmWidth, info.bmHeight);
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            pixels.SetPixel(x, y, GetPixel(image_, x, y));
    // DisabledImage works on a MemoryBitmap, so the pixels are copied out of the DC and back one
    // by one; this happens once per button.
    const MemoryBitmap grey = DisabledImage(pixels);
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            SetPixel(disabled_, x, y, grey.Pixel(x, y));
}

void DrCButton::SetState(int state)
{
    state_ = state;
    InvalidateRect(nullptr, TRUE);
}

void DrCButton::DrawItem(const DRAWITEMSTRUCT &item)
{
    HDC dc = item.hDC;
    // A state other than 0 holds the button down even without the mouse. Pressed swaps the edge
    // colours and moves the image one pixel right and down.
    const bool pressed = (item.itemState & ODS_SELECTED) || state_ != 0;
    const COLORREF topLeft = pressed ? 0x000000 : 0xFAFAFA;
    const COLORREF bottomRight = pressed ? 0xFAFAFA : 0x000000;
    const int offset = pressed ? 2 : 1;
    HDC source = IsWindowEnabled(GetHwnd()) ? image_ : disabled_;
    if (source)
        BitBlt(dc, item.rcItem.left + offset, item.rcItem.top + offset, item.rcItem.right - item.rcItem.left,
               item.rcItem.bottom - item.rcItem.top, source, 0, 0, SRCCOPY);
    // The edges follow the image because the copied area, as wide as the item but shifted by the
    // offset, reaches over the right and bottom ones.
    winlib::Pen tl(winlib::MakePen(topLeft)), br(winlib::MakePen(bottomRight));
    {
        winlib::SelectObjectScope sel(dc, tl.Get());
        MoveToEx(dc, 0, height_ - 1, nullptr);
        LineTo(dc, 0, 0);
        LineTo(dc, width_ - 1, 0);
    }
    winlib::SelectObjectScope sel(dc, br.Get());
    // Continues from (width_ - 1, 0), where the first pen stopped. LineTo leaves out its end
    // point, so the last line aims at x -1 to include column 0.
    LineTo(dc, width_ - 1, height_ - 1);
    LineTo(dc, -1, height_ - 1);
}

LRESULT DrCButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and must count as a press too.
    case WM_LBUTTONDBLCLK:
        if (owner_)
            ::PostMessageA(owner_, WM_COMMAND, commandId_, 0);
        break;
    case WM_LBUTTONUP:
        // With command id 100, a press posts 100 and a release 101, so the owner must keep the
        // following id free. The message still goes on to Button, which does the normal button
        // handling.
        if (owner_)
            ::PostMessageA(owner_, WM_COMMAND, commandId_ + 1, 0);
        break;
    case winlib::kReflectedDrawItem:
        if (lParam) {
            DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
            return TRUE;
        }
        return 0;
    default:
        break;
    }
    return Button::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
