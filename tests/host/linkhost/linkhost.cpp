// Loads tavi.dll like a host, makes one controller on a configuration folder
// and runs the commands of its standard input, one result line each:
//
//   linkhost CONFIGFOLDER COMPORT
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//     open | close                   openPort | closePort: "R"
//     sleep MS                       "0" after MS milliseconds
//     get NAME SLAVE                 GetVarN: "R value"
//     stress THREADS COUNT           THREADS threads (at most 6), each on a
//                                    variable of its own, COUNT times: write a
//                                    new value, read it back. "ok rerr werr wrong ms":
//                                    ok reads that returned a value the slave can
//                                    hold (the last write that succeeded, or one
//                                    whose result was an error), rerr and werr the
//                                    reads and writes that returned an error
//                                    result, wrong the reads that returned
//                                    anything else
//     delete                         deleteRVX: "0"
//     quit
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tavi.h"

namespace {

typedef void *(__cdecl *OpenRvxFn)(const char *, const char *);
typedef void(__cdecl *DeleteRvxFn)(void *, int);
typedef int(__cdecl *SetComParFn)(int, int, int, int, int, int, int, int, int, int, int, void *);
typedef int(__cdecl *PortFn)(void *);
typedef int(__cdecl *SetVarFn)(const char *, double, int, void *);
typedef int(__cdecl *GetVarFn)(const char *, double *, int, void *);

HMODULE g_dll;
void *g_handle;
int g_com;
struct {
    OpenRvxFn openRVX;
    DeleteRvxFn deleteRVX;
    SetComParFn setComPar;
    PortFn openPort, closePort;
    SetVarFn SetVarN;
    GetVarFn GetVarN;
} api;

template <class F> F Get(const char *name)
{
    FARPROC p = GetProcAddress(g_dll, name);
    if (!p) {
        std::fprintf(stderr, "export %s is missing\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

// Variables of the demo network that hold integers below 2^24 exactly.
const struct {
    int slave;
    const char *name;
} kTargets[] = {{0, "count"}, {1, "pos"}, {2, "jog2"}, {0, "ref_pos"}, {1, "jog"}, {1, "local_cal"}};

struct Tally {
    std::atomic<int> ok{0}, readErrors{0}, writeErrors{0}, wrong{0};
};

void StressThread(int t, int count, Tally &tally)
{
    const int slave = kTargets[t].slave;
    const char *name = kTargets[t].name;
    // Values the slave may hold now: the last write that succeeded and every
    // write since whose result was an error (it may have arrived).
    std::vector<double> possible;
    for (int i = 0; i < count; ++i) {
        const double v = double((t + 1) * 100000 + i);
        if (api.SetVarN(name, v, slave, g_handle) != 0) {
            ++tally.writeErrors;
            possible.push_back(v);
        } else {
            possible.assign(1, v);
        }
        double got = -1;
        if (api.GetVarN(name, &got, slave, g_handle) != 0) {
            ++tally.readErrors;
            continue;
        }
        bool known = false;
        for (double p : possible)
            known = known || p == got;
        if (known || possible.empty()) {
            ++tally.ok;
            possible.assign(1, got);
        } else {
            ++tally.wrong;
            std::fprintf(stderr, "%s of slave %d: read %.0f\n", name, slave, got);
        }
    }
}

bool Run(const std::vector<std::string> &a)
{
    auto num = [&](std::size_t i) { return i < a.size() ? std::atoi(a[i].c_str()) : 0; };
    const std::string &cmd = a[0];
    if (cmd == "quit")
        return false;
    if (cmd == "setcom") {
        std::printf("%d", api.setComPar(g_com, 8, 1, 0, 0, 0, 0, 0, num(1), num(2), num(3), g_handle));
    } else if (cmd == "open") {
        std::printf("%d", api.openPort(g_handle));
    } else if (cmd == "close") {
        std::printf("%d", api.closePort(g_handle));
    } else if (cmd == "sleep") {
        Sleep(DWORD(num(1)));
        std::printf("0");
    } else if (cmd == "get" && a.size() >= 3) {
        double v = 0;
        const int r = api.GetVarN(a[1].c_str(), &v, num(2), g_handle);
        std::printf("%d %.6g", r, v);
    } else if (cmd == "stress") {
        int threads = num(1);
        if (threads < 1)
            threads = 1;
        if (threads > int(sizeof kTargets / sizeof kTargets[0]))
            threads = int(sizeof kTargets / sizeof kTargets[0]);
        Tally tally;
        const DWORD start = GetTickCount();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(StressThread, t, num(2), std::ref(tally));
        for (std::thread &th : pool)
            th.join();
        std::printf("%d %d %d %d %lu", tally.ok.load(), tally.readErrors.load(), tally.writeErrors.load(),
                    tally.wrong.load(),
                    static_cast<unsigned long>(GetTickCount() - start));
    } else if (cmd == "delete") {
        api.deleteRVX(g_handle, 0);
        g_handle = nullptr;
        std::printf("0");
    } else {
        std::printf("unknown command");
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: linkhost CONFIGFOLDER COMPORT < commands\n");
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
    g_handle = api.openRVX(argv[1], nullptr);
    if (!g_handle) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    g_com = std::atoi(argv[2]);
    static char line[4096];
    std::printf("READY\n");
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin)) {
        std::vector<std::string> args;
        for (char *t = std::strtok(line, " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n"))
            args.push_back(t);
        if (args.empty())
            continue;
        if (!Run(args))
            break;
        std::printf("\n");
        std::fflush(stdout);
    }
    if (g_handle)
        api.deleteRVX(g_handle, 1);
    FreeLibrary(g_dll);
    return 0;
}
