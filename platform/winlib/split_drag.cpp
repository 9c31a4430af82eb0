/*
 * Turns a parent window's mouse messages into moves of a splitter bar. A press on a bar stores its
 * index and the grab offset and captures the mouse. Moves then place the bar and have the owner
 * lay out its panes, until the release or a loss of the capture ends the drag.
 */
#include "platform/winlib/split_drag.h"

#include <windowsx.h>

namespace winlib {

int SplitDrag::HitSplit(int x, int y) const
{
    SplitterOwner &owner = owner_;
    for (int i = 0; i < owner.SplitCount(); ++i)
        if (owner.SplitAt(i).OnBar(owner.SplitArea(i), x, y))
            return i;
    return -1;
}

// Needs a drag under way. A bar starting at 200 and pressed at 203 has grab_ 3, so a move to 250
// asks for a start of 247 and the pressed point stays under the cursor.
void SplitDrag::MoveTo(int x, int y)
{
    SplitLayout &split = owner_.SplitAt(dragging_);
    split.MoveBar(owner_.SplitArea(dragging_), (split.Axis() == SplitAxis::kColumns ? x : y) - grab_);
    owner_.OnSplitMoved();
}

bool SplitDrag::Handle(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    *result = 0;
    switch (message) {
    case WM_SETCURSOR: {
        if (reinterpret_cast<HWND>(wParam) != parent || LOWORD(lParam) != HTCLIENT)
            return false;
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(parent, &p);
        const int i = dragging_ >= 0 ? dragging_ : HitSplit(p.x, p.y);
        if (i < 0)
            return false;
        const bool columns = owner_.SplitAt(i).Axis() == SplitAxis::kColumns;
        ::SetCursor(::LoadCursor(nullptr, columns ? IDC_SIZEWE : IDC_SIZENS));
        *result = TRUE;
        return true;
    }
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        const int i = HitSplit(x, y);
        if (i < 0)
            return false;
        dragging_ = i;
        grab_ = owner_.SplitAt(i).GrabOffset(owner_.SplitArea(i), x, y);
        ::SetCapture(parent);
        return true;
    }
    case WM_MOUSEMOVE:
        if (dragging_ < 0)
            return false;
        MoveTo(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return true;
    case WM_LBUTTONUP:
        if (dragging_ < 0)
            return false;
        // The button comes up where the bar stays.
        MoveTo(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        dragging_ = -1;
        ::ReleaseCapture();
        return true;
    case WM_CAPTURECHANGED:
        // lParam is the window that gains the capture; once another has it, the button's release
        // may not arrive here.
        if (reinterpret_cast<HWND>(lParam) != parent)
            dragging_ = -1;
        return false;
    default:
        return false;
    }
}

}  // namespace winlib
