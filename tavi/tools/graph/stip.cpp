/*
 * Draws a graph's tip and handles its focus, dragging and close requests. A full paint goes from
 * background to frame to text, because each layer would cover the one after it. WindowProc keeps
 * the focus and drag flags, and the frame colour follows the focus flag. Closing is only a request
 * posted to the graph, so the window stays up until the graph acts.
 */
#include "tavi/tools/graph/stip.h"

#include <windowsx.h>

#include "platform/winlib/gdi.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {

STIP::STIP(HWND graph, COLORREF background)
    : winlib::MiniFrameWindow(winlib::Lifetime::DeletedByOwner), graph_(graph), background_(background)
{
}

STIP::~STIP()
{
    // The handle test covers a tip that has no window. Destroying it here, while the members still
    // exist, lets messages sent during the destruction use them.
    if (GetHwnd())
        DestroyWindow();
}

HWND STIP::Create()
{
    WNDCLASSA probe;
    const char *cls = GetClassInfoA(LibraryInstance(), "tercl", &probe) ? "tercl" : nullptr;
    return winlib::Window::Create(WS_EX_TOOLWINDOW, cls, "", WS_POPUP | WS_BORDER, 100, 100, 100, 30, graph_);
}

void STIP::DrawBorder(HDC dc)
{
    // A null dc is replaced by the window's own and the method calls itself once, so the code
    // below has a real dc.
    if (!dc) {
        winlib::ClientDC own(GetHwnd());
        if (own.Get())
            DrawBorder(own.Get());
        return;
    }
    HDC target = dc;
    RECT rc;
    GetClientRect(&rc);
    // Losing the focus paints the frame in the background colour, which hides it without a full
    // repaint.
    const COLORREF c = focus_ ? 0x000000 : background_;
    // The client size is one past the last pixel: a 100 x 30 area has its corners at (0, 0) and
    // (99, 29).
    winlib::Line(target, 0, 0, rc.right - 1, 0, c);
    winlib::Line(target, rc.right - 1, 0, rc.right - 1, rc.bottom - 1, c);
    winlib::Line(target, rc.right - 1, rc.bottom - 1, 0, rc.bottom - 1, c);
    winlib::Line(target, 0, rc.bottom - 1, 0, 0, c);
}

void STIP::Paint(HDC dc, bool fill)
{
    if (!dc) {
        winlib::ClientDC own(GetHwnd());
        if (own.Get())
            Paint(own.Get(), fill);
        return;
    }
    HDC target = dc;
    RECT rc;
    GetClientRect(&rc);
    if (fill)
        winlib::FillSolid(target, 0, 0, rc.right + 1, rc.bottom + 1, background_);
    DrawBorder(target);
    textFont *font = SharedGlyphFont();
    SetBkColor(target, winlib::PlainColor(background_));
    for (int i = 0; i < lines_.Count(); ++i) {
        const TipLine &l = lines_.Line(i);
        SetTextColor(target, winlib::PlainColor(l.colour));
        if (font && font->Ok()) {
            font->DrawText(target, l.x, l.y, l.text, l.length, false);
        } else {
            SetBkMode(target, TRANSPARENT);
            TextOutA(target, l.x, l.y, l.text, l.length);
        }
    }
}

LRESULT STIP::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        focus_ = message == WM_SETFOCUS;
        // A drag must not outlive the focus. Capture is released only if this window still holds
        // it, since another window may have taken it.
        if (!focus_ && drag_) {
            drag_ = false;
            if (GetCapture() == GetHwnd())
                ReleaseCapture();
        }
        DrawBorder(nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero tells Windows the background is done; WM_PAINT fills it, which avoids a flash
        // between erase and text.
        return 1;
    case WM_PAINT: {
        winlib::PaintDC dc(GetHwnd());
        Paint(dc.Get(), true);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(GetHwnd());
        SetCapture(GetHwnd());
        drag_ = true;
        dragStart_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return 0;
    case WM_MOUSEMOVE:
        if (drag_) {
            RECT w;
            GetWindowRect(GetHwnd(), &w);
            // The offsets are client coordinates and the window follows the cursor, so dragStart_
            // stays valid: pressed at x 10 and moved to 14, the window shifts by 4 and the cursor
            // is at 10 again.
            const int dx = GET_X_LPARAM(lParam) - dragStart_.x, dy = GET_Y_LPARAM(lParam) - dragStart_.y;
            SetWindowPos(GetHwnd(), nullptr, w.left + dx, w.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (drag_) {
            drag_ = false;
            if (GetCapture() == GetHwnd())
                ReleaseCapture();
        }
        return 0;
    case WM_CHAR:
        if (wParam == VK_ESCAPE && graph_)
            ::PostMessageA(graph_, UM_TIP_CLOSED, reinterpret_cast<WPARAM>(GetHwnd()), 0);
        return 0;
    case WM_CLOSE:
        // A nonzero wParam goes on to the base class; zero is answered here, so default handling
        // does not destroy the window.
        if (wParam != 0)
            break;  // closed by the graph
        if (graph_)
            ::PostMessageA(graph_, UM_TIP_CLOSED, reinterpret_cast<WPARAM>(GetHwnd()), 0);
        return 0;
    default:
        break;
    }
    return MiniFrameWindow::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
