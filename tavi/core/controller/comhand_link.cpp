// The link side of the communication handler: medium open and close, the
// request rings, polling and the windows that follow the link. The serial
// media (RS485, RS232/USB) open through the serial port module, CAN through
// comhand_can.cpp, EtherCAT through comhand_ecat.cpp, and run on the link engine; until the other media modules
// fill in their parts, those media stay closed (mediumHandle kMediumClosed, frames refused with 153)
// and the link steps of applying settings for them do nothing.
#include "tavi/core/controller/comhand.h"
#include "tavi/tools/recwin/rec_win.h"

#include <cstring>

#include "tavi/core/database/sysvars.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/medium/can/canlib_binding.h"
#include "tavi/core/medium/serial/port_lister.h"
#include "tavi/core/medium/serial/serial_port.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

namespace {

// What the link engine hands on: answers of callback requests, unsolicited
// frames and recoveries go to the handler's virtual operations, with the
// frame in frameBuffer as they expect it. Runs inside comLock.
class ComLinkHandler : public link::LinkHandler {
public:
    explicit ComLinkHandler(COMHAND &com) : com_(com) {}

    void OnTaggedAnswer(int linkResult, uint32_t tag, int slave, const queue::RequestContext &,
                        const uint8_t *frame, std::size_t size) override
    {
        if (queue::RouteTag(tag) == queue::TagRoute::kLocalNet) {
            com_.OnLocalNetAnswer(linkResult, tag, slave, frame, size);
            return;
        }
        Keep(frame, size);
        com_.OnTaggedAnswer(slave, int(tag), linkResult);
        com_.AfterRemoteCallback(slave);
    }
    void OnUnsolicitedFrame(frame::FrameKind kind, const uint8_t *frame, std::size_t size) override
    {
        Keep(frame, size);
        switch (kind) {
        case frame::FrameKind::kProcessUpdate:
            com_.ForwardToLocalNet(frame, size);
            com_.CountTraffic(procdata::kTrafficProcessUpdates, 0);
            com_.OnProcessUpdate();
            break;
        case frame::FrameKind::kStateFrame:
            com_.OnStateFrame();
            com_.ForwardToLocalNet(frame, size);
            com_.CountTraffic(procdata::kTrafficStateFrames, 0);
            break;
        case frame::FrameKind::kPcu:
            // The payload: what follows the start byte and the length byte.
            if (size >= 2)
                com_.StorePcuFrame(frame + 2, int(size - 2));
            break;
        case frame::FrameKind::kSlaveMessage:
            // Counted in the traffic when the message is composed.
            if (com_.Settings().msgPolling != 0)
                com_.OnMessageFrame(-1, frame[2] & frame::kSlaveMask);
            break;
        default:
            break;
        }
    }
    void OnProbeAnswer(int slave, int linkResult) override
    {
        if (linkResult == 0)
            com_.OnSlaveAnswersAgain(slave);
        com_.AfterRemoteCallback(slave);
    }
    void OnStateListAnswer(int, const uint8_t *frame, std::size_t size) override
    {
        if (!frame)
            return;   // no answer: the link recovers and asks again
        Keep(frame, size);
        com_.OnStateListAnswer();
    }
    void OnBootMode(int slave, bool boot) override { com_.TrackBootMode(slave, boot); }
    void OnLinkRecovered(int linkResult, int first, int end) override
    {
        com_.recoverySlave = end - first == 1 ? first : -1;
        com_.RecoverLink(linkResult);
        com_.recoverySlave = -1;
    }
    void AfterFrame() override { com_.PollStep(); }
    // Sent frames count by message code (PCU frames and uncounted codes not).
    void OnFrameSent(const uint8_t *frame, std::size_t size) override
    {
        if (size < 4 || (com_.pcuByte != 0 && frame[0] == com_.pcuByte))
            return;
        const uint8_t index = TrafficIndexOfCode(frame[3]);
        if (index != 255)
            com_.CountTraffic(index, frame[1]);
    }
    void Notify(int message, int code) override { com_.OnLinkNotice(message, code); }
    void ReportLinkFailure(int kind) override { com_.ReportLinkFailure(kind); }
    void AdjustGate(queue::QueueGate &gate, int slave) override
    {
        gate.communicationOn = gate.communicationOn && com_.Settings().comOn != 0;
        gate.localSendingAllowed = com_.localSendAllowed.load() != 0;
        gate.reloadBusy = com_.reloadBusy.load() != 0;
        com_.AdjustEcatGate(gate, slave);
        com_.AdjustEthernetGate(gate);
        com_.AdjustRemoteGate(gate);
        gate.linkedStationInBoot = com_.LinkedStationInBoot(slave);
    }
    void OnRelayedError(int, uint32_t) override { com_.OnRelayedError(); }
    void OnLinkedStationRefused() override { com_.WakeRecordPolls(); }
    // The traffic goes to the history logger (which records only while it
    // runs). A request that ends without its answer is marked in its record:
    // 1, or 2 once its answer comes late after all.
    int OnRequestQueued(int slave, int ringPosition, uint32_t tag, int32_t mode, const uint8_t *frame,
                        std::size_t size, bool sequenceNumbering) override
    {
        return com_.history.RecordRequest(slave, ringPosition, tag, uint32_t(mode), frame, size,
                                          sequenceNumbering);
    }
    void OnRequestUnanswered(int mark) override
    {
        if (mark >= 0)
            com_.history.MarkRequest(mark, false);
    }
    int OnTraffic(int linkResult, int slave, int ringPosition, uint32_t tag, const uint8_t *frame,
                  std::size_t size, bool sequenceNumbering) override
    {
        // A frame received without error: the line is up again, the boot
        // switch's longer recovery pause is over.
        if (linkResult == 0 && frame)
            com_.bootPause.store(0);
        com_.NoteRemoteTraffic(linkResult);
        return com_.history.RecordAnswer(uint32_t(linkResult), slave, ringPosition, tag, frame, size,
                                         sequenceNumbering);
    }
    // A late answer marks the request it answers; a start byte that made
    // the link recover ends the pending requests, which mark themselves.
    void OnAnswerMismatch(int mark, bool lateAnswer) override
    {
        if (mark >= 0 && lateAnswer)
            com_.history.MarkLateAnswer(mark);
    }

private:
    void Keep(const uint8_t *frame, std::size_t size)
    {
        if (!frame)
            return;
        if (size > sizeof com_.frameBuffer)
            size = sizeof com_.frameBuffer;
        std::memcpy(com_.frameBuffer, frame, size);
    }

    COMHAND &com_;
};

bool IsSerialMedium(int32_t medium) { return medium == kMediumRs485 || medium == kMediumSerial; }

}  // namespace

void COMHAND::MakeLinkEngine()
{
    linkHandler.reset(new ComLinkHandler(*this));
    linkEngine.reset(new link::LinkEngine(comLock, *linkHandler, requestQueue.get()));
}

bool COMHAND::StopLinkEngine(DWORD respondMs, int polls, bool replace)
{
    if (!linkEngine || linkEngine->Stop(respondMs, polls))
        return true;
    // The old engine stays in memory with its reader (and keeps using the
    // handler, which therefore is not replaced).
    if (replace && !shutDown_.load())
        linkEngine.reset(new link::LinkEngine(comLock, *linkHandler, requestQueue.get()));
    return false;
}

int COMHAND::SendFrame(const uint8_t *frame, int length) { return 153; }
int COMHAND::ReadSerial(uint8_t *buffer, int count, int timeoutMs, int check, int partialSum) { return 1; }
int COMHAND::ReadTerminalFrame(void *terminal, int timeoutMs, int check) { return 1; }
void COMHAND::ReportLinkFailure(int code) {}
void COMHAND::OnComStopped()
{
    comStopNotices.fetch_add(1);
    NotifyLoaderWindows();
}
void COMHAND::OnComStarted()
{
    NotifyLoaderWindows();
    NotifyRecordComChanged();
}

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

// Serial media: the port is opened with the settings (a baud index the
// port could not take is replaced in the settings), then the reader thread
// starts. A port that cannot be opened or set up leaves nothing open and
// returns the system error; a later OpenCom tries again.
int COMHAND::OpenCom()
{
    if (!linkEngine || linkEngine->IsOpen())
        return 0;
    CommSettings s = Settings();
    if (s.medium == kMediumCan) {
        const int result = OpenCan();
        if (result == 0 && CanLinkOpen())
            AfterMediumOpened();
        return result;
    }
    if (s.medium == kMediumEthernet) {
        const int result = OpenEthernet(1);
        if (result == 0 && mediumHandle.load() == kMediumEthernetLink)
            StartKeepAlive();
        return result;
    }
    if (s.medium == kMediumEtherCat) {
        const int result = OpenEtherCAT();
        if (result == 0 && mediumHandle.load() == kMediumEtherCatLink)
            AfterMediumOpened();
        return result;
    }
    if (!IsSerialMedium(s.medium))
        return 0;
    const int32_t baudIndex = s.baudIndex;
    DWORD error = 0;
    std::unique_ptr<medium::SerialPort> port = medium::SerialPort::Open(&s, &error);
    if (s.baudIndex != baudIndex) {
        CommSettings now = Settings();
        now.baudIndex = s.baudIndex;
        SetComSettings(now);
    }
    if (!port)
        return int(error);
    // A USB adapter that vanishes is opened again when it comes back.
    port->SetReopenable(medium::IsUsbSerialPort(s.comPort));
    const HANDLE handle = port->Handle();
    if (const int failed = StartLinkEngine(std::move(port), s))
        return failed;
    mediumHandle.store(reinterpret_cast<std::intptr_t>(handle));
    AfterMediumOpened();
    return 0;
}

int COMHAND::StartLinkEngine(std::unique_ptr<medium::Medium> opened, const CommSettings &s)
{
    link::LinkConfig config = link::LinkConfigFrom(s);
    config.pcuByte = pcuByte;
    linkEngine->Configure(config);
    if (linkEngine->Start(std::move(opened)))
        return 0;
    const DWORD error = GetLastError();
    ShowOsError("Fail to create communication thread", MB_OK);
    return int(error ? error : ERROR_GEN_FAILURE);
}

void COMHAND::AfterMediumOpened()
{
    StartKeepAlive();
    envListSaving_.store(true);
    OnLinkOpened();
    OnComStarted();
    RequestStates(0, kMaxSlaves - 1);
    for (int i = 0; i < 10; ++i)
        PollStep();
}

int COMHAND::CloseCom()
{
    StopKeepAlive();
    // Pending requests end with 153; the reader stops within bounds.
    const bool wasOpen = linkEngine && linkEngine->IsOpen();
    DetachCanMedium();   // the engine is about to free it
    const bool stopped = StopLinkEngine(2000, 100, true);
    ForgetCan(stopped);
    CloseEtherCat(stopped);
    ethReaderStopped_ = stopped;
    CloseEthernet();
    if (stopped)
        CloseRemoteNetSocket();   // its terminal's ring was the medium
    mediumHandle.store(kMediumClosed);
    ResetMsgIdHistory(-1);
    if (wasOpen)
        OnComStopped();
    return 0;
}

// The test-open of the settings calls: the serial port (media 0 and 1), or
// whether the CAN library can be loaded (medium 2): 0, or the system error.
int COMHAND::TestOpenPort(int comPort, int medium)
{
    if (medium == kMediumCan) {
        DWORD error = 0;
        return medium::LoadCanlib(&error) ? 0 : int(error);
    }
    return IsSerialMedium(medium) ? int(medium::TestOpenSerialPort(comPort)) : 0;
}

LinkState COMHAND::CurrentLinkState() const
{
    LinkState link;
    link.mediumOpen = mediumHandle.load() != kMediumClosed || (linkEngine && linkEngine->IsOpen());
    link.canLinkExists = CanLinkOpen();
    FillEthernetLinkState(link);
    return link;
}

void COMHAND::FailPendingRequests(int result)
{
    if (linkEngine)
        linkEngine->Recover(link::Recovery::EndRequests(result));
}

void COMHAND::RequestGuiReload(int code)
{
    guiReloadCode.store(code);
    PostGuiReload(this);
}


// After a database reload: record windows, print id sizes, poll steps,
// loader windows, and with flag 1 the programs and the firmware window.
// A slave whose predecessor is in boot mode and defines "linkrs232" is
// reached through that predecessor's line, which its boot loader does not
// relay. Called inside comLock; the database lock comes after it.
bool COMHAND::LinkedStationInBoot(int slave)
{
    if (slave <= 0 || slave >= kMaxSlaves || bootFlag[slave - 1].load() == 0)
        return false;
    LockGuard db(databaseLock);
    return database && database->SysVar(slave - 1, kSvLinkRs232).address != kNoAddress;
}

void COMHAND::AfterReload(int flag)
{
    // A reload the host or a program asked for starts the message polling
    // again: the scan switches it off on a slave without "s_msgnum", and the
    // new files may define it now.
    if (flag == 1) {
        LockGuard guard(settingsLock_);
        settings_.msgPolling = 1;
    }
    // The record windows build their rows anew on their own thread.
    PostToRecordWindows(kUmReloadRows, false);
    PollStep();
    PollStep();
}

}  // namespace tavi
