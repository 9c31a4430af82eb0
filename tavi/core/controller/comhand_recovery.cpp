// The upkeep of an open link: the recovery after a link error, what follows
// the opening of a medium, the background poll step (message-number scan,
// probe reads of slaves whose last request failed), pausing and resuming it,
// switching communication on and off, and the statistics with their window
// notices.
#include "tavi/core/controller/comhand.h"

#include <cstdio>

#include "tavi/core/controller/link_plan.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi {

namespace {

// Transmit pacing value of the serial media (the batch threshold an open
// serial line uses); the recovery runs max(2, m / 8) poll steps.
constexpr int kSerialTransmitPacing = 32;
constexpr uint16_t kRecoveryWord = 1000;
constexpr DWORD kRecoverySettleMs = 10;
constexpr DWORD kPauseSliceMs = 10;
constexpr uint32_t kProbeIntervalMs = 1000;
// Longest wait of ToggleCommunication for the queues to drain, beyond the
// answer time-out of each pending request.
constexpr DWORD kToggleDrainBaseMs = 1000;
constexpr DWORD kToggleDrainLimitMs = 30000;
constexpr int kPausePollingLooks = 100;
constexpr UINT kMsgQueueChanged = 2025;
constexpr int kScanColour = 1;
constexpr int kErrorMessageCode = 1;

linkplan::Medium PlanMedium(const CommSettings &s, std::intptr_t handle)
{
    if (handle == kMediumRemoteNet)
        return linkplan::Medium::kRemoteNet;
    switch (s.medium) {
    case kMediumRs485: return linkplan::Medium::kRs485;
    case kMediumCan: return linkplan::Medium::kCan;
    case kMediumEthernet: return s.protocol == 1 ? linkplan::Medium::kEthernetUdp : linkplan::Medium::kEthernetTcp;
    case kMediumEtherCat: return linkplan::Medium::kEtherCat;
    default: return linkplan::Medium::kRs232;
    }
}

bool Defined(const SysVarEntry &e) { return e.address != kNoAddress; }

queue::RequestSpec NoAnswerSpec()
{
    queue::RequestSpec spec;
    spec.mode = queue::kModeNoAnswer;
    return spec;
}

}  // namespace

// ---- recovery ----------------------------------------------------------------

// The owner's part of the link engine's recovery sequence (LinkEngine::
// Recover): runs on the reader thread inside comLock, after the engine purged
// the medium and failed the pending requests of the recovered range. Its own
// steps on the line (a widened range, the purge after the pause) run the
// engine's sequence again, without telling this function.
void COMHAND::RecoverLink(int result)
{
    if (!linkEngine)
        return;
    const uint32_t now = GetTickCount();
    recoveryGapMs = now - lastRecoveryTick;
    lastRecoveryTick = now;
    recoveryCount.fetch_add(1);

    const CommSettings s = Settings();
    linkplan::RecoveryInput in;
    in.medium = PlanMedium(s, mediumHandle.load());
    in.slave = recoverySlave;
    in.sequenceNumbering = s.seqNumbering != 0;
    in.stateRecovery = s.stateRecovery != 0;
    in.firstRepeatPending = firstRepeatPending != 0;
    in.transmitPacing = (s.medium == kMediumRs485 || s.medium == kMediumSerial) ? kSerialTransmitPacing : 0;
    int32_t rstpipe[kMaxSlaves] = {};
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        for (int n = 0; n < kMaxSlaves; ++n) {
            linkplan::SlaveFacts &f = in.slaves[n];
            f.present = database->Slave(n).present != 0;
            f.copyFlag = database->CopyFlag(n) == 1;
            const SysVarEntry pipe = database->SysVar(n, kSvRstPipe);
            f.hasRstpipe = Defined(pipe);
            rstpipe[n] = pipe.address;
            f.hasLinkRs232 = Defined(database->SysVar(n, kSvLinkRs232));
        }
    }
    const linkplan::RecoveryPlan plan = linkplan::PlanRecovery(in);

    // A recovery widened to the whole line fails what the link left pending.
    if (plan.allSlaves && recoverySlave >= 0)
        linkEngine->Recover(link::Recovery::EndRequests(result, plan.first, plan.end));
    for (const linkplan::RecoveryStep &step : plan.beforePause) {
        frame::ControllerFrame f;
        frame::BuildResyncFrame(f, step.slave);
        linkEngine->EnqueueRequest(f, NoAnswerSpec(), true);
    }
    if (plan.pause)
        RecoverPause();
    if (plan.purge)
        linkEngine->Recover(link::Recovery::PurgeOnly(result));
    // A Remote Net link whose socket is down: the communication stopped.
    if (in.medium == linkplan::Medium::kRemoteNet && !remoteConnected_.load())
        OnComStopped();
    if (plan.bumpRestartCounter)
        ++restartCounter;
    for (const linkplan::RecoveryStep &step : plan.afterPause) {
        frame::ControllerFrame f;
        if (step.kind == linkplan::RecoveryStep::kRestartCounter)
            frame::BuildWrite32Frame(f, uint32_t(rstpipe[step.slave]), step.slave, uint32_t(restartCounter), false);
        else
            frame::BuildWordAndDataFrame(f, step.slave, kRecoveryWord, nullptr, 0);
        linkEngine->EnqueueRequest(f, NoAnswerSpec(), true);
    }
    if (plan.settleSleep)
        Sleep(kRecoverySettleMs);
    if (plan.repeat == linkplan::RecoveryPlan::kWriteAll)
        WriteMsgRepeat(-1, true, 0, kMaxSlaves);
    else if (plan.repeat == linkplan::RecoveryPlan::kRequestRange)
        RequestMsgRepeat(plan.first, plan.end);
    if (plan.requestStates)
        RequestStates(plan.first, plan.end - 1);
    for (int i = 0; i < plan.pollSteps; ++i)
        PollStep();
}

// The pause of a recovery: new requests are refused with 156 meanwhile, and
// comLock is left so that other threads are not held up (a synchronous
// requester holds a permit while it waits, never comLock).
void COMHAND::RecoverPause()
{
    const CommSettings s = Settings();
    DWORD pause = DWORD(s.retryPause > 0 ? s.retryPause : 0);
    if (bootFlag[0].load() && s.medium != kMediumRs485 && bootPause > 0)
        pause += DWORD(bootPause);
    reloadBusy.store(1);
    const int levels = comLock.LeaveAll();
    // A closing line ends the pause early, so that its reader stops in time.
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= pause || !linkEngine->IsOpen())
            break;
        const DWORD left = pause - elapsed;
        Sleep(left < kPauseSliceMs ? left : kPauseSliceMs);
    }
    comLock.EnterAgain(levels);
    reloadBusy.store(0);
}

void COMHAND::WriteMsgRepeat(int32_t value, bool privileged, int first, int end)
{
    if (!linkEngine)
        return;
    if (first < 0)
        first = 0;
    if (end > kMaxSlaves)
        end = kMaxSlaves;
    int32_t address[kMaxSlaves];
    {
        LockGuard db(databaseLock);
        for (int n = first; n < end; ++n) {
            address[n] = kNoAddress;
            if (database && database->Slave(n).present)
                address[n] = database->SysVar(n, kSvPrRepeat).address;
        }
    }
    for (int n = first; n < end; ++n) {
        if (address[n] == kNoAddress)
            continue;
        // A slave whose last request failed is written to once it answers
        // again: the answered write would time out, its recovery would write
        // again, and the line would never leave its recoveries.
        if (linkEngine->Errors().Get(n) != 0) {
            repeatOwed.fetch_or(1u << n);
            continue;
        }
        frame::ControllerFrame f;
        frame::BuildWrite32Frame(f, uint32_t(address[n]), n, uint32_t(value), true);
        queue::RequestSpec spec;
        spec.mode = queue::kModeWrite;   // answered; nobody waits for it
        linkEngine->EnqueueRequest(f, spec, privileged);
    }
}

void COMHAND::WriteMsgRepeat() { WriteMsgRepeat(-1, true, 0, kMaxSlaves); }

// ---- opening -------------------------------------------------------------------

void COMHAND::OnLinkOpened()
{
    if (!noLinkYet) {
        // Later openings: an open firmware window checks again.
        HWND firm = firmWindow.load();
        if (firm && guiReloadCode.load() == 0)
            PostMessageA(firm, kMsgFirmRecheck, 0, 0);
        return;
    }
    versionErrorCount = 0;
    if (mediumHandle.load() == kMediumClosed && !(linkEngine && linkEngine->IsOpen()))
        return;
    noLinkYet = 0;
    WriteMsgRepeat(-1, true, 0, kMaxSlaves);
    if (linkEngine)
        for (int n = 0; n < kMaxSlaves; ++n)
            linkEngine->Errors().Set(n, 0);
    // The version check of every slave is not run from here: with silent
    // slaves it held the opening thread for three tries of every read per
    // slave and raised the firmware window in every host that opened a
    // network with a slave switched off. The host runs it (compareFw) or the
    // status window's "Verify DB".
    ResetMsgIdHistory(-1);
    firstRepeatPending = 0;
    if (HWND firm = firmWindow.load())
        PostMessageA(firm, kMsgFirmToFront, 0, 0);
}

void COMHAND::ResetMsgIdHistory(int slave)
{
    if (slave < -1 || slave >= kMaxSlaves)
        return;
    ResetSlaveMessageIds(slave);
}

void COMHAND::ResetMsgIdHistories() { ResetMsgIdHistory(-1); }

void COMHAND::TrackBootMode(int slave, bool boot)
{
    if (slave < 0 || slave >= kMaxSlaves)
        return;
    if (!boot)
        bootFlag[slave].store(0);
    else if (bootFlag[slave].exchange(1) == 0)
        ResetMsgIdHistory(slave);
}

void COMHAND::ReadPrintIdSizes()
{
    bool missing[kMaxSlaves] = {};
    bool present[kMaxSlaves] = {};
    int coreType[kMaxSlaves] = {};
    int largest = 0;
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        for (int n = 0; n < kMaxSlaves; ++n) {
            present[n] = database->Slave(n).present != 0;
            coreType[n] = database->CoreType(n);
            printIdSize[n] = 20;
            if (!present[n])
                continue;
            auto arraySize = [&](const char *name) {
                int index = -1;
                if (database->FindVar(name, n, nullptr, nullptr, nullptr, &index, false, true) < 0 || index < 0)
                    return -1;
                return database->GetVarSize(index, n);
            };
            const SysVarEntry prl = database->SysVar(n, kSvPrlData);
            printIdSize[n] = procdata::PrintIdBufferSize(arraySize("pr_idbuf"), arraySize("Apr_idbuf"),
                                                         Defined(prl) ? prl.size : -1,
                                                         database->ProtocolLevel(n), &missing[n]);
            if (printIdSize[n] > largest)
                largest = printIdSize[n];
        }
    }
    maxPrintIdSize = largest > 0 ? largest : 20;
    CommSettings s = Settings();
    const int32_t seq = linkplan::SequenceNumberingFor(present, coreType) ? 1 : 0;
    if (s.seqNumbering != seq) {
        s.seqNumbering = seq;
        SetComSettings(s);
        if (linkEngine) {
            link::LinkConfig config = linkEngine->Config();
            config.sequenceNumbering = seq != 0;
            linkEngine->Configure(config);
        }
    }
    for (int n = 0; n < kMaxSlaves; ++n) {
        if (!missing[n])
            continue;
        char text[80];
        std::snprintf(text, sizeof text, "Error: not found pr_id array in slave %ld", long(n));
        ComposeMessage(text, "Error: ", 1);
        PushMessage(kErrorMessageCode);
    }
}

// ---- polling ---------------------------------------------------------------------

int COMHAND::PollStep()
{
    if (!linkEngine)
        return 0;
    const CommSettings s = Settings();
    if (s.medium == kMediumCan && s.canPacing > 0) {
        if (canPacingStep.fetch_add(1) + 1 >= s.canPacing) {
            canPacingStep.store(0);
            Sleep(1);
        }
    }
    if (s.msgPolling && pollingResumed.load() == 0 && s.medium == kMediumRs485)
        ScanMessageNumbers();
    if (LoaderPollStep())
        return 0;
    // Probe reads for the slaves whose last synchronous request failed.
    uint32_t failed = 0;
    for (int n = 0; n < kMaxSlaves; ++n)
        if (linkEngine->Errors().Get(n) != 0)
            failed |= 1u << n;
    if (failed) {
        {
            LockGuard db(databaseLock);
            for (int n = 0; n < kMaxSlaves; ++n)
                if (!database || !database->Slave(n).present)
                    failed &= ~(1u << n);
        }
        // At most one probe per slave and interval: every unanswered probe
        // makes the line recover, and a slave that stays silent would keep
        // the whole line in recovery.
        const uint32_t now = GetTickCount();
        for (int n = 0; n < kMaxSlaves; ++n) {
            if (!(failed & (1u << n)))
                continue;
            uint32_t last = probeTick_[n].load();
            if (last != 0 && now - last < kProbeIntervalMs)
                continue;
            if (probeTick_[n].compare_exchange_strong(last, now ? now : 1))
                linkEngine->QueueProbeRead(n);
        }
    }
    return 0;
}

// The loader poll list's step: every poll divider's call sends the next
// status request (the divider is 0 while polling is paused).
bool COMHAND::LoaderPollStep()
{
    if (loaderPoll.CountStep(loaderPollPeriod.load()))
        SendNextLoaderRequest();
    return false;
}

void COMHAND::PausePolling()
{
    loaderPollPeriod.store(0);
    if (linkEngine) {
        for (int i = 0; i < kPausePollingLooks && linkEngine->CountPendingByMode(queue::kModeCallback) > 0; ++i)
            Sleep(5);
    }
    NotifyLoaderWindows();
}

void COMHAND::ResumePolling()
{
    loaderPollPeriod.store(1);
    loaderPoll.ForEach([](loader::LoaderPollClient &w) { w.OnPollResumed(); });
    NotifyRecordPollingResumed();
}

void COMHAND::ScanMessageNumbers()
{
    if (noLinkYet || !linkEngine)
        return;
    // At most one s_msgnum read pending, and not while message requests pile up.
    if (linkEngine->CountPendingTags(queue::kTagMessageFirst, queue::kTagMessageFirst + kMaxSlaves, 0, kMaxSlaves) > 0 ||
        linkEngine->CountPendingTags(queue::kTagMessageFirst, queue::kTagParameterFirst + 0x2000, 0, kMaxSlaves) > 1)
        return;
    int slave;
    int32_t address = kNoAddress;
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        bool present[kMaxSlaves];
        for (int n = 0; n < kMaxSlaves; ++n)
            present[n] = database->Slave(n).present != 0;
        slave = linkplan::NextPresentSlave(present, scanSlave);
        if (slave < 0)
            return;
        scanSlave = slave;
        address = database->SysVar(slave, kSvMsgNum).address;
    }
    if (address == kNoAddress) {
        CommSettings s = Settings();
        s.msgPolling = 0;
        SetComSettings(s);
        char text[120];
        std::snprintf(text, sizeof text, "Not found variable '%s' in slave %d, scanning stop", "s_msgnum", slave);
        ComposeMessage(text, "", kScanColour);
        PushMessage(kErrorMessageCode);
        PollStep();
        return;
    }
    frame::ControllerFrame f;
    frame::BuildReadFrame(f, uint32_t(address), slave);
    queue::RequestSpec spec;
    spec.tag = queue::kTagMessageFirst + uint32_t(slave);
    spec.mode = queue::kModeCallback;
    linkEngine->EnqueueRequest(f, spec, true);
}

// ---- communication on and off ------------------------------------------------------

void COMHAND::ToggleCommunication()
{
    const bool wasOn = Settings().comOn != 0;
    if (wasOn) {
        // Off: no new requests, then wait (bounded) until the line is idle.
        reloadBusy.store(1);
        if (linkEngine && linkEngine->IsOpen()) {
            const CommSettings s = Settings();
            const DWORD start = GetTickCount();
            for (;;) {
                int32_t levels[kMaxSlaves] = {};
                linkEngine->GetQueueLevels(levels);
                int pending = 0;
                for (int n = 0; n < kMaxSlaves; ++n)
                    pending += levels[n];
                if (pending == 0)
                    break;
                DWORD limit = kToggleDrainBaseMs + DWORD(pending) * DWORD(s.answerTimeout > 0 ? s.answerTimeout : 1);
                if (limit > kToggleDrainLimitMs)
                    limit = kToggleDrainLimitMs;
                if (GetTickCount() - start >= limit) {
                    // The line did not drain: the waiters end with no answer.
                    linkEngine->Recover(link::Recovery::EndRequests(queue::kLinkNoAnswer));
                    break;
                }
                Sleep(1);
            }
        }
        {
            LockGuard com(comLock);
            reloadBusy.store(0);
            {
                LockGuard guard(settingsLock_);
                settings_.comOn = 0;
            }
            if (linkEngine)
                linkEngine->SetCommunicationOn(false);
        }
    } else {
        {
            LockGuard guard(settingsLock_);
            settings_.comOn = 1;
        }
        if (linkEngine)
            linkEngine->SetCommunicationOn(true);
        PollStep();
        PollStep();
    }
    NotifyStatusWindow(kMsgStatusSettings, 0);
}

// ---- statistics and notices ---------------------------------------------------------

void COMHAND::NotifyStatusWindow(UINT message, int code)
{
    const HWND window = statusWindow.load();
    if (!window || statusWindowMinimised.load())
        return;
    procdata::NoticeFlags &flags = linkStats_.StatusNotices();
    if (flags.Claim(int(message), code) && !PostMessageA(window, message, WPARAM(code), 0))
        flags.Release(int(message), code);
}

void COMHAND::StatusNoticeHandled(UINT message, int code) { linkStats_.StatusNotices().Release(int(message), code); }

void COMHAND::CountStatus(int code)
{
    const HWND window = statusWindow.load();
    const bool shown = window && !statusWindowMinimised.load();
    if (linkStats_.CountStatus(code, shown) && !PostMessageA(window, kMsgStatusReload, WPARAM(code), 0))
        linkStats_.StatusNotices().Release(int(kMsgStatusReload), code);
}

void COMHAND::CountTraffic(int index, int frameL)
{
    const HWND window = trafficWindow.load();
    if (linkStats_.CountTraffic(index, frameL, GetTickCount(), window != nullptr) &&
        !PostMessageA(window, kMsgStatusReload, WPARAM(index), 0))
        linkStats_.TrafficHandled(index);
}

void COMHAND::ResetStatistics()
{
    linkStats_.ClearStatus();
    ResetCanErrorCounters();
    OnComStarted();
}

void COMHAND::OnLinkNotice(int message, int code)
{
    if (message == int(kMsgStatusReload))
        CountStatus(code);
    else if (message == int(kMsgQueueChanged))
        NotifyStatusWindow(kMsgQueueChanged, code);
}

}  // namespace tavi
