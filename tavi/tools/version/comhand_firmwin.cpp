// The handler's firmware window: its opener, which puts the window on the
// thread that runs GUI requests whatever thread asks (a host thread without
// a message loop among them), and the check of all slaves.
#include <new>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/version/firm_win.h"

namespace tavi {

namespace {

int OpenFirmWinHere(void *context)
{
    COMHAND *com = static_cast<COMHAND *>(context);
    if (com->firmWin && com->firmWindow.load()) {
        com->firmWin->FillSlaveTree();
        BringToFront(com->firmWindow.load());
        return 0;
    }
    FirmWin *w = new (std::nothrow) FirmWin(com);
    if (!w)
        return -1;
    bool gone = false;
    HWND hwnd = w->Create("firmclassname", "firmware's", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                          RECT{50, 50, 550, 400}, &gone);
    if (!hwnd) {
        if (!gone)
            delete w;
        return -1;
    }
    com->firmWin = w;
    com->firmWindow.store(hwnd);
    return 0;
}

}  // namespace

int COMHAND::OpenFirmWin()
{
    const int r = RunCallInGuiThread(OpenFirmWinHere, this);
    return r == 0 ? 0 : -1;
}

int COMHAND::VerifyAllVersions() { return VerifyVersions(0, kMaxSlaves - 1, 0); }

}  // namespace tavi
