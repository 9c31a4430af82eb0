// Makes one controller on the configuration folder of its first argument
// (COM port number second) and runs commands from standard input, one result
// line each after a first line "READY":
//
//   setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//   open                           openPort: "R"
//   mfc                            setMFCmode (GUI requests run on the GUI thread): "0"
//   run FLAG                       loadRvxSw: "R"
//   runesc FLAG SLAVE              loadRvxSw, with Esc posted to the window once
//                                  its run serves SLAVE or a lower one: "R"
//   window                         "1" while the automatic loading window is
//                                  open, else "0"
//   screen                         its text screen's lines: "line | line ..."
//   buttons                        "run R stop S close C" (1 enabled)
//   shot PATH                      the window into a BMP file: "R"
//   quit
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winlib/application.h"
#include "tavi/core/controller/mrvx.h"
#include "tavi/core/util/capture.h"
#include "tavi/tools/autoload/autoldlg.h"
#include "tavi/tools/loaderwin/loader_choices.h"
#include "tests/unit/common/wait_until.h"

extern "C" void *__cdecl openRVX(const char *directory, const char *cnfFile);
extern "C" void __cdecl deleteRVX(void *handle, int stopGui);
extern "C" int __cdecl setComPar(int, int, int, int, int, int, int, int, int, int, int, void *);
extern "C" int __cdecl openPort(void *handle);
extern "C" void __cdecl setMFCmode(void);
extern "C" int __cdecl loadRvxSw(int compileTest, void *handle);

namespace {

void *g_handle;
int g_com;
int g_flag;
int g_result;

tavi::AUTOLDLG *Window()
{
    tavi::MRVX *c = static_cast<tavi::MRVX *>(g_handle);
    return dynamic_cast<tavi::AUTOLDLG *>(c->loaderWindows[tavi::COMHAND::kLoaderAutol]);
}

DWORD WINAPI RunThread(void *)
{
    g_result = loadRvxSw(g_flag, g_handle);
    return 0;
}

std::string RunWithEsc(int flag, int slave)
{
    g_flag = flag;
    HANDLE t = CreateThread(nullptr, 0, RunThread, nullptr, 0, nullptr);
    if (!t)
        return "no thread";
    const bool started = test_wait::WaitUntil([slave] {
        tavi::AUTOLDLG *w = Window();
        return w && w->RunActive() && w->RunSlave() <= slave;
    }, 60000);
    if (started)
        PostMessageA(Window()->GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return started ? std::to_string(g_result) : "run did not start";
}

std::string ScreenLines()
{
    tavi::AUTOLDLG *w = Window();
    if (!w)
        return "no window";
    std::string text = w->ScreenText(), out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (!out.empty())
            out += " | ";
        out += text.substr(at, end - at);
        at = end + 1;
    }
    return out;
}

std::string Buttons()
{
    tavi::AUTOLDLG *w = Window();
    if (!w)
        return "no window";
    return "run " + std::to_string(w->ButtonEnabled(6034)) + " stop " + std::to_string(w->ButtonEnabled(6033)) +
           " close " + std::to_string(w->ButtonEnabled(tavi::loader::kCmdClose));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: autoloadhost CONFIGFOLDER COMPORT < commands\n");
        return 2;
    }
    if (!winlib::Application::ProcessAttach(GetModuleHandleA(nullptr)))
        return 2;
    g_handle = openRVX(argv[1], nullptr);
    if (!g_handle) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    g_com = std::atoi(argv[2]);
    std::printf("READY\n");
    std::fflush(stdout);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        std::vector<std::string> a;
        for (char *t = std::strtok(line, " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n"))
            a.push_back(t);
        if (a.empty())
            continue;
        auto arg = [&](std::size_t i) { return i < a.size() ? std::atoi(a[i].c_str()) : 0; };
        if (a[0] == "quit")
            break;
        if (a[0] == "setcom")
            std::printf("%d", setComPar(g_com, 8, 1, 0, 0, 0, 0, 0, arg(1), arg(2), arg(3), g_handle));
        else if (a[0] == "open")
            std::printf("%d", openPort(g_handle));
        else if (a[0] == "mfc")
            std::printf("%d", (setMFCmode(), 0));
        else if (a[0] == "run")
            std::printf("%d", loadRvxSw(arg(1), g_handle));
        else if (a[0] == "runesc")
            std::printf("%s", RunWithEsc(arg(1), arg(2)).c_str());
        else if (a[0] == "window")
            std::printf("%d", Window() && Window()->GetHwnd() ? 1 : 0);
        else if (a[0] == "screen")
            std::printf("%s", ScreenLines().c_str());
        else if (a[0] == "buttons")
            std::printf("%s", Buttons().c_str());
        else if (a[0] == "shot" && a.size() >= 2)
            std::printf("%d", Window() ? tavi::CaptureWindowToFile(a[1].c_str(), Window()->GetHwnd(), nullptr, 0, 0)
                                       : -1);
        else
            std::printf("unknown command");
        std::printf("\n");
        std::fflush(stdout);
    }
    deleteRVX(g_handle, 1);
    return 0;
}
