// Loads tavi.dll like a host, makes one controller on a configuration folder
// (with a PCU start byte given, the PCU variant of setModeEx mode 1) and runs
// the commands of its standard input, one result line each:
//
//   msghost CONFIGFOLDER COMPORT [PCUBYTE]
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//     open | close                   openPort | closePort: "R"
//     wait TIMEOUT                   waitOnMsgP: "R ms code colour count w0..w7 lost |text|"
//     release                        releaseWaitMessage: "R"
//     bgwait TIMEOUT                 waitOnMsgP in a second thread: "started"
//     bgjoin MS                      waits up to MS for it: "R ms" (ms the call took), or "running"
//     delete                         deleteRVX(h, 0), later calls pass a null handle: "ms"
//     evcode CODE                    setEventCode: "R"
//     insev SLOT                     insertEvent with a new manual-reset event: "R"
//     getev SLOT                     getEvent: "same" (the event inserted there), "null", or the value
//     evstate SLOT                   "set" or "clear": the event inserted there
//     lastev SLOT                    getLastEventData: "R count w0..w7 |text|"
//     closeev SLOT                   closeEvent: "R"
//     pucb MODE                      setCallBackPuUpd: 0 none, 1 record the frames, 2 also call
//                                    GetVarN("count", 0) and waitOnMsgP (3000 ms) of the same
//                                    controller inside: "R"
//     stcb MODE                      setCallBackStEvnt: 0 none, 1 record: "R"
//     pulog                          "frames lastframehex getvarresult getvarms waitresult waitms"
//     stlog                          "events code parameter" (the last one)
//     get NAME SLAVE                 GetVarN: "R value"
//     quit
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavi.h"
#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *SetModeExFn)(int, int, int);
typedef int(__cdecl *WaitFn)(int *, char *, int *, int *, int *, int, void *);
typedef int(__cdecl *HandleFn)(void *);
typedef int(__cdecl *IntHandleFn)(int, void *);
typedef int(__cdecl *InsertFn)(int, void *, void *);
typedef void *(__cdecl *GetEventFn)(int, void *);
typedef int(__cdecl *LastDataFn)(int, char *, int *, void *);
typedef int(__cdecl *StateCbFn)(TaviStateEventCallback, void *);
typedef int(__cdecl *UpdateCbFn)(TaviProcessUpdateCallback, void *);

struct Api {
    SetModeExFn setModeEx;
    GetVarFn GetVarN;
    WaitFn waitOnMsgP;
    HandleFn releaseWaitMessage;
    IntHandleFn setEventCode, closeEvent;
    InsertFn insertEvent;
    GetEventFn getEvent;
    LastDataFn getLastEventData;
    StateCbFn setCallBackStEvnt;
    UpdateCbFn setCallBackPuUpd;
} api;

// With a PCU start byte given, the PCU variant of mode 1 is set before the
// controller is made.
void Load(int argc, char **argv)
{
    api.setModeEx = Export<SetModeExFn>("setModeEx", 69);
    api.GetVarN = Export<GetVarFn>("GetVarN", 22);
    api.waitOnMsgP = Export<WaitFn>("waitOnMsgP", 7);
    api.releaseWaitMessage = Export<HandleFn>("releaseWaitMessage", 8);
    api.setEventCode = Export<IntHandleFn>("setEventCode", 65);
    api.insertEvent = Export<InsertFn>("insertEvent", 63);
    api.getLastEventData = Export<LastDataFn>("getLastEventData", 64);
    api.closeEvent = Export<IntHandleFn>("closeEvent", 67);
    api.getEvent = Export<GetEventFn>("getEvent", 68);
    api.setCallBackStEvnt = Export<StateCbFn>("setCallBackStEvnt", 71);
    api.setCallBackPuUpd = Export<UpdateCbFn>("setCallBackPuUpd", 72);
    if (argc > 3)
        api.setModeEx(1, static_cast<int>(std::strtol(argv[3], nullptr, 0)), 0);
}

HANDLE g_events[200];   // what insertEvent was given, by slot

// What the callbacks got (written on the library's reader thread).
CRITICAL_SECTION g_logLock;
int g_updateMode;
int g_updates;
std::string g_lastFrame;
int g_getVarResult = -999;
DWORD g_getVarMs;
int g_waitResult = -999;
DWORD g_waitMs;
int g_stateEvents;
int g_lastCode, g_lastParameter;

void __cdecl OnUpdate(const unsigned char *frame)
{
    std::string hex;
    char b[4];
    for (int i = 0; i <= frame[1]; ++i) {
        std::snprintf(b, sizeof b, "%02X", frame[i]);
        hex += b;
    }
    int result = -999, waitResult = -999;
    DWORD ms = 0, waitMs = 0;
    if (g_updateMode == 2) {
        double v = 0;
        DWORD start = GetTickCount();
        result = api.GetVarN("count", &v, 0, g_handle);
        ms = GetTickCount() - start;
        int code = 0;
        start = GetTickCount();
        waitResult = api.waitOnMsgP(&code, nullptr, nullptr, nullptr, nullptr, 3000, g_handle);
        waitMs = GetTickCount() - start;
    }
    EnterCriticalSection(&g_logLock);
    ++g_updates;
    g_lastFrame = hex;
    if (g_updateMode == 2) {
        g_getVarResult = result;
        g_getVarMs = ms;
        g_waitResult = waitResult;
        g_waitMs = waitMs;
    }
    LeaveCriticalSection(&g_logLock);
}

void __cdecl OnState(int code, int parameter)
{
    EnterCriticalSection(&g_logLock);
    ++g_stateEvents;
    g_lastCode = code;
    g_lastParameter = parameter;
    LeaveCriticalSection(&g_logLock);
}

// The background waiter.
struct BgWait {
    HANDLE thread = nullptr;
    int timeout = 0;
    int result = 0;
    DWORD ms = 0;
} g_bg;

DWORD WINAPI BgWaitThread(void *)
{
    int code = 0, colour = 0, words[9] = {}, lost = 0;
    char text[152] = "";
    const DWORD start = GetTickCount();
    g_bg.result = api.waitOnMsgP(&code, text, &colour, words, &lost, g_bg.timeout, g_handle);
    g_bg.ms = GetTickCount() - start;
    return 0;
}

bool Run(const std::string &cmd)
{
    if (PortCommand(cmd))
        return true;
    if (cmd == "wait") {
        int code = -7, colour = -7, words[9], lost = -7;
        for (int &w : words)
            w = -7;
        char text[152] = "";
        const DWORD start = GetTickCount();
        const int r = api.waitOnMsgP(&code, text, &colour, words, &lost, IntArg(1), g_handle);
        const DWORD ms = GetTickCount() - start;
        std::printf("%d %lu %d %d", r, static_cast<unsigned long>(ms), code, colour);
        for (int w : words)
            std::printf(" %d", w);
        std::printf(" %d |%s|", lost, text);
    } else if (cmd == "release") {
        std::printf("%d", api.releaseWaitMessage(g_handle));
    } else if (cmd == "bgwait") {
        g_bg = BgWait();
        g_bg.timeout = IntArg(1);
        g_bg.thread = CreateThread(nullptr, 0, BgWaitThread, nullptr, 0, nullptr);
        std::printf("started");
    } else if (cmd == "bgjoin") {
        if (WaitForSingleObject(g_bg.thread, static_cast<DWORD>(IntArg(1))) != WAIT_OBJECT_0) {
            std::printf("running");
        } else {
            CloseHandle(g_bg.thread);
            g_bg.thread = nullptr;
            std::printf("%d %lu", g_bg.result, static_cast<unsigned long>(g_bg.ms));
        }
    } else if (cmd == "delete") {
        const DWORD start = GetTickCount();
        DeleteController();
        std::printf("%lu", static_cast<unsigned long>(GetTickCount() - start));
    } else if (cmd == "evcode") {
        std::printf("%d", api.setEventCode(IntArg(1), g_handle));
    } else if (cmd == "insev") {
        const int slot = IntArg(1);
        HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const int r = api.insertEvent(slot, ev, g_handle);
        if (slot >= 0 && slot < 200 && r == 0)
            g_events[slot] = ev;
        else
            CloseHandle(ev);   // refused: still ours
        std::printf("%d", r);
    } else if (cmd == "getev") {
        const int slot = IntArg(1);
        void *h = api.getEvent(slot, g_handle);
        if (h == nullptr)
            std::printf("null");
        else if (slot >= 0 && slot < 200 && h == g_events[slot])
            std::printf("same");
        else
            std::printf("%lld", static_cast<long long>(reinterpret_cast<intptr_t>(h)));
    } else if (cmd == "evstate") {
        const int slot = IntArg(1);
        std::printf("%s", WaitForSingleObject(g_events[slot], 0) == WAIT_OBJECT_0 ? "set" : "clear");
    } else if (cmd == "lastev") {
        int words[9];
        for (int &w : words)
            w = -7;
        char text[152] = "";
        const int r = api.getLastEventData(IntArg(1), text, words, g_handle);
        std::printf("%d", r);
        for (int w : words)
            std::printf(" %d", w);
        std::printf(" |%s|", text);
    } else if (cmd == "closeev") {
        const int slot = IntArg(1);
        const int r = api.closeEvent(slot, g_handle);
        if (r == 0 && slot >= 0 && slot < 200)
            g_events[slot] = nullptr;
        std::printf("%d", r);
    } else if (cmd == "pucb") {
        g_updateMode = IntArg(1);
        std::printf("%d", api.setCallBackPuUpd(g_updateMode ? OnUpdate : nullptr, g_handle));
    } else if (cmd == "stcb") {
        std::printf("%d", api.setCallBackStEvnt(IntArg(1) ? OnState : nullptr, g_handle));
    } else if (cmd == "pulog") {
        EnterCriticalSection(&g_logLock);
        std::printf("%d %s %d %lu %d %lu", g_updates, g_lastFrame.empty() ? "-" : g_lastFrame.c_str(),
                    g_getVarResult, static_cast<unsigned long>(g_getVarMs), g_waitResult,
                    static_cast<unsigned long>(g_waitMs));
        LeaveCriticalSection(&g_logLock);
    } else if (cmd == "stlog") {
        EnterCriticalSection(&g_logLock);
        std::printf("%d %d %d", g_stateEvents, g_lastCode, g_lastParameter);
        LeaveCriticalSection(&g_logLock);
    } else if (cmd == "get") {
        double v = 0;
        const int r = api.GetVarN(Arg(1), &v, IntArg(2), g_handle);
        std::printf("%d %.9g", r, v);
    } else if (cmd == "quit") {
        return false;
    } else {
        std::printf("unknown command");
    }
    return true;
}

// A waiter still running ends before the controller goes.
void Finish()
{
    if (g_bg.thread)
        WaitForSingleObject(g_bg.thread, 10000);
}

}  // namespace

int main(int argc, char **argv)
{
    InitializeCriticalSection(&g_logLock);
    return Main(argc, argv, {"msghost CONFIGFOLDER COMPORT [PCUBYTE]", Run, Load, Finish, 4096});
}
