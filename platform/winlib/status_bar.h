// A status bar (the common control) docked at the bottom of its parent.
// Its parent calls Reposition on WM_SIZE (FrameWindow does when it holds
// one). The bar's window goes with its parent.
#pragma once
#include <windows.h>

#include <commctrl.h>

namespace winlib {

class StatusBar {
public:
    bool Create(HWND parent, UINT id)
    {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        hwnd_ = ::CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        return hwnd_ != nullptr;
    }
    HWND GetHwnd() const { return hwnd_; }
    // Right edges of the parts (-1: to the end).
    BOOL SetParts(int count, const int *rightEdges) const
    {
        return hwnd_ && ::SendMessageA(hwnd_, SB_SETPARTS, static_cast<WPARAM>(count),
                                       reinterpret_cast<LPARAM>(rightEdges)) != 0;
    }
    BOOL SetText(int part, const char *text) const
    {
        return hwnd_ && ::SendMessageA(hwnd_, SB_SETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text)) != 0;
    }
    void SetBkColor(COLORREF c) const
    {
        if (hwnd_)
            ::SendMessageA(hwnd_, SB_SETBKCOLOR, 0, static_cast<LPARAM>(c & 0x00FFFFFFu));
    }
    void Reposition() const
    {
        if (hwnd_)
            ::SendMessageA(hwnd_, WM_SIZE, 0, 0);
    }
    int Height() const
    {
        RECT rc{};
        if (hwnd_)
            ::GetWindowRect(hwnd_, &rc);
        return rc.bottom - rc.top;
    }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace winlib
