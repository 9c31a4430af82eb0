// The export that opens the communication status window, and the GUI
// requests that open and close the controller's tool windows.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <mutex>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// Request 1025: the status window.
int ShowComStatusRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->OpenComStatus() : 0;
}

// Request 1035: the tool windows close.
int CloseToolWindowsRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->CloseToolWindows() : 0;
}

}  // namespace

void InstallToolWindowWork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SetGuiRequestHandler(GuiShowComStatus, ShowComStatusRequest);
        SetGuiRequestHandler(GuiCloseToolWindows, CloseToolWindowsRequest);
    });
}

}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl showcomstatus(void *handle)
{
    InstallToolWindowWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? dynamic_cast<COMHAND *>(ref.get()) : nullptr;
    if (!com)
        return RunInGuiThread(GuiShowComStatus, nullptr, 0);
    return RunInGuiThread(GuiShowComStatus, com, 0);
}
