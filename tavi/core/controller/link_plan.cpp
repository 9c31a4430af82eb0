/*
 * Turns facts about the line and its slaves into plans, without sending or waiting itself.
 * PlanRecovery first settles the slave range and the re-synchronisation frames, then derives the
 * pause, the purge and the later frames from that range, so the order of its blocks matters. The
 * other functions are independent helpers that keep no state between calls.
 */
#include "tavi/core/controller/link_plan.h"

#include <algorithm>

namespace tavi::linkplan {

RecoveryPlan PlanRecovery(const RecoveryInput &in)
{
    RecoveryPlan p;
    const bool oneSlave = in.slave >= 0 && in.slave < kSlaves;
    p.allSlaves = !oneSlave;
    p.first = oneSlave ? in.slave : 0;
    p.end = oneSlave ? in.slave + 1 : kSlaves;
    const bool remote = in.medium == Medium::kRemoteNet;

    // Re-synchronisation frames (never over UDP Ethernet or a remote link).
    if (!remote && in.medium != Medium::kEthernetUdp) {
        // On these two media each present slave gets its own frame; elsewhere the loop stops after
        // the first present slave.
        const bool eachSlave = in.medium == Medium::kEtherCat || in.medium == Medium::kCan;
        if (p.allSlaves) {
            for (int s = 0; s < kSlaves; ++s) {
                if (!in.slaves[s].present)
                    continue;
                p.beforePause.push_back({RecoveryStep::kResync, s});
                if (!eachSlave)
                    break;
            }
        } else if (in.medium != Medium::kCan && in.slaves[in.slave].hasLinkRs232 &&
                   in.slaves[in.slave].present) {
            // The slave's link serves the whole line: recover all of it.
            p.beforePause.push_back({RecoveryStep::kResync, in.slave});
            // Widened before the pause and purge are decided, so a request for slave 3 continues
            // as a recovery of slaves 0 to 31.
            p.allSlaves = true;
            p.first = 0;
            p.end = kSlaves;
        }
    }

    // Sequence numbering on these two media leaves out the pause, and with it the purge and the
    // settling sleep.
    const bool datagramSequenced =
        in.sequenceNumbering && (in.medium == Medium::kEtherCat || in.medium == Medium::kEthernetUdp);
    const bool withPause = !datagramSequenced;
    if (p.allSlaves && withPause) {
        p.pause = true;
        p.purge = true;
    }
    if (remote) {
        p.purge = p.allSlaves;
    } else {
        p.bumpRestartCounter = true;
        for (int s = p.end - 1; s >= p.first; --s) {
            const SlaveFacts &f = in.slaves[s];
            if (!f.present)
                continue;
            if (f.hasRstpipe)
                p.afterPause.push_back({RecoveryStep::kRestartCounter, s});
            if (f.copyFlag)
                p.afterPause.push_back({RecoveryStep::kWord1000, s});
        }
        p.settleSleep = p.allSlaves && withPause;
    }
    if (in.stateRecovery) {
        p.repeat = in.firstRepeatPending ? RecoveryPlan::kWriteAll : RecoveryPlan::kRequestRange;
        p.requestStates = true;
        // A pacing of 80 gives 10 steps; values below 24 give the minimum of 2.
        p.pollSteps = std::max(2, in.transmitPacing / 8);
    }
    return p;
}

int NextPresentSlave(const bool present[kSlaves], int current)
{
    // An invalid current becomes 31, so the search begins at slave 0. The current slave is tried
    // last and is returned again when it is the sole one present.
    int s = (current < 0 || current >= kSlaves) ? kSlaves - 1 : current;
    for (int i = 0; i < kSlaves; ++i) {
        s = (s + 1) % kSlaves;
        if (present[s])
            return s;
    }
    return -1;
}

bool SequenceNumberingFor(const bool present[kSlaves], const int coreType[kSlaves])
{
    // Stays 0 when no slave is present, so coreType[0] must be filled in even then.
    int first = 0;
    for (int s = 0; s < kSlaves; ++s)
        if (present[s]) {
            first = s;
            break;
        }
    return coreType[first] >= 7;
}

void BuildSlaveModeRequest(int slave, int mode, uint8_t out[kSlaveModeRequestSize])
{
    out[0] = 0x55;
    out[1] = 0xD9;
    out[2] = static_cast<uint8_t>(slave);
    out[3] = static_cast<uint8_t>(mode);
    out[4] = 0;
    out[5] = 0;
}

SlaveModeSteps PlanSlaveModeSteps(int slave, int mode, int coreType, int32_t retryPause,
                                  bool ethernetLinkOpen, int32_t remotePort)
{
    SlaveModeSteps steps;
    if (mode == 0 && slave == 0 && coreType < 7) {
        steps.bootPause = true;
        // A retry pause of 200 leaves 350 ms; one of 600 would give -50 and is clamped to 0.
        steps.pauseMs = kBootModePauseMs - retryPause;
        if (steps.pauseMs < 0)
            steps.pauseMs = 0;
        steps.countdown = kBootCountdown;
    }
    steps.reconnectEthernet = ethernetLinkOpen && remotePort != kDeviceServerPort;
    return steps;
}

}  // namespace tavi::linkplan
