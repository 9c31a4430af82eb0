// Runs one controller on the configuration folder of its first argument
// with its loader windows, and answers the commands of its standard input
// with one line each (after a first line "READY"). The main thread runs the
// windows' message loop; the commands come from a reader thread. KIND is
// mbdp, mcp or altera.
//
//   setcom TIMEOUT PAUSE RETRIES setComPar on the port of the second argument, RS232: "R"
//   open                         openPort: "R"
//   win KIND SLAVE               opens the window (or brings it to the front) for the slave: "R"
//   waitmode KIND MODE           pumps until the window's slave mode is MODE (30 s):
//                                "MODE|mode label"
//   cmd KIND ID                  the window's command ID, as its button sends it: "0"
//   check KIND ID 0|1            sets a check box or radio button, then its command: "0"
//   file KIND PATH               the path becomes the window's current file: "0"
//   slavefield KIND TEXT         clicks into the slave number field, erases it, types
//                                TEXT and presses Enter: "the window's slave"
//   histpick KIND N              clicks the history arrow, moves down N entries in the
//                                list and presses Enter (N -1: Esc): "shown entries|
//                                current file|history entries|first entry|still shown"
//   enabled KIND ID              "1" when the button is enabled
//   state KIND                   "slave selection extension|current file"
//   status KIND                  the status lines' texts, "|" between them
//   cleartext KIND               "[the page clear's text now shown]"
//   shot KIND PATH               the window's picture as a BMP file: "0"
//   close KIND                   WM_CLOSE as the close box sends it: "entries of the poll list"
//   closeall                     the controller's teardown of its loader windows:
//                                "entries of the poll list"
//   polls                        "entries tagbase"
//   notify                       the controller tells its loader windows to refresh: "0"
//   statuscmd KIND ID            the status window's button ID (the window is opened
//                                first), then at once: "mode|mode label" of the window
//   menu ID                      the status window's menu command ID (the window is
//                                opened first): "mbdp mcp altera", 1 for each open window
//   quit
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/util/capture.h"
#include "tavi/tools/loaderwin/loader_windows.h"
#include "tavi/windows/controls/text_button.h"
#include "tavi/windows/input/key_data.h"
#include "tavi/windows/lists/list_window.h"
#include "tests/host/common/static_host.h"

using namespace tavi;
using static_host::Pump;
using static_host::PumpUntil;

namespace {

COMHAND *g_com = nullptr;
void *g_handle = nullptr;
int g_port = 0;

int Kind(const std::string &k)
{
    if (k == "mbdp")
        return COMHAND::kLoaderMbdp;
    if (k == "mcp")
        return COMHAND::kLoaderMcp;
    if (k == "altera")
        return COMHAND::kLoaderAltera;
    return -1;
}

SBOOT *Window(const std::string &k)
{
    const int kind = Kind(k);
    return kind < 0 ? nullptr : g_com->loaderWindows[kind];
}

std::string Polls()
{
    return std::to_string(g_com->loaderPoll.Count()) + " " + std::to_string(g_com->loaderPoll.TagBase());
}

// The key data of a first key-down of an extended key.
LPARAM ExtendedKey(int scan) { return LPARAM((1u << 24) | (unsigned(scan) << 16) | 1u); }

std::string TypeSlave(SBOOT *w, const std::string &text)
{
    HWND h = w->GetHwnd();
    const Rect &r = w->Field(0)->Bounds();
    const LPARAM inside = MAKELPARAM(r.left + 6, r.top + 5);
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SendMessageA(h, WM_LBUTTONUP, 0, inside);
    SendMessageA(h, WM_KEYDOWN, VK_END, ExtendedKey(kScanEnd));
    for (int i = 0; i < 8; ++i)
        SendMessageA(h, WM_CHAR, 8, 0);
    for (char c : text)
        SendMessageA(h, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
    SendMessageA(h, WM_CHAR, VK_RETURN, 0);
    Pump();
    return std::to_string(w->Slave());
}

std::string PickFromHistory(SBOOT *w, int n)
{
    SendMessageA(GetDlgItem(w->GetHwnd(), 6028), BM_CLICK, 0, 0);
    Pump();
    HWND list = w->HistoryList()->GetHwnd();
    const bool shown = IsWindowVisible(list);
    const int entries = w->HistoryList()->Model().Count();
    if (n < 0) {
        SendMessageA(list, WM_CHAR, VK_ESCAPE, 0);
    } else {
        for (int i = 0; i < n; ++i)
            SendMessageA(list, WM_KEYDOWN, VK_DOWN, ExtendedKey(kScanDown));
        SendMessageA(list, WM_CHAR, VK_RETURN, 0);
    }
    Pump();
    const auto &history = w->History().Entries();
    return std::to_string(shown) + " " + std::to_string(entries) + "|" + w->CurrentFile() + "|" +
           std::to_string(history.size()) + "|" + (history.empty() ? "" : history.front()) + "|" +
           std::to_string(IsWindowVisible(list) ? 1 : 0);
}

std::string Run(const std::vector<std::string> &a)
{
    const std::string &c = a[0];
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    auto num = [&](std::size_t i) { return int(std::strtol(arg(i).c_str(), nullptr, 0)); };
    if (c == "setcom")
        return std::to_string(setComPar(g_port, 8, 1, 0, 0, 0, 0, 0, num(1), num(2), num(3), g_handle));
    if (c == "open")
        return std::to_string(openPort(g_handle));
    if (c == "polls")
        return Polls();
    if (c == "closeall") {
        g_com->CloseLoaderWindows();
        Pump();
        return std::to_string(g_com->loaderPoll.Count());
    }
    if (c == "notify") {
        g_com->NotifyLoaderWindows();
        return "0";
    }
    if (c == "menu") {
        g_com->OpenComStatus();
        if (HWND s = g_com->statusWindow.load())
            SendMessageA(s, WM_COMMAND, WPARAM(num(1)), 0);
        Pump();
        std::string out;
        for (int kind : {COMHAND::kLoaderMbdp, COMHAND::kLoaderMcp, COMHAND::kLoaderAltera})
            out += std::string(out.empty() ? "" : " ") + (g_com->loaderWindows[kind] ? "1" : "0");
        return out;
    }
    if (c == "win") {
        const int kind = Kind(arg(1));
        int r = -2;
        if (kind == COMHAND::kLoaderMbdp)
            r = g_com->OpenMbdpDlg(num(2));
        else if (kind == COMHAND::kLoaderMcp)
            r = g_com->OpenMcpDlg(num(2));
        else if (kind == COMHAND::kLoaderAltera)
            r = g_com->OpenAlteraDlg(num(2));
        Pump();
        return std::to_string(r);
    }
    SBOOT *w = Window(arg(1));
    if (!w)
        return "nowindow";
    HWND h = w->GetHwnd();
    if (c == "waitmode") {
        const int mode = num(2);
        PumpUntil([&] { return w->SlaveMode() == mode && !w->Busy(); });
        return std::to_string(w->SlaveMode()) + "|" + w->ModeLabelText();
    }
    if (c == "cmd") {
        SendMessageA(h, WM_COMMAND, WPARAM(num(2)), 0);
        Pump();
        return "0";
    }
    if (c == "check") {
        HWND b = GetDlgItem(h, num(2));
        if (!b)
            return "1";
        SendMessageA(b, BM_SETCHECK, num(3) ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(num(2), BN_CLICKED), LPARAM(b));
        Pump();
        return "0";
    }
    if (c == "file") {
        w->PutFileFirst(arg(2).c_str());
        return "0";
    }
    if (c == "slavefield")
        return TypeSlave(w, arg(2));
    if (c == "histpick")
        return PickFromHistory(w, num(2));
    if (c == "statuscmd") {
        g_com->OpenComStatus();
        HWND s = g_com->statusWindow.load();
        if (!s)
            return "nostatus";
        SendMessageA(s, WM_COMMAND, WPARAM(num(2)), 0);
        return std::to_string(w->SlaveMode()) + "|" + w->ModeLabelText();
    }
    if (c == "enabled") {
        HWND b = GetDlgItem(h, num(2));
        return b && IsWindowEnabled(b) ? "1" : "0";
    }
    if (c == "state")
        return std::to_string(w->Slave()) + " " + std::to_string(w->Selection()) + " " + w->Extension() + "|" +
               w->CurrentFile();
    if (c == "status") {
        std::string out;
        for (int l = 0; l < SBOOT::kStatusLines; ++l)
            for (int col = 0; col < 3; ++col)
                if (!w->StatusText(l, col).empty())
                    out += w->StatusText(l, col) + "|";
        return out;
    }
    if (c == "cleartext")
        return "[" + w->ClearText() + "]";
    if (c == "shot") {
        BringWindowToTop(h);
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        return std::to_string(CaptureWindowToFile(arg(2).c_str(), h, nullptr, 0, 0));
    }
    if (c == "close") {
        SendMessageA(h, WM_CLOSE, 0, 0);
        Pump();
        return std::to_string(g_com->loaderPoll.Count());
    }
    return "unknown";
}

}  // namespace

int main(int argc, char **argv)
{
    g_com = static_host::OpenController(argc, argv, 3, "loaderwinhost CONFIGFOLDER COMPORT", &g_handle);
    if (!g_com)
        return 2;
    g_port = argc > 2 ? std::atoi(argv[2]) : 0;
    return static_host::RunCommandLoop(g_handle, Run);
}
