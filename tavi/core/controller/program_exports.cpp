// The exports of the program slots: the operator application (RunHxp,
// KillHxp) and programs the host names (RunAppl, KillAppl), each run as a
// GUI request on the controller.
#define TAVI_BUILD
#include "tavi.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/text/text.h"

namespace tavi {
namespace {

COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// The slots the requests keep: of the operator application and of the
// last named program (-1 when none).
std::atomic<int> g_operatorSlot{-1};
std::atomic<int> g_applSlot{-1};

struct RunApplParams {
    char name[kSlotNameSize + 1];   // one more: a name that does not fit is refused
};

struct KillParams {
    int32_t slot;
    int32_t closeLocalNet;
};

int RunHxpRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    const int slot = com ? com->FindProgramSlot(kOperatorProgram, 0) : -1;
    g_operatorSlot.store(slot);
    return slot;
}

int RunApplRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    const RunApplParams *p = reinterpret_cast<const RunApplParams *>(param);
    const int slot = (com && p) ? com->FindProgramSlot(p->name, 0) : -1;
    g_applSlot.store(slot);
    return slot;
}

int KillRequest(COMHAND *com, int slot, int closeLocalNet)
{
    const int stopped = com->StopProgramSlot(slot);
    return closeLocalNet ? com->CloseLocalNet() : stopped;
}

int KillHxpRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    if (!com)
        return -1;
    const int result = KillRequest(com, g_operatorSlot.load(), int(param));
    g_operatorSlot.store(-1);
    return result;
}

int KillApplRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    const KillParams *p = reinterpret_cast<const KillParams *>(param);
    return (com && p) ? KillRequest(com, p->slot, p->closeLocalNet) : -1;
}

void InstallProgramWork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SetGuiRequestHandler(GuiRunHxp, RunHxpRequest);
        SetGuiRequestHandler(GuiKillHxp, KillHxpRequest);
        SetGuiRequestHandler(GuiRunAppl, RunApplRequest);
        SetGuiRequestHandler(GuiKillAppl, KillApplRequest);
    });
}

// With an Ethernet socket the controller's settings are applied again
// (no-delay off) before a program starts that will share the link.
void ApplyForProgram(COMHAND *com)
{
    if (!com->EthernetSocketExists())
        return;
    CommSettings scratch = com->Settings();
    scratch.noDelay = 0;
    RunInGuiThread(GuiApplyComSetup, com, &scratch, sizeof scratch);
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" void __cdecl RunHxp(void *handle)
{
    InstallProgramWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? AsComhand(ref.get()) : nullptr;
    if (!com)
        return;
    ApplyForProgram(com);
    RunInGuiThread(GuiRunHxp, com, 0);
}

extern "C" int __cdecl RunAppl(const char *name, void *handle)
{
    InstallProgramWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? AsComhand(ref.get()) : nullptr;
    if (!com)
        return -1;
    ApplyForProgram(com);
    RunApplParams p = {};
    if (name)
        CopyText(p.name, sizeof p.name, name);
    g_applSlot.store(-1);
    RunInGuiThread(GuiRunAppl, com, &p, sizeof p);
    return g_applSlot.load();
}

extern "C" int __cdecl KillHxp(void *handle, int closeLocalNet)
{
    InstallProgramWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? AsComhand(ref.get()) : nullptr;
    return RunInGuiThread(GuiKillHxp, com, closeLocalNet);
}

extern "C" int __cdecl KillAppl(int slot, void *handle, int closeLocalNet)
{
    InstallProgramWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? AsComhand(ref.get()) : nullptr;
    KillParams p = {slot, closeLocalNet};
    return RunInGuiThread(GuiKillAppl, com, &p, sizeof p);
}
