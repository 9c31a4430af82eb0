/*
 * Checks the per-slave rings that hold requests from queueing to completion. An entry is filled in
 * place, published by advancing the enqueue index and marked by advancing the sent index;
 * completing or failing then retires entries oldest first, writes the result to the caller's word
 * and returns or passes on a Completion that says whom to notify. RequestRings joins the rings of
 * 32 slaves and adds failing, counting and the choice of the next slave to send. The last two
 * tests cover free functions that classify tags and mismatched start bytes without any ring.
 */
#include "tavi/core/queue/request_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace tavi::queue;

namespace {

// Queues an entry directly (as the queue would) and marks it sent.
RingEntry &Add(SlaveRing &r, int32_t mode, uint32_t tag = 0, int32_t *word = nullptr,
               void *event = nullptr, bool sent = true)
{
    // Next hands out the slot without publishing it, so the fields are set before AdvanceEnqueue.
    // The reset matters because slots are used again after a wrap and would otherwise keep
    // pointers of an earlier request.
    RingEntry &e = r.Next();
    e = RingEntry{};
    e.mode = mode;
    e.tag = tag;
    e.resultWord = word;
    e.event = event;
    // The index is read before it advances, so the first entry of a fresh ring and the next one
    // get different start bytes.
    e.frame[0] = uint8_t(0x80 | r.EnqueueIndex());
    r.AdvanceEnqueue();
    if (sent)
        r.AdvanceSent();
    return e;
}

// The length byte 07 counts everything but the checksum, and the sum of the first seven bytes,
// 0x1C8, leaves C8.
const uint8_t kAnswer[] = {0xAA, 0x07, 0x03, 0x34, 0x12, 0x78, 0x56, 0xC8};

}  // namespace

TEST(RequestRing, CompletesByMode)
{
    SlaveRing r;
    // Starting at 4 makes the later 0 proof that completion wrote the word.
    int32_t word = 4;
    uint8_t buffer[8] = {};
    int event = 0;
    RingEntry &waiter = Add(r, kModeRead, 0, &word, &event);
    waiter.answerBuffer = buffer;
    waiter.answerCapacity = sizeof buffer;
    // The first word is the count and is not stored among the words, so words[1] is 0x2222.
    const uint16_t ctx[] = {2, 0x1111, 0x2222};
    Add(r, kModeCallback, 0x2003).context = RequestContext::FromBlock(ctx);
    Add(r, kModeStateList);

    // Answers carry no hint of the mode; each call retires the oldest entry, and that entry's mode
    // decides the kind.
    Completion c = r.CompleteOldest(3, 0, kAnswer, sizeof kAnswer);
    EXPECT_EQ(c.kind, Completion::kWaiter);
    EXPECT_EQ(c.event, &event);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(0, std::memcmp(buffer, kAnswer, sizeof kAnswer));

    c = r.CompleteOldest(3, 0, kAnswer, sizeof kAnswer);
    EXPECT_EQ(c.kind, Completion::kTagged);
    EXPECT_EQ(c.tag, 0x2003u);
    EXPECT_EQ(c.context.count, 2);
    EXPECT_EQ(c.context.words[1], 0x2222);

    EXPECT_EQ(r.CompleteOldest(3, 0, kAnswer, sizeof kAnswer).kind, Completion::kStateList);
    EXPECT_FALSE(r.HasPending());
    EXPECT_EQ(r.CompleteOldest(3, 0, kAnswer, sizeof kAnswer).kind, Completion::kNothing);
}

TEST(RequestRing, AnswerLargerThanTheBufferIsNotCopied)
{
    SlaveRing r;
    int32_t word = 4;
    // The answer has 8 bytes and the buffer 6. Nothing is copied, not even the part that would
    // fit, and the caller learns of it through result 6 in both the Completion and its word.
    uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
    RingEntry &e = Add(r, kModeRead, 0, &word);
    e.answerBuffer = buffer;
    e.answerCapacity = sizeof buffer;
    const Completion c = r.CompleteOldest(3, 0, kAnswer, sizeof kAnswer);
    EXPECT_EQ(c.result, 6);
    EXPECT_EQ(word, 6);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[5], 6);
}

TEST(RequestRing, ContextIsClampedTo21Words)
{
    // The block claims 29 words, but the context takes 21. Since block[0] is the count, words[20]
    // comes from block[21] and holds 21.
    uint16_t block[30] = {29};
    for (int i = 1; i < 30; ++i)
        block[i] = uint16_t(i);
    const RequestContext c = RequestContext::FromBlock(block);
    EXPECT_EQ(c.count, 21);
    EXPECT_EQ(c.words[20], 21);
    EXPECT_EQ(RequestContext::FromBlock(nullptr).count, 0);
}

TEST(RequestRing, CancelDetachesOnlyThatEvent)
{
    SlaveRing r;
    int mine = 0, other = 0;
    int32_t myWord = 0, otherWord = 0;
    uint8_t buffer[16] = {};
    Add(r, kModeRead, 0, &myWord, &mine).answerBuffer = buffer;
    Add(r, kModeRead, 0, &otherWord, &other);

    // The entry is only detached, not removed: its answer may still arrive, and without the entry
    // that answer would complete the other caller's request. The cancelled caller finds 4 in its
    // word at once.
    EXPECT_EQ(r.CancelEvent(&mine), 1);
    EXPECT_EQ(myWord, 4);
    // A null event matches nothing, although the entry just detached has a null event itself.
    EXPECT_EQ(r.CancelEvent(nullptr), 0);

    // The late answer completes the neutral entry without touching the
    // caller's (gone) result word, buffer or event.
    myWord = 77;
    const Completion c = r.CompleteOldest(0, 0, kAnswer, sizeof kAnswer);
    EXPECT_EQ(c.event, nullptr);
    EXPECT_EQ(myWord, 77);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(r.CompleteOldest(0, 0, kAnswer, sizeof kAnswer).event, &other);
    EXPECT_EQ(otherWord, 0);
}

TEST(RequestRing, FailKeepsRequestsQueuedByTheCallbacks)
{
    auto ringsOwner = std::make_unique<RequestRings>();  // too big for a thread stack
    RequestRings &rings = *ringsOwner;
    int32_t word = 0;
    int ev = 0;
    Add(rings[1], kModeCallback, 0x2001);
    Add(rings[1], kModeRead, 0, &word, &ev);
    Add(rings[2], kModeCallback, 0x4002);

    std::vector<Completion> seen;
    // Only the requests pending at the start are failed. If those added by the handler were
    // included, a handler that queues again would keep the loop going without end.
    const int failed = rings.FailPending(0, 32, 15, [&](const Completion &c) {
        seen.push_back(c);
        if (c.kind == Completion::kTagged)  // a handler that queues again, unsent (RS485)
            Add(rings[c.slave], kModeCallback, c.tag, nullptr, nullptr, false);
    });
    EXPECT_EQ(failed, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Completion::kTagged);
    EXPECT_EQ(seen[0].result, 15);
    EXPECT_EQ(seen[1].kind, Completion::kWaiter);
    EXPECT_EQ(seen[1].event, &ev);
    EXPECT_EQ(word, 15);
    EXPECT_EQ(seen[2].slave, 2);

    // The requests queued meanwhile are still pending and still to be sent.
    for (int s : {1, 2}) {
        EXPECT_EQ(rings[s].Pending(), 1) << s;
        // The new entries were never sent, so the sent index must stop before them; otherwise they
        // would wait for an answer to a frame that never went out.
        EXPECT_TRUE(rings[s].HasUnsent()) << s;
    }
    int slave = -1;
    ASSERT_NE(rings.NextRoundRobin(&slave), nullptr);
    EXPECT_EQ(slave, 1);
}

TEST(RequestRing, FailLeavesASentIndexThatIsAlreadyFurther)
{
    SlaveRing r;
    Add(r, kModeRead);
    // The handler's request is already marked sent when failing finishes. Setting the sent index
    // back to the end of the failed entries would make it look unsent and send it twice.
    r.FailPending(0, 4, [&](const Completion &) { Add(r, kModeRead); });  // full duplex: sent at once
    EXPECT_EQ(r.Pending(), 1);
    EXPECT_TRUE(r.InFlight());
    EXPECT_FALSE(r.HasUnsent());
}

TEST(RequestRing, SkipUnansweredStopsAtSentAndAnswered)
{
    SlaveRing r;
    Add(r, kModeNoAnswer);
    Add(r, kModeNoAnswer);
    Add(r, kModeRead);
    Add(r, kModeNoAnswer, 0, nullptr, nullptr, false);  // not sent yet
    // Sent entries that expect no answer have nothing to complete them, so they are dropped here.
    // Two go, and the read and the unsent entry behind it remain.
    r.SkipUnanswered();
    EXPECT_EQ(r.Pending(), 2) << "stops at the request that awaits an answer";
    r.CompleteOldest(0, 0, kAnswer, sizeof kAnswer);
    r.SkipUnanswered();
    EXPECT_EQ(r.Pending(), 1) << "an unsent entry stays";
}

TEST(RequestRing, CountsAndLevelsAcrossTheWrap)
{
    auto ringsOwner = std::make_unique<RequestRings>();  // too big for a thread stack
    RequestRings &rings = *ringsOwner;
    // Move slave 0's indexes near the end so its entries wrap past 255.
    for (int i = 0; i < 250; ++i) {
        Add(rings[0], kModeRead);
        // A null answer of length 0 is fine for these entries, which have no buffer to copy to.
        rings[0].CompleteOldest(0, 0, nullptr, 0);
    }
    for (int i = 0; i < 10; ++i)
        Add(rings[0], kModeCallback, 0);                 // probes
    Add(rings[0], kModeCallback, 0x2000);
    Add(rings[3], kModeCallback, 0x4003);
    Add(rings[3], kModeCallback, 0x10000 | 0x0501);      // a Local Net client's
    Add(rings[3], kModeRead);

    // A probe is a callback request with tag 0, so slave 3, whose callbacks have other tags,
    // counts none.
    EXPECT_EQ(rings.PendingProbes(0), 10);
    EXPECT_EQ(rings.PendingProbes(3), 0);
    // The first two arguments are a range, not a value and a mask: 0x2000 and 0x4003 lie within
    // it, 0x10501 does not. Starting at slave 1 leaves only 0x4003.
    EXPECT_EQ(rings.CountPendingTags(0x2000, 0x6000, 0, 32), 2);
    EXPECT_EQ(rings.CountPendingTags(0x2000, 0x6000, 1, 32), 1);
    // Ten probes, 0x2000 and 0x4003 make 12; the levels below do include the client's request,
    // which gives slave 3 its 3.
    EXPECT_EQ(rings.CountPendingByMode(kModeCallback), 12) << "client requests left out";
    EXPECT_EQ(rings.CountPendingByMode(kModeRead), 1);

    int32_t levels[32];
    rings.GetQueueLevels(levels);
    EXPECT_EQ(levels[0], 11);
    EXPECT_EQ(levels[3], 3);
    EXPECT_EQ(levels[1], 0);
    EXPECT_FALSE(rings.AllIdle());
    rings.Clear();
    EXPECT_TRUE(rings.AllIdle());
}

TEST(RequestRing, Rs485BurstsThenRoundRobin)
{
    auto ringsOwner = std::make_unique<RequestRings>();  // too big for a thread stack
    RequestRings &rings = *ringsOwner;
    for (int s : {1, 2}) {
        Add(rings[s], kModeNoAnswer, 0, nullptr, nullptr, false);
        Add(rings[s], kModeNoAnswer, 0, nullptr, nullptr, false);
        for (int i = 0; i < 2; ++i)
            Add(rings[s], kModeRead, 0, nullptr, nullptr, false);
    }
    rings.SetRoundRobinSlave(1);

    std::vector<int> burst;
    // Frames without an answer need no pause for a reply, so each slave's leading ones go out
    // together, and the burst stops at the first read.
    EXPECT_EQ(rings.SendUnansweredBursts([&](int s, const RingEntry &) { burst.push_back(s); }), 4);
    EXPECT_EQ(burst, (std::vector<int>{1, 1, 2, 2}));

    std::vector<int> order;
    int slave;
    // Each call marks the returned entry as sent and moves the mark to its slave, so the loop ends
    // by itself. The search starts behind the mark, which is why slave 2 comes before slave 1.
    while (const RingEntry *e = rings.NextRoundRobin(&slave)) {
        EXPECT_EQ(e->mode, kModeRead);
        order.push_back(slave);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(rings.RoundRobinSlave(), 1);
}

TEST(RequestRing, TagRoutes)
{
    struct Case { uint32_t tag; TagRoute want; };
    // The cases sit on the edges of the ranges: 0x1FFF is the last loader tag and 0x2000 the first
    // message tag. A tag with bit 16 set goes to the Local Net route whatever its low bits are.
    const Case cases[] = {
        {0, TagRoute::kPlain},          {0x1000, TagRoute::kLoader},
        {0x1FFF, TagRoute::kLoader},    {0x2000, TagRoute::kMessage},
        {0x2064, TagRoute::kMessage},   {0x3FFF, TagRoute::kMessage},
        {0x4000, TagRoute::kParameter}, {0x5FFF, TagRoute::kParameter},
        {0x6000, TagRoute::kOther},     {0x10000, TagRoute::kLocalNet},
        {0x10000 | 0x0502, TagRoute::kLocalNet}, {0x0FFF, TagRoute::kOther},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RouteTag(c.tag), c.want) << std::hex << c.tag;
}

TEST(RequestRing, StartByteMismatchVerdicts)
{
    struct Case {
        const char *name;
        uint8_t stored, newest, received;
        bool sequence;
        MismatchVerdict want;
    };
    // The window runs from the stored byte to the newest one. The counter goes from 0xFF back to
    // 0x80, so 0xFE to 0x81 spans FE, FF, 80 and 81: 0x80 is inside and 0xFC is behind. A late
    // answer is recognized only with numbering on and bit 7 set in the received byte; otherwise
    // the verdict is to recover.
    const Case cases[] = {
        {"answer to an already completed request", 0x85, 0x87, 0x84, true,
         MismatchVerdict::kLateAnswer},
        {"answer inside the pending window", 0x85, 0x87, 0x86, true, MismatchVerdict::kRecover},
        {"window across the counter wrap, late", 0xFE, 0x81, 0xFC, true,
         MismatchVerdict::kLateAnswer},
        {"window across the counter wrap, inside", 0xFE, 0x81, 0x80, true,
         MismatchVerdict::kRecover},
        {"plain start byte", 0x85, 0x87, 0xAA, false, MismatchVerdict::kRecover},
        {"numbering off", 0x85, 0x87, 0x84, false, MismatchVerdict::kRecover},
        {"received without bit 7", 0x85, 0x87, 0x04, true, MismatchVerdict::kRecover},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JudgeStartMismatch(c.stored, c.newest, c.received, c.sequence), c.want)
            << c.name;
}
