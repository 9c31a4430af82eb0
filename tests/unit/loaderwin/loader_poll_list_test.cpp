// The loader poll list against a fake handler: registration limits, the
// round robin, at most two requests in flight, every removal moving the tag
// base so that late answers find no window, and the answers' classes.
#include <gtest/gtest.h>

#include <vector>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/loader/loader_poll_list.h"

using namespace tavi::loader;

namespace {

// Drives the poll list by hand, with a handler that holds requests until the test answers them and
// windows that write down what they are told. A window registers with a slave number and a request
// frame, and each send takes the next entry and tags the request with the tag base plus the
// entry's index. The tag is the only link back from an answer to its window, which is why a
// removal has to change the base. An answer is then classified and reported to both the window and
// the handler.
struct Report {
    int mode, status, code;
};

class FakeWindow : public LoaderPollClient {
public:
    // Kept in order of arrival, so a test can tell the first report from the second.
    std::vector<Report> reports;
    int resumed = 0;
    void OnSlaveState(int mode, int status, int code) override { reports.push_back({mode, status, code}); }
    void OnPollResumed() override { ++resumed; }
};

// The handler: a queue that keeps what was sent until the test answers it.
class FakeHandler : public PollHandler {
public:
    std::vector<PollRequest> queued;
    // Any value but 0 makes the handler turn requests away with that value.
    int refusal = 0;
    std::vector<std::pair<int, bool>> bootStates;
    // The upper bound is outside the range: with 4096 and 4112, tag 4111 counts and 4112 does not.
    // A request counts from the moment it is queued until the test answers it, which is what the
    // limit of two in flight rests on.
    int CountPendingPollTags(uint32_t low, uint32_t high) override
    {
        int n = 0;
        for (const PollRequest &r : queued)
            n += r.tag >= low && r.tag < high;
        return n;
    }
    int EnqueuePollRequest(const PollRequest &r) override
    {
        // A refused request is not queued, so no answer will ever follow and the sender must deal
        // with it at once.
        if (refusal)
            return refusal;
        queued.push_back(r);
        return 0;
    }
    void OnPollBootState(int slave, bool boot) override { bootStates.push_back({slave, boot}); }
    // Answers the oldest request with a read answer.
    PollRequest AnswerOldest(LoaderPollList &list, uint32_t value, uint8_t status)
    {
        PollRequest r = queued.front();
        // Taken out before the answer is delivered, so it no longer counts as in flight while the
        // list handles it.
        queued.erase(queued.begin());
        // The high word goes first, each word with its low byte first: 0xB00B0055 becomes 0B B0 55
        // 00. The status bits share byte 2 with the slave number.
        const uint8_t frame[8] = {0x85, 7, uint8_t(r.slave | status), uint8_t(value >> 16), uint8_t(value >> 24),
                                  uint8_t(value), uint8_t(value >> 8), 0};
        OnPollAnswer(list, *this, r.tag, 0, frame, sizeof frame);
        return r;
    }
};

// The registrations share this frame; the tests tell slaves apart by the number given to Add.
const uint8_t kRequest[8] = {0x85, 7, 3, 0, 0x34, 0x12, 0, 0};

TEST(LoaderPollList, SeventeenthRegistrationIsRefused)
{
    LoaderPollList list;
    FakeWindow w[17];
    // The return value is the entry's index, which later becomes the offset in the tag.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(list.Add(&w[i], i, kRequest, sizeof kRequest, true), i);
    EXPECT_EQ(list.Add(&w[16], 16, kRequest, sizeof kRequest, true), -1);
    EXPECT_EQ(list.Count(), 16);
    // A window that is not in the list cannot rewrite an entry; one that is
    // keeps its index.
    EXPECT_EQ(list.Add(&w[16], 2, kRequest, sizeof kRequest, false), -1);
    // The list is full here, yet both calls return 5. A window that already has an entry is found
    // before the free space is looked at, so registering again rewrites the entry and adds none.
    EXPECT_EQ(list.Add(&w[5], 9, kRequest, sizeof kRequest, false), 5);
    EXPECT_EQ(list.Add(&w[5], 9, kRequest, sizeof kRequest, true), 5);
    EXPECT_EQ(list.Count(), 16);
    // A frame larger than a slot is refused.
    uint8_t big[kPollFrameSize + 1] = {};
    FakeWindow extra;
    LoaderPollList other;
    // A fresh list is used so that the refusal can only come from the frame size.
    EXPECT_EQ(other.Add(&extra, 0, big, sizeof big, true), -1);
}

TEST(LoaderPollList, AtMostTwoRequestsInFlightRoundRobin)
{
    LoaderPollList list;
    FakeHandler h;
    FakeWindow a, b, c;
    list.Add(&a, 1, kRequest, sizeof kRequest, true);
    list.Add(&b, 2, kRequest, sizeof kRequest, true);
    list.Add(&c, 3, kRequest, sizeof kRequest, true);
    EXPECT_EQ(SendNextPollRequest(list, h), 1);
    EXPECT_EQ(SendNextPollRequest(list, h), 1);
    // Two requests are pending, so nothing is sent although the third entry has not had its turn.
    EXPECT_EQ(SendNextPollRequest(list, h), 0);
    ASSERT_EQ(h.queued.size(), 2u);
    // Tag base 4096 plus index 0; the second entry gets 4097.
    EXPECT_EQ(h.queued[0].tag, 4096u);
    EXPECT_EQ(h.queued[1].tag, 4097u);
    h.AnswerOldest(list, 0, 0);
    // The answer frees one place, and it goes to the third entry and not again to the first, whose
    // request was just answered.
    EXPECT_EQ(SendNextPollRequest(list, h), 1);
    EXPECT_EQ(h.queued.back().tag, 4098u);
    EXPECT_EQ(h.queued.back().slave, 3);
    h.AnswerOldest(list, 0, 0);
    EXPECT_EQ(SendNextPollRequest(list, h), 1);
    EXPECT_EQ(h.queued.back().tag, 4096u);   // back to the first entry
}

TEST(LoaderPollList, EveryRemovalMovesTheTagBaseAndLateAnswersFindNoWindow)
{
    LoaderPollList list;
    FakeHandler h;
    FakeWindow a, b;
    list.Add(&a, 1, kRequest, sizeof kRequest, true);
    list.Add(&b, 2, kRequest, sizeof kRequest, true);
    SendNextPollRequest(list, h);   // a's request, tag 4096
    SendNextPollRequest(list, h);   // b's request, tag 4097
    // a goes while its request is in flight; b moves to index 0.
    EXPECT_EQ(list.Remove(&a), 0);
    // The base moves by 16, the number of entries a list can hold, so old and new tags do not
    // overlap. With the old base, the answer to tag 4096 would be credited to b, which now sits at
    // index 0.
    EXPECT_EQ(list.TagBase(), 4112u);
    h.AnswerOldest(list, 0, 0);
    h.AnswerOldest(list, 0, 0);
    EXPECT_TRUE(a.reports.empty());
    EXPECT_TRUE(b.reports.empty());   // its old tag 4097 names nothing now
    // The handler learns nothing from a late answer either.
    EXPECT_TRUE(h.bootStates.empty());
    // Removing a window that has no entry still moves the base.
    EXPECT_EQ(list.Remove(&a), -1);
    EXPECT_EQ(list.TagBase(), 4128u);
    SendNextPollRequest(list, h);
    // b sends from index 0, so its tag is the new base itself.
    EXPECT_EQ(h.queued.back().tag, 4128u);
    h.AnswerOldest(list, 0, 0);
    ASSERT_EQ(b.reports.size(), 1u);
    EXPECT_EQ(b.reports[0].mode, kModeNormal);
    EXPECT_EQ(list.Remove(&b), 0);
    EXPECT_EQ(list.Count(), 0);
    // With an empty list a send does nothing and reports 0.
    EXPECT_EQ(SendNextPollRequest(list, h), 0);
}

TEST(LoaderPollList, TagBaseWrapsInsideTheLoaderRange)
{
    EXPECT_EQ(NextTagBase(4096), 4112u);
    EXPECT_EQ(NextTagBase(8160), 8176u);
    // 8176 plus 16 would be 8192, just past the range, so the base starts over at 4096.
    EXPECT_EQ(NextTagBase(8176), 4096u);   // 8176 + 15 is the last loader tag
    LoaderPollList list;
    FakeWindow a;
    // The range 4096 to 8191 holds 256 bases of 16 tags. The window was never added, but a failed
    // removal moves the base as well, so 256 of them come back to the start.
    for (int i = 0; i < 256; ++i)
        list.Remove(&a);
    EXPECT_EQ(list.TagBase(), 4096u);
}

TEST(LoaderPollList, RefusedRequestIsShownAsLinkError)
{
    LoaderPollList list;
    FakeHandler h;
    FakeWindow a;
    list.Add(&a, 4, kRequest, sizeof kRequest, true);
    // Nothing was sent, so the window is told right away. Refusal 502 shows as code 116 and 153 as
    // 104, the same codes that answers with results 16 and 4 get below.
    h.refusal = 502;
    EXPECT_EQ(SendNextPollRequest(list, h), 0);
    h.refusal = 153;
    EXPECT_EQ(SendNextPollRequest(list, h), 0);
    ASSERT_EQ(a.reports.size(), 2u);
    EXPECT_EQ(a.reports[0].mode, kModeError);
    EXPECT_EQ(a.reports[0].code, 116);
    EXPECT_EQ(a.reports[1].code, 104);
}

TEST(LoaderPollList, PollStepSendsEveryDividerStepAndNeverWhilePaused)
{
    LoaderPollList list;
    FakeWindow a;
    EXPECT_FALSE(list.CountStep(1));   // empty list
    list.Add(&a, 0, kRequest, sizeof kRequest, true);
    EXPECT_TRUE(list.CountStep(1));
    EXPECT_TRUE(list.CountStep(1));
    // A divider of 0 means paused: no number of steps leads to a send.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(list.CountStep(0));
    // The paused steps leave no count behind. With a divider of 2 the first step is not yet due
    // and the second one is.
    EXPECT_FALSE(list.CountStep(2));
    EXPECT_TRUE(list.CountStep(2));
}

TEST(LoaderPollList, RefreshReachesEveryWindow)
{
    LoaderPollList list;
    FakeWindow a, b;
    list.Add(&a, 0, kRequest, sizeof kRequest, true);
    list.Add(&b, 1, kRequest, sizeof kRequest, true);
    list.ForEach([](LoaderPollClient &w) { w.OnSlaveState(kModeRefresh, -1, 0); w.OnPollResumed(); });
    EXPECT_EQ(a.reports.size(), 1u);
    EXPECT_EQ(b.reports.size(), 1u);
    EXPECT_EQ(b.resumed, 1);
    // After the removal the second round must reach b alone, so a stays at one report.
    list.Remove(&a);
    list.ForEach([](LoaderPollClient &w) { w.OnSlaveState(kModeRefresh, -1, 0); });
    EXPECT_EQ(a.reports.size(), 1u);
    EXPECT_EQ(b.reports.size(), 2u);
}

// A result other than 0 decides by itself and is shown as 100 plus the result, 4 giving 104. For
// an error answer the code is 400 plus the number in bytes 3 and 4, so 0x2A, which is 42, gives
// 442. A frame that is absent, shorter than its length byte says or too short to hold a value
// gives 106. Boot mode follows from either the marker value or bit 0x40 in byte 2.
struct ClassRow {
    const char *what;
    int result;
    std::vector<uint8_t> frame;
    int mode, code;
};

TEST(LoaderPollList, AnswersAreClassified)
{
    // Read answers carry the value high word first: bytes 3-4 the high
    // word, 5-6 the low word, each low byte first.
    const ClassRow rows[] = {
        {"link error", 4, {}, kModeError, 104},
        {"master boot", 16, {}, kModeError, 116},
        {"error answer", 0, {0x85, 4, 2, 0x2A, 0}, kModeError, 442},
        {"marker without boot bit", 0, {0x85, 7, 2, 0x0B, 0xB0, 0x55, 0x00, 0}, kModeBoot, 0},
        {"boot bit without marker", 0, {0x85, 7, 0x42, 0, 0, 1, 0, 0}, kModeBoot, 0},
        {"normal", 0, {0x85, 7, 2, 0, 0, 1, 0, 0}, kModeNormal, 0},
        {"length byte beyond the frame", 0, {0x85, 7, 2, 0}, kModeError, 106},
        {"too short for a value", 0, {0x85, 5, 2, 0, 0, 0}, kModeError, 106},
        {"no frame", 0, {}, kModeError, 106},
    };
    for (const ClassRow &r : rows) {
        // An empty row is passed as a null pointer with size 0, the form in which a missing frame
        // has to be accepted.
        const PollAnswer a = ClassifyPollAnswer(r.result, r.frame.empty() ? nullptr : r.frame.data(), r.frame.size());
        EXPECT_EQ(a.mode, r.mode) << r.what;
        EXPECT_EQ(a.code, r.code) << r.what;
    }
    // Confirms that the bytes of the marker row really spell the marker. The value begins at byte
    // 3, after the slave number.
    EXPECT_EQ(tavi::frame::GetValue32(rows[3].frame.data() + 3), 0xB00B0055u);
}

TEST(LoaderPollList, AnswersTellTheHandlerTheBootState)
{
    LoaderPollList list;
    FakeHandler h;
    FakeWindow a;
    list.Add(&a, 6, kRequest, sizeof kRequest, true);
    SendNextPollRequest(list, h);
    // The status is 0 here, so the boot state is recognised by the marker value alone.
    h.AnswerOldest(list, 0xB00B0055u, 0);
    SendNextPollRequest(list, h);
    h.AnswerOldest(list, 0, 0);
    ASSERT_EQ(h.bootStates.size(), 2u);
    // The handler is told on both answers, with slave number 6 from the entry. The second call,
    // with false, is what lets it leave the boot state again.
    EXPECT_EQ(h.bootStates[0], std::make_pair(6, true));
    EXPECT_EQ(h.bootStates[1], std::make_pair(6, false));
    ASSERT_EQ(a.reports.size(), 2u);
    EXPECT_EQ(a.reports[0].mode, kModeBoot);
    EXPECT_EQ(a.reports[1].mode, kModeNormal);
}

}  // namespace
