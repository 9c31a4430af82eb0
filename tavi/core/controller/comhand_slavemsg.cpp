// Slave messages of the controller: the message receiver of tavi/core/slavemsg
// driven by the reader thread ('U' frames, answers of the message-number
// polls and of the parameter reads), and the delivery of an expanded message
// to the host's message ring, a beep, a message box or a parameter file.
//
// Everything here runs on the reader thread inside comLock (or takes comLock
// itself): it queues requests but never waits for another thread and never
// shows a box on this thread (a box goes to a thread of its own).
#include "tavi/core/controller/comhand.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "tavi/core/controller/library_thread.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/procdata/link_stats.h"
#include "tavi/core/result/result_text.h"
#include "tavi/core/slavemsg/message_receiver.h"
#include "tavi/core/text/text.h"

namespace tavi {

namespace {

constexpr uint32_t kTagStateEnable = queue::kTagMessageFirst + 100;  // 0x2064 + slave
// Message boxes asked by slaves that may be open at once; more are dropped,
// so that a slave repeating such a message cannot flood the desktop.
constexpr int kMaxOpenBoxes = 4;
std::atomic<int> g_openBoxes{0};

struct BoxRequest {
    char text[slavemsg::kExpandedTextSize];
    char caption[96];
};

void BoxThread(void *p)
{
    BoxRequest *box = static_cast<BoxRequest *>(p);
    ShowBox(box->text, box->caption, MB_OK | MB_ICONERROR | MB_TOPMOST);
    delete box;
    g_openBoxes.fetch_sub(1);
}

// The top-most error box a message asks for, on a thread of its own: the
// reader thread goes on at once.
void ShowBoxDetached(const char *text, const char *caption)
{
    if (g_openBoxes.fetch_add(1) >= kMaxOpenBoxes) {
        g_openBoxes.fetch_sub(1);
        return;
    }
    BoxRequest *box = new (std::nothrow) BoxRequest;
    if (box) {
        CopyText(box->text, sizeof box->text, text);
        CopyText(box->caption, sizeof box->caption, caption);
        if (StartLibraryThread(BoxThread, box))
            return;
        delete box;
    }
    g_openBoxes.fetch_sub(1);
}

bool ValidSlave(int slave) { return slave >= 0 && slave < kMaxSlaves; }

}  // namespace

// The receiver with what it asks of the controller. Used only under comLock.
struct COMHAND::SlaveMessageState final : slavemsg::MessageSink {
    explicit SlaveMessageState(COMHAND &controller) : com(controller), receiver(this)
    {
        std::fill(historySizes, historySizes + kMaxSlaves, -1);
    }

    COMHAND &com;
    slavemsg::MessageReceiver receiver;
    int historySizes[kMaxSlaves];

    // The id history of a slave follows its print id buffer size, which a
    // database reload may change (a change clears the history).
    void FollowHistorySize(int slave)
    {
        if (!ValidSlave(slave))
            return;
        int size;
        {
            LockGuard db(com.databaseLock);   // ReadPrintIdSizes writes them under it
            size = com.printIdSize[slave];
        }
        if (size != historySizes[slave]) {
            historySizes[slave] = size;
            receiver.SetHistorySize(slave, size);
        }
    }

    SysVarEntry SysVar(int slave, int index)
    {
        LockGuard db(com.databaseLock);
        if (!com.database)
            return SysVarEntry{kNoAddress, 1};
        return com.database->SysVar(slave, index);
    }

    int Queue(frame::ControllerFrame &f, uint32_t tag, int32_t mode, bool privileged)
    {
        if (!com.linkEngine)
            return queue::kRefuseClosed;
        queue::RequestSpec spec;
        spec.tag = tag;
        spec.mode = mode;
        return com.linkEngine->EnqueueRequest(f, spec, privileged);
    }

    // ---- facts
    const RvxMessage *MessageTable(int slave, int *count) override
    {
        *count = 0;
        LockGuard db(com.databaseLock);
        // The table stays valid while comLock is held: a reload swaps the
        // database under comLock.
        return com.database ? com.database->GetMessageTable(slave, count) : nullptr;
    }
    int ProtocolLevel(int slave) override
    {
        LockGuard db(com.databaseLock);
        return com.database ? com.database->ProtocolLevel(slave) : 0;
    }
    int StateGroupCount(int slave) override
    {
        LockGuard db(com.databaseLock);
        return com.database ? com.database->StateWordCount(slave) : 0;
    }
    bool IsPresent(int slave) override
    {
        LockGuard db(com.databaseLock);
        return com.database && com.database->Slave(slave).present != 0;
    }
    void SetPresent(int slave, bool present) override
    {
        LockGuard db(com.databaseLock);
        if (RvxSlave *s = com.database ? com.database->MutableSlave(slave) : nullptr)
            s->present = present ? 1 : 0;
    }
    bool IsRs485() override { return com.Settings().medium == kMediumRs485; }
    bool RemoteNetOpen() override { return com.mediumHandle.load() == kMediumRemoteNet; }
    bool AcceptParameters() override { return com.Settings().msgText != 0; }
    int UnansweredRequests(int slave) override
    {
        if (!com.linkEngine || !ValidSlave(slave))
            return 0;
        int32_t levels[frame::kSlaveCount] = {};
        com.linkEngine->GetQueueLevels(levels);
        return levels[slave];
    }
    void TimeText(char *out, std::size_t size) override
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::tm t = {};
        t.tm_year = now.wYear - 1900;
        t.tm_mon = now.wMonth - 1;
        t.tm_mday = now.wDay;
        t.tm_hour = now.wHour;
        t.tm_min = now.wMinute;
        t.tm_sec = now.wSecond;
        slavemsg::FormatTimeStamp(t, out, size);
    }
    void LinkErrorName(int linkError, char *out, std::size_t size) override
    {
        int code = linkError & kResultCodeMask;
        if (code < 1 || code > 14)
            code = 4;
        FormatResultText(code, "", -1, out, size, nullptr);
    }

    // ---- actions
    void SendIdAck(int slave, uint8_t id) override
    {
        frame::ControllerFrame f;
        frame::BuildMessageRequestFrame(f, slave, id);
        Queue(f, queue::kTagPlain, queue::kModeNoAnswer, true);
    }
    void ClearMessageNumber(int slave) override
    {
        const SysVarEntry v = SysVar(slave, kSvMsgNum);
        if (v.address == kNoAddress)
            return;
        frame::ControllerFrame f;
        frame::BuildWrite16Frame(f, uint32_t(v.address), slave, 0);
        Queue(f, queue::kTagPlain, queue::kModeNoAnswer, true);
    }
    void AskAllStates(int slave) override
    {
        const SysVarEntry v = SysVar(slave, kSvLstEn);
        if (v.address == kNoAddress)
            return;
        frame::ControllerFrame f;
        frame::BuildWrite32Frame(f, uint32_t(v.address), slave, 0xFFFFFFFFu, true);
        Queue(f, kTagStateEnable + uint32_t(slave), queue::kModeCallback, true);
    }
    void SetStateBits(int slave, int group, uint16_t bits) override
    {
        com.SetStateBits(slave, group, bits);
    }
    void ForwardToLocalNet(const uint8_t *frame, std::size_t size) override { com.ForwardToLocalNet(frame, size); }
    void CountStatistics(int code) override
    {
        com.CountStatus(code);   // 20: a duplicate dropped or a gap given up
    }
    void RequestRepeat(int slave) override { com.RequestMsgRepeat(slave, slave + 1); }
    void GiveUpRepeat(int slave) override { com.WriteMsgRepeat(-1, true, slave, slave + 1); }
    int QueueParameterRead(int slave, uint32_t address, bool useBootState) override
    {
        if (useBootState) {
            const SysVarEntry v = SysVar(slave, kSvBootSt);
            if (v.address == kNoAddress)
                return 201;
            address = uint32_t(v.address);
        }
        frame::ControllerFrame f;
        frame::BuildReadFrame(f, address, slave);
        return Queue(f, queue::kTagParameterFirst + uint32_t(slave), queue::kModeCallback, true);
    }
    void Report(const char *text) override { com.ComposeMessage(text, "", 1); }
    void OnSlaveStopped(int slave) override { com.OnSlaveStopped(slave); }
    void Deliver(int index, int slave, slavemsg::DataKind kind, const uint32_t *words,
                 int errorCode) override
    {
        com.ComposeSlaveMessage(index, slave, words, errorCode, int(kind));
    }
};

void COMHAND::SlaveMessageStateDeleter::operator()(SlaveMessageState *p) const { delete p; }

COMHAND::SlaveMessageState *COMHAND::SlaveMessages()
{
    if (!slaveMessages_)
        slaveMessages_.reset(new (std::nothrow) SlaveMessageState(*this));
    return slaveMessages_.get();
}

void COMHAND::OnTaggedAnswer(int slave, int tag, int result)
{
    const uint32_t t = uint32_t(tag);
    if (t >= queue::kTagLoaderFirst && t < queue::kTagMessageFirst)
        OnLoaderAnswer(result, t);
    else if (t >= queue::kTagMessageFirst && t < queue::kTagParameterFirst)
        OnMessageFrame(result, int(t - queue::kTagMessageFirst));
    else if (t >= queue::kTagParameterFirst && t < 0x6000)
        OnParameterAnswer(result, int(t - queue::kTagParameterFirst));
}

void COMHAND::OnMessageFrame(int linkError, int slave)
{
    LockGuard com(comLock);
    SlaveMessageState *state = SlaveMessages();
    if (!state)
        return;
    const std::size_t size = std::size_t(frameBuffer[1]) + 1;
    if (linkError == -1) {
        // An unsolicited message frame (checked by the reader).
        state->FollowHistorySize(frameBuffer[2] & frame::kSlaveMask);
        state->receiver.OnMessageFrame(frameBuffer, size);
        return;
    }
    // The poll of slave `slave`: offsets of 100 and more are the answers of
    // the state-list enable writes, which need nothing.
    if (!ValidSlave(slave))
        return;
    if (linkError != 0) {
        state->receiver.OnPollAnswer(linkError, slave, nullptr, 0);
        return;
    }
    state->FollowHistorySize(frameBuffer[2] & frame::kSlaveMask);
    state->receiver.OnPollAnswer(0, slave, frameBuffer, size);
}

void COMHAND::OnParameterAnswer(int linkError, int slave)
{
    LockGuard com(comLock);
    SlaveMessageState *state = SlaveMessages();
    if (!state || !ValidSlave(slave))
        return;
    if (linkError != 0)
        state->receiver.OnParameterAnswer(linkError, slave, nullptr, 0);
    else
        state->receiver.OnParameterAnswer(0, slave, frameBuffer, std::size_t(frameBuffer[1]) + 1);
}

void COMHAND::ComposeSlaveMessage(int index, int slave, const uint32_t *words, int errorCode,
                                  int kind)
{
    CountTraffic(procdata::kTrafficSlaveMessages, 0);
    if (!ValidSlave(slave))
        return;
    LockGuard com(comLock);
    RvxMessage msg;
    {
        LockGuard db(databaseLock);
        if (!database || !database->Slave(slave).present)
            return;
        int count = 0;
        const RvxMessage *table = database->GetMessageTable(slave, &count);
        if (!table || index < 0 || index >= count)
            return;
        msg = table[index];
    }
    char errorText[kResultTextSize] = {};
    if (errorCode != 0)
        FormatResultText(errorCode, "", slave, errorText, sizeof errorText, this);
    char now[40] = {};
    if (SlaveMessageState *state = SlaveMessages())
        state->TimeText(now, sizeof now);
    const slavemsg::DataKind dataKind = static_cast<slavemsg::DataKind>(kind);
    const int wordCount = std::min(std::max(msg.paramCount, 0), slavemsg::kMaxWords);
    if (localNetSocket_.load() && Settings().medium == kMediumRs485) {
        // The clients of this server see the message as the frame a slave
        // on another line would have sent (the words it came with, or zeros).
        frame::ControllerFrame f;
        slavemsg::BuildMessageFrame(f, slave, index + 1, localNetMessageSeq_.fetch_add(1),
                                    dataKind == slavemsg::kNoData ? nullptr : words, wordCount);
        ForwardToLocalNet(f.b, f.Size());
    }
    slavemsg::PreparedMessage m;
    slavemsg::PrepareMessage(msg, slave, dataKind, words, errorCode ? errorText : nullptr, now, &m);

    if (m.plan.paramFile != slavemsg::DeliveryPlan::kNoParamFile) {
        if (mediumHandle.load() != kMediumRemoteNet)
            ParamFileRequest(slave, msg.flags, m.text, int32_t(msg.second));
        return;
    }
    if (m.plan.beep)
        Beep(MB_ICONHAND);
    // A message without the compose flag still reaches the host ring with
    // its own text (not with whatever was composed before it).
    ComposeMessage(m.text, m.plan.compose ? m.caption : "", m.colourIndex);
    if (m.plan.messageBox)
        ShowBoxDetached(m.text, m.boxCaption);
    if (dataKind == slavemsg::kReadValues && words) {
        // The host's data words are the values read for this message, not
        // the bytes of the last parameter answer.
        frame::ControllerFrame f;
        slavemsg::BuildMessageFrame(f, slave, index + 1, 0, words, wordCount);
        std::memcpy(frameBuffer, f.b, std::min(f.Size(), sizeof frameBuffer));
    }
    PushMessage(int32_t(msg.second));
}

void COMHAND::RequestMsgRepeat(int first, int end)
{
    int32_t largest;
    {
        LockGuard db(databaseLock);
        largest = maxPrintIdSize;
    }
    WriteMsgRepeat(largest, true, first, end);
}

void COMHAND::ResetSlaveMessageIds(int slave)
{
    LockGuard com(comLock);
    if (slaveMessages_)
        slaveMessages_->receiver.ResetIdHistory(slave);
}

}  // namespace tavi
