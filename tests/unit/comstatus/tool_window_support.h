// What the tests of the controller's tool windows share: the window class
// the controller registers for them, its label font, and closing a window
// a test left open.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>

#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace testing_support {

// "dlgsocwin" as the controller registers it, and the shared glyph font.
inline void RegisterToolWindowClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA cls{};
        cls.hInstance = LibraryInstance();
        RegisterWindowClass(cls, ClassBackground::System(4), "dlgsocwin", DefWindowProcA, 0, 0,
                            CS_GLOBALCLASS | CS_DBLCLKS);
        SharedGlyphFont();
    });
}

// A controller's own label font: Arial 15, medium weight (kept for the
// whole test program).
inline HFONT ControllerLabelFont()
{
    static const HFONT font = CreateFontA(15, 0, 0, 0, FW_MEDIUM, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    return font;
}

inline std::string WindowTitle(HWND h)
{
    char title[128] = {};
    GetWindowTextA(h, title, sizeof title);
    return title;
}

// Pixels of colour c in the area x0..x1-1, y0..y1-1 of a picture.
inline int Ink(const Dib &shot, int x0, int y0, int x1, int y1, COLORREF c)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += shot.Pixel(x, y) == c;
    return n;
}

inline void CloseLeftOpen(HWND h)
{
    if (IsWindow(h))
        DestroyWindow(h);
    Pump();
}

}  // namespace testing_support
}  // namespace tavi
