// Makes one controller on the configuration folder of its first argument
// (COM port number second) and runs commands from standard input, one result
// line each after a first line "READY":
//
//   setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//   open                           openPort: "R"
//   mfc                            setMFCmode (GUI requests run on the GUI thread): "0"
//   run FLAG                       loadRvxSw: "R"
//   runesc FLAG SLAVE              loadRvxSw, with Esc posted to the window once
//                                  its run serves SLAVE or a lower one and has
//                                  counted an error: "R"
//   window                         "1" while the automatic loading window is
//                                  open, else "0"
//   openwin                        opens the window from the status window's menu:
//                                  as "window"
//   click ID                       clicks the window's button ID (Run: returns when
//                                  the run has ended): its check state afterwards
//   screen                         its text screen's lines: "line | line ..."
//   buttons                        "run R stop S close C" (1 enabled)
//   shot PATH                      the window into a BMP file: "R"
//   close                          WM_CLOSE to the window: "0"
//   fillpoll                       fills the loader poll list with stand-in
//                                  entries (the slave 20 status read): "entries"
//   emptypoll                      removes them again: "entries"
//   look                           "State label|slave name label|field text colour"
//                                  (the colour the slave number field is drawn in)
//   status                         the window's status lines, "|" between them
//   quit
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/mrvx.h"
#include "tavi/core/util/capture.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/tools/autoload/autoldlg.h"
#include "tavi/tools/loaderwin/loader_choices.h"
#include "tavi/windows/controls/text_button.h"
#include "tests/host/common/static_host.h"
#include "tests/unit/common/wait_until.h"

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
        return w && w->RunActive() && w->RunSlave() <= slave && w->RunErrors() > 0;
    }, 60000);
    if (started)
        PostMessageA(Window()->GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return started ? std::to_string(g_result) : "run did not start";
}

// Entries of the poll list that belong to no window.
class StandIn : public tavi::loader::LoaderPollClient {
public:
    void OnSlaveState(int, int, int) override {}
    void OnPollResumed() override {}
};
StandIn g_standIns[tavi::loader::kPollEntries];

std::string FillPoll()
{
    tavi::MRVX *c = static_cast<tavi::MRVX *>(g_handle);
    tavi::frame::ControllerFrame f;
    tavi::frame::BuildReadFrame(f, 0, 20);
    for (StandIn &s : g_standIns)
        if (c->loaderPoll.Add(&s, 20, f.b, f.Size(), true) < 0)
            break;
    return std::to_string(c->loaderPoll.Count());
}

std::string EmptyPoll()
{
    tavi::MRVX *c = static_cast<tavi::MRVX *>(g_handle);
    for (StandIn &s : g_standIns)
        c->loaderPoll.Remove(&s);
    return std::to_string(c->loaderPoll.Count());
}

std::string Look()
{
    tavi::AUTOLDLG *w = Window();
    if (!w)
        return "no window";
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06lX", static_cast<unsigned long>(w->Field(0)->TextColor()));
    return w->StateLabel() + "|" + w->SlaveNameLabel() + "|" + colour;
}

std::string StatusLines()
{
    tavi::AUTOLDLG *w = Window();
    if (!w)
        return "no window";
    std::string out;
    for (int l = 0; l < tavi::SBOOT::kStatusLines; ++l)
        for (int col = 0; col < 3; ++col)
            if (!w->StatusText(l, col).empty())
                out += w->StatusText(l, col) + "|";
    return out;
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

std::string OpenWindow()
{
    tavi::MRVX *c = static_cast<tavi::MRVX *>(g_handle);
    showcomstatus(g_handle);
    if (!c->statusWindow.load())
        return "no status window";
    SendMessageA(c->statusWindow.load(), WM_COMMAND, 1429, 0);
    return Window() && Window()->GetHwnd() ? "1" : "0";
}

std::string Click(int id)
{
    tavi::AUTOLDLG *w = Window();
    HWND b = w ? GetDlgItem(w->GetHwnd(), id) : nullptr;
    if (!b)
        return "no button";
    SendMessageA(b, BM_CLICK, 0, 0);
    return std::to_string(SendMessageA(b, BM_GETCHECK, 0, 0));
}

std::string Run(const std::vector<std::string> &a)
{
    auto arg = [&](std::size_t i) { return i < a.size() ? std::atoi(a[i].c_str()) : 0; };
    if (a[0] == "setcom")
        return std::to_string(setComPar(g_com, 8, 1, 0, 0, 0, 0, 0, arg(1), arg(2), arg(3), g_handle));
    if (a[0] == "open")
        return std::to_string(openPort(g_handle));
    if (a[0] == "mfc")
        return (setMFCmode(), "0");
    if (a[0] == "run")
        return std::to_string(loadRvxSw(arg(1), g_handle));
    if (a[0] == "runesc")
        return RunWithEsc(arg(1), arg(2));
    if (a[0] == "window")
        return Window() && Window()->GetHwnd() ? "1" : "0";
    if (a[0] == "openwin")
        return OpenWindow();
    if (a[0] == "click")
        return Click(arg(1));
    if (a[0] == "screen")
        return ScreenLines();
    if (a[0] == "buttons")
        return Buttons();
    if (a[0] == "shot" && a.size() >= 2)
        return std::to_string(Window() ? tavi::CaptureWindowToFile(a[1].c_str(), Window()->GetHwnd(), nullptr, 0, 0)
                                       : -1);
    if (a[0] == "close")
        return (Window() ? SendMessageA(Window()->GetHwnd(), WM_CLOSE, 0, 0) : 0, "0");
    if (a[0] == "fillpoll")
        return FillPoll();
    if (a[0] == "emptypoll")
        return EmptyPoll();
    if (a[0] == "look")
        return Look();
    if (a[0] == "status")
        return StatusLines();
    return "unknown command";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: autoloadhost CONFIGFOLDER COMPORT < commands\n");
        return 2;
    }
    g_com = std::atoi(argv[2]);
    if (!static_host::OpenController(argc, argv, 3, "autoloadhost CONFIGFOLDER COMPORT", &g_handle))
        return 2;
    static_host::CommandLoop(Run, static_host::Pump);
    deleteRVX(g_handle, 1);
    return 0;
}
