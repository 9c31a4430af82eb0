// The acknowledgement of a process update.
#include "tavi/core/controller/comhand.h"

#include "tavi/core/database/sysvars.h"

namespace tavi {

// Slave 0 that defines "pu_ack" learns that the host took its process
// update: a queued write of the value (answered, not privileged, nobody
// waits for it, so the reader that calls this never blocks).
void COMHAND::AckProcessUpdate(int value)
{
    int32_t address = kNoAddress;
    {
        LockGuard db(databaseLock);
        if (database)
            address = database->SysVar(0, kSvPuAck).address;
    }
    if (address == kNoAddress || !linkEngine)
        return;
    frame::ControllerFrame f;
    frame::BuildWrite32Frame(f, static_cast<uint32_t>(address), 0, static_cast<uint32_t>(value), true);
    queue::RequestSpec spec;
    spec.mode = queue::kModeWrite;
    linkEngine->EnqueueRequest(f, spec, false);
}

}  // namespace tavi
