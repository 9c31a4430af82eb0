// The export that switches a slave to its boot loader and back
// (resetController), run as a GUI request on the controller.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <mutex>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/controller/reader_thread_link.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// Request 1040: boot mode, a read of com_ver (the slave answers again once
// its boot loader runs; the read waits for it within the synchronous
// request's bounds), normal mode. The switch back is asked for whatever the
// first two steps gave, so a slave is not left in boot mode; the result is
// the first failure of the three, so that a slave that does not answer is
// not reported as reset.
int ResetControllerRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    if (!com || !com->accessLink)
        return -1;
    const int slave = static_cast<int>(param);
    if (int r = access::CheckSlave(slave))
        return r;
    const int boot = com->SetSlaveMode(slave, 0);
    int read = boot;
    if (boot == 0) {
        access::AccessLink *link = com->accessLink.get();
        ReaderThreadLink onReader(*link);
        if (com->linkEngine && com->linkEngine->IsReaderThread())
            link = &onReader;
        uint32_t version = 0;
        uint8_t status = 0;
        read = access::ReadSysVar32(*link, slave, kSvComVer, &version, &status);
    }
    const int normal = com->SwitchToNormalMode(slave);
    if (boot != 0)
        return boot;
    return read != 0 ? read : normal;
}

void InstallLoaderWork()
{
    static std::once_flag once;
    std::call_once(once, [] { SetGuiRequestHandler(GuiResetController, ResetControllerRequest); });
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl resetController(int slave, void *handle)
{
    InstallLoaderWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? AsComhand(ref.get()) : nullptr;
    if (!com)
        return -1;
    return RunInGuiThread(GuiResetController, com, static_cast<std::intptr_t>(slave));
}
