// Loads tavi.dll like a host, makes one controller on a configuration folder
// and runs the commands of its standard input, one result line each:
//
//   statehost CONFIGFOLDER COMPORT
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//     open | close                   openPort | closePort: "R"
//     state SLAVE NAME               getStateN: "R value"
//     setstate SLAVE NAME ON         setStateN: "R"
//     callback                       setCallBackStEvnt with this host's callback: "R"
//                                    ("missing" when the library has no such export)
//     events                         the callback's calls since the last "events":
//                                    "N code:parameter ..." (the list is emptied)
//     hisstart FILE                  HisStart in memory mode: "R"
//     hissave                        HisSave: "R"
//     sleep MS                       "0"
//     quit
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *GetStateFn)(int, const char *, int *, void *);
typedef int(__cdecl *SetStateFn)(int, const char *, int, void *);
typedef void(__cdecl *StateCallback)(int, int);
typedef int(__cdecl *SetCallbackFn)(StateCallback, void *);
typedef int(__cdecl *HisStartFn)(const char *, int, int, int, void *);

// What the state callback was called with (it runs on the library's reader
// thread).
CRITICAL_SECTION g_eventLock;
std::vector<std::pair<int, int>> g_events;

void __cdecl OnState(int code, int parameter)
{
    EnterCriticalSection(&g_eventLock);
    g_events.emplace_back(code, parameter);
    LeaveCriticalSection(&g_eventLock);
}

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (PortCommand(cmd))
        return true;
    if (cmd == "state") {
        int v = -12345;
        int r = Export<GetStateFn>("getStateN")(IntArg(1), Arg(2), &v, g_handle);
        std::printf("%d %d", r, v);
    } else if (cmd == "setstate") {
        std::printf("%d", Export<SetStateFn>("setStateN")(IntArg(1), Arg(2), IntArg(3), g_handle));
    } else if (cmd == "callback") {
        auto set = OptionalExport<SetCallbackFn>("setCallBackStEvnt");
        if (set)
            std::printf("%d", set(OnState, g_handle));
        else
            std::printf("missing");
    } else if (cmd == "events") {
        EnterCriticalSection(&g_eventLock);
        std::printf("%d", int(g_events.size()));
        for (const auto &e : g_events)
            std::printf(" %d:%d", e.first, e.second);
        g_events.clear();
        LeaveCriticalSection(&g_eventLock);
    } else if (cmd == "hisstart") {
        std::printf("%d", Export<HisStartFn>("HisStart")(Arg(1), 100000, 10, 0, g_handle));
    } else if (cmd == "hissave") {
        std::printf("%d", Export<PortFn>("HisSave")(g_handle));
    } else if (cmd == "sleep") {
        Sleep(DWORD(IntArg(1)));
        std::printf("0");
    } else {
        std::printf("unknown command %s", cmd.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    InitializeCriticalSection(&g_eventLock);
    return Main(argc, argv, {"statehost CONFIGFOLDER COMPORT", Run, nullptr, nullptr, 4096});
}
