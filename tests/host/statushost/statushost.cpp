// Runs one controller on the configuration folder of its first argument
// with its status, statistics and setup windows, and answers the commands
// of its standard input with one line each (after a first line "READY").
// The main thread runs its own message loop: without a GUI thread the
// windows live there; the commands come from a reader thread.
//
//   gui                          setMFCmode: the windows live in the GUI thread
//   setcom COM TIMEOUT RETRIES   setComPar(COM, 115200, RS232, ...): "R"
//   open | close                 openPort | closePort: "R"
//   show                         showcomstatus(null): "R"
//   shown                        "1" when the controller has a status window
//   closewindow                  closes the status window as its close box does: "0"
//   closetools                   the controller closes its tool windows, three times:
//                                "0" when its status window is gone
//   isopen                       "1" while the line is open
//   reads N SLAVE ADDR           N synchronous 32-bit reads: "OK FAILED", then the last
//                                failure in brackets when one failed
//   value ROW                    the status window's value in a label row
//   waitvalue ROW TEXT           pumps until the row shows TEXT (30 s): the text then
//   traffic                      opens the statistics window: "R"
//   counts                       "READS NOANS CSUM" of the controller
//   ratewhile S                  reads on another thread while the statistics window
//                                runs, until it shows a read rate or S seconds passed:
//                                "the largest read rate it showed"
//   setup                        opens the setup window: "R"
//   box ID TEXT | pick ID INDEX | click ID | text ID
//                                a box text, a list choice, a click in the setup window,
//                                or the text a control of it shows
//   shot PATH                    the status window's picture as a BMP file: "0"
//   quit
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/capture.h"
#include "tavi/windows/comstatus/com_status.h"
#include "tests/host/common/static_host.h"

using namespace tavi;
using static_host::Pump;

namespace {

COMHAND *g_com = nullptr;
void *g_handle = nullptr;

uint32_t Num(const std::string &s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 0)); }

// A synchronous read: 0, or the refusal of the queue, or the link result.
int Read(int slave, uint32_t address)
{
    frame::ControllerFrame f;
    frame::BuildReadFrame(f, address, slave);
    uint8_t answer[frame::kFrameCapacity] = {};
    int32_t word = -1;
    const int r = g_com->linkEngine->SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer);
    return r != 0 ? r : int(word);
}

COMST *StatusWindow()
{
    HWND h = g_com->statusWindow.load();
    return h ? static_cast<COMST *>(winlib::Window::FromHandle(h)) : nullptr;
}

HWND SetupControl(const std::string &id)
{
    HWND w = g_com->LocalSetupWindow();
    return w ? GetDlgItem(w, int(Num(id))) : nullptr;
}

std::string Run(const std::vector<std::string> &a)
{
    const std::string &c = a[0];
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    char out[256];
    if (c == "gui") {
        setMFCmode();
        return "0";
    }
    if (c == "setcom") {
        std::snprintf(out, sizeof out, "%d",
                      setComPar(int(Num(arg(1))), 8, 1, 0, 0, 0, 0, 0, int(Num(arg(2))), 20, int(Num(arg(3))), g_handle));
        return out;
    }
    if (c == "open")
        return std::to_string(openPort(g_handle));
    if (c == "close")
        return std::to_string(closePort(g_handle));
    if (c == "show")
        return std::to_string(showcomstatus(nullptr));
    if (c == "shown") {
        HWND h = g_com->statusWindow.load();
        return h && IsWindow(h) ? "1" : "0";
    }
    if (c == "isopen")
        return g_com->linkEngine->IsOpen() ? "1" : "0";
    if (c == "closewindow") {
        HWND h = g_com->statusWindow.load();
        if (h)
            SendMessageA(h, WM_CLOSE, 0, 0);
        return h ? "0" : "1";
    }
    if (c == "closetools") {
        HWND h = g_com->statusWindow.load();
        for (int i = 0; i < 3; ++i)
            g_com->CloseToolWindows();
        Pump();
        return h && !IsWindow(h) ? "0" : "1";
    }
    if (c == "reads") {
        int ok = 0, failed = 0, last = 0;
        for (uint32_t i = 0; i < Num(arg(1)); ++i) {
            const int r = Read(int(Num(arg(2))), Num(arg(3)));
            (r == 0 ? ok : failed)++;
            if (r)
                last = r;
            Pump();
        }
        if (failed)
            std::snprintf(out, sizeof out, "%d %d (%d)", ok, failed, last);
        else
            std::snprintf(out, sizeof out, "%d %d", ok, failed);
        return out;
    }
    if (c == "value" || c == "waitvalue") {
        const int row = int(Num(arg(1)));
        std::string want = arg(2);
        for (std::size_t i = 3; i < a.size(); ++i)
            want += " " + a[i];
        const DWORD start = GetTickCount();
        for (;;) {
            Pump();
            COMST *w = StatusWindow();
            std::string text = w ? w->ValueText(row) : "(no window)";
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            if (c == "value" || text == want || GetTickCount() - start > 30000)
                return text;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    if (c == "traffic")
        return std::to_string(g_com->OpenTrafficWindow());
    if (c == "counts") {
        std::snprintf(out, sizeof out, "%llu %llu %llu", (unsigned long long)g_com->TrafficCount(0),
                      (unsigned long long)g_com->StatusCount(3), (unsigned long long)g_com->StatusCount(2));
        return out;
    }
    if (c == "ratewhile") {
        HWND h = g_com->trafficWindow.load();
        Traffic *t = h ? static_cast<Traffic *>(winlib::Window::FromHandle(h)) : nullptr;
        if (!t)
            return "no window";
        // The window works its rates out on its timer: the reads go on
        // until it has shown one, however fast the line is.
        std::atomic<bool> done{false};
        const ULONGLONG end = GetTickCount64() + 1000ull * Num(arg(1));
        std::thread reader([&] {
            while (!done.load())
                Read(0, 0x28000);
        });
        uint64_t best = 0;
        while (best == 0 && GetTickCount64() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            Pump();
            if (t->Rates().ReadRate() > best)
                best = t->Rates().ReadRate();
        }
        done = true;
        reader.join();
        return std::to_string(best);
    }
    if (c == "setup")
        return std::to_string(g_com->OpenComSetDlg(false));
    if (c == "box") {
        HWND b = SetupControl(arg(1));
        return b && SetWindowTextA(b, arg(2).c_str()) ? "0" : "1";
    }
    if (c == "pick") {
        HWND b = SetupControl(arg(1));
        if (!b || SendMessageA(b, CB_SETCURSEL, Num(arg(2)), 0) < 0)
            return "1";
        SendMessageA(GetParent(b), WM_COMMAND, MAKEWPARAM(Num(arg(1)), CBN_SELCHANGE), LPARAM(b));
        return "0";
    }
    if (c == "text") {
        HWND b = SetupControl(arg(1));
        char t[64] = {};
        if (b)
            GetWindowTextA(b, t, sizeof t);
        return t;
    }
    if (c == "click") {
        HWND b = SetupControl(arg(1));
        if (!b)
            return "1";
        SendMessageA(b, BM_CLICK, 0, 0);
        Pump();
        return "0";
    }
    if (c == "shot") {
        COMST *w = StatusWindow();
        if (!w)
            return "1";
        RECT rc;
        GetClientRect(w->GetHwnd(), &rc);
        RedrawWindow(w->GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        HDC dc = GetDC(w->GetHwnd());
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        ReleaseDC(w->GetHwnd(), dc);
        HGLOBAL dib = BitmapToDib(bmp, nullptr);
        const int r = dib ? WriteDibFile(dib, arg(1).c_str()) : 1;
        if (dib)
            GlobalFree(dib);
        DeleteObject(bmp);
        DeleteDC(mem);
        return std::to_string(r);
    }
    return "unknown";
}

}  // namespace

int main(int argc, char **argv)
{
    g_com = static_host::OpenController(argc, argv, 2, "statushost CONFIGFOLDER", &g_handle);
    if (!g_com)
        return 2;
    return static_host::RunCommandLoop(g_handle, Run);
}
