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
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef void *(__cdecl *OpenRvxFn)(const char *, const char *);
typedef void(__cdecl *DeleteRvxFn)(void *, int);
typedef int(__cdecl *SetComParFn)(int, int, int, int, int, int, int, int, int, int, int, void *);
typedef int(__cdecl *PortFn)(void *);
typedef int(__cdecl *GetStateFn)(int, const char *, int *, void *);
typedef int(__cdecl *SetStateFn)(int, const char *, int, void *);
typedef void(__cdecl *StateCallback)(int, int);
typedef int(__cdecl *SetCallbackFn)(StateCallback, void *);
typedef int(__cdecl *HisStartFn)(const char *, int, int, int, void *);

HMODULE g_dll;
void *g_handle;
int g_com;
std::vector<std::string> g_args;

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

template <class F> F Get(const char *name)
{
    FARPROC p = GetProcAddress(g_dll, name);
    if (!p) {
        std::fprintf(stderr, "export %s is missing\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

const char *Arg(std::size_t i) { return i < g_args.size() ? g_args[i].c_str() : ""; }
int IntArg(std::size_t i) { return int(std::strtol(Arg(i), nullptr, 0)); }

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (cmd == "setcom") {
        std::printf("%d", Get<SetComParFn>("setComPar")(g_com, 8, 1, 0, 0, 0, 0, 0, IntArg(1), IntArg(2),
                                                        IntArg(3), g_handle));
    } else if (cmd == "open") {
        std::printf("%d", Get<PortFn>("openPort")(g_handle));
    } else if (cmd == "close") {
        std::printf("%d", Get<PortFn>("closePort")(g_handle));
    } else if (cmd == "state") {
        int v = -12345;
        int r = Get<GetStateFn>("getStateN")(IntArg(1), Arg(2), &v, g_handle);
        std::printf("%d %d", r, v);
    } else if (cmd == "setstate") {
        std::printf("%d", Get<SetStateFn>("setStateN")(IntArg(1), Arg(2), IntArg(3), g_handle));
    } else if (cmd == "callback") {
        auto set = reinterpret_cast<SetCallbackFn>(GetProcAddress(g_dll, "setCallBackStEvnt"));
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
        std::printf("%d", Get<HisStartFn>("HisStart")(Arg(1), 100000, 10, 0, g_handle));
    } else if (cmd == "hissave") {
        std::printf("%d", Get<PortFn>("HisSave")(g_handle));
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: statehost CONFIGFOLDER COMPORT < commands\n");
        return 2;
    }
    InitializeCriticalSection(&g_eventLock);
    g_dll = LoadLibraryA("tavi.dll");
    if (!g_dll) {
        std::fprintf(stderr, "tavi.dll: %lu\n", GetLastError());
        return 2;
    }
    g_handle = Get<OpenRvxFn>("openRVX")(argv[1], nullptr);
    if (!g_handle) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    g_com = std::atoi(argv[2]);
    static char line[4096];
    std::printf("READY\n");
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin)) {
        g_args.clear();
        for (char *t = std::strtok(line, " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n"))
            g_args.push_back(t);
        if (g_args.empty())
            continue;
        if (!Run(g_args[0]))
            break;
        std::printf("\n");
        std::fflush(stdout);
    }
    Get<DeleteRvxFn>("deleteRVX")(g_handle, 1);
    FreeLibrary(g_dll);
    return 0;
}
