#include "tavi/core/guireq/gui_request.h"

#include "tavi/core/guireq/gui_thread_main.h"
#include "tavi/core/sync/shutdown.h"

namespace tavi {
namespace {

GuiRequestHandler volatile g_handlers[kGuiRequestLast - kGuiRequestFirst + 1];

// Longest wait for a request while the library is being unloaded.
constexpr DWORD kUnloadRequestWaitMs = 10000;

GuiRequestHandler HandlerOf(int code)
{
    PVOID h = InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile *>(const_cast<GuiRequestHandler *>(&g_handlers[code - kGuiRequestFirst])),
        nullptr, nullptr);
    return reinterpret_cast<GuiRequestHandler>(h);
}

}  // namespace

GuiRequestHandler SetGuiRequestHandler(int code, GuiRequestHandler handler)
{
    if (code < kGuiRequestFirst || code > kGuiRequestLast)
        return nullptr;
    PVOID old = InterlockedExchangePointer(
        reinterpret_cast<PVOID volatile *>(const_cast<GuiRequestHandler *>(&g_handlers[code - kGuiRequestFirst])),
        reinterpret_cast<PVOID>(handler));
    return reinterpret_cast<GuiRequestHandler>(old);
}

bool GuiRequestNeedsController(int code)
{
    return code != GuiFft;
}

int ExecuteGuiRequest(int code, Controller *controller, std::intptr_t param)
{
    if (code < kGuiRequestFirst || code > kGuiRequestLast)
        return code - kGuiRequestFirst;
    if (!controller && GuiRequestNeedsController(code))
        return code - kGuiRequestFirst;
    GuiRequestHandler handler = HandlerOf(code);
    if (!handler)
        return kGuiRequestNotBuilt;
    return handler(controller, param);
}

int RunInGuiThread(int code, Controller *controller, std::intptr_t param, int *requestResult)
{
    GuiThreadSnapshot gui = SnapshotGuiThread();
    if (!gui.hwnd || gui.current) {
        if (gui.ended)
            CloseHandle(gui.ended);
        int r = ExecuteGuiRequest(code, controller, param);
        if (requestResult)
            *requestResult = r;
        return gui.hwnd ? 1 : r;
    }

    PendingGuiRequest *req = new PendingGuiRequest;
    req->code = code;
    req->controller = controller;
    req->param = param;
    if (!req->done || !PostMessageA(gui.hwnd, kMsgGuiRequest, 0, reinterpret_cast<LPARAM>(req))) {
        req->refs = 1;  // never reached the GUI thread
    } else {
        HANDLE waits[2] = {req->done, gui.ended};
        DWORD limit = InLoaderShutdown() ? kUnloadRequestWaitMs : INFINITE;
        WaitForMultipleObjects(gui.ended ? 2 : 1, waits, FALSE, limit);
    }
    CloseHandle(gui.ended);
    // Not taken by the GUI thread (it ended, or the post failed): run it
    // here, as without a GUI thread.
    if (req->Take())
        req->Run();
    int r = req->result;
    req->Release();
    if (requestResult)
        *requestResult = r;
    return 1;
}

}  // namespace tavi
