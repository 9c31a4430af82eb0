// Makes one controller on the configuration folder of its first argument
// (COM port number second) and runs commands from standard input, one result
// line each after a first line "READY":
//
//   setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//   open                           openPort: "R"
//   mfc                            setMFCmode (the library's GUI thread): "0"
//   disall FLAG | diserr FLAG      disAllErrMsgBox | disErrMsgBox: "R"
//   compare MODE                   compareFw: "R"
//   threadcompare MODE             compareFw on a new thread that has no
//                                  message loop: "R W", W "gui" when the
//                                  firmware window then belongs to the GUI
//                                  thread, "caller" to that thread, "none"
//   read SLAVE                     GetVarN of the slave's bootst: "R"
//   fwerr                          getFwErr: "R"
//   mask SLAVE                     gerVerErrCodeSl: "0x%08X" (or "-1")
//   firmname NAME SLAVE            loadFirmName ("-" for a null name): "R"
//   clearname SLAVE                in the firmware name window: the slave,
//                                  "Clear", then the write: its result
//   lock SLAVE                     the firmware name lock of a load into
//                                  the slave: "R|text" (0 proceed, -1 refuse)
//   closename                      closes the firmware name window: "0"
//   namestatus                     the firmware name window's status lines
//                                  ("|" between them), or "no window"
//   firmwin                        "0" without firmware window, else
//                                  "1 s:icon s:icon ..." for its slaves
//   select SLAVE                   selects the slave in the tree: "R"
//   view                           the view's slave and its texts
//   shot PATH                      the firmware window into a BMP file: "R"
//   closefirm                      WM_CLOSE to the firmware window: "0"
//   quit
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/mrvx.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/util/capture.h"
#include "tavi/tools/loader/access_loader_link.h"
#include "tavi/tools/loader/comhand_loader_controller.h"
#include "tavi/tools/loader/controller_checks.h"
#include "tavi/tools/loaderwin/loadfirmname.h"
#include "tavi/tools/version/firm_win.h"
#include "tests/host/common/static_host.h"
#include "tests/unit/common/wait_until.h"

namespace {

void *g_handle;
int g_com;

tavi::MRVX *Com() { return static_cast<tavi::MRVX *>(g_handle); }

struct ThreadRun {
    int mode;
    int result;
    HWND window;
};

DWORD WINAPI CompareThread(void *p)
{
    ThreadRun *run = static_cast<ThreadRun *>(p);
    // A host thread without a message loop: nothing here pumps messages.
    run->result = compareFw(run->mode, g_handle);
    run->window = Com()->firmWindow.load();
    return 0;
}

std::string ThreadCompare(int mode)
{
    ThreadRun run{mode, -99, nullptr};
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, CompareThread, &run, 0, &id);
    if (!t)
        return "no thread";
    const bool ended = WaitForSingleObject(t, 120000) == WAIT_OBJECT_0;
    CloseHandle(t);
    if (!ended)
        return "did not return";
    const char *owner = "none";
    if (run.window && IsWindow(run.window)) {
        const DWORD windowThread = GetWindowThreadProcessId(run.window, nullptr);
        owner = windowThread == GetWindowThreadProcessId(tavi::GuiMainWindow(), nullptr) ? "gui"
                : windowThread == id                                                      ? "caller"
                                                                                          : "other";
    }
    return std::to_string(run.result) + " " + owner;
}

// Work that must run on the firmware window's thread.
template <class F> std::string OnWindowThread(F f)
{
    struct Call {
        F f;
        std::string out;
        static int Run(void *p)
        {
            Call *c = static_cast<Call *>(p);
            c->out = c->f();
            return 0;
        }
    } call{f, ""};
    tavi::RunCallInGuiThread(&Call::Run, &call);
    return call.out;
}

std::string FirmWindow()
{
    return OnWindowThread([]() -> std::string {
        tavi::FirmWin *w = Com()->firmWin;
        if (!w || !Com()->firmWindow.load())
            return "0";
        std::string out = "1";
        for (int s = 0; s < tavi::kMaxSlaves; ++s)
            if (w->SlaveIcon(s) >= 0)
                out += " " + std::to_string(s) + ":" + std::to_string(w->SlaveIcon(s));
        return out;
    });
}

std::string Select(int slave)
{
    return OnWindowThread([slave]() -> std::string {
        tavi::FirmWin *w = Com()->firmWin;
        if (!w)
            return "no window";
        w->ShowSlave(slave);
        return std::to_string(w->View()->Slave());
    });
}

std::string View()
{
    return OnWindowThread([]() -> std::string {
        tavi::FirmWin *w = Com()->firmWin;
        if (!w)
            return "no window";
        const tavi::loader::SlaveVersionRecords &r = w->View()->Records();
        return std::to_string(w->View()->Slave()) + "|" + r.notRespond + "|" + r.resultText + "|boot " +
               std::to_string(r.bootFlag);
    });
}

std::string NameStatus()
{
    return OnWindowThread([]() -> std::string {
        auto *w = static_cast<tavi::LOADFIRMNAME *>(Com()->firmNameDlg);
        if (!w || !w->GetHwnd())
            return "no window";
        std::string out;
        for (int l = 0; l < tavi::SBOOT::kStatusLines; ++l)
            for (int col = 0; col < 3; ++col)
                if (!w->StatusText(l, col).empty())
                    out += w->StatusText(l, col) + "|";
        return out;
    });
}

std::string ClearName(int slave)
{
    return OnWindowThread([slave]() -> std::string {
        tavi::LOADFIRMNAME *w = Com()->OpenFirmNameWindow();
        if (!w)
            return "no window";
        w->SetFirmwareName(nullptr, slave);
        w->OnClear();
        return std::to_string(w->WritePage(false));
    });
}

// The lock's report texts need no window.
class PlainUi : public tavi::loader::LoaderUi {
public:
    void Print(const std::string &, uint32_t) override {}
    void Sleep(int ms) override { ::Sleep(DWORD(ms)); }
    uint64_t NowMs() override { return GetTickCount64(); }
    std::string ResultText(int result, const char *) override { return std::to_string(result); }
};

std::string Lock(int slave)
{
    tavi::loader::ComhandLoaderController controller(*Com());
    tavi::loader::AccessLoaderLink link(*Com()->accessLink, controller, slave);
    char name[64] = {};
    Com()->SlaveName(slave, name, sizeof name);
    PlainUi ui;
    std::string text;
    const int r = tavi::loader::FirmwareNameLock(link, ui, name, &text);
    return std::to_string(r) + "|" + text;
}

std::string Shot(const std::string &path)
{
    HWND w = Com()->firmWindow.load();
    if (!w)
        return "-1";
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return std::to_string(tavi::CaptureWindowToFile(path.c_str(), w, nullptr, 0, 0));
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
    if (a[0] == "disall")
        return std::to_string(disAllErrMsgBox(arg(1)));
    if (a[0] == "diserr")
        return std::to_string(disErrMsgBox(arg(1)));
    if (a[0] == "compare")
        return std::to_string(compareFw(arg(1), g_handle));
    if (a[0] == "threadcompare")
        return ThreadCompare(arg(1));
    if (a[0] == "read") {
        double value = 0;
        return std::to_string(GetVarN("bootst", &value, arg(1), g_handle));
    }
    if (a[0] == "fwerr")
        return std::to_string(getFwErr(g_handle));
    if (a[0] == "mask") {
        char text[16];
        const int m = gerVerErrCodeSl(arg(1), g_handle);
        std::snprintf(text, sizeof text, "0x%08X", unsigned(m));
        return m == -1 ? std::string("-1") : std::string(text);
    }
    if (a[0] == "firmname" && a.size() >= 3)
        return std::to_string(loadFirmName(a[1] == "-" ? nullptr : a[1].c_str(), arg(2), g_handle));
    if (a[0] == "clearname")
        return ClearName(arg(1));
    if (a[0] == "lock")
        return Lock(arg(1));
    if (a[0] == "closename")
        return OnWindowThread([]() -> std::string {
            if (Com()->firmNameWindow && IsWindow(Com()->firmNameWindow))
                SendMessageA(Com()->firmNameWindow, WM_CLOSE, 0, 0);
            return "0";
        });
    if (a[0] == "namestatus")
        return NameStatus();
    if (a[0] == "firmwin")
        return FirmWindow();
    if (a[0] == "select")
        return Select(arg(1));
    if (a[0] == "view")
        return View();
    if (a[0] == "shot" && a.size() >= 2)
        return Shot(a[1]);
    if (a[0] == "closefirm") {
        if (HWND w = Com()->firmWindow.load())
            SendMessageA(w, WM_CLOSE, 0, 0);
        return "0";
    }
    return "unknown command";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: versionhost CONFIGFOLDER COMPORT < commands\n");
        return 2;
    }
    g_com = std::atoi(argv[2]);
    if (!static_host::OpenController(argc, argv, 3, "versionhost CONFIGFOLDER COMPORT", &g_handle))
        return 2;
    static_host::CommandLoop(Run, static_host::Pump);
    deleteRVX(g_handle, 1);
    return 0;
}
