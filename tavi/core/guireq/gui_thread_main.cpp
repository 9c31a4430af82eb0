/*
 * Keeps the one GUI thread and its hidden main window, and lets other threads start, stop, query
 * and post to it. The thread object sits behind a global pointer that is read and changed under
 * one lock. Posted messages reach ThreadMainWin::WindowProc, which runs requests and controller
 * reloads on that thread. A posted request arrives with a reference that the window must give
 * back, whether it runs the request or drops it.
 */
#include "tavi/core/guireq/gui_thread_main.h"

#include "platform/winlib/gui_thread.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/sync/lock.h"

namespace tavi {
namespace {

// Caption of the hidden main window.
const char kMainWindowCaption[] = "Olvantrix TAVI DLL 1.14";
// How long StopGuiThread gives the thread to end.
constexpr DWORD kStopWaitMs = 6000;

RecursiveLock &GuiLock()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static RecursiveLock lock;
    return lock;
}

winlib::GuiThread *g_gui = nullptr;  // under GuiLock

winlib::Window *MakeMainWindow(void *)
{
    ThreadMainWin *w = new ThreadMainWin;
    if (!w->Create(0, nullptr, kMainWindowCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 300, 200)) {
        delete w;
        return nullptr;
    }
    return w;
}

// Requests still queued when the window goes: the callers run them.
void DropQueuedRequests(HWND hwnd)
{
    MSG msg;
    // Only the window's reference is given back. The state stays Queued, so the caller's own Take
    // can still succeed.
    while (PeekMessageA(&msg, hwnd, kMsgGuiRequest, kMsgGuiRequest, PM_REMOVE))
        reinterpret_cast<PendingGuiRequest *>(msg.lParam)->Release();
}

}  // namespace

LRESULT ThreadMainWin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kMsgGuiRequest: {
        PendingGuiRequest *req = reinterpret_cast<PendingGuiRequest *>(lParam);
        // Take fails when the request has already been claimed elsewhere; the reference is still
        // released then.
        if (req->Take())
            req->Run();
        req->Release();
        return 0;
    }
    case kMsgGuiReload: {
        // The address is only a lookup key until Acquire returns a ref, since the controller may
        // have gone while the message was queued.
        ControllerRef ref = wParam ? Controllers().Acquire(reinterpret_cast<const void *>(wParam)) : ControllerRef();
        if (ref) {
            bool mayRunSlow = !reloadBusy_;
            // A reload may arrive while another is still inside OnGuiReload. The nested one gets
            // mayRunSlow false, and putting back the saved value (true) instead of false keeps the
            // flag set until the outermost reload returns.
            bool wasBusy = reloadBusy_;
            reloadBusy_ = true;
            ref->OnGuiReload(mayRunSlow);
            reloadBusy_ = wasBusy;
        }
        return 0;
    }
    case WM_DESTROY:
        DropQueuedRequests(GetHwnd());
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

GuiThreadSnapshot SnapshotGuiThread()
{
    LockGuard guard(GuiLock());
    GuiThreadSnapshot s{nullptr, false, nullptr};
    if (!g_gui || !g_gui->Running())
        return s;
    HANDLE self = GetCurrentProcess();
    // A duplicate stays usable after StopGuiThread has deleted the thread object and its own
    // handle.
    if (!DuplicateHandle(self, g_gui->EndedEvent(), self, &s.ended, SYNCHRONIZE, FALSE, 0))
        s.ended = nullptr;
    s.hwnd = g_gui->MainHwnd();
    s.current = g_gui->IsCurrent();
    return s;
}

bool StartGuiThread()
{
    LockGuard guard(GuiLock());
    if (g_gui && g_gui->Running())
        return true;
    delete g_gui;  // one that ended on its own
    g_gui = new winlib::GuiThread;
    if (!g_gui->Start(&MakeMainWindow, nullptr)) {
        delete g_gui;
        g_gui = nullptr;
        return false;
    }
    return true;
}

void StopGuiThread()
{
    winlib::GuiThread *gui;
    {
        LockGuard guard(GuiLock());
        gui = g_gui;
        // Detached under the lock, so a second stop finds null. The wait below runs without the
        // lock, because the GUI thread may need it to finish its current message.
        g_gui = nullptr;
    }
    if (!gui)
        return;
    if (gui->IsCurrent()) {
        PostQuitMessage(0);  // ends the loop once the current message is done
    } else if (!gui->Stop(kStopWaitMs)) {
        ShowBox("Fail to kill winThread", "TAVI error", MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
    }
    delete gui;
}

bool GuiThreadRunning()
{
    LockGuard guard(GuiLock());
    return g_gui && g_gui->Running();
}

bool OnGuiThread()
{
    LockGuard guard(GuiLock());
    return g_gui && g_gui->IsCurrent();
}

HWND GuiMainWindow()
{
    LockGuard guard(GuiLock());
    return g_gui && g_gui->Running() ? g_gui->MainHwnd() : nullptr;
}

bool PostGuiReload(Controller *controller)
{
    HWND hwnd = GuiMainWindow();
    return hwnd && controller && PostMessageA(hwnd, kMsgGuiReload, reinterpret_cast<WPARAM>(controller), 0);
}

}  // namespace tavi
