// Makes one controller on the configuration folder of its first argument
// (COM port number second) and runs loader commands from standard input, one
// result line each after a first line "READY":
//
//   setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//   open                           openPort: "R"
//   load KIND FILE SLAVE           the writing part of a load: "R | status lines"
//   loadkind KIND FILE SLAVE       the whole load with its checks and questions
//                                  (message boxes logged): "R | status lines"
//   compare KIND FILE SLAVE [esc]  compare with flash: "R | status lines"; with
//                                  esc the next input line, read while the
//                                  compare runs, presses Esc
//   reset SLAVE                    resetController: "R"
//   mfc                            setMFCmode (GUI requests run on the GUI thread): "0"
//   quit
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winlib/application.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/mrvx.h"
#include "tavi/core/result/result_text.h"
#include "tavi/tools/loader/access_loader_link.h"
#include "tavi/tools/loader/comhand_loader_controller.h"
#include "tavi/tools/loader/controller_load_window.h"
#include "tavi/tools/loader/load_kind.h"
#include "tavi/tools/loader/load_sequence.h"

extern "C" void *__cdecl openRVX(const char *directory, const char *cnfFile);
extern "C" void __cdecl deleteRVX(void *handle, int stopGui);
extern "C" int __cdecl setComPar(int, int, int, int, int, int, int, int, int, int, int, void *);
extern "C" int __cdecl openPort(void *handle);
extern "C" int __cdecl resetController(int slave, void *handle);
extern "C" void __cdecl setMFCmode(void);

namespace {

using namespace tavi::loader;

// Status lines collected for the result line; the slave mode read from the
// slave itself (this host has no loader poll).
class ConsoleUi : public LoaderUi {
public:
    explicit ConsoleUi(LoaderLink &link) : link_(link) {}
    std::string lines;
    void Print(const std::string &text, uint32_t) override { lines += " | " + text; }
    int SlaveMode() override
    {
        uint32_t v = 0;
        uint8_t status = 0;
        if (link_.ReadSysVar(52, &v, &status) != 0)
            return 1;
        return IsBootAnswer(v, status) ? 4 : 2;
    }
    // An Esc key-down waiting in this thread's queue, as a window's.
    bool EscPressed() override
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
            if (msg.wParam == VK_ESCAPE)
                return true;
        return false;
    }
    void Sleep(int ms) override { ::Sleep(static_cast<DWORD>(ms)); }
    uint64_t NowMs() override { return GetTickCount64(); }
    std::string ResultText(int result, const char *name) override
    {
        char text[tavi::kResultTextSize];
        tavi::FormatResultText(result, name, link_.Slave(), text, sizeof text, nullptr);
        return text;
    }

private:
    LoaderLink &link_;
};

void *g_handle;
int g_com;

tavi::COMHAND &Controller() { return *static_cast<tavi::MRVX *>(g_handle); }

DWORD g_mainThread;

// Reads one line from standard input and presses Esc for the main thread.
DWORD WINAPI EscFromInput(void *)
{
    char line[64];
    if (std::fgets(line, sizeof line, stdin))
        PostThreadMessageA(g_mainThread, WM_KEYDOWN, VK_ESCAPE, 0);
    return 0;
}

// The window's extension of a kind: DSP programs "edb", FPGA images "etf";
// the program-language image is the slave's own file (no check).
const char *KindExtension(int kind)
{
    return kind == kKindVexa ? "" : (kind == kKindBdp || kind == kKindMdp) ? "edb" : "etf";
}

// load / loadkind / compare KIND FILE SLAVE
enum Command { kLoad, kLoadKind, kCompare };
std::string RunLoader(Command command, int kind, const char *file, int slave)
{
    ComhandLoaderController controller(Controller());
    AccessLoaderLink link(*Controller().accessLink, controller, slave);
    ConsoleUi ui(link);
    const int core = link.CoreType();
    const ProgramKind *area = FindProgramKind(core, kind);
    if (area == nullptr)
        return "-1 | no such kind";
    LoaderEngine engine(link, ui, core);
    ControllerLoadWindow window(Controller(), nullptr);
    int r;
    if (command == kLoadKind) {
        LoadRequest request;
        request.kind = kind;
        request.pause = true;
        request.slave = slave;
        char name[64] = "";
        Controller().SlaveName(slave, name, sizeof name);
        request.slaveName = name;
        request.coreType = core;
        request.file = file;
        request.extension = KindExtension(kind);
        request.cnfFile = "system.rvx";
        request.firmwareBaseName = kFirmwareBaseNames[core];
        r = LoadKind(engine, link, ui, window, request);
    } else if (command == kCompare) {
        r = CompareKind(engine, ui, window, kind, core, file, "", false, true);
    } else {
        ProgramImage image;
        r = ReadImageForCommand(ui, window, file, "", LargestKindImage(*area, kind, core), &image);
        if (r == 0)
            r = RunLoad(engine, link, ui, kind, *area, image).result;
    }
    return std::to_string(r) + ui.lines;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: loaderhost CONFIGFOLDER COMPORT < commands\n");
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
    g_mainThread = GetCurrentThreadId();
    MSG queue;
    PeekMessageA(&queue, nullptr, 0, 0, PM_NOREMOVE);   // this thread's message queue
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
        else if (a[0] == "reset" && a.size() >= 2)
            std::printf("%d", resetController(arg(1), g_handle));
        else if (a[0] == "mfc")
            std::printf("%d", (setMFCmode(), 0));
        else if ((a[0] == "load" || a[0] == "loadkind") && a.size() >= 4)
            std::printf("%s", RunLoader(a[0] == "load" ? kLoad : kLoadKind, arg(1), a[2].c_str(), arg(3)).c_str());
        else if (a[0] == "compare" && a.size() >= 4) {
            HANDLE esc = a.size() >= 5 ? CreateThread(nullptr, 0, EscFromInput, nullptr, 0, nullptr) : nullptr;
            const std::string result = RunLoader(kCompare, arg(1), a[2].c_str(), arg(3));
            if (esc) {
                WaitForSingleObject(esc, INFINITE);   // the Esc line is always sent
                CloseHandle(esc);
            }
            std::printf("%s", result.c_str());
        }
        else
            std::printf("unknown command");
        std::printf("\n");
        std::fflush(stdout);
    }
    deleteRVX(g_handle, 1);
    return 0;
}
