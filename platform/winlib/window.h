// The window base: one C++ object per window, found from its HWND through
// one process-wide map, with a virtual WindowProc (a switch over the
// messages it handles; the rest goes to DefWindowProc).
//
// Lifetime: each window class states whether its object deletes itself when
// its window is destroyed (Lifetime::DeletesItself: frames the user closes)
// or is deleted by its owner (Lifetime::DeletedByOwner: owned dialogs,
// lists, a thread's main window). An owner-deleted object may be deleted
// before or after its window is destroyed; deleting it first destroys the
// window (on the window's thread only).
//
// Controls of the system's classes (buttons) are subclassed: their messages
// pass through WindowProc first and DefWindowProc hands them to the class's
// own procedure. A parent's default processing reflects WM_DRAWITEM and the
// colour messages of a child made through this layer to that child
// (messages.h), so an owner-drawn or coloured control draws itself.
#pragma once
#include <windows.h>

namespace winlib {

enum class Lifetime { DeletedByOwner, DeletesItself };

class Window {
public:
    explicit Window(Lifetime lifetime = Lifetime::DeletedByOwner);
    virtual ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // CreateWindowExA with the layer's window class when className is null.
    // A window of a class with another procedure is subclassed as it is
    // made, so it too gets its creation messages. Returns the window, null
    // on failure.
    HWND Create(DWORD exStyle, const char *className, const char *title, DWORD style, int x, int y, int width,
                int height, HWND parent = nullptr, HMENU menu = nullptr);

    HWND GetHwnd() const { return hwnd_; }
    Lifetime GetLifetime() const { return lifetime_; }
    // The object of a window made through this layer; null for others.
    static Window *FromHandle(HWND hwnd);

    // Windows that must do work before their window goes (store their
    // placement, say) override it.
    virtual BOOL DestroyWindow();
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL ShowWindow(int command) const;
    BOOL SetWindowText(const char *text) const;
    BOOL InvalidateRect(const RECT *rect, BOOL erase) const;
    BOOL GetClientRect(RECT *rect) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) const;
    BOOL KillTimer(UINT_PTR id) const;

    // Takes over a window that was not made through this layer: its
    // messages reach WindowProc, the rest goes to its old procedure. False
    // when this object has a window already or the window has an object.
    bool Subclass(HWND hwnd);

    // The procedure registered for the layer's classes.
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The layer's own window class (registered on first use).
    static const char *DefaultClassName();
    // Unregisters the layer's class (at unload, when no window is left).
    static void UnregisterDefaultClass();
    // Registers a further class with the layer's procedure (class style
    // such as CS_DBLCLKS, arrow cursor, no background brush: its windows
    // erase their own background). Returns name; registering it again is
    // harmless.
    static const char *RegisterLayerClass(const char *name, UINT style);

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing: the procedure a subclassed window had, else
    // DefWindowProcA; WM_DRAWITEM and the colour messages of a child of
    // this layer are first reflected to that child.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // After the window is gone (WM_NCDESTROY): the object is already out of
    // the map. The default deletes a DeletesItself object.
    virtual void OnWindowGone();

private:
    static LRESULT CALLBACK CreateHook(int code, WPARAM wParam, LPARAM lParam);
    void Attach(HWND hwnd);
    void Detach();

    HWND hwnd_;
    Lifetime lifetime_;
    WNDPROC previousProc_ = nullptr;  // a subclassed window's own procedure
};

}  // namespace winlib
