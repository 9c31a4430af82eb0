// Controller frames over CAN without the CAN library: how frames are cut into
// messages, which received messages are kept, and how the answers of several
// slaves are put together again and handed on whole.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/medium/can/can_link.h"
#include "tavi/core/medium/medium.h"

using namespace tavi;
using namespace tavi::medium;

namespace {

// Runs a CanLink against a scripted channel and clock, with no driver and no real waiting. A test
// queues messages in FakeChannel::incoming; Receive moves one into the ring of the slave its id
// names, and ReadFrame, through Fixture::Read, takes messages itself and returns one whole frame.
// Writes go the other way and are recorded in sent. Answer makes a frame and Cut splits it into
// messages, so tests can mix them, drop some or put others in front. Fixture configures and
// flushes the link first, so the rings start empty.
struct Sent {
    uint32_t id;
    std::vector<uint8_t> data;
    uint32_t flags;
};

// A channel whose incoming messages and results the test sets.
class FakeChannel : public CanChannel {
public:
    std::vector<Sent> sent;
    std::deque<CanMessage> incoming;
    // Read hands these out ahead of incoming, so a driver error can be placed even while messages
    // wait.
    std::deque<int> readResults;   // results given before the queue is looked at
    int writeResult = kCanOk;
    uint32_t tx = 0, rx = 0;
    int clears = 0;
    std::vector<long> bitRates;
    std::map<uint32_t, int> specificReads;

    int Write(uint32_t id, const uint8_t *data, uint32_t dlc, uint32_t flags) override
    {
        sent.push_back({id, std::vector<uint8_t>(data, data + dlc), flags});
        return writeResult;
    }
    int WaitForMessage(uint32_t) override { return kCanOk; }
    int Read(CanMessage &m) override
    {
        if (!readResults.empty()) {
            const int r = readResults.front();
            readResults.pop_front();
            return r;
        }
        if (incoming.empty())
            return kCanNoMessage;
        m = incoming.front();
        incoming.pop_front();
        return kCanOk;
    }
    int ReadSpecific(uint32_t id, CanMessage &m) override
    {
        for (auto it = incoming.begin(); it != incoming.end(); ++it)
            if (it->id == id) {
                m = *it;
                incoming.erase(it);
                ++specificReads[id];
                return kCanOk;
            }
        return kCanNoMessage;
    }
    int ReadErrorCounters(uint32_t *t, uint32_t *r, uint32_t *o) override
    {
        *t = tx;
        *r = rx;
        *o = 0;
        return kCanOk;
    }
    int ClearErrorCounters() override
    {
        ++clears;
        tx = rx = 0;
        return kCanOk;
    }
    int SetBitRate(long c) override
    {
        bitRates.push_back(c);
        return kCanOk;
    }
};

class Events : public CanEvents {
public:
    std::map<int, int> stats;
    bool present[32];
    // Moves on only when NowMs is called, so a read with nothing to take reaches its timeout after
    // a number of calls, without sleeping.
    uint32_t now = 0;
    Events() { std::fill(present, present + 32, true); }
    void CountStatistic(int code) override { ++stats[code]; }
    bool SlavePresent(int slave) override { return present[slave]; }
    // Every look at the clock lets a millisecond pass.
    uint32_t NowMs() override { return now++; }
};

CanMessage Msg(uint32_t id, std::vector<uint8_t> data, uint32_t flags = 2)
{
    CanMessage m;
    m.id = id;
    m.dlc = uint32_t(data.size());
    m.flags = flags;
    for (std::size_t i = 0; i < data.size() && i < 8; ++i)
        m.data[i] = data[i];
    return m;
}

// A sound answer frame of `slave` with n payload bytes.
std::vector<uint8_t> Answer(int slave, int n, uint8_t start = frame::kStartByte)
{
    // Start, length, slave and checksum make 4 bytes beside the payload. The length byte is one
    // less than the whole: Answer(3, 17) is 21 bytes with length 20.
    std::vector<uint8_t> f(std::size_t(n) + 4);
    f[0] = start;
    f[1] = uint8_t(n + 3);
    f[2] = uint8_t(slave);
    for (int i = 0; i < n; ++i)
        f[3 + i] = uint8_t(slave * 16 + i);
    frame::FrameChecksum(f.data());
    return f;
}

// The messages a slave sends for a frame, on the receive base.
std::vector<CanMessage> Cut(const std::vector<uint8_t> &f, uint32_t id)
{
    std::vector<CanMessage> out;
    // A 21-byte frame gives messages of 8, 8 and 5 bytes; min keeps the last from running past the
    // end.
    for (std::size_t at = 0; at < f.size(); at += 8)
        out.push_back(Msg(id, std::vector<uint8_t>(f.begin() + long(at), f.begin() + long(std::min(f.size(), at + 8)))));
    return out;
}

struct Fixture {
    FakeChannel channel;
    Events events;
    // Must stay below channel and events: members are constructed in declaration order, and the
    // link is built from both.
    CanLink link{channel, events};
    Fixture()
    {
        link.Configure(CanLinkConfig());
        // New settings leave a flush to the next read; flushing now lets a test fill rings with
        // Receive before its first read.
        link.Flush(true, 0, kCanSlaveCount);
        channel.bitRates.clear();
    }
    std::vector<uint8_t> Read(int32_t timeout = 50, int *result = nullptr)
    {
        uint8_t buffer[300];
        std::size_t got = 0;
        const int r = link.ReadFrame(buffer, sizeof buffer, timeout, &got);
        if (result)
            *result = r;
        return std::vector<uint8_t>(buffer, buffer + got);
    }
};

}  // namespace

TEST(CanLink, FramesAreCutIntoMessagesOnTheTransmitBase)
{
    struct Case {
        std::size_t length;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {4, {4}}, {7, {7}}, {8, {8}}, {9, {8, 1}}, {20, {8, 8, 4}}, {256, std::vector<uint32_t>(32, 8)},
    };
    for (const Case &c : cases) {
        Fixture fx;
        std::vector<uint8_t> f(c.length);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = uint8_t(i);
        f[2] = 0x43;   // slave 3 with a status bit above the slave number
        EXPECT_EQ(fx.link.Write(f.data(), f.size()), kIoDone);
        ASSERT_EQ(fx.channel.sent.size(), c.sizes.size()) << c.length;
        std::vector<uint8_t> joined;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // Only the slave number goes into the id: 0x120 + 3 is 0x123, whereas the whole byte
            // 0x43 would give 0x163, the id slave 3 answers on.
            EXPECT_EQ(fx.channel.sent[i].id, 0x123u);
            EXPECT_EQ(fx.channel.sent[i].flags, 2u);
            EXPECT_EQ(fx.channel.sent[i].data.size(), c.sizes[i]);
            joined.insert(joined.end(), fx.channel.sent[i].data.begin(), fx.channel.sent[i].data.end());
        }
        EXPECT_EQ(joined, f);
    }
}

TEST(CanLink, RefusedMessageFailsTheWriteAndStopsTheFrame)
{
    Fixture fx;
    fx.channel.writeResult = -13;
    // 20 bytes need three messages; a single one in sent shows that the rest is not tried after
    // the refusal.
    const std::vector<uint8_t> f = Answer(2, 16);
    EXPECT_EQ(fx.link.Write(f.data(), f.size()), kIoFailed);
    EXPECT_EQ(fx.channel.sent.size(), 1u);
    EXPECT_EQ(fx.link.WriteFailures(), 1u);
}

TEST(CanLink, AcceptanceOfReceivedMessages)
{
    // The 32 ids from 0x160 to 0x17F belong to slaves 0 to 31. An overrun flag is counted but its
    // message kept, whereas an error frame is counted and dropped.
    struct Case {
        const char *what;
        CanMessage m;
        bool present;
        bool kept;
        int stat;   // statistics code counted (0: none)
    } cases[] = {
        {"slave 0", Msg(0x160, {1, 2}), true, true, 0},
        {"slave 31", Msg(0x17F, {1}), true, true, 0},
        {"receive base + 32", Msg(0x180, {1}), true, false, 0},
        {"below the base", Msg(0x15F, {1}), true, false, 0},
        {"other flags", Msg(0x161, {1}, 4), true, false, 0},
        {"no data", Msg(0x161, {}), true, false, 0},
        {"slave not present", Msg(0x161, {1}), false, false, 0},
        {"error frame", Msg(0x161, {1}, 2 | kCanFlagErrorFrame), true, false, kCanStatErrorFrame},
        {"software overrun", Msg(0x161, {1}, 2 | kCanFlagSoftwareOverrun), true, true, kCanStatSoftwareOverrun},
        {"hardware overrun", Msg(0x161, {1}, 2 | kCanFlagHardwareOverrun), true, true, kCanStatHardwareOverrun},
    };
    for (const Case &c : cases) {
        Fixture fx;
        const int slave = int(c.m.id) - 0x160;
        // 0x15F and 0x180 give -1 and 32, which have no entry in present and no ring to ask.
        if (slave >= 0 && slave < 32)
            fx.events.present[slave] = c.present;
        fx.channel.incoming.push_back(c.m);
        EXPECT_EQ(fx.link.Receive(2), c.kept ? 0 : -1) << c.what;
        if (slave >= 0 && slave < 32) {
            EXPECT_EQ(fx.link.Ring(slave).Held(), c.kept ? c.m.dlc : 0u) << c.what;
        }
        // The maps are compared whole, and one with a zero entry for code 0 would not equal an
        // empty one, so no entry is made.
        std::map<int, int> expected;
        if (c.stat)
            expected[c.stat] = 1;
        EXPECT_EQ(fx.events.stats, expected) << c.what;
    }
}

TEST(CanLink, ReadErrorIsCountedAndEmptiesTheRings)
{
    Fixture fx;
    for (const CanMessage &m : Cut(Answer(1, 10), 0x161))
        fx.channel.incoming.push_back(m);
    fx.channel.incoming.pop_back();   // the frame stays incomplete
    EXPECT_EQ(fx.link.Receive(2), 0);
    // Queued only now, since the channel would otherwise give it to the Receive above. Eight bytes
    // of the 14-byte frame are in the ring by then, and the failing read drops them.
    fx.channel.readResults.push_back(-7);
    int r = 0;
    fx.Read(50, &r);
    EXPECT_EQ(r, kCanReadFailed);
    EXPECT_EQ(fx.events.stats[kCanStatReadError], 1);
    EXPECT_EQ(fx.link.Ring(1).Held(), 0u);
}

TEST(CanLink, InterleavedAnswersOfTwoSlavesComeWholeAndInTurn)
{
    Fixture fx;
    const std::vector<uint8_t> a = Answer(3, 17), b = Answer(5, 9), c = Answer(3, 2);
    // 17, 9 and 2 payload bytes make 3, 2 and 1 messages, queued as a, b, a, b, a, c. So b is
    // complete at the fourth message and a at the fifth.
    std::vector<CanMessage> ma = Cut(a, 0x163), mb = Cut(b, 0x165), mc = Cut(c, 0x163);
    // Alternating messages of slaves 3 and 5, then a second frame of 3.
    for (std::size_t i = 0; i < std::max(ma.size(), mb.size()); ++i) {
        if (i < ma.size())
            fx.channel.incoming.push_back(ma[i]);
        if (i < mb.size())
            fx.channel.incoming.push_back(mb[i]);
    }
    for (const CanMessage &m : mc)
        fx.channel.incoming.push_back(m);
    // Slave 5's frame is whole first; then slave 3's two frames, one per read.
    EXPECT_EQ(fx.Read(), b);
    EXPECT_EQ(fx.Read(), a);
    EXPECT_EQ(fx.Read(), c);
    int r = 0;
    EXPECT_TRUE(fx.Read(20, &r).empty());
    EXPECT_EQ(r, kIoTimeout);
}

TEST(CanLink, RingsAreTakenInTurn)
{
    Fixture fx;
    // Two whole frames wait in each of slaves 1 and 2: they alternate.
    for (int k = 0; k < 2; ++k)
        for (int s : {1, 2})
            for (const CanMessage &m : Cut(Answer(s, 4 + k), 0x160 + uint32_t(s)))
                fx.channel.incoming.push_back(m);
    // All frames are in the rings before the first ReadFrame, so it has to choose: after slave 1
    // it goes on to slave 2, though slave 1 has another frame waiting.
    while (fx.link.Receive(0) == 0) {
    }
    EXPECT_EQ(fx.Read(), Answer(1, 4));
    EXPECT_EQ(fx.Read(), Answer(2, 4));
    EXPECT_EQ(fx.Read(), Answer(1, 5));
    EXPECT_EQ(fx.Read(), Answer(2, 5));
}

TEST(CanLink, RingWrapsAndOverflowDropsTheRing)
{
    Fixture fx;
    // 350 frames of 8 bytes go through one ring of 2000 bytes.
    for (int k = 0; k < 350; ++k) {
        fx.channel.incoming.push_back(Msg(0x164, Answer(4, 4)));
        ASSERT_EQ(fx.Read(), Answer(4, 4)) << k;
    }
    // A slave that sends more than its ring holds, unread: the ring is
    // emptied and counted, never overwritten.
    for (int k = 0; k < 250; ++k)
        fx.channel.incoming.push_back(Msg(0x164, {0xAA, 200, 4, 0, 0, 0, 0, 0}));
    while (!fx.channel.incoming.empty())
        fx.link.Receive(0);
    EXPECT_EQ(fx.events.stats[kCanStatRingOverflow], 1);
    // 249 messages make 1992 bytes; the 250th would fill the ring to exactly 2000 and already
    // counts as overflow. Held is 0, not 8, so that message is dropped too.
    EXPECT_EQ(fx.link.Ring(4).Held(), 0u);
}

TEST(CanLink, GarbageBeforeAFrameIsSkipped)
{
    Fixture fx;
    const std::vector<uint8_t> f = Answer(2, 3);
    fx.channel.incoming.push_back(Msg(0x162, {0x01, 0x02}));   // no start byte
    for (const CanMessage &m : Cut(f, 0x162))
        fx.channel.incoming.push_back(m);
    EXPECT_EQ(fx.Read(), f);
}

TEST(CanLink, ErrorCountersAreWatchedAndCleared)
{
    Fixture fx;
    fx.channel.tx = 5;
    fx.Read(0);
    // The statistic counts a change, not the errors: tx going from 0 to 5 adds one, while TxErrors
    // gives the 5.
    EXPECT_EQ(fx.events.stats[kCanStatTxErrors], 1);
    EXPECT_EQ(fx.events.stats[kCanStatRxErrors], 0);
    EXPECT_EQ(fx.link.TxErrors(), 5u);
    fx.channel.rx = 9;
    fx.Read(0);
    fx.Read(0);   // unchanged: not counted again
    EXPECT_EQ(fx.events.stats[kCanStatTxErrors], 1);
    EXPECT_EQ(fx.events.stats[kCanStatRxErrors], 1);
    fx.link.ResetErrorCounters();
    fx.Read(0);
    EXPECT_EQ(fx.channel.clears, 1);
    EXPECT_EQ(fx.link.TxErrors(), 0u);
    EXPECT_EQ(fx.link.RxErrors(), 0u);
}

TEST(CanLink, NewSettingsSetTheBitRateAtOnceAndFlushOnTheReader)
{
    Fixture fx;
    fx.channel.incoming.push_back(Msg(0x162, {0xAA, 3, 2}));
    EXPECT_EQ(fx.link.Receive(0), 0);
    // Stays in the channel until the flush fetches it by id with ReadSpecific; otherwise slave 2's
    // ring would take this byte after being emptied.
    fx.channel.incoming.push_back(Msg(0x162, {0xAA}));
    fx.channel.incoming.push_back(Msg(0x163, {0xAA}));
    CanLinkConfig c;
    c.bitRateIndex = 2;
    c.rxBase = 0x160;
    EXPECT_EQ(fx.link.Configure(c), kCanOk);
    EXPECT_EQ(fx.channel.bitRates, std::vector<long>{-8});
    EXPECT_EQ(fx.link.Ring(2).Held(), 3u);   // the rings are the reader's
    fx.Read(0);
    EXPECT_EQ(fx.link.Ring(2).Held(), 0u);
    EXPECT_EQ(fx.channel.specificReads[0x162], 1);
    EXPECT_EQ(fx.channel.specificReads[0x163], 1);
    // Purge empties the rings at the next read.
    fx.channel.incoming.push_back(Msg(0x162, {0xAA, 3}));
    EXPECT_EQ(fx.link.Receive(0), 0);
    fx.link.Purge();
    fx.Read(0);
    EXPECT_EQ(fx.link.Ring(2).Held(), 0u);
}

TEST(CanLink, WakeEndsAWaitingRead)
{
    Fixture fx;
    // The wake comes before the read and must be remembered: with an empty channel and timeout -1
    // the read has nothing else to end on.
    fx.link.Wake();
    int r = 0;
    fx.Read(-1, &r);
    EXPECT_EQ(r, kIoWoken);
}

TEST(CanLink, BitRateTable)
{
    // The third value, -8 for 83K, breaks the sequence, so a constant cannot be worked out from
    // its index.
    const long constants[] = {-7, -6, -8, -5, -4, -3, -2, -1};
    const char *names[] = {"50K", "62K", "83K", "100K", "125K", "250K", "500K", "1000K"};
    for (int i = 0; i < kCanBitRates; ++i) {
        EXPECT_EQ(CanBitRateOf(i).constant, constants[i]);
        EXPECT_STREQ(CanBitRateOf(i).name, names[i]);
    }
    // An index outside 0 to 7, on either side, gives the last entry.
    EXPECT_STREQ(CanBitRateOf(8).name, "1000K");
    EXPECT_STREQ(CanBitRateOf(-1).name, "1000K");
}
