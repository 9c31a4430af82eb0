// The receiving side of slave messages fed with what a line may bring:
// message frames, answers to the poll of the message number and answers to
// parameter reads, in any order, for any slave, with link errors between.
// Every delivery must name a message of the table and expand within bounds.
//
// Input: settings (protocol level, id history size, switches), then events
// of [kind, slave, link error, length, bytes]; the length byte and checksum
// of each frame are made to fit.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/slavemsg/message_receiver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace tavi;
using namespace tavi::slavemsg;

namespace {

RvxMessage Record(const char *text, uint32_t flags, std::vector<uint32_t> params)
{
    RvxMessage m;
    std::memset(&m, 0, sizeof m);
    std::snprintf(m.text, sizeof m.text, "%s", text);
    m.flags = flags;
    m.paramCount = int32_t(params.size());
    for (std::size_t i = 0; i < params.size() && i < 8; ++i)
        m.params[i] = params[i];
    return m;
}

struct Sink final : MessageSink {
    std::vector<RvxMessage> table = {
        Record("drive started", 0x101, {}),
        Record("speed %f rpm, table0 %g %d %s", 0x1103, {0x20000102, 0x20000200, 0x100}),
        Record("six %d %d %d %d %d %d", 0x100, {1, 2, 3, 4, 5, 6}),
        Record("all eight %x", 0x20000, {1, 2, 3, 4, 5, 6, 7, 8}),
    };
    int level = 16;
    bool present[32] = {};
    bool rs485 = false, remote = false, accept = true;
    int unanswered = 0;
    int queueRefusal = 0;
    uint8_t choices = 0;

    const RvxMessage *MessageTable(int slave, int *count) override
    {
        *count = slave == 31 ? 0 : int(table.size());
        return slave == 31 ? nullptr : table.data();
    }
    int ProtocolLevel(int) override { return level; }
    int StateGroupCount(int) override { return 2; }
    bool IsPresent(int s) override { return present[s & 31]; }
    void SetPresent(int s, bool p) override
    {
        FUZZ_CHECK(s >= 0 && s < 32);
        present[s] = p;
    }
    bool IsRs485() override { return rs485; }
    bool RemoteNetOpen() override { return remote; }
    bool AcceptParameters() override { return accept; }
    int UnansweredRequests(int) override { return unanswered; }
    void TimeText(char *out, std::size_t size) override { std::snprintf(out, size, "01/02/03 04:05:06 "); }
    void LinkErrorName(int, char *out, std::size_t size) override { std::snprintf(out, size, "No Ans"); }
    void SendIdAck(int s, uint8_t) override { FUZZ_CHECK(s >= 0 && s < 32); }
    void ClearMessageNumber(int s) override { FUZZ_CHECK(s >= 0 && s < 32); }
    void AskAllStates(int s) override { FUZZ_CHECK(s >= 0 && s < 32); }
    void SetStateBits(int s, int, uint16_t) override { FUZZ_CHECK(s >= 0 && s < 32); }
    void ForwardToLocalNet(const uint8_t *f, std::size_t n) override { FUZZ_CHECK(n >= 4 && n == std::size_t(f[1]) + 1); }
    void CountStatistics(int) override {}
    void RequestRepeat(int s) override { FUZZ_CHECK(s >= 0 && s < 32); }
    void GiveUpRepeat(int s) override { FUZZ_CHECK(s >= 0 && s < 32); }
    int QueueParameterRead(int s, uint32_t, bool) override
    {
        FUZZ_CHECK(s >= 0 && s < 32);
        return queueRefusal;
    }
    void Report(const char *text) override { FUZZ_CHECK(std::strlen(text) < 1000); }
    void OnSlaveStopped(int s) override { FUZZ_CHECK(s >= 0 && s < 32); }
    void Deliver(int index, int slave, DataKind kind, const uint32_t *words, int) override
    {
        FUZZ_CHECK(slave >= 0 && slave < 32);
        int count = 0;
        const RvxMessage *t = MessageTable(slave, &count);
        FUZZ_CHECK(t != nullptr && index >= 0 && index < count);
        auto prepared = std::make_unique<PreparedMessage>();
        PrepareMessage(t[index], slave, kind, words, nullptr, "01/02/03 04:05:06 ", prepared.get());
        FUZZ_CHECK(std::memchr(prepared->text, '\0', sizeof prepared->text) != nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    auto sink = std::make_unique<Sink>();
    const uint8_t settings = in.Byte();
    sink->level = (settings & 1) ? 16 : 15;
    sink->rs485 = (settings & 2) != 0;
    sink->remote = (settings & 4) != 0;
    sink->accept = (settings & 8) == 0;
    sink->unanswered = (settings & 16) ? 200 : 0;
    for (bool &p : sink->present)
        p = (settings & 32) == 0;
    // The receiver keeps 32 rings of pending messages; it is made anew for
    // each input, in the same memory, so that no input sees another's state
    // and no input pays for fresh pages.
    alignas(MessageReceiver) static unsigned char room[sizeof(MessageReceiver)];
    struct Destroy {
        void operator()(MessageReceiver *r) const { r->~MessageReceiver(); }
    };
    std::unique_ptr<MessageReceiver, Destroy> receiver(new (room) MessageReceiver(sink.get()));
    receiver->SetHistorySize(0, 1 + in.Byte());

    while (in.Left() > 0) {
        const uint8_t kind = in.Byte();
        const int slave = in.Byte() & 31;
        const int linkError = (kind & 0x80) ? 4 : 0;
        sink->queueRefusal = (kind & 0x40) ? 151 : 0;
        std::size_t n = 4 + in.Byte() % 60;
        std::vector<uint8_t> frame(n);
        for (uint8_t &b : frame)
            b = in.Byte();
        frame[1] = uint8_t(n - 1);
        switch (kind % 5) {
        case 0:
            frame[0] = frame::kStartMessage;
            frame[2] = uint8_t((frame[2] & 0xE0) | slave);
            frame::FrameChecksum(frame.data());
            receiver->OnMessageFrame(frame.data(), n);
            break;
        case 1:
            frame::FrameChecksum(frame.data());
            receiver->OnPollAnswer(linkError, slave, linkError ? nullptr : frame.data(), linkError ? 0 : n);
            break;
        case 2:
            frame::FrameChecksum(frame.data());
            receiver->OnParameterAnswer(linkError, slave, linkError ? nullptr : frame.data(), linkError ? 0 : n);
            break;
        case 3:
            receiver->ResetIdHistory((kind & 8) ? -1 : slave);
            break;
        default:
            receiver->SetHistorySize(slave, kind);
            break;
        }
        FUZZ_CHECK(receiver->PendingCount(slave) >= 0 && receiver->PendingCount(slave) <= kPendingPerSlave);
    }
    return 0;
}
