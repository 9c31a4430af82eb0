#include "tavi/windows/panel/panel_button.h"

namespace tavi {

LRESULT DrCButtonA::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (panel_)
            ::PostMessageA(panel_, WM_COMMAND, pressId_, 0);
        // A double click is pressed down again.
        return DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
    case WM_LBUTTONUP:
        if (panel_)
            ::PostMessageA(panel_, WM_COMMAND, releaseId_, 0);
        return DefWindowProc(message, wParam, lParam);
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

}  // namespace tavi
