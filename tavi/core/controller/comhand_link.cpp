// The link side of the communication handler: medium open and close, the
// request rings, polling and the windows that follow the link. Until the
// medium modules fill these in, a controller has no medium: mediumHandle
// stays kMediumClosed, frames are refused with 153 ("Communication is not
// available") and every link step of applying settings does nothing.
#include "tavi/core/controller/comhand.h"

#include "tavi/core/guireq/gui_request.h"

namespace tavi {

int COMHAND::SendFrame(const uint8_t *frame, int length) { return 153; }
int COMHAND::ReadSerial(uint8_t *buffer, int count, int timeoutMs, int check, int partialSum) { return 1; }
int COMHAND::ReadTerminalFrame(void *terminal, int timeoutMs, int check) { return 1; }
int COMHAND::PollStep() { return 0; }
void COMHAND::OnTaggedAnswer(int slave, int tag, int result) {}
void COMHAND::ReportLinkFailure(int code) {}
void COMHAND::OnStateFrame() {}
void COMHAND::SetStateBits(int slave, int word, uint16_t bits) {}
void COMHAND::RecoverLink(int result) {}
void COMHAND::OnComStopped() {}
void COMHAND::OnComStarted() {}
void COMHAND::NotifyLoaderWindows() {}
int COMHAND::VerifyAllVersions() { return 0; }
void COMHAND::PausePolling() {}
void COMHAND::ResumePolling() {}
void COMHAND::AckProcessUpdate(int value) {}
int COMHAND::OpenEthernet(int flag) { return 0; }

void COMHAND::StorePcuFrame(const uint8_t *payload, int length)
{
    if (payload == nullptr || length < 0)
        return;
    if (length > static_cast<int>(sizeof pcuFrame))
        length = static_cast<int>(sizeof pcuFrame);
    LockGuard guard(pcuLock);
    for (int i = 0; i < length; ++i)
        pcuFrame[i] = payload[i];
    pcuLength = length;
}

int COMHAND::OpenCom() { return 0; }

int COMHAND::CloseCom()
{
    WorkerThread::StopTexts quiet = {nullptr, nullptr, nullptr};
    HANDLE wake[] = {readEvent.Handle(), timeoutEvent.Handle()};
    readerThread.Stop(quiet, 2000, 20, 50, wake, 2);
    keepAliveThread.Stop(quiet, 2000, 20, 50);
    mediumHandle.store(kMediumClosed);
    return 0;
}

// The serial test-open of the settings calls. Without the serial medium
// module every port counts as available.
int COMHAND::TestOpenPort(int comPort, int medium) { return 0; }

LinkState COMHAND::CurrentLinkState() const
{
    LinkState link;
    link.mediumOpen = mediumHandle.load() != kMediumClosed;
    return link;
}

void COMHAND::RequestStates(int first, int last) {}
void COMHAND::FailPendingRequests(int result) {}

void COMHAND::RequestGuiReload(int code)
{
    guiReloadCode.store(code);
    PostGuiReload(this);
}

void COMHAND::ReopenCanLink() {}
void COMHAND::UpdateEthernetTerminal(const CommSettings &s) {}

void COMHAND::ToggleCommunication()
{
    LockGuard guard(settingsLock_);
    settings_.comOn = settings_.comOn ? 0 : 1;
}

void COMHAND::NotifyStatusWindow(UINT message, int code) {}
void COMHAND::SendSettingsToClients() {}
void COMHAND::ResetMsgIdHistories() {}
void COMHAND::WriteMsgRepeat() {}
void COMHAND::SendToRemoteServer(const CommSettings &s, bool *sent) { *sent = false; }

// After a database reload: record windows, print id sizes, poll steps,
// loader windows, and with flag 1 the programs and the firmware window.
void COMHAND::AfterReload(int flag)
{
    PollStep();
    PollStep();
}

}  // namespace tavi
