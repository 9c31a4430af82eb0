/*
 * Draws the number and name of the slave under check in a small topmost window at the top right of
 * the screen. VersionProgress has the window made through RunCallInGuiThread, passes each slave
 * number on as a message and ends the window with a WM_CLOSE that carries 1. The last number stays
 * in slave_, so that a later WM_PAINT draws the same text again.
 */
#include "tavi/tools/version/msg_ver_sl_win.h"

#include <cstdio>

#include "platform/winlib/gdi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/controller/error_boxes.h"
#include "tavi/core/guireq/gui_request.h"

namespace tavi {

namespace {

constexpr COLORREF kBackground = 0xEAE6E4;
// A COLORREF holds blue in its high byte, so this is blue, not red.
constexpr COLORREF kValueColour = 0xFF0000;
constexpr int kWidth = 145;
constexpr int kHeight = 100;

}  // namespace

HWND MsgVerSlWin::Create(bool visible)
{
    slave_ = -1;
    const int x = GetSystemMetrics(SM_CXSCREEN) - kWidth;
    creating_ = true;
    HWND made = CreateFrame("bootdialog", "Verify RVX data base", WS_POPUP | WS_CAPTION | (visible ? WS_VISIBLE : 0),
                       RECT{x, 0, x + kWidth, kHeight}, nullptr, nullptr, WS_EX_TOPMOST | WS_EX_CLIENTEDGE);
    // Once this is false, the end of the window also deletes the object, through OnWindowGone.
    // After a failure it stays true and the delete is left to MakeProgressWindow.
    creating_ = made == nullptr;
    return made;
}

void MsgVerSlWin::ShowSlave(int s, HDC dc)
{
    slave_ = s;
    if (s < 0)
        return;
    // A slave number that comes by message has no paint DC, so the window's own is fetched and
    // released at the end; a caller's DC is left to the caller.
    HDC own = dc ? nullptr : GetDC(GetHwnd());
    HDC d = dc ? dc : own;
    if (!d)
        return;
    RECT rc{};
    GetClientRect(&rc);
    HBRUSH brush = CreateSolidBrush(kBackground);
    FillRect(d, &rc, brush);
    DeleteObject(brush);
    HGDIOBJ old = com_ && com_->labelFont ? SelectObject(d, com_->labelFont) : nullptr;
    SetBkMode(d, TRANSPARENT);
    char name[kSlaveNameLen + 1] = {};
    if (com_)
        com_->SlaveName(s, name, sizeof name);
    char number[16], nameText[64];
    std::snprintf(number, sizeof number, "%d", s);
    std::snprintf(nameText, sizeof nameText, "%s        ", name);
    SetTextColor(d, 0);
    TextOutA(d, 5, 20, "Slave:  ", 8);
    TextOutA(d, 5, 40, " Name:  ", 8);
    SetTextColor(d, kValueColour);
    TextOutA(d, 62, 20, number, int(strlen(number)));
    TextOutA(d, 62, 40, nameText, int(strlen(nameText)));
    // The font belongs to the handler, so the DC gets its former one back before it is released.
    if (old)
        SelectObject(d, old);
    if (own)
        ReleaseDC(GetHwnd(), own);
}

LRESULT MsgVerSlWin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetHwnd(), &ps);
        ShowSlave(slave_, dc);
        EndPaint(GetHwnd(), &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case kMsgShowVersionSlave:
        ShowSlave(int(wParam), nullptr);
        return 0;
    case WM_CLOSE:
        if (wParam == 0)
            return 0;   // only the check closes it
        DestroyWindow();
        return 0;
    default:
        break;
    }
    return MiniFrameWindow::WindowProc(message, wParam, lParam);
}

// ---- VersionProgress -------------------------------------------------------------

namespace {

struct MakeProgress {
    COMHAND *com;
    HWND hwnd = nullptr;
};

int MakeProgressWindow(void *context)
{
    MakeProgress *m = static_cast<MakeProgress *>(context);
    MsgVerSlWin *w = new MsgVerSlWin(m->com);
    // With error boxes disabled the window is still made, only not shown.
    m->hwnd = w->Create(!ErrorBoxesDisabled());
    if (!m->hwnd) {
        delete w;
        return -1;
    }
    return 0;
}

}  // namespace

VersionProgress::VersionProgress(COMHAND *com) : com_(com)
{
    MakeProgress m{com};
    // m lives on this stack and its hwnd is read next, so the call must have finished when
    // RunCallInGuiThread returns.
    RunCallInGuiThread(MakeProgressWindow, &m);
    hwnd_ = m.hwnd;
}

VersionProgress::~VersionProgress() { Deliver(WM_CLOSE, 1); }

void VersionProgress::ShowSlave(int s) { Deliver(kMsgShowVersionSlave, WPARAM(s)); }

void VersionProgress::Deliver(UINT message, WPARAM wParam)
{
    if (!hwnd_ || !IsWindow(hwnd_))
        return;
    // A window of this thread is drawn at once (the thread may have no
    // message loop); one of the GUI thread hears of it there.
    if (GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId())
        SendMessageA(hwnd_, message, wParam, 0);
    else
        PostMessageA(hwnd_, message, wParam, 0);
}

}  // namespace tavi
