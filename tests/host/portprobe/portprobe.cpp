// Loads tavi.dll like a host and runs its steps on one controller, printing
// one line per step:
//
//   portprobe CONFIGFOLDER COMPORT STEP...
//     setcom     setComPar(COMPORT, baud 115200, medium 1, ...)
//     open       openPort          close   closePort
//     another    openRVX once more: the probed controller is no longer the default
//     unload     FreeLibrary without deleteRVX, then stay alive a while: a
//                thread of the library left running would crash the process
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef void *(__cdecl *OpenRvxFn)(const char *, const char *);
typedef void(__cdecl *DeleteRvxFn)(void *, int);
typedef int(__cdecl *SetComParFn)(int, int, int, int, int, int, int, int, int, int, int, void *);
typedef int(__cdecl *PortFn)(void *);

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: portprobe CONFIGFOLDER COMPORT STEP...\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("tavi.dll");
    if (!dll) {
        std::fprintf(stderr, "tavi.dll: %lu\n", GetLastError());
        return 2;
    }
    auto openRVX = reinterpret_cast<OpenRvxFn>(GetProcAddress(dll, "openRVX"));
    auto deleteRVX = reinterpret_cast<DeleteRvxFn>(GetProcAddress(dll, "deleteRVX"));
    auto setComPar = reinterpret_cast<SetComParFn>(GetProcAddress(dll, "setComPar"));
    auto openPort = reinterpret_cast<PortFn>(GetProcAddress(dll, "openPort"));
    auto closePort = reinterpret_cast<PortFn>(GetProcAddress(dll, "closePort"));
    if (!openRVX || !deleteRVX || !setComPar || !openPort || !closePort) {
        std::fprintf(stderr, "an export is missing\n");
        return 2;
    }
    void *h = openRVX(argv[1], nullptr);
    if (!h) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    const int com = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "setcom"))
            std::printf("setcom %d\n", setComPar(com, 8, 1, 0, 0, 0, 0, 0, 500, 50, 3, h));
        else if (!std::strcmp(argv[i], "open"))
            std::printf("open %d\n", openPort(h));
        else if (!std::strcmp(argv[i], "close"))
            std::printf("close %d\n", closePort(h));
        else if (!std::strcmp(argv[i], "another"))
            std::printf("another %s\n", openRVX(argv[1], nullptr) ? "ok" : "failed");
        else if (!std::strcmp(argv[i], "unload")) {
            FreeLibrary(dll);
            std::printf("unloaded\n");
            std::fflush(stdout);
            Sleep(500);
            return 0;
        }
        else {
            std::fprintf(stderr, "unknown step %s\n", argv[i]);
            return 2;
        }
        std::fflush(stdout);
    }
    deleteRVX(h, 1);
    FreeLibrary(dll);
    return 0;
}
