// Loads tavi.dll like a host, makes one controller on a configuration folder
// and runs the commands of its standard input, one result line each:
//
//   slmsghost CONFIGFOLDER COMPORT
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, RS232: "R"
//     open | close                   openPort | closePort: "R"
//     wait TIMEOUT                   waitOnMsgP: "R code colour lost count w0..w7|text"
//                                    ("noexport" when the library has none)
//     get NAME SLAVE                 GetVarN: "R value"
//     set NAME VALUE SLAVE           SetVarN: "R"
//     delete                         deleteRVX; later calls pass a null handle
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
typedef int(__cdecl *SetVarFn)(const char *, double, int, void *);
typedef int(__cdecl *GetVarFn)(const char *, double *, int, void *);
typedef int(__cdecl *WaitMsgFn)(int *, char *, int *, int *, int *, int, void *);

HMODULE g_dll;
template <class F> F Get(const char *name, bool required = true)
{
    FARPROC p = GetProcAddress(g_dll, name);
    if (!p && required) {
        std::fprintf(stderr, "export %s is missing\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

struct Api {
    OpenRvxFn openRVX;
    DeleteRvxFn deleteRVX;
    SetComParFn setComPar;
    PortFn openPort, closePort;
    SetVarFn SetVarN;
    GetVarFn GetVarN;
    WaitMsgFn waitOnMsgP;   // may be missing
} api;

std::vector<std::string> g_args;
const char *Arg(std::size_t i) { return i < g_args.size() ? g_args[i].c_str() : ""; }
int IntArg(std::size_t i) { return static_cast<int>(std::strtoll(Arg(i), nullptr, 0)); }

void *g_handle;
int g_com;

void Wait()
{
    if (!api.waitOnMsgP) {
        std::printf("noexport");
        return;
    }
    int code = -1, colour = -1, lost = -1;
    int words[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    char text[400] = {};
    int r = api.waitOnMsgP(&code, text, &colour, words, &lost, IntArg(1), g_handle);
    std::printf("%d %d %d %d", r, code, colour, lost);
    for (int w : words)
        std::printf(" %d", w);
    // The text may hold control characters (caption markers): hex-free but
    // one line, so line ends are replaced.
    for (char *p = text; *p; ++p)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    std::printf("|%s", text);
}

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (cmd == "setcom") {
        std::printf("%d", api.setComPar(g_com, 8, 1, 0, 0, 0, 0, 0, IntArg(1), IntArg(2), IntArg(3), g_handle));
    } else if (cmd == "open") {
        std::printf("%d", api.openPort(g_handle));
    } else if (cmd == "close") {
        std::printf("%d", api.closePort(g_handle));
    } else if (cmd == "wait") {
        Wait();
    } else if (cmd == "get") {
        double v = -12345;
        int r = api.GetVarN(Arg(1), &v, IntArg(2), g_handle);
        std::printf("%d %.9g", r, v);
    } else if (cmd == "set") {
        std::printf("%d", api.SetVarN(Arg(1), std::strtod(Arg(2), nullptr), IntArg(3), g_handle));
    } else if (cmd == "delete") {
        api.deleteRVX(g_handle, 0);
        g_handle = nullptr;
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
        std::fprintf(stderr, "usage: slmsghost CONFIGFOLDER COMPORT < commands\n");
        return 2;
    }
    g_dll = LoadLibraryA("tavi.dll");
    if (!g_dll) {
        std::fprintf(stderr, "tavi.dll: %lu\n", GetLastError());
        return 2;
    }
    api.openRVX = Get<OpenRvxFn>("openRVX");
    api.deleteRVX = Get<DeleteRvxFn>("deleteRVX");
    api.setComPar = Get<SetComParFn>("setComPar");
    api.openPort = Get<PortFn>("openPort");
    api.closePort = Get<PortFn>("closePort");
    api.SetVarN = Get<SetVarFn>("SetVarN");
    api.GetVarN = Get<GetVarFn>("GetVarN");
    api.waitOnMsgP = Get<WaitMsgFn>("waitOnMsgP", false);
    g_handle = api.openRVX(argv[1], nullptr);
    if (!g_handle) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    g_com = std::atoi(argv[2]);
    static char line[1 << 16];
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
    if (g_handle)
        api.deleteRVX(g_handle, 1);
    FreeLibrary(g_dll);
    return 0;
}
