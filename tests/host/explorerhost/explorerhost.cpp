// Runs one controller on the configuration folder of its first argument
// with its network explorer, and answers the commands of its standard input
// with one line each (after a first line "READY"). The explorer's
// broadcasts go to the simulated network's address (never to the real
// network).
//
//   net ADDRESS                where the explorer's broadcasts go
//   open                       the status window's "Network explorer ...": "R"
//   windows                    the number of open explorer windows of this thread
//   front                      "1" when the explorer is the foreground window
//   waitdevices N              pumps until the tree shows N devices (30 s): their labels
//                              joined by '|', sorted
//   waitlabel TEXT...          pumps until a device's label is TEXT (30 s): the labels
//   select ADDRESS [SOCKET]    selects the device's (or its socket's) tree item: "0"
//   sockets ADDRESS            the labels of the device's socket items joined by '|'
//   stale ADDRESS              the device's socket items say "stale" (until relabelled): "0"
//   list                       the list's rows "name=value" joined by '|'
//   waitlist TEXT              pumps until a row holds TEXT (30 s): the rows
//   cmd ID                     the toolbar command: "0"
//   enabled ID                 "1" when the toolbar button is enabled
//   newip ADDRESS PORT         the new IP dialog of the selection, filled and applied: "0"
//   pane TEXT...               the number of pane lines holding TEXT (the rest of the line)
//   hold 0|1                   "Boot holding" off or on: "0"
//   get NAME SLAVE             GetVarN through the controller: "result value"
//   drag X0 Y0 X1 Y1           posts a left-button drag over the frame's client area: "0"
//   rects                      the tree's, list's and pane's client-area rectangles
//                              "l,t,r,b" joined by '|'
//   panebars                   the pane's scroll bar styles: "v=0|1 h=0|1"
//   wait MS                    pumps for MS milliseconds: "0"
//   shot PATH                  the explorer's picture as a BMP file: "0"
//   close                      closes the explorer as its close box does: "0"
//   quit
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/util/capture.h"
#include "tavi/windows/explorer/et_explor.h"
#include "tavi/windows/explorer/new_ip_dlg.h"
#include "tavi/windows/explorer/ter_cview.h"
#include "tavi/windows/socket/socket_text.h"
#include "tests/host/common/static_host.h"
#include "tests/unit/terminal/screen_text.h"

using namespace tavi;
using static_host::Pump;
using static_host::PumpUntil;

namespace {

COMHAND *g_com = nullptr;
void *g_handle = nullptr;

EtExplor *Explorer()
{
    HWND h = g_com->NetExplorerWindow();
    return h ? static_cast<EtExplor *>(winlib::Window::FromHandle(h)) : nullptr;
}

std::string ItemText(HWND tree, HTREEITEM item)
{
    char text[200] = {};
    TVITEMA it = {};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return text;
}

std::vector<std::string> DeviceLabels(EtExplor *e)
{
    std::vector<std::string> labels;
    HWND tree = e->Tree();
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (HTREEITEM i = reinterpret_cast<HTREEITEM>(
             SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         i; i = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
        labels.push_back(ItemText(tree, i));
    std::sort(labels.begin(), labels.end());
    return labels;
}

std::string Join(const std::vector<std::string> &parts)
{
    std::string s;
    for (const std::string &p : parts)
        s += (s.empty() ? "" : "|") + p;
    return s;
}

std::vector<std::string> ListRows(EtExplor *e)
{
    std::vector<std::string> rows;
    const int n = static_cast<int>(SendMessageA(e->List(), LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < n; ++r) {
        std::string row;
        for (int c = 0; c < 2; ++c) {
            char text[200] = {};
            LVITEMA it = {};
            it.iSubItem = c;
            it.pszText = text;
            it.cchTextMax = sizeof text;
            SendMessageA(e->List(), LVM_GETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
            row += c == 0 ? std::string(text) + "=" : std::string(text);
        }
        rows.push_back(row);
    }
    return rows;
}

BOOL CALLBACK CountExplorer(HWND h, LPARAM p)
{
    char title[128] = {};
    GetWindowTextA(h, title, sizeof title);
    if (IsWindowVisible(h) && std::strstr(title, EtExplor::kTitleName))
        ++*reinterpret_cast<int *>(p);
    return TRUE;
}

int CountExplorers()
{
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountExplorer, reinterpret_cast<LPARAM>(&n));
    return n;
}

std::string RectIn(HWND parent, HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::string Run(const std::vector<std::string> &a)
{
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    const std::string &c = a[0];
    if (c == "net") {
        std::uint32_t word = 0;
        if (!ParseIpAddress(arg(1).c_str(), &word))
            return "1";
        g_com->explorerBroadcast = word;
        return "0";
    }
    if (c == "open") {
        const int r = g_com->RunStatusCommand(StatusCommand::OpenNetExplorer);
        Pump();
        return std::to_string(r);
    }
    if (c == "windows")
        return std::to_string(CountExplorers());
    if (c == "front")
        return GetForegroundWindow() == g_com->NetExplorerWindow() ? "1" : "0";
    if (c == "wait") {
        const DWORD start = GetTickCount();
        PumpUntil([&] { return GetTickCount() - start >= std::strtoul(arg(1).c_str(), nullptr, 0); });
        return "0";
    }
    EtExplor *e = Explorer();
    if (!e)
        return "no explorer";
    if (c == "waitdevices") {
        const std::size_t n = std::strtoul(arg(1).c_str(), nullptr, 0);
        PumpUntil([&] { return DeviceLabels(e).size() == n; });
        return Join(DeviceLabels(e));
    }
    if (c == "waitlabel") {
        std::string want = arg(1);
        for (std::size_t i = 2; i < a.size(); ++i)
            want += " " + a[i];
        PumpUntil([&] {
            const std::vector<std::string> l = DeviceLabels(e);
            return std::find(l.begin(), l.end(), want) != l.end();
        });
        return Join(DeviceLabels(e));
    }
    if (c == "select") {
        HTREEITEM item = a.size() > 2 ? e->SocketItem(arg(1).c_str(), std::atoi(arg(2).c_str()))
                                      : e->DeviceItem(arg(1).c_str());
        if (!item)
            return "1";
        SendMessageA(e->Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        Pump();
        return "0";
    }
    if (c == "sockets" || c == "stale") {
        std::vector<std::string> labels;
        for (int i = 0; i < 4; ++i) {
            HTREEITEM item = e->SocketItem(arg(1).c_str(), i);
            if (!item)
                continue;
            if (c == "stale") {
                TVITEMA it = {};
                it.mask = TVIF_TEXT;
                it.hItem = item;
                it.pszText = const_cast<char *>("stale");
                SendMessageA(e->Tree(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
            }
            labels.push_back(ItemText(e->Tree(), item));
        }
        return c == "stale" ? "0" : Join(labels);
    }
    if (c == "list")
        return Join(ListRows(e));
    if (c == "waitlist") {
        PumpUntil([&] { return Join(ListRows(e)).find(arg(1)) != std::string::npos; });
        return Join(ListRows(e));
    }
    if (c == "cmd") {
        SendMessageA(e->GetHwnd(), WM_COMMAND, MAKEWPARAM(std::atoi(arg(1).c_str()), 0), 0);
        Pump();
        return "0";
    }
    if (c == "enabled")
        return SendMessageA(e->Toolbar(), TB_ISBUTTONENABLED, std::atoi(arg(1).c_str()), 0) ? "1" : "0";
    if (c == "newip") {
        e->RunCommand(EtExplor::kNewIp);
        DLGsetNewIp *d = e->NewIpDialog();
        if (!d)
            return "1";
        d->SetFields(arg(1).c_str(), arg(2).c_str());
        d->Apply();
        Pump();
        return "0";
    }
    if (c == "pane") {
        std::string want = arg(1);
        for (std::size_t i = 2; i < a.size(); ++i)
            want += " " + a[i];
        int n = 0;
        TerCview *p = e->Pane();
        Pump();
        for (std::int32_t i = 0; p && i < p->Screen().LinesUsed(); ++i)
            if (LineAt(p->Screen(), i).find(want) != std::string::npos)
                ++n;
        return std::to_string(n);
    }
    if (c == "hold") {
        e->SetBootHolding(arg(1) == "1");
        return "0";
    }
    if (c == "get") {
        double value = -12345;
        const int r = GetVarN(arg(1).c_str(), &value, std::atoi(arg(2).c_str()), g_handle);
        char text[64];
        std::snprintf(text, sizeof text, "%d %g", r, value);
        return text;
    }
    if (c == "drag") {
        const int x0 = std::atoi(arg(1).c_str()), y0 = std::atoi(arg(2).c_str());
        const int x1 = std::atoi(arg(3).c_str()), y1 = std::atoi(arg(4).c_str());
        HWND h = e->GetHwnd();
        PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((x0 + x1) / 2, (y0 + y1) / 2));
        PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
        PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
        Pump();
        return "0";
    }
    if (c == "rects") {
        HWND h = e->GetHwnd();
        return RectIn(h, e->Tree()) + "|" + RectIn(h, e->List()) + "|" + RectIn(h, e->Pane()->GetHwnd());
    }
    if (c == "panebars") {
        const LONG style = GetWindowLongA(e->Pane()->GetHwnd(), GWL_STYLE);
        return std::string("v=") + ((style & WS_VSCROLL) ? "1" : "0") + " h=" + ((style & WS_HSCROLL) ? "1" : "0");
    }
    if (c == "shot") {
        RedrawWindow(e->GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        return std::to_string(CaptureWindowToFile(arg(1).c_str(), e->GetHwnd(), nullptr, 0, 0));
    }
    if (c == "close") {
        SendMessageA(e->GetHwnd(), WM_CLOSE, 0, 0);
        Pump();
        return "0";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char **argv)
{
    g_com = static_host::OpenController(argc, argv, 2, "explorerhost CONFIGFOLDER", &g_handle);
    if (!g_com)
        return 2;
    return static_host::RunCommandLoop(g_handle, Run);
}
