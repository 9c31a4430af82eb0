/*
 * Ties an HWND to one C++ object and routes its messages to that object's WindowProc. Create
 * leaves the object in t_creating; the first message, or a hook for a class with another
 * procedure, enters it in the map before CreateWindowExA returns. From then on StaticWindowProc
 * looks the object up, and DefWindowProc passes what it leaves to a child control, the earlier
 * procedure or the system. WM_NCDESTROY undoes the link and may delete the object. One critical
 * section guards the map and the class registration.
 */
#include "platform/winlib/window.h"

#include "platform/winlib/messages.h"

#include <map>

namespace winlib {
namespace {

const char kClassName[] = "TaviWinlibWindow";

struct WindowMap {
    CRITICAL_SECTION lock;
    std::map<HWND, Window *> windows;
    WindowMap() { InitializeCriticalSection(&lock); }
    ~WindowMap() { DeleteCriticalSection(&lock); }
};

WindowMap &Map()
{
    static WindowMap map;
    return map;
}

// The object whose window this thread is creating: it receives the first
// messages, which arrive before CreateWindowEx returns.
thread_local Window *t_creating = nullptr;

// Asks which module holds this function's own address, so in a DLL the answer is the DLL and not
// the executable. The reference count is left alone, so there is nothing to free.
HINSTANCE LayerInstance()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&LayerInstance), &module);
    return module;
}

bool g_classRegistered = false;  // under the map lock

// A class whose procedure is not the layer's: its window is taken over the
// moment it is made, before its first message (WM_NCCREATE, WM_CREATE).
bool IsForeignClass(const char *className, WNDPROC layerProc)
{
    WNDCLASSA cls;
    return className && GetClassInfoA(LayerInstance(), className, &cls) && cls.lpfnWndProc != layerProc;
}

}  // namespace

Window::Window(Lifetime lifetime) : hwnd_(nullptr), lifetime_(lifetime) {}

// DestroyWindow works only on the window's own thread, hence the thread test. The derived part is
// already gone here, so the messages of this destruction reach Window's own WindowProc and not an
// override.
Window::~Window()
{
    if (hwnd_ && IsWindow(hwnd_) && GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId()) {
        HWND h = hwnd_;
        lifetime_ = Lifetime::DeletedByOwner;  // being deleted: OnWindowGone must not delete again
        ::DestroyWindow(h);
    }
    Detach();
}

const char *Window::DefaultClassName()
{
    WindowMap &m = Map();
    EnterCriticalSection(&m.lock);
    if (!g_classRegistered) {
        WNDCLASSA cls = {};
        cls.lpfnWndProc = &Window::StaticWindowProc;
        cls.hInstance = LayerInstance();
        cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        // A class brush may be a system colour index plus one, which keeps index 0 apart from a
        // null brush.
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        cls.lpszClassName = kClassName;
        RegisterClassA(&cls);  // fails harmlessly when it is registered already
        g_classRegistered = true;
    }
    LeaveCriticalSection(&m.lock);
    return kClassName;
}

// A class already registered under this name is kept as it is, so a second call with another style
// changes nothing.
const char *Window::RegisterLayerClass(const char *name, UINT style)
{
    WindowMap &m = Map();
    EnterCriticalSection(&m.lock);
    WNDCLASSA existing;
    if (!GetClassInfoA(LayerInstance(), name, &existing)) {
        WNDCLASSA cls = {};
        cls.style = style;
        cls.lpfnWndProc = &Window::StaticWindowProc;
        cls.hInstance = LayerInstance();
        cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        cls.lpszClassName = name;
        RegisterClassA(&cls);
    }
    LeaveCriticalSection(&m.lock);
    return name;
}

void Window::UnregisterDefaultClass()
{
    WindowMap &m = Map();
    EnterCriticalSection(&m.lock);
    // Unregistering fails while a window of the class exists; the flag then stays set. After a
    // success the next DefaultClassName registers the class anew.
    if (g_classRegistered && UnregisterClassA(kClassName, LayerInstance()))
        g_classRegistered = false;
    LeaveCriticalSection(&m.lock);
}

HWND Window::Create(DWORD exStyle, const char *className, const char *title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu)
{
    if (hwnd_)
        return nullptr;
    // Creations nest: a WM_CREATE handler may create a window of its own, so the outer object is
    // kept and put back afterwards.
    Window *outer = t_creating;
    t_creating = this;
    HHOOK hook = IsForeignClass(className, &Window::StaticWindowProc)
                     ? SetWindowsHookExA(WH_CBT, &Window::CreateHook, nullptr, GetCurrentThreadId())
                     : nullptr;
    HWND h = CreateWindowExA(exStyle, className ? className : DefaultClassName(), title, style, x, y, width, height,
                             parent, menu, LayerInstance(), nullptr);
    if (hook)
        UnhookWindowsHookEx(hook);
    t_creating = outer;
    // h must be tested first. When creation fails after WM_NCCREATE, WM_NCDESTROY may already have
    // deleted a DeletesItself object, and hwnd_ can't be read then.
    if (h && !hwnd_)
        Subclass(h);  // a class whose procedure is not ours, made without the hook
    return h;
}

LRESULT CALLBACK Window::CreateHook(int code, WPARAM wParam, LPARAM lParam)
{
    // The first window this thread makes while the hook is set is the one
    // being created; windows its creation makes come after it is attached.
    if (code == HCBT_CREATEWND && t_creating && !t_creating->hwnd_)
        t_creating->Subclass(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The lock covers the lookup, not the object's life: a caller on another thread must know by other
// means that the object still exists.
Window *Window::FromHandle(HWND hwnd)
{
    WindowMap &m = Map();
    EnterCriticalSection(&m.lock);
    auto it = m.windows.find(hwnd);
    Window *w = it == m.windows.end() ? nullptr : it->second;
    LeaveCriticalSection(&m.lock);
    return w;
}

void Window::Attach(HWND hwnd)
{
    hwnd_ = hwnd;
    WindowMap &m = Map();
    EnterCriticalSection(&m.lock);
    m.windows[hwnd] = this;
    LeaveCriticalSection(&m.lock);
}

void Window::Detach()
{
    if (!hwnd_)
        return;
    WindowMap &m = Map();
    EnterCriticalSection(&m.lock);
    auto it = m.windows.find(hwnd_);
    // Windows can reuse a handle value, so an entry that names another object by now is left in
    // place.
    if (it != m.windows.end() && it->second == this)
        m.windows.erase(it);
    LeaveCriticalSection(&m.lock);
    hwnd_ = nullptr;
}

bool Window::Subclass(HWND hwnd)
{
    if (hwnd_ || !hwnd || FromHandle(hwnd))
        return false;
    // Attached before the procedure is swapped, so a message that comes right after the swap finds
    // its object.
    Attach(hwnd);
    previousProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::StaticWindowProc)));
    // A window of the layer's own class already had this procedure. Kept as the previous one, it
    // would make DefWindowProc call StaticWindowProc again without end.
    if (previousProc_ == &Window::StaticWindowProc)
        previousProc_ = nullptr;
    return true;
}

// The null test in these wrappers does more than avoid an error: with a null handle InvalidateRect
// redraws all windows, SetTimer makes a timer without a window and PostMessageA posts to the
// calling thread.
BOOL Window::InvalidateRect(const RECT *rect, BOOL erase) const
{
    return hwnd_ ? ::InvalidateRect(hwnd_, rect, erase) : FALSE;
}

BOOL Window::GetClientRect(RECT *rect) const
{
    return hwnd_ ? ::GetClientRect(hwnd_, rect) : FALSE;
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT elapseMs) const
{
    return hwnd_ ? ::SetTimer(hwnd_, id, elapseMs, nullptr) : 0;
}

BOOL Window::KillTimer(UINT_PTR id) const
{
    return hwnd_ ? ::KillTimer(hwnd_, id) : FALSE;
}

BOOL Window::DestroyWindow()
{
    return hwnd_ ? ::DestroyWindow(hwnd_) : FALSE;
}

BOOL Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return hwnd_ ? ::PostMessageA(hwnd_, message, wParam, lParam) : FALSE;
}

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return hwnd_ ? ::SendMessageA(hwnd_, message, wParam, lParam) : 0;
}

BOOL Window::ShowWindow(int command) const
{
    return hwnd_ ? ::ShowWindow(hwnd_, command) : FALSE;
}

BOOL Window::SetWindowText(const char *text) const
{
    return hwnd_ ? ::SetWindowTextA(hwnd_, text) : FALSE;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(message, wParam, lParam);
}

LRESULT Window::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND child = nullptr;
    UINT reflected = 0;
    switch (message) {
    case WM_DRAWITEM:
        if (lParam) {
            // For a menu item hwndItem holds a menu handle, which the GetParent test below turns
            // away.
            child = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam)->hwndItem;
            reflected = kReflectedDrawItem;
        }
        break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        child = reinterpret_cast<HWND>(lParam);
        reflected = kReflectedCtlColor;
        break;
    default:
        break;
    }
    if (child && child != hwnd_ && GetParent(child) == hwnd_) {
        if (Window *w = FromHandle(child)) {
            const LRESULT r = w->WindowProc(reflected, wParam, lParam);
            // Zero means the child left the message alone, and the usual processing follows. A
            // colour message is answered with a brush, which is not zero.
            if (r)
                return r;
        }
    }
    // The stored value may be a handle instead of a plain address, so it must go through
    // CallWindowProcA.
    if (previousProc_)
        return ::CallWindowProcA(previousProc_, hwnd_, message, wParam, lParam);
    return ::DefWindowProcA(hwnd_, message, wParam, lParam);
}

void Window::OnWindowGone()
{
    if (lifetime_ == Lifetime::DeletesItself)
        delete this;
}

LRESULT CALLBACK Window::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window *w = FromHandle(hwnd);
    // An unknown window is taken for the one being created only while that object has no handle
    // yet.
    if (!w && t_creating && !t_creating->hwnd_) {
        w = t_creating;
        w->Attach(hwnd);
    }
    if (!w)
        return ::DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT result = w->WindowProc(message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets. The object leaves the map before
    // OnWindowGone, which may delete it, so w is not touched after that call and the result waits
    // in a local.
    if (message == WM_NCDESTROY) {
        if (w->previousProc_) {
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w->previousProc_));
            w->previousProc_ = nullptr;
        }
        w->Detach();
        w->OnWindowGone();
    }
    return result;
}

}  // namespace winlib
