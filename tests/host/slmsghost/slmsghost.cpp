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
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *WaitMsgFn)(int *, char *, int *, int *, int *, int, void *);

struct Api {
    SetVarFn SetVarN;
    GetVarFn GetVarN;
    WaitMsgFn waitOnMsgP;   // may be missing
} api;

void Load(int, char **)
{
    api.SetVarN = Export<SetVarFn>("SetVarN");
    api.GetVarN = Export<GetVarFn>("GetVarN");
    api.waitOnMsgP = OptionalExport<WaitMsgFn>("waitOnMsgP");
}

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
    if (PortCommand(cmd))
        return true;
    if (cmd == "wait") {
        Wait();
    } else if (cmd == "get") {
        double v = -12345;
        int r = api.GetVarN(Arg(1), &v, IntArg(2), g_handle);
        std::printf("%d %.9g", r, v);
    } else if (cmd == "set") {
        std::printf("%d", api.SetVarN(Arg(1), std::strtod(Arg(2), nullptr), IntArg(3), g_handle));
    } else if (cmd == "delete") {
        DeleteController();
        std::printf("0");
    } else {
        std::printf("unknown command %s", cmd.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, {"slmsghost CONFIGFOLDER COMPORT", Run, Load, nullptr, 1 << 16});
}
