/*
 * Checks the counters of link events and the decision when to notify a window. The Count calls
 * return true when a notice is to be posted, which then stays pending until Release or
 * TrafficHandled; meanwhile further events of that kind are counted without a new notice. Traffic
 * notices also share a minimum spacing in time across their indices.
 */
#include "tavi/core/procdata/link_stats.h"

#include <gtest/gtest.h>

using namespace tavi::procdata;

TEST(LinkStatistics, BurstGivesOneStatusNoticeUntilHandled)
{
    LinkStatistics s;
    int posted = 0;
    for (int i = 0; i < 1000; ++i)
        posted += s.CountStatus(kStatTimeout, true);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(s.Status(kStatTimeout), 1000u);
    // Each code has its own flag.
    EXPECT_TRUE(s.CountStatus(kStatChecksum, true));
    s.StatusNotices().Release(2024, kStatTimeout);   // the window handled it
    EXPECT_TRUE(s.CountStatus(kStatTimeout, true));
    // A hidden window gets nothing, and no flag stays behind.
    EXPECT_FALSE(s.CountStatus(kStatLateAnswer, false));
    EXPECT_TRUE(s.CountStatus(kStatLateAnswer, true));
    // The reload notice counts nothing.
    s.CountStatus(kStatReloaded, true);
    EXPECT_EQ(s.Status(kStatReloaded), 0u);
    s.ClearStatus();
    EXPECT_EQ(s.Status(kStatTimeout), 0u);
    EXPECT_FALSE(s.CountStatus(-1, true));
    EXPECT_FALSE(s.StatusNotices().Claim(2023, 1));
}

TEST(LinkStatistics, TrafficNoticesAreThrottledAndCoalesced)
{
    LinkStatistics s;
    EXPECT_TRUE(s.CountTraffic(0, 7, 1000, true));
    EXPECT_FALSE(s.CountTraffic(1, 7, 1050, true));   // within 100 ms
    EXPECT_FALSE(s.CountTraffic(0, 7, 1200, true));   // index 0 still pending
    // The refused call at 1050 left no pending flag for index 1, so this one gets through.
    EXPECT_TRUE(s.CountTraffic(1, 7, 1400, true));
    s.TrafficHandled(0);
    EXPECT_TRUE(s.CountTraffic(0, 7, 1600, true));
    // Refused notices still count: the calls at 1000, 1200 and 1600.
    EXPECT_EQ(s.Traffic(0), 3u);
    // Packed reads grow by the number of addresses; the tick may wrap.
    EXPECT_FALSE(s.CountTraffic(kTrafficPackedReads, 3 * 5 + 4, 1650, false));
    // A length of 19 gives (19 - 4) / 3 = 5 addresses, counted although the window is hidden.
    EXPECT_EQ(s.Traffic(kTrafficPackedReads), 5u);
    EXPECT_TRUE(s.CountTraffic(2, 7, 0xFFFFFFF0u, true));
    // Unsigned subtraction gives 0x20 - 0xFFFFFFF0 = 0x30, or 48 ms, which is still within the
    // 100.
    EXPECT_FALSE(s.CountTraffic(3, 7, 0x20, true));
    EXPECT_FALSE(s.CountTraffic(kTrafficCount, 7, 5000, true));
}

TEST(PrintIdBufferSize, ArraysProtocolLevelAndDefault)
{
    struct Case {
        int pr, apr, prl, level, size;
        bool missing;
    } cases[] = {
        {20, -1, -1, 15, 20, false},  {-1, 40, -1, 15, 40, false},
        {500, -1, -1, 15, 256, false}, {-1, -1, 90, 16, 10, false},
        {-1, -1, 1, 16, 0, false},    {-1, -1, -1, 15, 20, true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so the function has to write it in both
        // outcomes.
        bool missing = !c.missing;
        EXPECT_EQ(PrintIdBufferSize(c.pr, c.apr, c.prl, c.level, &missing), c.size);
        EXPECT_EQ(missing, c.missing);
    }
}
