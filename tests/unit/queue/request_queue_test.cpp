/*
 * Drives the request queue from the refusal check through enqueueing and answer matching to the
 * time-out scan. Enqueue may rewrite the caller's frame, normally takes an entry in the slave's
 * ring and returns an action that tells the caller whether to send and whether to arm the timer.
 * The tests stand in for that caller: they pass the idle-line flag and the tick as arguments, so
 * no port or clock is needed. Link kind and numbering are set before the first Enqueue, because
 * they decide which start byte the entry stores and MatchAnswer later compares.
 */
#include "tavi/core/queue/request_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../frame/hex.h"

using namespace tavi::queue;
using tavi::frame::BuildReadFrame;
using tavi::frame::BuildWordAndDataFrame;
using tavi::frame::ControllerFrame;

namespace {

// Converts exactly Size() bytes, so a changed length or checksum shows up as well as a changed
// start byte.
std::string Bytes(const ControllerFrame &f) { return ToHex(f.b, f.Size()); }

// The address is the same for each slave, so differences between two sent frames of one slave come
// from Enqueue alone.
ControllerFrame Read(int slave)
{
    ControllerFrame f;
    BuildReadFrame(f, 0x012345, slave);
    return f;
}

// Makes a request that expects an answer; a default RequestSpec, as used for "none" below, expects
// none.
RequestSpec Waiting(int32_t *word = nullptr)
{
    RequestSpec s;
    s.mode = kModeRead;
    s.resultWord = word;
    return s;
}

}  // namespace

TEST(QueueRefusal, FirstMatchingRuleInOrder)
{
    // The base gate refuses nothing, so each case needs to change only the flags it is about.
    // Where two rules apply at once, the expected code shows which is checked first.
    QueueGate open;
    open.mediumOpen = open.communicationOn = open.localSendingAllowed = true;

    struct Case {
        const char *name;
        void (*change)(QueueGate &);
        bool privileged;
        int want;
    };
    // Being privileged lifts only the local-sending rule (155) among the cases here: a closed
    // medium or communication switched off still gives 153, and a busy reload still gives 156.
    const Case cases[] = {
        {"all well", [](QueueGate &) {}, false, 0},
        {"medium closed beats everything",
         [](QueueGate &g) { g.mediumOpen = false; g.reloadBusy = true; }, true, 153},
        {"communication off", [](QueueGate &g) { g.communicationOn = false; }, true, 153},
        {"Ethernet socket not connected, before remote",
         [](QueueGate &g) { g.ethernetSocket = true; g.remoteSocket = true; }, false, 157},
        {"Ethernet connected", [](QueueGate &g) { g.ethernetSocket = g.ethernetConnected = true; },
         false, 0},
        {"remote socket not connected", [](QueueGate &g) { g.remoteSocket = true; }, false, 154},
        {"local sending off", [](QueueGate &g) { g.localSendingAllowed = false; }, false, 155},
        {"local sending off, privileged", [](QueueGate &g) { g.localSendingAllowed = false; },
         true, 0},
        {"reload busy, even privileged", [](QueueGate &g) { g.reloadBusy = true; }, true, 156},
        {"reload busy before EtherCAT",
         [](QueueGate &g) { g.reloadBusy = true; g.ecatMaster = true; }, false, 156},
        {"slave not on the EtherCAT master", [](QueueGate &g) { g.ecatMaster = true; }, false, 158},
        {"slave on the master", [](QueueGate &g) { g.ecatMaster = g.slaveOnEcat = true; }, false, 0},
        {"linked station in boot mode", [](QueueGate &g) { g.linkedStationInBoot = true; },
         false, 502},
    };
    for (const Case &c : cases) {
        QueueGate g = open;
        c.change(g);
        EXPECT_EQ(CheckRefusal(g, c.privileged), c.want) << c.name;
    }
}

TEST(RequestQueue, FullDuplexNumbersAndSendsAtOnce)
{
    // The queue is kept on the heap because its rings are too big for a thread stack.
    auto qOwner = std::make_unique<RequestQueue>();
    RequestQueue &q = *qOwner;
    q.SetSequenceNumbering(true);

    ControllerFrame f = Read(3);
    RequestSpec spec = Waiting();
    spec.batch = true;
    EnqueueAction a = q.Enqueue(f, spec, true, 1234);
    EXPECT_EQ(a.result, 0);
    EXPECT_TRUE(a.send && a.batch && a.armTimer && a.storeAnswerTick && a.tookEntry);
    // Numbering replaces the start byte 0xAA by 0x81, so the checksum has to be made anew:
    // 81+07+03+00+01+23+45 is 0x1F4 without its carry, that is F4 in the low byte.
    EXPECT_EQ(Bytes(f), "81 07 03 00 01 23 45 F4");
    EXPECT_EQ(q.Rings()[3].Oldest().StartByte(), 0x81);
    EXPECT_TRUE(q.Rings()[3].InFlight());
    EXPECT_EQ(q.LastEnqueueTick(3), 1234u);

    f = Read(3);
    // With the line not idle the timer is left alone, so a second request does not restart the
    // wait for the first. The number still moves on to 0x82.
    a = q.Enqueue(f, Waiting(), false, 1300);
    EXPECT_FALSE(a.armTimer || a.batch);
    EXPECT_EQ(f.Start(), 0x82);
    EXPECT_EQ(q.Rings()[3].Newest().StartByte(), 0x82);

    // No answer expected: out at once, unchanged, no ring entry.
    ControllerFrame keep;
    BuildWordAndDataFrame(keep, 5, 1, nullptr, 0);
    RequestSpec none;
    none.batch = true;
    // The batch wish is dropped because there is no answer to batch. The frame also keeps 0xAA,
    // since a number is of use only when an answer has to be matched to an entry.
    a = q.Enqueue(keep, none, true, 0);
    EXPECT_TRUE(a.send);
    EXPECT_FALSE(a.tookEntry || a.batch || a.armTimer);
    EXPECT_EQ(Bytes(keep), "AA 06 05 18 01 00 CE");
    EXPECT_FALSE(q.Rings()[5].HasPending());
}

TEST(RequestQueue, SequenceSkipsThePcuByte)
{
    auto qOwner = std::make_unique<RequestQueue>();
    RequestQueue &q = *qOwner;
    q.SetSequenceNumbering(true);
    // A numbered frame must not start with the byte set here, so the counter steps over it: 0x84
    // is followed by 0x86.
    q.SetPcuByte(0x85);
    std::string starts;
    for (int i = 0; i < 6; ++i) {
        ControllerFrame f = Read(0);
        q.Enqueue(f, Waiting(), false, 0);
        starts += ToHex(&f.b[0], 1) + " ";
    }
    EXPECT_EQ(starts, "81 82 83 84 86 87 ");
}

TEST(RequestQueue, RingHolds255Pending)
{
    for (LinkKind link : {LinkKind::kFullDuplex, LinkKind::kRs485}) {
        auto qOwner = std::make_unique<RequestQueue>();
        RequestQueue &q = *qOwner;
        q.SetLink(link);
        // The requests are never completed, so each one stays pending and the ring fills up.
        for (int i = 0; i < 255; ++i) {
            ControllerFrame f = Read(7);
            ASSERT_EQ(q.Enqueue(f, Waiting(), false, 0).result, 0) << i;
        }
        ControllerFrame f = Read(7);
        // Request 256 gets 151 and is not sent. The pending count stays at 255, so no older entry
        // is overwritten by it.
        const EnqueueAction a = q.Enqueue(f, Waiting(), false, 0);
        EXPECT_EQ(a.result, 151);
        EXPECT_TRUE(a.ringFull);
        EXPECT_FALSE(a.send);
        EXPECT_EQ(q.Rings()[7].Pending(), 255);
        ControllerFrame other = Read(8);
        EXPECT_EQ(q.Enqueue(other, Waiting(), false, 0).result, 0) << "other slaves unaffected";
    }
}

TEST(RequestQueue, Rs485KeepsWholeFramesAndDrivesTheIdleLine)
{
    auto qOwner = std::make_unique<RequestQueue>();
    RequestQueue &q = *qOwner;
    q.SetLink(LinkKind::kRs485);
    uint8_t data[64] = {};

    ControllerFrame big;
    BuildWordAndDataFrame(big, 2, 0, data, 60);  // 67 bytes
    // Framing adds 7 bytes to the data, so 60 data bytes give one byte more than an entry takes on
    // this link. The refusal with 152 comes before an entry is used, which the empty ring
    // confirms.
    EXPECT_EQ(q.Enqueue(big, Waiting(), false, 0).result, 152);
    EXPECT_FALSE(q.Rings()[2].HasPending());
    BuildWordAndDataFrame(big, 2, 0, data, 59);  // 66 bytes
    EnqueueAction a = q.Enqueue(big, Waiting(), false, 0);
    ASSERT_EQ(a.result, 0);
    EXPECT_FALSE(a.send) << "line busy: the reader sends it";
    // The entry needs the whole frame, not just its start byte, because a later send from the ring
    // can no longer rely on the caller's frame.
    const RingEntry &e = q.Rings()[2].At(a.entryIndex);
    EXPECT_EQ(e.frameSize, 66);
    EXPECT_EQ(0, std::memcmp(e.frame, big.b, 66));

    // Idle line, answer expected: sent now, entry taken, timer armed.
    ControllerFrame f = Read(4);
    a = q.Enqueue(f, Waiting(), true, 0);
    EXPECT_TRUE(a.send && a.tookEntry && a.armTimer);
    EXPECT_TRUE(q.Rings()[4].InFlight());
    // Sending directly also moves the round-robin mark, so the next pick starts behind slave 4 and
    // the other slaves get their turn.
    EXPECT_EQ(q.Rings().RoundRobinSlave(), 4);

    // Idle line, no answer expected: sent now, no entry.
    f = Read(6);
    RequestSpec none;
    a = q.Enqueue(f, none, true, 0);
    EXPECT_TRUE(a.send);
    EXPECT_FALSE(a.tookEntry || a.armTimer);
    EXPECT_FALSE(q.Rings()[6].HasPending());

    // Busy line, no answer expected: waits in the ring for the reader.
    a = q.Enqueue(f, none, false, 0);
    // The same frame and spec that needed no entry on the idle line now take one, as the ring is
    // the only place where the frame can wait.
    EXPECT_FALSE(a.send);
    EXPECT_TRUE(q.Rings()[6].HasUnsent());
}

TEST(RequestQueue, RemoteLinkCarriesItsSequenceByte)
{
    auto qOwner = std::make_unique<RequestQueue>();
    RequestQueue &q = *qOwner;
    q.SetLink(LinkKind::kRemoteNet);
    q.SetSequenceNumbering(true);  // not used on a remote link

    ControllerFrame f = Read(3);
    EnqueueAction a = q.Enqueue(f, Waiting(), true, 0);
    EXPECT_TRUE(a.send && a.tookEntry);
    EXPECT_FALSE(a.batch);
    // The sequence byte 00 goes in before the checksum, so the length byte grows from 07 to 08 and
    // the checksum becomes 1E, the low byte of 0x11E. The start byte stays AA.
    EXPECT_EQ(Bytes(f), "AA 08 03 00 01 23 45 00 1E");
    // On this link the entry's start byte holds the sequence byte instead of 0xAA, as that is what
    // the answer is compared with.
    EXPECT_EQ(q.Rings()[3].Newest().StartByte(), 0x00);

    f = Read(3);
    RequestSpec batch = Waiting();
    batch.batch = true;
    q.Enqueue(f, batch, false, 0);
    EXPECT_EQ(f.b[7], 0x81) << "batch sets bit 7";
    EXPECT_EQ(q.Rings()[3].Newest().StartByte(), 0x81);
    // The counter itself keeps bit 7 after a batch request and reads 0x82; the next plain request
    // clears the bit in its frame and carries 0x02.
    EXPECT_EQ(q.LinkSequence(), 0x82);

    f = Read(3);
    q.Enqueue(f, Waiting(), false, 0);
    EXPECT_EQ(f.b[7], 0x02);

    // A frame with no room for the byte is refused and changes nothing.
    uint8_t data[249] = {};
    // With 249 data bytes the length byte is already 255, its largest value, so one more byte
    // cannot be expressed.
    BuildWordAndDataFrame(f, 3, 0, data, 249);
    RequestSpec s = Waiting();
    const uint8_t before = q.LinkSequence();
    EXPECT_EQ(q.Enqueue(f, s, false, 0).result, 152);
    // The counter must not move on a refusal, or a number would be used up by a request that was
    // never queued.
    EXPECT_EQ(q.LinkSequence(), before);
    EXPECT_EQ(q.Rings()[3].Pending(), 3);
}

TEST(RequestQueue, MatchAnswerToTheOldestRequest)
{
    struct Case {
        const char *name;
        LinkKind link;
        bool sequence;
        uint8_t received;
        AnswerMatch want;
    };
    // Three requests of slave 3 are queued; with numbering they carry 0x81..0x83.
    const Case cases[] = {
        {"numbered, oldest answers", LinkKind::kFullDuplex, true, 0x81, AnswerMatch::kComplete},
        {"numbered, a later one answers first", LinkKind::kFullDuplex, true, 0x82,
         AnswerMatch::kRecover},
        {"numbered, answer of a finished request", LinkKind::kFullDuplex, true, 0x80,
         AnswerMatch::kLateAnswer},
        {"plain start bytes", LinkKind::kFullDuplex, false, 0xAA, AnswerMatch::kComplete},
        {"plain, wrong start byte", LinkKind::kFullDuplex, false, 0x81, AnswerMatch::kRecover},
        {"RS485 wrong start byte fails just that request", LinkKind::kRs485, true, 0x83,
         AnswerMatch::kFailNoAnswer},
        {"remote link, own sequence byte", LinkKind::kRemoteNet, false, 0x00,
         AnswerMatch::kComplete},
        {"remote link, another sequence byte", LinkKind::kRemoteNet, false, 0x01,
         AnswerMatch::kLinkSyncError},
    };
    for (const Case &c : cases) {
        auto qOwner = std::make_unique<RequestQueue>();
        RequestQueue &q = *qOwner;
        q.SetLink(c.link);
        q.SetSequenceNumbering(c.sequence);
        // An empty ring is checked before the byte is judged, so the result is the same for each
        // link and each received byte.
        EXPECT_EQ(q.MatchAnswer(3, c.received), AnswerMatch::kNothingPending) << c.name;
        for (int i = 0; i < 3; ++i) {
            ControllerFrame f = Read(3);
            q.Enqueue(f, Waiting(), false, 0);
        }
        EXPECT_EQ(q.MatchAnswer(3, c.received), c.want) << c.name;
    }
}

TEST(RequestQueue, TimeoutScan)
{
    auto qOwner = std::make_unique<RequestQueue>();
    RequestQueue &q = *qOwner;
    ControllerFrame f = Read(1);
    q.Enqueue(f, Waiting(), true, 1000);
    f = Read(9);
    q.Enqueue(f, Waiting(), false, 1100);
    f = Read(4);
    RequestSpec none;
    q.Enqueue(f, none, false, 0);  // nothing in flight for slave 4

    struct Case {
        const char *name;
        uint32_t now, lastAnswer;
        int32_t timer;
        bool all;
        uint32_t slaves;
    };
    // Slave 1 was queued at tick 1000 and slave 9 at 1100. At 1200 they have waited 200 and 100
    // ticks, so with a limit of 150 only slave 1 is reported; at 1300 both are. At 1400 the last
    // answer is 200 ticks old, which reports the whole line and leaves the slave mask empty. A
    // timer of -1 reports nothing, however old the requests are.
    const Case cases[] = {
        {"no request in flight", 5000, 0, -1, false, 0},
        {"within the time-out", 1140, 1100, 150, false, 0},
        {"line silent too long", 1400, 1200, 150, true, 0},
        {"slave 1 waited too long", 1200, 1190, 150, false, 1u << 1},
        {"both waited too long", 1300, 1290, 150, false, (1u << 1) | (1u << 9)},
    };
    for (const Case &c : cases) {
        const TimeoutScan t = q.ScanTimeouts(c.now, c.lastAnswer, c.timer);
        EXPECT_EQ(t.all, c.all) << c.name;
        EXPECT_EQ(t.slaves, c.slaves) << c.name;
    }
    // Ticks wrap.
    auto wOwner = std::make_unique<RequestQueue>();
    RequestQueue &w = *wOwner;
    f = Read(2);
    w.Enqueue(f, Waiting(), true, 0xFFFFFF00u);
    // Differences are taken modulo 2^32: from 0xFFFFFF00 to 0x10 is 0x110, or 272 ticks, over the
    // limit of 150, while 0xFFFFFF50 is only 80 ticks on.
    EXPECT_EQ(w.ScanTimeouts(0x00000010u, 0x00000000u, 150).slaves, 1u << 2);
    EXPECT_EQ(w.ScanTimeouts(0xFFFFFF50u, 0xFFFFFF00u, 150).slaves, 0u);
}
