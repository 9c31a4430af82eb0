/*
 * Runs numbered requests, or a plain callback, on the GUI thread and waits for the outcome;
 * without a GUI window, or on the GUI thread itself, they run in the calling thread. Handlers sit
 * in a table that SetGuiRequestHandler fills and ExecuteGuiRequest reads, both atomically. The
 * public entry points end in Run, which posts a heap request and lets Take() settle which thread
 * executes it.
 */
#include "tavi/core/guireq/gui_request.h"

#include "tavi/core/guireq/gui_thread_main.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/sync/shutdown.h"

namespace tavi {
namespace {

GuiRequestHandler volatile g_handlers[kGuiRequestLast - kGuiRequestFirst + 1];

// Longest wait for a request while the library is being unloaded.
volatile LONG g_unloadRequestWaitMs = 10000;

GuiRequestHandler HandlerOf(int code)
{
    // Swapping null for null changes nothing and yields the slot's value atomically.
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
    // A thread that fetched the old handler just before the exchange can still be running it after
    // this returns.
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

namespace {

int Run(int code, Controller *controller, std::intptr_t param, const void *data, std::size_t size,
        int *requestResult, int (*call)(void *) = nullptr, void *callContext = nullptr)
{
    GuiThreadSnapshot gui = SnapshotGuiThread();
    // The GUI thread would wait forever for a message only it can process, so it runs the request
    // directly. The handler then gets the caller's own data pointer, not a copy.
    if (!gui.hwnd || gui.current) {
        if (gui.ended)
            CloseHandle(gui.ended);
        int r = call ? call(callContext)
                     : ExecuteGuiRequest(code, controller, data ? reinterpret_cast<std::intptr_t>(data) : param);
        if (requestResult)
            *requestResult = r;
        return gui.hwnd ? 1 : r;
    }

    // The wait at unload can end before the GUI thread is done, so the request lives on the heap
    // and carries its own copy of the record.
    PendingGuiRequest *req = new PendingGuiRequest;
    req->code = code;
    req->controller = controller;
    req->keep = Controllers().Retain(controller);
    req->param = param;
    req->call = call;
    req->callContext = callContext;
    if (data) {
        const unsigned char *bytes = static_cast<const unsigned char *>(data);
        req->data.assign(bytes, bytes + size);
        if (req->data.empty())
            req->data.push_back(0);   // a record of no bytes still gets an address
        req->param = reinterpret_cast<std::intptr_t>(req->data.data());
    }
    if (!req->done || !PostMessageA(gui.hwnd, kMsgGuiRequest, 0, reinterpret_cast<LPARAM>(req))) {
        req->refs = 1;  // never reached the GUI thread
    } else {
        // Either handle ends the wait, so a GUI thread that ends does not leave the caller
        // hanging.
        HANDLE waits[2] = {req->done, gui.ended};
        DWORD limit = InLoaderShutdown() ? DWORD(InterlockedCompareExchange(&g_unloadRequestWaitMs, 0, 0)) : INFINITE;
        WaitForMultipleObjects(gui.ended ? 2 : 1, waits, FALSE, limit);
    }
    CloseHandle(gui.ended);
    // Not taken by the GUI thread (it ended, or the post failed): run it
    // here, as without a GUI thread. Taken but not done (the bounded wait at
    // unload ended): the GUI thread finishes it on its own copy and frees it.
    if (req->Take())
        req->Run();
    int r = req->Outcome();
    req->Release();
    if (requestResult)
        *requestResult = r;
    return 1;
}

}  // namespace

int RunInGuiThread(int code, Controller *controller, std::intptr_t param, int *requestResult)
{
    return Run(code, controller, param, nullptr, 0, requestResult);
}

int RunInGuiThread(int code, Controller *controller, const void *data, std::size_t size, int *requestResult)
{
    return Run(code, controller, 0, data, size, requestResult);
}

int RunCallInGuiThread(int (*call)(void *), void *context)
{
    int result = kGuiRequestLost;
    // Code and controller go unused when call is set. Run may return just 1 for an existing GUI
    // window, so the callback's outcome is taken through result.
    Run(0, nullptr, 0, nullptr, 0, &result, call, context);
    return result;
}

// The cast to LONG and back in Run keeps all 32 bits, and a wait already begun keeps its old
// limit.
void SetGuiRequestUnloadWait(DWORD ms) { InterlockedExchange(&g_unloadRequestWaitMs, LONG(ms)); }

}  // namespace tavi
