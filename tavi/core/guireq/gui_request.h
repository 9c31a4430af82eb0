// GUI requests: work that makes or destroys windows, handed by exported
// functions to the thread that runs GUI requests (the GUI thread while one
// runs, else the caller's own thread).
//
// Each request carries its own parameter and its own completion (an event
// and a result of its own), so requests from several host threads never
// release each other or mix their results.
#pragma once
#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "tavi/core/registry/controller.h"

namespace tavi {

enum GuiRequest : int {
    GuiShowComStatus = 1025,
    GuiCloseAnalysis = 1026,
    GuiRunHxp = 1027,
    GuiKillHxp = 1028,
    GuiOpenRecord = 1029,
    GuiApplyComSetup = 1030,
    GuiClosePort = 1031,
    GuiRunAppl = 1032,
    GuiKillAppl = 1033,
    GuiLoadRvxSw = 1034,
    GuiCloseToolWindows = 1035,
    GuiFreqAnalOpen = 1036,
    GuiOpenPort = 1037,
    GuiFft = 1038,
    GuiConnectEthernet = 1039,
    GuiResetController = 1040,
    GuiHisStart = 1041,
    GuiHisStop = 1042,
    GuiHisSave = 1043,
    GuiHisView = 1044,
    GuiSetRecClip16 = 1045,
    GuiSetTrigger = 1046,
    GuiOpenRemote = 1047,
    GuiLoadFirmName = 1048,
};
constexpr int kGuiRequestFirst = GuiShowComStatus;
constexpr int kGuiRequestLast = GuiLoadFirmName;

// Result of a request whose work is not part of the library yet ("No support
// id Communication command").
constexpr int kGuiRequestNotBuilt = 651;
// Result of a request that was taken by a GUI thread which then ended
// before finishing it.
constexpr int kGuiRequestLost = -1;

// The work of one request, run on the GUI-request thread. controller is
// null only for requests that need none (GuiFft); param is the request's
// own parameter (a value, or the address of a record the caller keeps alive
// until RunInGuiThread returns).
using GuiRequestHandler = int (*)(Controller *controller, std::intptr_t param);

// Installs the work of a request (null removes it); returns the previous
// one. Modules install theirs once, at load or on first use.
GuiRequestHandler SetGuiRequestHandler(int code, GuiRequestHandler handler);

// True for the requests that work on a controller (all but GuiFft).
bool GuiRequestNeedsController(int code);

// The dispatcher. Codes outside 1025...1048, and requests that need a
// controller when controller is null, return code - 1025 (so 1025 gives 0,
// 1028 gives 3, 1033 gives 8 without a controller). A request without its
// work installed returns kGuiRequestNotBuilt.
int ExecuteGuiRequest(int code, Controller *controller, std::intptr_t param);

// Runs a request: on the GUI thread when one runs (posted to its main
// window, or at once when called on the GUI thread), returning 1; without a
// GUI thread in the calling thread, returning the request's result. The
// request's own result is stored in *requestResult when given
// (kGuiRequestLost when the wait ended before it was done). The caller
// keeps controller alive (a ControllerRef) until this returns; a posted
// request also holds a ref of its own while it runs. The wait ends when the
// request is done or the GUI thread ends; a request the ended thread never
// took then runs in the calling thread. While the library is being unloaded
// the wait is bounded, and the GUI thread may still run the request after
// this returned: param must then be a plain value, never the address of
// something the caller keeps.
int RunInGuiThread(int code, Controller *controller, std::intptr_t param, int *requestResult = nullptr);
// The same for a request whose parameter is a record: the request runs on
// its own copy of the `size` bytes at `data` (param is the copy's address),
// so it never touches the caller's memory once the caller is gone.
int RunInGuiThread(int code, Controller *controller, const void *data, std::size_t size,
                   int *requestResult = nullptr);
// Runs call(context) like a request: on the GUI thread when one runs (the
// caller waits until it is done or the thread ended), else at once in the
// calling thread. Its result, or kGuiRequestLost. For windows that must
// belong to the thread that runs GUI requests whatever thread asks for
// them; context must live until this returns (not for use at unload).
int RunCallInGuiThread(int (*call)(void *), void *context);
// Tests: the longest wait for a request while the library is being
// unloaded (10 s by default).
void SetGuiRequestUnloadWait(DWORD ms);

// Starts the GUI thread unless one runs; returns once its main window
// exists. False when it could not be started.
bool StartGuiThread();
// Stops the GUI thread when one runs: WM_QUIT, then up to 6 s for it to
// end, else the box "Fail to kill winThread" (caption "TAVI error"); the
// thread is forgotten either way. Called on the GUI thread itself, it only
// tells the thread to quit.
void StopGuiThread();
bool GuiThreadRunning();
bool OnGuiThread();
// The GUI thread's hidden main window (null without GUI thread).
HWND GuiMainWindow();

// Posts a reload of the controller to the GUI thread's main window, which
// runs Controller::OnGuiReload there if the controller is still live then.
// False when no GUI thread runs.
bool PostGuiReload(Controller *controller);

}  // namespace tavi
