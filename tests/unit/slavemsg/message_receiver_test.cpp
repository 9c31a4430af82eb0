/*
 * Drives a MessageReceiver against a fake controller and checks what it asks of that controller.
 * Message frames, parameter answers and poll answers go in as raw bytes; FakeSink supplies the
 * message table and link settings and logs deliveries, acknowledgements, reads and reports.
 * Message numbers count from 1 while a delivery carries the table index, so message 2 arrives as
 * index 1. Parameter answers carry no address and are matched to queued reads by arrival order, so
 * a test must feed them in the order of sink.reads. Receiver and sink keep their state through a
 * test, and later steps build on earlier ones.
 */
#include "tavi/core/slavemsg/message_receiver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tavi;
using namespace tavi::slavemsg;

namespace {

RvxMessage Record(const char *text, uint32_t flags, std::vector<uint32_t> params = {})
{
    RvxMessage m{};
    // The record starts zeroed and strncpy stops one byte before the end of the field, so the text
    // stays terminated even when it is cut.
    std::strncpy(m.text, text, sizeof m.text - 1);
    m.flags = flags;
    // There is no bound check here: a caller must not pass more parameters than m.params can hold.
    for (std::size_t i = 0; i < params.size(); ++i)
        m.params[i] = params[i];
    m.paramCount = int32_t(params.size());
    return m;
}

// One Deliver call, copied so that it can be checked afterwards. words stays empty if the receiver
// passed null, so check kind before indexing it.
struct Delivery {
    int index, slave;
    DataKind kind;
    std::vector<uint32_t> words;
    int error;
};

// A controller as the receiver sees it; records what it is asked to do.
struct FakeSink : MessageSink {
    std::vector<RvxMessage> table = {
        Record("drive started", 0x101),
        Record("speed %f rpm, table0 %g", 0x1103, {0x20000102, 0x20000200}),
        Record("boot %d", 0x100, {0x10}),
    };
    // Level 16 gets acknowledgements by id; the gap test sets 15, where missing ids lead to repeat
    // requests instead.
    int level = 16;
    bool present[32] = {};
    bool rs485 = false, remote = false, acceptParams = true;
    int unanswered = 0;
    int refuseAfter = 1000;   // queue refusal after this many parameter reads

    std::vector<Delivery> delivered;
    std::vector<std::string> reports;
    std::vector<int> acks, stats, repeats, giveUps, cleared, askedStates, stopped;
    std::vector<std::pair<uint32_t, bool>> reads;
    std::vector<std::vector<int>> stateBits;
    int forwarded = 0;

    FakeSink()
    {
        for (bool &p : present)
            p = true;
    }
    const RvxMessage *MessageTable(int, int *count) override
    {
        *count = int(table.size());
        // The pointer leads into the vector, so growing table would invalidate a pointer handed
        // out earlier.
        return table.data();
    }
    int ProtocolLevel(int) override { return level; }
    int StateGroupCount(int) override { return 2; }
    bool IsPresent(int s) override { return present[s]; }
    void SetPresent(int s, bool p) override { present[s] = p; }
    bool IsRs485() override { return rs485; }
    bool RemoteNetOpen() override { return remote; }
    bool AcceptParameters() override { return acceptParams; }
    int UnansweredRequests(int) override { return unanswered; }
    void TimeText(char *out, std::size_t size) override { std::snprintf(out, size, "T"); }
    void LinkErrorName(int, char *out, std::size_t size) override
    {
        std::snprintf(out, size, "No Ans");
    }
    void SendIdAck(int, uint8_t id) override { acks.push_back(id); }
    void ClearMessageNumber(int s) override { cleared.push_back(s); }
    void AskAllStates(int s) override { askedStates.push_back(s); }
    void SetStateBits(int s, int g, uint16_t b) override { stateBits.push_back({s, g, b}); }
    void ForwardToLocalNet(const uint8_t *, std::size_t) override { ++forwarded; }
    void CountStatistics(int code) override { stats.push_back(code); }
    void RequestRepeat(int s) override { repeats.push_back(s); }
    void GiveUpRepeat(int s) override { giveUps.push_back(s); }
    int QueueParameterRead(int, uint32_t address, bool boot) override
    {
        // The log of accepted reads doubles as the counter. With refuseAfter = 1 the first read is
        // logged and the second gets 151, which the receiver takes as a refusal; a refused read
        // leaves no entry.
        if (int(reads.size()) >= refuseAfter)
            return 151;
        reads.push_back({address, boot});
        return 0;
    }
    void Report(const char *text) override { reports.push_back(text); }
    void OnSlaveStopped(int s) override { stopped.push_back(s); }
    void Deliver(int index, int slave, DataKind kind, const uint32_t *words, int error) override
    {
        std::vector<uint32_t> w;
        // Copies kMaxWords whatever the message holds, so a non-null pointer must lead to an array
        // of that full length.
        if (words)
            w.assign(words, words + kMaxWords);
        delivered.push_back({index, slave, kind, w, error});
    }
};

std::vector<uint8_t> MessageFrameBytes(int slave, int number, uint8_t id,
                                       std::vector<uint32_t> words = {})
{
    frame::ControllerFrame f;
    BuildMessageFrame(f, slave, number, id, words.data(), int(words.size()));
    return std::vector<uint8_t>(f.b, f.b + f.Size());
}

std::vector<uint8_t> ReadAnswer(int slave, uint32_t value)
{
    // The length byte 7 counts start, length, slave and the four value bytes, but not the
    // checksum. The checksum covers the value, so it has to be computed after PutValue32.
    std::vector<uint8_t> a = {0xAA, 7, uint8_t(slave), 0, 0, 0, 0, 0};
    frame::PutValue32(a.data() + 3, value);
    frame::FrameChecksum(a.data());
    return a;
}

}  // namespace

TEST(MessageReceiver, FrameWithParametersIsDeliveredOnceEvenWhenRepeated)
{
    // The receiver works through this pointer in later calls; declaring the sink first makes it
    // outlive the receiver.
    FakeSink sink;
    MessageReceiver r(&sink);
    auto f = MessageFrameBytes(0, 2, 5, {0x3FC00000, 7});
    r.OnMessageFrame(f.data(), f.size());
    r.OnMessageFrame(f.data(), f.size());   // the slave missed the acknowledgement
    ASSERT_EQ(sink.delivered.size(), 1u);
    EXPECT_EQ(sink.delivered[0].index, 1);
    EXPECT_EQ(sink.delivered[0].kind, kFrameWords);
    EXPECT_EQ(sink.delivered[0].words[0], 0x3FC00000u);
    // The frame carried two words; the rest of the array is delivered as zeros.
    EXPECT_EQ(sink.delivered[0].words[2], 0u);
    EXPECT_EQ(sink.acks, (std::vector<int>{5, 5}));
    EXPECT_EQ(sink.stats, (std::vector<int>{kStatDuplicate}));
    // Forwarding does not depend on the duplicate check: both copies go to the local net although
    // one was delivered.
    EXPECT_EQ(sink.forwarded, 2);

    // Without the switch the text is expanded without data.
    sink.acceptParams = false;
    // The id has to be new. With id 5 again the frame would be dropped as a duplicate and the
    // switch would not be tested.
    auto g = MessageFrameBytes(0, 2, 6, {0x3FC00000, 7});
    r.OnMessageFrame(g.data(), g.size());
    ASSERT_EQ(sink.delivered.size(), 2u);
    EXPECT_EQ(sink.delivered[1].kind, kNoData);
}

TEST(MessageReceiver, OlderSlaveGapIsRepeatedAndEachMessageDeliveredOnce)
{
    FakeSink sink;
    sink.level = 15;
    MessageReceiver r(&sink);
    // Id 0 is delivered; 2 leaves a gap, so it is dropped and a repeat is requested; 1 and the
    // second 2 are delivered; the last 2 is a duplicate.
    for (int id : {0, 2, 1, 2, 2}) {
        auto f = MessageFrameBytes(0, 1, uint8_t(id));
        r.OnMessageFrame(f.data(), f.size());
    }
    EXPECT_EQ(sink.delivered.size(), 3u);   // ids 0, 1, 2
    EXPECT_EQ(sink.repeats, (std::vector<int>{0}));
    EXPECT_TRUE(sink.acks.empty());
}

TEST(MessageReceiver, ParametersAreReadLastFirstAndDeliveredWithTheirValues)
{
    FakeSink sink;
    MessageReceiver r(&sink);
    auto f = MessageFrameBytes(0, 2, 1);   // no words: read them
    r.OnMessageFrame(f.data(), f.size());
    ASSERT_EQ(sink.reads.size(), 2u);
    EXPECT_EQ(sink.reads[0].first, 0x20000200u);
    EXPECT_EQ(sink.reads[1].first, 0x20000102u);
    EXPECT_TRUE(sink.delivered.empty());
    // As floats these are 0.5 and 1.5. The read of parameter 1 was queued first, so the first
    // answer fills words[1]; delivery waits until the second one fills words[0].
    auto a1 = ReadAnswer(0, 0x3F000000), a2 = ReadAnswer(0, 0x3FC00000);
    r.OnParameterAnswer(0, 0, a1.data(), a1.size());
    r.OnParameterAnswer(0, 0, a2.data(), a2.size());
    ASSERT_EQ(sink.delivered.size(), 1u);
    EXPECT_EQ(sink.delivered[0].kind, kReadValues);
    EXPECT_EQ(sink.delivered[0].words[0], 0x3FC00000u);   // speed
    EXPECT_EQ(sink.delivered[0].words[1], 0x3F000000u);   // table
    EXPECT_EQ(r.PendingCount(0), 0);

    // A placeholder address below 256 reads the boot state; a slave error
    // while reading replaces the text.
    auto b = MessageFrameBytes(0, 3, 2);
    r.OnMessageFrame(b.data(), b.size());
    EXPECT_TRUE(sink.reads.back().second);
    // A short error answer with code 3, which is delivered as error 403.
    const uint8_t error[] = {0xAA, 4, 0, 3, 0xB1};
    r.OnParameterAnswer(0, 0, error, sizeof error);
    ASSERT_EQ(sink.delivered.size(), 2u);
    EXPECT_EQ(sink.delivered[1].error, 403);

    // An answer with nothing pending is ignored.
    r.OnParameterAnswer(0, 0, a1.data(), a1.size());
    EXPECT_EQ(sink.delivered.size(), 2u);
}

TEST(MessageReceiver, RefusedReadsNeverShiftAnswersToTheNextMessage)
{
    FakeSink sink;
    // The read of the last parameter is already queued when the refusal comes, so its answer still
    // arrives after message 2 has been given up.
    sink.refuseAfter = 1;   // the second read of message 2 is refused
    MessageReceiver r(&sink);
    auto f = MessageFrameBytes(0, 2, 1);
    r.OnMessageFrame(f.data(), f.size());
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0], "0: Msg  Overrun");
    sink.refuseAfter = 1000;
    auto g = MessageFrameBytes(0, 3, 2);
    r.OnMessageFrame(g.data(), g.size());
    // Distinct values show who gets which answer: if the receiver forgot the accepted read of
    // message 2, 111 would be delivered as the value of message 3.
    auto a1 = ReadAnswer(0, 111), a2 = ReadAnswer(0, 222);
    r.OnParameterAnswer(0, 0, a1.data(), a1.size());   // belongs to message 2: dropped
    EXPECT_TRUE(sink.delivered.empty());
    r.OnParameterAnswer(0, 0, a2.data(), a2.size());
    ASSERT_EQ(sink.delivered.size(), 1u);
    EXPECT_EQ(sink.delivered[0].index, 2);
    EXPECT_EQ(sink.delivered[0].words[0], 222u);

    // Too many unanswered requests: the message is dropped with a report.
    sink.unanswered = 193;
    auto h = MessageFrameBytes(0, 3, 3);
    r.OnMessageFrame(h.data(), h.size());
    EXPECT_EQ(sink.reports.size(), 2u);
    // Nothing of the dropped message may stay pending, or it would absorb the answer meant for a
    // later one.
    EXPECT_EQ(r.PendingCount(0), 0);
}

TEST(MessageReceiver, OutOfRangeAndParameterLinkErrors)
{
    FakeSink sink;
    MessageReceiver r(&sink);
    auto f = MessageFrameBytes(0, 600, 1);
    r.OnMessageFrame(f.data(), f.size());
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0], "T: message number 600 is out of range in slave 0");
    // A number beyond the three table entries is not passed on to the local net either.
    EXPECT_EQ(sink.forwarded, 0);

    auto g = MessageFrameBytes(0, 2, 2);
    r.OnMessageFrame(g.data(), g.size());
    // The first argument is the link error. Failures use up the pending reads in queue order, so
    // parameter 1 is reported before parameter 0. Bit 0x40000000 on top of error 3 adds the R to
    // the report.
    r.OnParameterAnswer(3, 0, nullptr, 0);
    r.OnParameterAnswer(3 | 0x40000000, 0, nullptr, 0);
    EXPECT_EQ(sink.reports[1], "T: Slave 0 stop responding when reading parameter 1: No Ans");
    EXPECT_EQ(sink.reports[2], "T: Slave 0 stop responding when reading parameter 0: No Ans R");
    EXPECT_TRUE(sink.delivered.empty());
    EXPECT_EQ(r.PendingCount(0), 0);
}

TEST(MessageReceiver, PollingOnRs485)
{
    FakeSink sink;
    sink.rs485 = true;
    sink.present[4] = false;
    MessageReceiver r(&sink);
    auto Poll = [&](int slave, uint32_t value) {
        auto a = ReadAnswer(slave, value);
        r.OnPollAnswer(0, slave, a.data(), a.size());
    };
    // The first answer of a slave not marked present asks for its states.
    Poll(4, 0);
    // Value 0 carries no message; the answer by itself is enough to mark the slave present and ask
    // for its states.
    EXPECT_EQ(sink.askedStates, (std::vector<int>{4}));
    EXPECT_TRUE(sink.present[4]);
    // A state change (group 7 limited to the last group) and three skipped answers.
    Poll(4, 0x80071234);
    ASSERT_EQ(sink.stateBits.size(), 1u);
    // StateGroupCount is 2, so group 7 becomes 1, the last valid index; the low 16 bits pass
    // unchanged.
    EXPECT_EQ(sink.stateBits[0], (std::vector<int>{4, 1, 0x1234}));
    for (int i = 0; i < 3; ++i)
        Poll(4, 1);
    EXPECT_TRUE(sink.delivered.empty());
    // Message 1: the number is cleared and the message delivered.
    Poll(4, 1);
    // One clearing belongs to the state change and one to the message; the three skipped answers
    // clear nothing.
    EXPECT_EQ(sink.cleared, (std::vector<int>{4, 4}));
    ASSERT_EQ(sink.delivered.size(), 1u);
    EXPECT_EQ(sink.delivered[0].kind, kNoData);
    EXPECT_EQ(sink.forwarded, 0);
    EXPECT_TRUE(sink.acks.empty());
    // A message with parameters from a poll is read, never taken from the answer.
    Poll(5, 2);
    // These two reads are not answered in this test, so message 2 of slave 5 stays undelivered and
    // the delivery count remains 1 to the end.
    EXPECT_EQ(sink.reads.size(), 2u);
    // A link error marks a present slave absent once.
    r.OnPollAnswer(3, 4, nullptr, 0);
    r.OnPollAnswer(3, 4, nullptr, 0);
    // The first error marks slave 4 absent, so the second finds no present slave to stop.
    EXPECT_EQ(sink.stopped, (std::vector<int>{4}));
    EXPECT_EQ(sink.reports.back(), "T: Slave 4 stop responding: No Ans");
    // Answers of a slave in boot mode are ignored.
    auto boot = ReadAnswer(6, 1);
    boot[2] |= 0x40;
    r.OnPollAnswer(0, 6, boot.data(), boot.size());
    EXPECT_EQ(sink.delivered.size(), 1u);
}
