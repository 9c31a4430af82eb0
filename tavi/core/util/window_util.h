// Window class registration and window helpers.
#pragma once
#include <windows.h>

#include "tavi/core/sync/lock.h"

namespace tavi {

// The process-wide lock around window class registration (and the one-time
// creation of the shared glyph font).
RecursiveLock &RegistrationLock();

// Background of a registered class.
struct ClassBackground {
    enum Kind { None, SystemColour, SolidBrush };
    Kind kind;
    COLORREF colour;  // system colour index, or the solid brush's colour
    HBRUSH *brush;    // SolidBrush: receives the new brush (null again on failure)

    static ClassBackground NoBrush() { return {None, 0, nullptr}; }
    static ClassBackground System(int index) { return {SystemColour, static_cast<COLORREF>(index), nullptr}; }
    static ClassBackground Solid(COLORREF c, HBRUSH *out) { return {SolidBrush, c, out}; }
};

// Registers a window class under the registration lock. The caller fills
// cls.cbClsExtra, cls.cbWndExtra and cls.hInstance; icon and cursor ids
// (0: none) name resources of the library. Returns the class atom, 0 on
// failure (for instance when the class exists already).
ATOM RegisterWindowClass(WNDCLASSA &cls, const ClassBackground &background, const char *className, WNDPROC proc,
                         int iconId, int cursorId, UINT style);
// The same with the system's predefined icon and cursor ids (IDI_*, IDC_*).
ATOM RegisterSystemWindowClass(WNDCLASSA &cls, const ClassBackground &background, const char *className,
                               WNDPROC proc, LPCSTR iconId, LPCSTR cursorId, UINT style);

// Restores a window to its normal placement and makes it the foreground
// window. 0 for a null window.
int BringToFront(HWND window);

// Gives the window a client area of width x height (a value of 0 or less
// keeps the current one), keeping its top-left corner.
void SizeClientTo(HWND window, int width, int height, bool repaint);
// The same for a child window, in its parent's client coordinates.
void SizeChildClientTo(HWND window, int width, int height, bool repaint);

// Flips a window between top-most ("T" on the button) and normal (".").
void ToggleTopmost(HWND window, HWND button);

// A message box with an icon of the library's resources.
int MessageBoxWithIcon(const char *text, const char *caption, UINT style, int iconId, HWND owner);

// The module (tavi.dll, or the program it is linked into) of this code.
HINSTANCE LibraryInstance();

}  // namespace tavi
