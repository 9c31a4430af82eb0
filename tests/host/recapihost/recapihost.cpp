// Loads tavi.dll like a host, starts the library's GUI thread (setMFCmode:
// the record windows live there, since this host pumps no messages), makes
// one controller on a configuration folder and runs the record exports from
// its standard input, one result line each ("missing" when the library has
// no such export):
//
//   recapihost CONFIGFOLDER COMPORT OUTFOLDER [nogui]   (the record's data
//                                  files and index go to the current folder:
//                                  OUTFOLDER; nogui: no GUI thread)
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, RS232: "R"
//     open                           openPort: "R"
//     data RATE SAMPLES NAME...      StartRecordData into a buffer of its own: "R error text"
//     datan RATE SAMPLES NAMES...    StartRecordDataN with the names joined by blanks: "R error text"
//     filen RATE SAMPLES FILE APPEND NAMES...
//                                    StartRecordFileN: "R error text"
//     status                         GetRecdordStatus: "R samples"
//     wait                           polls GetRecdordStatus until it is not 2 (60 s): "R samples"
//     stop                           StopRecord: "R"
//     values K FIRST COUNT           elements of variable K's run of the buffer
//     quit
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *StartDataFn)(const char **, int, int, int, double *, char *, void *);
typedef int(__cdecl *StartDataNFn)(const char *, int, int, double *, char *, void *);
typedef int(__cdecl *StartFileNFn)(const char *, int, int, char *, char *, int, void *);
typedef int(__cdecl *StatusFn)(int *, void *);

std::vector<double> g_buffer;
int g_samples = 0;

std::string Joined(std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < g_args.size(); ++i)
        text += (i > from ? " " : "") + g_args[i];
    return text;
}

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (PortCommand(cmd))
        return true;
    char error[400] = {};
    if (cmd == "data" || cmd == "datan") {
        g_samples = IntArg(2);
        const std::size_t names = g_args.size() - 3;
        g_buffer.assign(names * static_cast<std::size_t>(g_samples > 0 ? g_samples : 0), -1.0);
        int r;
        if (cmd == "data") {
            auto f = OptionalExport<StartDataFn>("StartRecordData");
            if (!f) {
                std::printf("missing");
                return true;
            }
            std::vector<const char *> list;
            for (std::size_t i = 3; i < g_args.size(); ++i)
                list.push_back(g_args[i].c_str());
            r = f(list.data(), static_cast<int>(list.size()), IntArg(1), g_samples, g_buffer.data(), error, g_handle);
        } else {
            auto f = OptionalExport<StartDataNFn>("StartRecordDataN");
            if (!f) {
                std::printf("missing");
                return true;
            }
            r = f(Joined(3).c_str(), IntArg(1), g_samples, g_buffer.data(), error, g_handle);
        }
        std::printf("%d %s", r, error);
    } else if (cmd == "filen") {
        auto f = OptionalExport<StartFileNFn>("StartRecordFileN");
        if (!f) {
            std::printf("missing");
            return true;
        }
        std::string file = Arg(3);
        std::vector<char> name(file.begin(), file.end());
        name.push_back(0);
        std::printf("%d", f(Joined(5).c_str(), IntArg(1), IntArg(2), name.data(), error, IntArg(4), g_handle));
        std::printf(" %s", error);
    } else if (cmd == "status" || cmd == "wait") {
        auto f = OptionalExport<StatusFn>("GetRecdordStatus");
        if (!f) {
            std::printf("missing");
            return true;
        }
        int samples = 0;
        int r = f(&samples, g_handle);
        const DWORD start = GetTickCount();
        while (cmd == "wait" && r == 2 && GetTickCount() - start < 60000) {
            Sleep(20);
            r = f(&samples, g_handle);
        }
        std::printf("%d %d", r, samples);
    } else if (cmd == "stop") {
        auto f = OptionalExport<PortFn>("StopRecord");
        if (!f)
            std::printf("missing");
        else
            std::printf("%d", f(g_handle));
    } else if (cmd == "values") {
        const std::size_t base = static_cast<std::size_t>(IntArg(1)) * static_cast<std::size_t>(g_samples);
        for (int i = 0; i < IntArg(3); ++i) {
            const std::size_t at = base + static_cast<std::size_t>(IntArg(2) + i);
            std::printf("%s%.17g", i ? " " : "", at < g_buffer.size() ? g_buffer[at] : -1e300);
        }
    } else {
        std::printf("unknown command %s", cmd.c_str());
    }
    return true;
}

}  // namespace

void StartGuiThread(int argc, char **argv)
{
    if (argc > 3)
        SetCurrentDirectoryA(argv[3]);
    typedef void(__cdecl * SetMfcModeFn)();
    if (argc > 4 && std::strcmp(argv[4], "nogui") == 0)
        return;   // the record windows then live on this thread, which pumps nothing
    if (auto f = OptionalExport<SetMfcModeFn>("setMFCmode"))
        f();
}

int main(int argc, char **argv)
{
    return Main(argc, argv, {"recapihost CONFIGFOLDER COMPORT OUTFOLDER", Run, StartGuiThread, nullptr, 8192});
}
