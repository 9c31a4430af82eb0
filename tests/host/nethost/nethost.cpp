// Runs one controller on the configuration folder of its first argument,
// with the library's GUI thread, and answers the commands of its standard
// input with one line each (after a first line "READY"):
//
//   setcom COM TIMEOUT PAUSE RETRIES [MEDIUM]
//                              setComPar(COM, 115200, MEDIUM (default 1, RS232), ...): "R"
//   open | close               openPort | closePort: "R"
//   serve                      the status window's "Local ..." command, then the
//                              setup dialog's Server and Connect (a listen on the
//                              dialog's port): "0 PORT" when it listens, else "1"
//   closeserver                the status window's "Close local": "R"
//   remote                     openRemote, then waits (30 s) for the connection:
//                              "R CONNECTED"
//   get NAME SLAVE             GetVarN: "R value"
//   set NAME VALUE SLAVE       SetVarN: "R"
//   busy 0|1                   the Local Net server's busy flag: "0"
//   stress THREADS COUNT FIRST THREADS threads, thread t on variable FIRST + t of
//                              the table below, COUNT times: write a value of its
//                              own, read it back. "OK ERRORS WRONG"
//   rounds MS NAME SLAVE       GetVarN as often as it can for MS ms: "DONE ERRORS"
//   clients                    the Local Net server's clients: "N"
//   cnf                        getRvxCnfFname: the folder and configuration file
//   timeout                    the answer time-out of the controller's settings
//   remotesetup                the status window's "Remote setup ...": "R"
//   remotetimeout              the answer time-out of the server's record as the
//                              client last received it
//   remoteapply TIMEOUT        that record with another answer time-out, applied
//                              as the remote setup window's Apply does: "R"
//   menuclients                the status window's "Local: clients" popup: "ITEMS
//                              ENABLED ACTIVE" (ACTIVE the socket's active client)
//   pickclient I               its item I chosen: "0"
//   setcometh ADDRESS PORT TIMEOUT
//                              setComParEx on Ethernet (TCP for 10001, else UDP): "R"
//   termclass local|remote|eth the window class of that link's terminal ("none")
//   termfind local|remote|eth TEXT...
//                              how many lines of that terminal hold TEXT
//   type COUNT LENGTH          COUNT lines of LENGTH characters typed into the
//                              Local Net terminal (each ended by Enter): "0"
//   medium                     the controller's medium text
//   stops                      times the communication was reported stopped
//   quit
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/windows/eternet/eternet.h"
#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socketterm/net_set_dlg.h"
#include "tests/host/common/static_host.h"
#include "tests/unit/terminal/screen_text.h"

using namespace tavi;

namespace {

void *g_handle = nullptr;
COMHAND *g_com = nullptr;

constexpr UINT kMenuLocal = 1525, kMenuCloseLocal = 1527, kMenuRemoteSetup = 1530;

// Variables of the demo network that hold integers below 2^24 exactly.
const struct {
    int slave;
    const char *name;
} kTargets[] = {{0, "count"}, {1, "pos"}, {2, "jog2"}, {0, "ref_pos"}, {1, "jog"}, {1, "local_cal"}};
constexpr int kTargetCount = int(sizeof kTargets / sizeof kTargets[0]);

int Num(const std::string &s) { return std::atoi(s.c_str()); }

// Runs fn on the library's GUI thread, which owns the terminals (through the
// request of the firm name window, which this host never uses otherwise).
std::function<int()> g_onGui;
int RunOnGui(std::function<int()> fn)
{
    g_onGui = std::move(fn);
    const GuiRequestHandler before =
        SetGuiRequestHandler(GuiLoadFirmName, [](Controller *, std::intptr_t) { return g_onGui(); });
    int result = -1;
    RunInGuiThread(GuiLoadFirmName, g_com, 0, &result);
    SetGuiRequestHandler(GuiLoadFirmName, before);
    return result;
}

Terminal *LinkTerminal(const std::string &which)
{
    if (which == "eth")
        return g_com->EthernetTerminal();
    MySocket *s = which == "local" ? g_com->LocalNetSocket() : which == "remote" ? g_com->RemoteNetSocket() : nullptr;
    return s ? s->Terminal() : nullptr;
}

bool WaitFor(bool (*condition)(), DWORD ms)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(20);
    }
    return true;
}

std::string Run(const std::vector<std::string> &a)
{
    const std::string &c = a[0];
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    if (c == "setcom")
        return std::to_string(setComPar(Num(arg(1)), 8, a.size() > 5 ? Num(arg(5)) : 1, 0x120, 0x160, 7, 0, 0,
                                        Num(arg(2)), Num(arg(3)), Num(arg(4)), g_handle));
    if (c == "open")
        return std::to_string(openPort(g_handle));
    if (c == "close")
        return std::to_string(closePort(g_handle));
    if (c == "serve") {
        showcomstatus(g_handle);
        HWND status = g_com->statusWindow.load();
        if (!status)
            return "1";
        SendMessageA(status, WM_COMMAND, kMenuLocal, 0);
        MySocket *s = g_com->LocalNetSocket();
        NetSetDlg *d = s ? s->SetupDialog() : nullptr;
        if (!d)
            return "1";
        SendMessageA(d->GetHwnd(), WM_COMMAND, NetSetDlg::kServer, 0);
        SendMessageA(d->GetHwnd(), WM_COMMAND, NetSetDlg::kConnect, 0);
        std::uint16_t port = 0;
        if (!s->Connected() || !s->BoundAddress(nullptr, &port))
            return "1";
        return "0 " + std::to_string(port);
    }
    if (c == "closeserver") {
        HWND status = g_com->statusWindow.load();
        return status ? std::to_string(SendMessageA(status, WM_COMMAND, kMenuCloseLocal, 0)) : "1";
    }
    if (c == "remote") {
        const int r = openRemote(g_handle);
        const bool up = WaitFor([] {
            MySocket *s = g_com->RemoteNetSocket();
            return s && s->Connected() != 0;
        }, 30000);
        return std::to_string(r) + (up ? " 1" : " 0");
    }
    if (c == "get") {
        double v = 0;
        const int r = GetVarN(arg(1).c_str(), &v, Num(arg(2)), g_handle);
        char out[64];
        std::snprintf(out, sizeof out, "%d %.9g", r, v);
        return out;
    }
    if (c == "set")
        return std::to_string(SetVarN(arg(1).c_str(), std::atof(arg(2).c_str()), Num(arg(3)), g_handle));
    if (c == "busy") {
        g_com->SetLocalNetBusy(Num(arg(1)));
        return "0";
    }
    if (c == "clients") {
        MySocket *s = g_com->LocalNetSocket();
        return std::to_string(s ? s->ListClients(nullptr) : -1);
    }
    if (c == "cnf") {
        char text[512] = {};
        getRvxCnfFname(text, g_handle);
        return text;
    }
    if (c == "timeout")
        return std::to_string(g_com->Settings().answerTimeout);
    if (c == "remotesetup") {
        showcomstatus(g_handle);
        HWND status = g_com->statusWindow.load();
        return status ? std::to_string(SendMessageA(status, WM_COMMAND, kMenuRemoteSetup, 0)) : "1";
    }
    if (c == "remotetimeout")
        return std::to_string(g_com->SetupRecord(true).answerTimeout);
    if (c == "remoteapply") {
        CommSettings record = g_com->SetupRecord(true);
        record.answerTimeout = Num(arg(1));
        return std::to_string(g_com->ApplySetup(record, true));
    }
    if (c == "menuclients" || c == "pickclient") {
        HWND status = g_com->statusWindow.load();
        HMENU network = status ? GetSubMenu(GetMenu(status), 1) : nullptr;
        HMENU local = network ? GetSubMenu(network, 6) : nullptr;
        MySocket *s = g_com->LocalNetSocket();
        if (!local || !s)
            return "none";
        if (c == "pickclient") {
            const UINT id = GetMenuItemID(local, Num(arg(1)));
            SendMessageA(status, WM_COMMAND, id, 0);
            return "0";
        }
        const bool enabled = !(GetMenuState(network, 6, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED));
        return std::to_string(GetMenuItemCount(local)) + (enabled ? " 1 " : " 0 ") + std::to_string(s->ActiveIndex());
    }
    if (c == "stress") {
        const int threads = Num(arg(1)), count = Num(arg(2)), first = Num(arg(3));
        if (threads < 1 || first < 0 || first + threads > kTargetCount)
            return "bad";
        std::atomic<int> ok{0}, errors{0}, wrong{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                const int slave = kTargets[first + t].slave;
                const char *name = kTargets[first + t].name;
                for (int i = 0; i < count; ++i) {
                    const double v = double((first + t + 1) * 100000 + i);
                    double got = -1;
                    if (SetVarN(name, v, slave, g_handle) != 0 || GetVarN(name, &got, slave, g_handle) != 0) {
                        ++errors;
                        Sleep(50);
                        continue;
                    }
                    if (got == v) {
                        ++ok;
                    } else {
                        ++wrong;
                        std::fprintf(stderr, "%s of slave %d: wrote %.0f, read %.0f\n", name, slave, v, got);
                    }
                }
            });
        for (std::thread &th : pool)
            th.join();
        return std::to_string(ok.load()) + " " + std::to_string(errors.load()) + " " + std::to_string(wrong.load());
    }
    if (c == "rounds") {
        const DWORD start = GetTickCount(), ms = DWORD(Num(arg(1)));
        int done = 0, errors = 0;
        while (GetTickCount() - start < ms) {
            double v = 0;
            if (GetVarN(arg(2).c_str(), &v, Num(arg(3)), g_handle) == 0)
                ++done;
            else
                ++errors;
        }
        return std::to_string(done) + " " + std::to_string(errors);
    }
    if (c == "setcometh")
        return std::to_string(setComParEx(1, 8, 3, 0x120, 0x160, 7, 1, 0, Num(arg(3)), 20, 2, arg(1).c_str(),
                                          Num(arg(2)), 0, g_handle));
    if (c == "termclass") {
        Terminal *t = LinkTerminal(arg(1));
        char name[64] = "none";
        if (t && t->GetHwnd())
            GetClassNameA(t->GetHwnd(), name, sizeof name);
        return name;
    }
    if (c == "termfind") {
        std::string want = arg(2);
        for (std::size_t i = 3; i < a.size(); ++i)
            want += " " + a[i];
        const std::string which = arg(1);
        return std::to_string(RunOnGui([&] {
            Terminal *t = LinkTerminal(which);
            if (!t)
                return -1;
            t->FlushRing();
            int n = 0;
            for (std::int32_t i = 0; i < t->Screen().LinesUsed(); ++i)
                if (LineAt(t->Screen(), i).find(want) != std::string::npos)
                    ++n;
            return n;
        }));
    }
    if (c == "type") {
        const int count = Num(arg(1)), length = Num(arg(2));
        return std::to_string(RunOnGui([&] {
            Terminal *t = LinkTerminal("local");
            if (!t || !t->GetHwnd())
                return 1;
            for (int i = 0; i < count; ++i) {
                for (int k = 0; k < length; ++k)
                    SendMessageA(t->GetHwnd(), WM_CHAR, WPARAM('a' + (i + k) % 26), 0);
                SendMessageA(t->GetHwnd(), WM_CHAR, 13, 0);
            }
            return 0;
        }));
    }
    if (c == "medium") {
        char text[128] = {};
        g_com->GetMediumText(text, sizeof text, false);
        return text;
    }
    if (c == "stops")
        return std::to_string(g_com->comStopNotices.load());
    return "unknown";
}

}  // namespace

int main(int argc, char **argv)
{
    g_com = static_host::OpenController(argc, argv, 2, "nethost CONFIGFOLDER", &g_handle);
    if (!g_com)
        return 2;
    setMFCmode();
    std::printf("READY\n");
    std::fflush(stdout);
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        const std::vector<std::string> a = static_host::Words(line);
        if (a.empty())
            continue;
        if (a[0] == "quit")
            break;
        std::printf("%s\n", Run(a).c_str());
        std::fflush(stdout);
    }
    deleteRVX(g_handle, 1);
    std::fflush(stdout);
    return 0;
}
