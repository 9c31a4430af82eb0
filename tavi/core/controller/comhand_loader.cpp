// The handler's side of flash loads: a slave's mode switch with the steps
// the link takes around it, the Local Net terminal's busy flag, whether
// other programs share the line, and re-synchronisation frames.
#include "tavi/core/access/access_workers.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/controller/link_plan.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi {

namespace {

constexpr int kControlSlaveMode = 3;
constexpr DWORD kSwitchBackStepMs = 10;

}  // namespace

int COMHAND::SetSlaveMode(int slave, int mode)
{
    if (int r = access::CheckSlave(slave))
        return r;
    // Every value but 0 means normal mode, so 5 is sent on as 1; 0 is boot mode.
    mode = mode == 0 ? 0 : 1;
    // Over a Remote Net link the server makes the switch, so this side returns before it plans a
    // boot pause or reconnects anything.
    if (mediumHandle.load() == kMediumRemoteNet) {
        uint8_t request[linkplan::kSlaveModeRequestSize];
        linkplan::BuildSlaveModeRequest(slave, mode, request);
        return SendRemoteControl(kControlSlaveMode, request, linkplan::kSlaveModeRequestSize);
    }
    if (!accessLink)
        return queue::kRefuseClosed;
    const int r = access::PostSlaveMode(*accessLink, slave, mode);
    // Without a boot address nothing was switched and the steps below are skipped. Other results,
    // refusals included, still go through them.
    if (r == access::kNoBootAddress)
        return r;
    int coreType = 0;
    {
        LockGuard db(databaseLock);
        if (database)
            coreType = database->CoreType(slave);
    }
    const CommSettings s = Settings();
    const linkplan::SlaveModeSteps steps = linkplan::PlanSlaveModeSteps(
        slave, mode, coreType, s.retryPause, mediumHandle.load() == kMediumEthernetLink, s.remotePort);
    // The longer pause ends early: the first frame received without error sets bootPause back to 0
    // in OnTraffic.
    if (steps.bootPause) {
        bootPause.store(steps.pauseMs);
        bootCountdown.store(steps.countdown);
    }
    if (steps.reconnectEthernet)
        ConnectEthernetLink();
    return r;
}

int COMHAND::SwitchToNormalMode(int slave)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const int r = SetSlaveMode(slave, 1);
        // Only a busy reload is worth waiting for; any other result goes straight back. The limit
        // is looked at after a try, so there is at least one, and the unsigned difference stays
        // right when the tick count wraps.
        if (r != queue::kRefuseReloadBusy || GetTickCount() - start >= kSwitchBackLimitMs)
            return r;
        Sleep(kSwitchBackStepMs);
    }
}

bool COMHAND::LinkShared() const
{
    return localNetClients.load() > 0 || mediumHandle.load() == kMediumRemoteNet;
}

int COMHAND::SendResyncFrame(int slave, bool privileged)
{
    if (int r = access::CheckSlave(slave))
        return r;
    if (!linkEngine)
        return queue::kRefuseClosed;
    frame::ControllerFrame f;
    frame::BuildResyncFrame(f, slave);
    queue::RequestSpec spec;
    spec.mode = queue::kModeNoAnswer;
    // Nothing answers this frame, so 0 means it was queued, not that the slave took it.
    return linkEngine->EnqueueRequest(f, spec, privileged);
}

}  // namespace tavi
