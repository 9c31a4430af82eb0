/*
 * Registers window classes and moves, sizes and raises windows. Both public registration functions
 * load their icon and cursor, one from the library's module and the other from the system, and
 * then share Register, which does its work under the process-wide lock. The two client sizing
 * functions likewise share SizeTo and differ only in the coordinates of the final move.
 */
#include "tavi/core/util/window_util.h"

#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

RecursiveLock &RegistrationLock()
{
    // A local static is made at the first call, so code that runs during static initialisation can
    // already use the lock.
    static RecursiveLock lock;  // made at load by the first window class
    return lock;
}

HINSTANCE LibraryInstance()
{
    HMODULE module = nullptr;
    // Looks the module up by the address of this very function, which works in a DLL and in a
    // program alike. The reference count is left alone, so the handle must not be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&LibraryInstance), &module);
    return module;
}

namespace {

ATOM Register(WNDCLASSA &cls, const ClassBackground &background, const char *className, WNDPROC proc, HICON icon,
              HCURSOR cursor, UINT style)
{
    LockGuard guard(RegistrationLock());
    cls.style = style;
    cls.lpfnWndProc = proc;
    cls.hIcon = icon;
    cls.hCursor = cursor;
    cls.lpszMenuName = nullptr;
    cls.lpszClassName = className;
    HBRUSH made = nullptr;
    switch (background.kind) {
    case ClassBackground::None: cls.hbrBackground = nullptr; break;
    case ClassBackground::SystemColour:
        // Windows expects the colour index plus 1 here: COLOR_WINDOW (5) is stored as 6, and index
        // 0 stays distinct from a null brush.
        cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background.colour) + 1);
        break;
    case ClassBackground::SolidBrush:
        made = CreateSolidBrush(background.colour);
        cls.hbrBackground = made;
        break;
    }
    ATOM atom = RegisterClassA(&cls);
    if (made) {
        // A registered class owns its brush, and the system deletes it with the class. After a
        // failed registration nobody owns it, so it is deleted here and the caller receives null.
        if (!atom) {
            DeleteObject(made);
            made = nullptr;
        }
        if (background.brush)
            *background.brush = made;
    }
    return atom;
}

}  // namespace

ATOM RegisterWindowClass(WNDCLASSA &cls, const ClassBackground &background, const char *className, WNDPROC proc,
                         int iconId, int cursorId, UINT style)
{
    HINSTANCE self = LibraryInstance();
    HICON icon = iconId ? LoadIconA(self, MAKEINTRESOURCEA(iconId)) : nullptr;
    HCURSOR cursor = cursorId ? LoadCursorA(self, MAKEINTRESOURCEA(cursorId)) : nullptr;
    return Register(cls, background, className, proc, icon, cursor, style);
}

ATOM RegisterSystemWindowClass(WNDCLASSA &cls, const ClassBackground &background, const char *className,
                               WNDPROC proc, LPCSTR iconId, LPCSTR cursorId, UINT style)
{
    HICON icon = iconId ? LoadIconA(nullptr, iconId) : nullptr;
    HCURSOR cursor = cursorId ? LoadCursorA(nullptr, cursorId) : nullptr;
    return Register(cls, background, className, proc, icon, cursor, style);
}

int BringToFront(HWND window)
{
    if (!window)
        return 0;
    WINDOWPLACEMENT wp;
    wp.length = sizeof wp;
    if (GetWindowPlacement(window, &wp)) {
        // Brings back a minimised window and also takes a maximised one to its normal size.
        wp.showCmd = SW_SHOWNORMAL;
        SetWindowPlacement(window, &wp);
    }
    return SetForegroundWindow(window);
}

namespace {

// Adds the change in client size to the outer size, so the border and caption need not be known: a
// client width of 300 in a 316 pixel window, asked for 400, gives 316 + 100 = 416.
void SizeTo(HWND window, int width, int height, bool repaint, bool child)
{
    RECT client, outer;
    if (!window || !GetClientRect(window, &client) || !GetWindowRect(window, &outer))
        return;
    int cw = client.right - client.left;
    int ch = client.bottom - client.top;
    int w = width > 0 ? width : cw;
    int h = height > 0 ? height : ch;
    if (w == cw && h == ch)
        return;
    if (child) {
        HWND parent = GetParent(window);
        // GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's
        // client coordinates.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&outer), 2);
    }
    MoveWindow(window, outer.left, outer.top, (outer.right - outer.left) + (w - cw),
               (outer.bottom - outer.top) + (h - ch), repaint);
}

}  // namespace

void SizeClientTo(HWND window, int width, int height, bool repaint)
{
    SizeTo(window, width, height, repaint, false);
}

void SizeChildClientTo(HWND window, int width, int height, bool repaint)
{
    SizeTo(window, width, height, repaint, true);
}

void ToggleTopmost(HWND window, HWND button)
{
    char text[8] = "";
    GetWindowTextA(button, text, sizeof text);
    // The button's text is the only record of the state; any text not beginning with 'T' counts as
    // normal.
    bool wasTopmost = text[0] == 'T';
    SetWindowTextA(button, wasTopmost ? "." : "T");
    SetWindowPos(window, wasTopmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(window);
}

int MessageBoxWithIcon(const char *text, const char *caption, UINT style, int iconId, HWND owner)
{
    MSGBOXPARAMSA params = {};
    params.cbSize = sizeof params;
    params.hwndOwner = owner;
    params.hInstance = LibraryInstance();
    params.lpszText = text;
    params.lpszCaption = caption;
    // Without MB_USERICON the icon id in the structure would be ignored.
    params.dwStyle = style | MB_USERICON;
    params.lpszIcon = MAKEINTRESOURCEA(iconId);
    return ShowBoxIndirect(params);
}

}  // namespace tavi
