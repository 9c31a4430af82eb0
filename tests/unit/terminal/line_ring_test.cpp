/*
 * Checks how LineRing behaves when it overflows, cuts text, is resized or is shared between
 * threads. Post adds a line with its color and kind; Take hands back the waiting lines oldest
 * first, together with the number overwritten since the previous Take, and leaves the ring empty.
 * Lines and lost count therefore belong to one call, and the tests add them up call by call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tavi/windows/terminal/line_ring.h"

namespace tavi {
namespace {

TEST(LineRing, KeepsTheNewestLinesAndCountsTheLostOnes)
{
    const struct {
        int size, posted;
        int shownFirst, shown, lost;
    } cases[] = {
        {200, 250, 50, 200, 50},
        {200, 200, 0, 200, 0},
        {200, 201, 1, 200, 1},
        {50, 3, 0, 3, 0},
        {1, 5, 4, 1, 4},
    };
    for (const auto &c : cases) {
        LineRing ring(c.size, 40);
        for (int i = 0; i < c.posted; ++i)
            ASSERT_TRUE(ring.Post(std::to_string(i).c_str(), static_cast<std::uint8_t>(i & 15), i & 1));
        std::int32_t lost = -1;
        const std::vector<LineRing::Line> lines = ring.Take(&lost);
        ASSERT_EQ(static_cast<int>(lines.size()), c.shown) << c.size << "/" << c.posted;
        EXPECT_EQ(lost, c.lost);
        EXPECT_EQ(lines.front().text, std::to_string(c.shownFirst));
        EXPECT_EQ(lines.back().text, std::to_string(c.posted - 1));
        EXPECT_EQ(lines.back().color, (c.posted - 1) & 15);
        EXPECT_EQ(lines.back().kind, (c.posted - 1) & 1);
        ring.Take(&lost);
        EXPECT_EQ(lost, 0) << "the count starts again";
    }
}

TEST(LineRing, CutsLongLinesAndResizeDropsWhatWaits)
{
    LineRing ring(4, 10);
    ring.Post("0123456789abc", 2, 0);
    ring.Post(nullptr, 2, 0);
    std::int32_t lost = 0;
    auto lines = ring.Take(&lost);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "012345678") << "columns - 1 characters";
    EXPECT_EQ(lines[1].text, "");

    // Nine posts into four entries lose five, so the zero after Resize shows that the count is
    // dropped along with the lines.
    for (int i = 0; i < 9; ++i)
        ring.Post("x", 1, 0);
    ring.Resize(200);
    EXPECT_EQ(ring.Size(), 200);
    EXPECT_TRUE(ring.Take(&lost).empty());
    EXPECT_EQ(lost, 0);

    LineRing none(0, 10);
    EXPECT_FALSE(none.Post("x", 1, 0)) << "a ring without entries takes no lines";
    LineRing huge(1 << 30, 300);
    EXPECT_EQ(huge.Size(), LineRing::kMaxSize);
}

// Four threads post while a reader takes: every line arrives whole and in
// each thread's order, and the lines shown plus the lost ones are all lines.
TEST(LineRing, FourPostersAndAReaderLoseNothingUncounted)
{
    constexpr int kThreads = 4, kLines = 1000;
    LineRing ring(200, 80);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&ring, &running, t] {
            char text[64];
            for (int i = 0; i < kLines; ++i) {
                std::snprintf(text, sizeof text, "thread %d line %04d end", t, i);
                ring.Post(text, static_cast<std::uint8_t>(t), 1);
            }
            --running;
        });
    std::map<int, int> last;  // thread -> last sequence number seen
    long shown = 0, lost = 0;
    // A failed ASSERT leaves only this lambda, so the loop below goes on and the posters are still
    // joined.
    auto take = [&] {
        std::int32_t l = 0;
        for (const LineRing::Line &line : ring.Take(&l)) {
            int t = -1, i = -1;
            char end[8] = {};
            ASSERT_EQ(std::sscanf(line.text.c_str(), "thread %d line %d %7s", &t, &i, end), 3) << line.text;
            ASSERT_STREQ(end, "end");
            ASSERT_EQ(line.color, t);
            auto it = last.find(t);
            if (it != last.end()) {
                // Gaps are allowed, since overwritten lines are missing; a repeat or a step back
                // is not.
                ASSERT_GT(i, it->second) << "thread " << t << " out of order";
            }
            last[t] = i;
            ++shown;
        }
        lost += l;
    };
    while (running > 0)
        take();
    for (auto &p : posters)
        p.join();
    // A poster can add lines after the loop's last take and before its decrement, so the sum
    // reaches 4000 only with one more take after the joins.
    take();
    EXPECT_EQ(shown + lost, kThreads * kLines);
}

}  // namespace
}  // namespace tavi
