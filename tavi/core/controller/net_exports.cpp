// The export that opens a Remote Net link, and its GUI request.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <mutex>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

// Request 1047: the Remote Net link as client.
int OpenRemoteRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = dynamic_cast<COMHAND *>(c);
    return com ? com->OpenRemoteNet() : -1;
}

void InstallNetWork()
{
    static std::once_flag once;
    std::call_once(once, [] { SetGuiRequestHandler(GuiOpenRemote, OpenRemoteRequest); });
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl openRemote(void *handle)
{
    InstallNetWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? dynamic_cast<COMHAND *>(ref.get()) : nullptr;
    if (!com)
        return -1;
    RunInGuiThread(GuiOpenRemote, com, 0);
    return 0;
}
