/*
 * Checks how messages travel from the library to a host program. A push puts its text, colour,
 * code and words into a ring that host threads empty, waiting if they like; when the code is the
 * event code, the first word also picks a slot whose data is stored and whose event is signalled.
 * Slots own their handles and close them through an interface that a recording fake replaces here.
 * Host callbacks are a separate path, called directly on state events and process updates.
 */
#include "tavi/core/hostmsg/host_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tavi::hostmsg;

namespace {

// Records the handles signalled and closed, so no system events are needed. failClose picks the
// one handle whose closing fails; 0 means none, as 0 is also what an empty slot returns.
struct FakeOps : EventHandleOps {
    std::vector<EventHandle> signalled, closed;
    EventHandle failClose = 0;
    void Signal(EventHandle h) override { signalled.push_back(h); }
    bool Close(EventHandle h) override
    {
        // A refused close is not recorded, so the closed list holds only handles that are really
        // gone.
        if (h == failClose)
            return false;
        closed.push_back(h);
        return true;
    }
};

// The number serves as text, code and only word, so the code alone shows which message came out.
// The word is a local variable, so the ring must copy it before Push returns.
void PushNumbered(MessageRing &ring, int n)
{
    std::string t = "m" + std::to_string(n);
    int32_t w = n;
    ring.Push(t.c_str(), 0, n, &w, 1);
}

}  // namespace

TEST(MessageRing, FullRingKeepsNewest199AndCountsTheDropped)
{
    struct Case {
        // The ring holds 199 entries and drops the oldest first. After 450 pushes 450 - 199 = 251
        // are lost, and the first one taken is number 252.
        int pushed, firstCode, lost;
    } cases[] = {{199, 1, 0}, {200, 2, 1}, {201, 3, 2}, {450, 252, 251}};
    for (const Case &c : cases) {
        MessageRing ring;
        for (int i = 1; i <= c.pushed; ++i)
            PushNumbered(ring, i);
        EXPECT_EQ(ring.Unread(), 199 < c.pushed ? 199 : c.pushed);
        int32_t code = -1, lost = -1;
        char text[kHostTextSize];
        ASSERT_EQ(ring.Take(&code, text, nullptr, nullptr, &lost, 0), kOk) << c.pushed;
        EXPECT_EQ(code, c.firstCode) << c.pushed;
        EXPECT_EQ(lost, c.lost) << c.pushed;
        // The lost count is handed out once.
        ASSERT_EQ(ring.Take(&code, nullptr, nullptr, nullptr, &lost, 0), kOk);
        EXPECT_EQ(code, c.firstCode + 1);
        EXPECT_EQ(lost, 0);
    }
}

TEST(MessageRing, TakeCopiesEntryAndCutsLongTexts)
{
    MessageRing ring;
    std::string longText(400, 'x');
    int32_t words[10] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ring.Push(longText.c_str(), 0x02000080, 42, words, 10);   // count cut to 8
    ring.Push(nullptr, 1, 2, nullptr, 3);                      // words missing: count 0

    char text[kHostTextSize];
    // The buffer is filled with a letter, so the length check below holds only if Take ends the
    // cut text with a zero itself.
    std::memset(text, 'z', sizeof text);
    int32_t code = 0, colour = 0, lost = -1;
    HostWords w;
    ASSERT_EQ(ring.Take(&code, text, &colour, &w, &lost, 0), kOk);
    EXPECT_EQ(std::strlen(text), kHostTextSize - 1);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(colour, 0x02000080);
    EXPECT_EQ(w.count, 8);
    // The eighth word pushed is 7, the last one kept; the 8 and 9 after it are cut off.
    EXPECT_EQ(w.data[7], 7);
    EXPECT_EQ(lost, 0);

    ASSERT_EQ(ring.Take(&code, text, &colour, &w, nullptr, 0), kOk);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(w.count, 0);
    // The same HostWords still held 7 here from the first take, so the 0 shows that a message
    // without words clears the old data.
    EXPECT_EQ(w.data[0], 0);
    EXPECT_EQ(ring.Take(nullptr, nullptr, nullptr, nullptr, nullptr, 0), kEmpty);
}

TEST(MessageRing, WaitsTimeOutAndWakeUps)
{
    MessageRing ring;
    // Empty ring, no wait: -2 at once; with a wait and nothing coming: 5.
    EXPECT_EQ(ring.Take(nullptr, nullptr, nullptr, nullptr, nullptr, 0), kEmpty);
    EXPECT_EQ(ring.Take(nullptr, nullptr, nullptr, nullptr, nullptr, 20), kTimedOut);

    // A message pushed while a host thread waits without limit wakes it.
    int32_t code = 0;
    // The result is the same whether the push comes before or after this thread starts to wait.
    // The code is read only after the join, when the thread can no longer write it.
    std::thread host([&] { EXPECT_EQ(ring.Take(&code, nullptr, nullptr, nullptr, nullptr, -1), kOk); });
    PushNumbered(ring, 9);
    host.join();
    EXPECT_EQ(code, 9);

    // Messages already waiting are taken at once, and the event stays set
    // while entries remain.
    PushNumbered(ring, 1);
    PushNumbered(ring, 2);
    EXPECT_EQ(ring.Take(&code, nullptr, nullptr, nullptr, nullptr, 1000), kOk);
    EXPECT_EQ(ring.Take(&code, nullptr, nullptr, nullptr, nullptr, 1000), kOk);
    EXPECT_EQ(code, 2);
    // Once the ring is empty the event is reset: a wait times out.
    EXPECT_EQ(ring.Take(nullptr, nullptr, nullptr, nullptr, nullptr, 10), kTimedOut);

    // releaseWaitMessage wakes a waiter that then finds nothing.
    std::atomic<int> result{99};
    std::thread waiter([&] { result = ring.Take(nullptr, nullptr, nullptr, nullptr, nullptr, -1); });
    // A single release might come before the thread has begun to wait, so it is repeated until the
    // result changes from 99, a starting value that Take is not expected to return.
    while (result == 99) {
        EXPECT_TRUE(ring.Release());
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(result, kEmpty);
}

TEST(MessageRing, ShutdownReleasesEveryWaiterBeforeItReturns)
{
    auto ring = std::make_unique<MessageRing>();
    std::vector<std::thread> hosts;
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i)
        hosts.emplace_back([&] {
            EXPECT_EQ(ring->Take(nullptr, nullptr, nullptr, nullptr, nullptr, -1), kEmpty);
            ++done;
        });
    // The pause gives the four threads time to begin waiting. One that comes late still passes,
    // because a take after the shutdown returns empty at once even with no time limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ring->Shutdown();
    for (auto &t : hosts)
        t.join();
    EXPECT_EQ(done, 4);
    EXPECT_FALSE(ring->Release());
    EXPECT_EQ(ring->Take(nullptr, nullptr, nullptr, nullptr, nullptr, -1), kEmpty);
    ring.reset();
}

TEST(EventTable, SlotBoundsAndHandleOwnership)
{
    FakeOps ops;
    {
        EventTable t(&ops);
        // Valid slots run from 0 to 199, so -1 and 200 are the nearest values outside them.
        for (int slot : {-1, 200, 1000}) {
            EXPECT_EQ(t.Insert(slot, 5), kBadSlot);
            EXPECT_EQ(t.Close(slot), kBadSlot);
            EXPECT_EQ(t.Get(slot), kBadSlot);
            EXPECT_EQ(t.GetLastData(slot, nullptr, nullptr), kBadSlot);
        }
        EXPECT_EQ(t.Insert(0, 100), kOk);
        EXPECT_EQ(t.Insert(199, 101), kOk);
        EXPECT_EQ(t.Get(199), 101);

        // Replacing a handle closes the one it replaces.
        EXPECT_EQ(t.Insert(0, 102), kOk);
        EXPECT_EQ(ops.closed, (std::vector<EventHandle>{100}));

        // A failed close keeps the handle.
        ops.failClose = 101;
        EXPECT_EQ(t.Close(199), kCloseFailed);
        EXPECT_EQ(t.Get(199), 101);
        ops.failClose = 0;
        EXPECT_EQ(t.Close(199), kOk);
        EXPECT_EQ(t.Get(199), 0);

        // One handle in two slots is closed once, at the end; -1 never.
        t.Insert(5, 103);
        t.Insert(6, 103);
        t.Insert(7, -1);
        // The list is emptied just before the table goes out of scope, so it then holds only what
        // the destructor closes: 102 from slot 0 and 103 once for slots 5 and 6.
        ops.closed.clear();
    }
    // Sorting keeps the check independent of the order in which the destructor goes through the
    // slots.
    std::sort(ops.closed.begin(), ops.closed.end());
    EXPECT_EQ(ops.closed, (std::vector<EventHandle>{102, 103}));
}

TEST(HostMessages, MessagesWithTheEventCodeReachTheirSlot)
{
    FakeOps ops;
    HostMessages hm(&ops);
    hm.Events().Insert(7, 70);
    hm.Events().Insert(8, -1);
    // The first word names the slot and stays part of the stored data, so {7, 11, 12} reaches slot
    // 7 with all three words.
    struct Case {
        int32_t code;
        std::vector<int32_t> words;
        int slot;          // slot expected to receive it, -1 none
        bool signalled;
    } cases[] = {
        {1, {7, 11, 12}, 7, true},
        {1, {8, 1}, 8, false},         // pseudo handle: data stored, not signalled
        {1, {200, 1}, -1, false},      // slot out of range: ring only
        {1, {-1}, -1, false},
        {1, {}, -1, false},            // no words
        {2, {7, 99}, -1, false},       // another code
    };
    for (const Case &c : cases) {
        ops.signalled.clear();
        hm.Events().Deliver(7, "", 0, nullptr);   // reset slot 7's data
        // Cleared once more so that a signal made by the reset above is not taken for one made by
        // the push.
        ops.signalled.clear();
        hm.Push("event text", 3, c.code, c.words.data(), int(c.words.size()));
        char text[kHostTextSize];
        HostWords w{};
        if (c.slot >= 0) {
            ASSERT_EQ(hm.Events().GetLastData(c.slot, text, &w), kOk);
            EXPECT_STREQ(text, "event text");
            EXPECT_EQ(w.count, int(c.words.size()));
            EXPECT_EQ(w.data[0], c.words[0]);
        } else {
            hm.Events().GetLastData(7, text, &w);
            EXPECT_EQ(w.count, 0);
        }
        EXPECT_EQ(!ops.signalled.empty(), c.signalled);
    }
    // Each of the six pushes went into the ring, whether or not a slot took it; the direct Deliver
    // calls added nothing there.
    EXPECT_EQ(hm.Ring().Unread(), 6);

    // setEventCode moves the routing to another code.
    hm.SetEventCode(2);
    ops.signalled.clear();
    int32_t w[] = {7};
    hm.Push("x", 0, 2, w, 1);
    EXPECT_EQ(ops.signalled, (std::vector<EventHandle>{70}));
}

TEST(HostMessages, ComposedTextIsTakenOnceByThePush)
{
    FakeOps ops;
    HostMessages hm(&ops);
    // The prefix counts towards the size limit: 4 + 400 characters are cut to one less than
    // kHostTextSize.
    hm.Compose(std::string(400, 'b').c_str(), "pre:", 9);
    hm.PushComposed(4, nullptr, 0);
    // The first push used up the composed text, so this one enters the ring with an empty text
    // instead of repeating it.
    hm.PushComposed(5, nullptr, 0);    // no new text composed
    char text[kHostTextSize];
    int32_t colour = 0;
    ASSERT_EQ(hm.Ring().Take(nullptr, text, &colour, nullptr, nullptr, 0), kOk);
    EXPECT_EQ(std::string(text, 4), "pre:");
    EXPECT_EQ(std::strlen(text), kHostTextSize - 1);
    EXPECT_EQ(colour, 9);
    ASSERT_EQ(hm.Ring().Take(nullptr, text, nullptr, nullptr, nullptr, 0), kOk);
    EXPECT_STREQ(text, "");
}

namespace {
// The callbacks are plain functions with no argument for an object of their own, so the object
// under test and the record of calls are kept at file level.
HostCallbacks *gCallbacks;
std::vector<int> gCalls;
void StateCb(int code, int param) { gCalls.push_back(code * 100 + param); }
void SelfRemovingCb(int, int)
{
    // The callback removes itself while it is being called, so OnStateEvent must allow
    // SetStateCallback to run inside the call without blocking.
    gCalls.push_back(-1);
    gCallbacks->SetStateCallback(nullptr);
}
}  // namespace

TEST(HostCallbacks, SetReplaceAndSwitchOff)
{
    HostCallbacks cb;
    gCallbacks = &cb;
    gCalls.clear();
    EXPECT_FALSE(cb.OnStateEvent(1, 2));
    EXPECT_EQ(cb.SetStateCallback(StateCb), 1);
    EXPECT_TRUE(cb.OnStateEvent(3, 4));
    EXPECT_EQ(cb.SetStateCallback(SelfRemovingCb), 1);
    // The result says that a callback was called, although none is set any more by the time it
    // returns. The next event finds none and gives false.
    EXPECT_TRUE(cb.OnStateEvent(0, 0));
    EXPECT_FALSE(cb.OnStateEvent(0, 0));
    // Code 3 with parameter 4 is recorded as 304. It appears once, so the replaced callback was
    // not called again.
    EXPECT_EQ(gCalls, (std::vector<int>{304, -1}));
    EXPECT_FALSE(cb.OnProcessUpdate(nullptr));
    EXPECT_EQ(cb.SetUpdateCallback([](const unsigned char *f) { gCalls.push_back(f[0]); }), 1);
    const unsigned char frame[] = {0x33, 3};
    EXPECT_TRUE(cb.OnProcessUpdate(frame));
    EXPECT_EQ(gCalls.back(), 0x33);
}
