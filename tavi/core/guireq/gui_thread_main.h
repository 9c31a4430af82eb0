// Inside the GUI-request machinery: the request record that travels to the
// GUI thread, and the GUI thread's hidden main window.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/winlib/messages.h"
#include "platform/winlib/window.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {

// Private messages of the GUI thread's main window.
constexpr UINT kMsgGuiRequest = winlib::kAppMessageFirst + 0;  // lParam: PendingGuiRequest*
constexpr UINT kMsgGuiReload = winlib::kAppMessageFirst + 1;   // wParam: Controller*

// One posted request. Shared by the caller and the GUI thread; whoever
// lets go last frees it. Whoever moves state from Queued to Taken runs it.
// It owns what its work uses, since a caller whose bounded wait ended may
// be gone before the GUI thread is done: a copy of the caller's parameter
// record, and a ref that keeps the controller from being deleted.
struct PendingGuiRequest {
    enum State : LONG { Queued = 0, Taken = 1, Done = 2 };
    volatile LONG refs = 2;
    volatile LONG state = Queued;
    int code = 0;
    Controller *controller = nullptr;
    ControllerRef keep;
    std::intptr_t param = 0;
    std::vector<unsigned char> data;   // when not empty, param is its address
    int (*call)(void *) = nullptr;     // instead of a numbered request
    void *callContext = nullptr;
    int result = kGuiRequestLost;      // valid once state is Done
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    bool Take() { return InterlockedCompareExchange(&state, Taken, Queued) == Queued; }
    void Run()
    {
        result = call ? call(callContext) : ExecuteGuiRequest(code, controller, param);
        InterlockedExchange(&state, Done);   // publishes result
        SetEvent(done);
    }
    // The request's result once it is done, else kGuiRequestLost.
    int Outcome() { return InterlockedCompareExchange(&state, Done, Done) == Done ? result : kGuiRequestLost; }
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0) {
            if (done)
                CloseHandle(done);
            delete this;
        }
    }
};

// The hidden main window of the GUI thread: runs posted requests and
// reloads. Made and deleted by the GUI thread.
class ThreadMainWin : public winlib::Window {
public:
    ThreadMainWin() : winlib::Window(winlib::Lifetime::DeletedByOwner) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool reloadBusy_ = false;
};

// What RunInGuiThread needs of the running GUI thread, taken under the GUI
// lock: its main window, whether the caller is on it, and a duplicate of
// its end event (closed by the caller). hwnd is null without GUI thread.
struct GuiThreadSnapshot {
    HWND hwnd;
    bool current;
    HANDLE ended;
};
GuiThreadSnapshot SnapshotGuiThread();

}  // namespace tavi
