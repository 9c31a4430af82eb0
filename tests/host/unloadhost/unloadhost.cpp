// Loads tavi.dll like a host, makes a controller on a configuration folder
// and runs the commands of its standard input, one result line each:
//
//   unloadhost CONFIGFOLDER COMPORT
//     threads            the number of this process's threads
//     second             openRVX once more on the folder: the second controller
//                        becomes the default: "ok"
//     runappl NAME [2]   RunAppl on the first (or the second) controller: the slot
//     hisview [2]        HisView on the first (or the second) controller: its result
//     unload             FreeLibrary without deleting a controller, on another
//                        thread: "ms" it took, or "hung" after a minute; no
//                        further command may reach the library
//     settle COUNT       waits (up to a minute) until the process has at most
//                        COUNT threads: the number it has then
//     quit
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <string>

#include "tavi.h"
#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *RunApplFn)(const char *, void *);
typedef int(__cdecl *HisViewFn)(void *);

std::string g_config;
void *g_second = nullptr;
bool g_unloaded = false;

int ThreadCount()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 t = {};
    t.dwSize = sizeof t;
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snap);
    return count;
}

DWORD WINAPI FreeOnThread(LPVOID m) { return FreeLibrary(static_cast<HMODULE>(m)) ? 0 : 1; }

bool Run(const std::string &cmd)
{
    if (cmd == "threads") {
        std::printf("%d", ThreadCount());
    } else if (cmd == "second") {
        g_second = Export<OpenRvxFn>("openRVX", 2)(g_config.c_str(), nullptr);
        std::printf(g_second ? "ok" : "fail");
    } else if (cmd == "runappl") {
        void *handle = IntArg(2) == 2 ? g_second : g_handle;
        std::printf("%d", Export<RunApplFn>("RunAppl", 0)(Arg(1), handle));
    } else if (cmd == "hisview") {
        void *handle = IntArg(1) == 2 ? g_second : g_handle;
        std::printf("%d", Export<HisViewFn>("HisView", 0)(handle));
    } else if (cmd == "unload") {
        const DWORD start = GetTickCount();
        HANDLE t = CreateThread(nullptr, 0, &FreeOnThread, g_dll, 0, nullptr);
        if (t && WaitForSingleObject(t, 60000) == WAIT_OBJECT_0)
            std::printf("%lu", static_cast<unsigned long>(GetTickCount() - start));
        else
            std::printf("hung");
        if (t)
            CloseHandle(t);
        g_unloaded = true;
        g_handle = nullptr;
    } else if (cmd == "settle") {
        const DWORD start = GetTickCount();
        int n = ThreadCount();
        while (n > IntArg(1) && GetTickCount() - start < 60000) {
            Sleep(20);
            n = ThreadCount();
        }
        std::printf("%d", n);
    } else if (cmd == "quit") {
        return false;
    } else {
        std::printf("unknown");
    }
    return true;
}

void Finish()
{
    if (!g_unloaded)
        return;
    std::fflush(stdout);
    ExitProcess(0);   // the library is gone: nothing more to free
}

}  // namespace

int main(int argc, char **argv)
{
    Program program{"unloadhost CONFIGFOLDER COMPORT", &Run};
    program.finish = &Finish;
    program.load = [](int, char **argv) { g_config = argv[1]; };
    return Main(argc, argv, program);
}
