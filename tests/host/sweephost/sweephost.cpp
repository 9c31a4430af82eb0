// Loads tavi.dll like a host, starts the library's GUI thread (the analyzer's
// sweep runs on its timer), makes one controller on a configuration folder
// and runs the analyzer's exports from its standard input, one result line
// each:
//
//   sweephost CONFIGFOLDER COMPORT OUTFOLDER   (OUTFOLDER: the current folder,
//                                  where the analyzer keeps its settings file)
//     setcom TIMEOUT PAUSE RETRIES | open     as every host
//     anal MODE                      FreqAnalOpen: "R"
//     start FMIN FMAX STEP AMPL SIGNAL INPUT OUTPUT SLAVE CYCLES IDLE DATA OUT [COMMENT...]
//                                    FreqAnalStart: "R"
//     startp FILE AMPL SIGNAL INPUT OUTPUT SLAVE CYCLES IDLE DATA OUT [COMMENT...]
//                                    FreqAnalStartP: "R"
//     status                         FreqAnalStatusGet: "R|frequency|percent|error|text"
//     wait                           polls FreqAnalStatusGet until it is not 1 or 2
//                                    (120 s): "R|frequency|percent|error|text"
//     stop                           FreqAnalStop: "R"
//     window                         the analyzer window: "visible enabledButtons..."
//                                    ("-" without window; the buttons by text)
//     click TEXT                     clicks the analyzer's button TEXT: "0", "-1" none
//     closewin                       WM_CLOSE to the analyzer window: "0"
//     shot PATH                      the analyzer window into a BMP file: "R"
//     quit
#include <cstdio>
#include <cstring>
#include <string>

#include "tavi/core/util/capture.h"
#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *OpenFn)(int, void *);
typedef int(__cdecl *StatusFn)(double *, double *, int *, char *, void *);
typedef int(__cdecl *StartFn)(double, double, double, double, const char *, const char *, const char *, int, int,
                              double, double, const char *, const char *, void *);
typedef int(__cdecl *StartPFn)(const char *, double, const char *, const char *, const char *, int, int, double,
                               double, const char *, const char *, void *);

double D(std::size_t i) { return std::strtod(Arg(i), nullptr); }

std::string Joined(std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < g_args.size(); ++i)
        text += (i > from ? " " : "") + g_args[i];
    return text;
}

BOOL CALLBACK FindAnalyzer(HWND h, LPARAM out)
{
    char title[200] = {};
    GetWindowTextA(h, title, sizeof title);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == GetCurrentProcessId() && std::strncmp(title, "Freq analyzer junior", 20) == 0) {
        *reinterpret_cast<HWND *>(out) = h;
        return FALSE;
    }
    return TRUE;
}

HWND Analyzer()
{
    HWND h = nullptr;
    EnumWindows(FindAnalyzer, reinterpret_cast<LPARAM>(&h));
    return h;
}

struct ButtonSearch {
    const char *text;
    HWND found;
    std::string enabled;
};

BOOL CALLBACK FindButton(HWND h, LPARAM p)
{
    auto *s = reinterpret_cast<ButtonSearch *>(p);
    char cls[32] = {}, text[64] = {};
    GetClassNameA(h, cls, sizeof cls);
    if (_stricmp(cls, "BUTTON") != 0)
        return TRUE;
    GetWindowTextA(h, text, sizeof text);
    if (s->text && std::strcmp(text, s->text) == 0) {
        s->found = h;
        return FALSE;
    }
    if (!s->text && IsWindowEnabled(h))
        s->enabled += std::string(" ") + text;
    return TRUE;
}

void PrintStatus(int r, double f, double percent, int error, const char *text)
{
    std::printf("%d|%.17g|%.6g|%d|%s", r, f, percent, error, text);
}

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (PortCommand(cmd))
        return true;
    if (cmd == "anal") {
        std::printf("%d", Export<OpenFn>("FreqAnalOpen", 47)(IntArg(1), g_handle));
    } else if (cmd == "start") {
        std::printf("%d", Export<StartFn>("FreqAnalStart", 49)(D(1), D(2), D(3), D(4), Arg(5), Arg(6), Arg(7),
                                                                IntArg(8), IntArg(9), D(10), D(11), Arg(12),
                                                                Joined(13).c_str(), g_handle));
    } else if (cmd == "startp") {
        std::printf("%d", Export<StartPFn>("FreqAnalStartP", 87)(Arg(1), D(2), Arg(3), Arg(4), Arg(5), IntArg(6),
                                                                  IntArg(7), D(8), D(9), Arg(10), Joined(11).c_str(),
                                                                  g_handle));
    } else if (cmd == "status" || cmd == "wait") {
        auto f = Export<StatusFn>("FreqAnalStatusGet", 48);
        double freq = 0, percent = 0;
        int error = 0;
        char text[252] = {};
        int r = f(&freq, &percent, &error, text, g_handle);
        const DWORD start = GetTickCount();
        while (cmd == "wait" && (r == 1 || r == 2) && GetTickCount() - start < 120000) {
            Sleep(20);
            r = f(&freq, &percent, &error, text, g_handle);
        }
        PrintStatus(r, freq, percent, error, text);
    } else if (cmd == "stop") {
        std::printf("%d", Export<PortFn>("FreqAnalStop", 50)(g_handle));
    } else if (cmd == "window") {
        HWND h = Analyzer();
        if (!h) {
            std::printf("-");
            return true;
        }
        ButtonSearch s{nullptr, nullptr, ""};
        EnumChildWindows(h, FindButton, reinterpret_cast<LPARAM>(&s));
        std::printf("%d%s", IsWindowVisible(h) ? 1 : 0, s.enabled.c_str());
    } else if (cmd == "click") {
        ButtonSearch s{Arg(1), nullptr, ""};
        if (HWND h = Analyzer())
            EnumChildWindows(h, FindButton, reinterpret_cast<LPARAM>(&s));
        if (s.found)
            SendMessageA(s.found, BM_CLICK, 0, 0);
        std::printf("%d", s.found ? 0 : -1);
    } else if (cmd == "closewin") {
        HWND h = Analyzer();
        if (h)
            SendMessageA(h, WM_CLOSE, 0, 0);
        std::printf("%d", h ? 0 : -1);
    } else if (cmd == "shot") {
        HWND h = Analyzer();
        if (!h) {
            std::printf("-1");
            return true;
        }
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);   // the GUI thread paints
        std::printf("%d", tavi::CaptureWindowToFile(Arg(1), h, nullptr, 0, 0));
    } else {
        std::printf("unknown command %s", cmd.c_str());
    }
    return true;
}

void StartGuiThread(int argc, char **argv)
{
    if (argc > 3)
        SetCurrentDirectoryA(argv[3]);
    typedef void(__cdecl * SetMfcModeFn)();
    Export<SetMfcModeFn>("setMFCmode", 36)();
}

}  // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, {"sweephost CONFIGFOLDER COMPORT OUTFOLDER", Run, StartGuiThread, nullptr, 4096});
}
