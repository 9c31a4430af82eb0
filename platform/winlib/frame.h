// Frame windows: top-level windows of the layer's class (or a class the
// caller registered with Window::StaticWindowProc). WM_CLOSE destroys the
// window unless a subclass handles it; whether the object then deletes
// itself is the Lifetime its class passes.
#pragma once
#include <windows.h>

#include "platform/winlib/status_bar.h"
#include "platform/winlib/window.h"

namespace winlib {

class FrameWindow : public Window {
public:
    explicit FrameWindow(Lifetime lifetime = Lifetime::DeletesItself) : Window(lifetime) {}

    // Create with a rectangle (left, top, right, bottom) as the frame's
    // outer bounds; a null class name takes the layer's class.
    HWND CreateFrame(const char *className, const char *title, DWORD style, const RECT &rect, HWND owner = nullptr,
                     HMENU menu = nullptr, DWORD exStyle = 0)
    {
        return Create(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                      rect.bottom - rect.top, owner, menu);
    }

    // A status bar docked at the bottom (made once, after the frame).
    StatusBar *GetStatusBar() { return statusBar_.GetHwnd() ? &statusBar_ : nullptr; }
    bool CreateStatusBar(UINT id = 0xE801) { return statusBar_.GetHwnd() || statusBar_.Create(GetHwnd(), id); }
    // The client area above the status bar.
    RECT ClientAboveStatusBar() const
    {
        RECT rc{};
        GetClientRect(&rc);
        if (statusBar_.GetHwnd())
            rc.bottom -= statusBar_.Height();
        return rc;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SIZE)
            statusBar_.Reposition();
        return Window::WindowProc(message, wParam, lParam);
    }

private:
    StatusBar statusBar_;
};

// A small frame with a tool-window caption (the dialogs of the library).
class MiniFrameWindow : public FrameWindow {
public:
    explicit MiniFrameWindow(Lifetime lifetime = Lifetime::DeletedByOwner) : FrameWindow(lifetime) {}
    HWND CreateMiniFrame(const char *className, const char *title, DWORD style, const RECT &rect,
                         HWND owner = nullptr, DWORD exStyle = 0)
    {
        return CreateFrame(className, title, style, rect, owner, nullptr, exStyle | WS_EX_TOOLWINDOW);
    }
};

}  // namespace winlib
