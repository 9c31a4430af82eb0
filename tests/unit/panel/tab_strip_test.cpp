#include <gtest/gtest.h>

#include <string>

#include "tavi/windows/panel/tab_strip.h"

namespace tavi {
namespace {

constexpr Color kDark = 0xA0A0A0, kLight = 0xFFFFFF, kBack = 0x102030, kPaper = 0x000001;

TEST(TabStrip, OutlineOfThreeTabsWithTheMiddleOneCurrent)
{
    // Tabs 20 wide and 10 high from (4, 2); the page frame down to 40.
    const TabStripGeometry g{4, 2, 70, 40, 20, 10, 3, 1};
    MemoryBitmap bm(80, 50, kPaper);
    PaintTabStrip(&bm, TabStripStrokes(g, kDark, kLight, kBack));
    const int base = 12;

    // The page frame: bottom and right edges dark, two pixels wide; the
    // left edge light.
    for (int x = 6; x < 69; ++x) {
        EXPECT_EQ(bm.Pixel(x, 40), kDark) << x;
        EXPECT_EQ(bm.Pixel(x, 39), kDark) << x;
    }
    EXPECT_EQ(bm.Pixel(5, 40), kDark);
    EXPECT_EQ(bm.Pixel(5, 39), kLight) << "the left edge is drawn over the bottom one";
    for (int y = base + 2; y < 39; ++y) {
        EXPECT_EQ(bm.Pixel(70, y), kDark) << y;
        EXPECT_EQ(bm.Pixel(69, y), kDark) << y;
        EXPECT_EQ(bm.Pixel(4, y), kLight) << y;
        EXPECT_EQ(bm.Pixel(5, y), kLight) << y;
        EXPECT_EQ(bm.Pixel(30, y), kPaper) << "inside the page nothing is drawn";
    }
    // The baseline is light but open under the current tab (x 23 .. 40).
    for (int x = 6; x < 68; ++x) {
        const bool open = x >= 4 + 20 - 1 && x <= 4 + 20 + 20 - 4;
        EXPECT_EQ(bm.Pixel(x, base), open ? kBack : kLight) << x;
        EXPECT_EQ(bm.Pixel(x, base + 1), open ? kBack : kLight) << x;
    }
    // Tops: the current tab reaches the strip's top, the others 2 lower.
    EXPECT_EQ(bm.Pixel(30, 2), kLight);
    EXPECT_EQ(bm.Pixel(10, 2), kBack);
    EXPECT_EQ(bm.Pixel(10, 4), kLight);
    EXPECT_EQ(bm.Pixel(50, 4), kLight);
    EXPECT_EQ(bm.Pixel(50, 2), kBack);
    // Each tab's right edge dark at left + (k + 1) x width - 2 (and one left
    // of it), but the current tab's left edge covers its left neighbour's.
    EXPECT_EQ(bm.Pixel(4 + 20 - 2, base - 2), kLight);
    EXPECT_EQ(bm.Pixel(4 + 20 - 3, base - 2), kLight);
    for (int k = 1; k < 3; ++k) {
        const int x = 4 + (k + 1) * 20 - 2;
        EXPECT_EQ(bm.Pixel(x, base - 2), kDark) << k;
        EXPECT_EQ(bm.Pixel(x - 1, base - 2), kDark) << k;
    }
    // The current tab's left edge 3 pixels further left than its cell.
    EXPECT_EQ(bm.Pixel(4 + 20 - 3, base - 3), kLight);
    EXPECT_EQ(bm.Pixel(4 + 40, base - 3), kLight) << "the third tab's left edge at its cell";
    EXPECT_EQ(bm.Pixel(4 + 40 - 1, base - 3), kBack) << "between the second tab's right edge and the third";
    // The tab row is cleared in the background colour.
    EXPECT_EQ(bm.Pixel(12, 7), kBack);
    EXPECT_EQ(bm.Pixel(69, 3), kBack);
    EXPECT_EQ(bm.Pixel(71, 3), kPaper) << "nothing right of the strip";
}

TEST(TabStrip, CurrentFirstTabStaysInsideTheStrip)
{
    const TabStripGeometry g{10, 0, 60, 30, 25, 8, 2, 0};
    MemoryBitmap bm(70, 40, kPaper);
    PaintTabStrip(&bm, TabStripStrokes(g, kDark, kLight, kBack));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(bm.Pixel(x, y), kPaper) << x << "," << y << ": nothing left of the strip";
    EXPECT_EQ(bm.Pixel(10, 4), kLight) << "its left edge at the strip's left";
    EXPECT_EQ(bm.Pixel(12, 8), kBack) << "open under it, from left + 2";
    EXPECT_EQ(bm.Pixel(11, 8), kLight);
}

TEST(TabStrip, TabsTextsHitsAndRemoval)
{
    TabStripState s(Rect{0, 0, 300, 100}, 50, 30);
    for (int i = 0; i < TabStripState::kMaxTabs; ++i)
        EXPECT_EQ(s.AddTab("Tab", nullptr), i);
    EXPECT_EQ(s.AddTab("eleventh", ""), -1) << "at most 10 tabs";

    const std::string longText(40, 'x');
    EXPECT_TRUE(s.SetTabText(2, longText.c_str(), "second"));
    EXPECT_EQ(std::string(s.Line1(2)), std::string(29, 'x'));
    EXPECT_STREQ(s.Line2(2), "second");
    EXPECT_FALSE(s.SetTabText(10, "a", "b"));

    s.Enable(3, false);
    const struct {
        int x, y, expected, current;
    } hits[] = {
        {10, 5, -1, 0},     // the current tab
        {60, 5, 1, 1},      // the second
        {160, 5, -1, 1},    // a disabled tab
        {110, 29, 2, 2},
        {110, 30, -1, 2},   // below the tab row
        {-1, 5, -1, 2},
    };
    for (const auto &h : hits) {
        EXPECT_EQ(s.HitTab(h.x, h.y), h.expected) << h.x << "," << h.y;
        EXPECT_EQ(s.Current(), h.current) << h.x << "," << h.y;
    }
    EXPECT_EQ(s.SelectTab(3), -1) << "disabled";
    EXPECT_EQ(s.SelectTab(10), -1);
    EXPECT_EQ(s.SelectTab(9), 9);

    // Removing shifts texts and flags down; the current tab stays a tab.
    EXPECT_EQ(s.RemoveTab(2), 9);
    EXPECT_FALSE(s.Enabled(2)) << "the disabled third tab moved down";
    EXPECT_EQ(s.Current(), 8) << "the last tab is still current";
    EXPECT_EQ(s.RemoveTab(9), -1);
    while (s.Count() > 1)
        s.RemoveTab(s.Count() - 1);
    EXPECT_EQ(s.Current(), 0);
    EXPECT_EQ(s.RemoveTab(0), 0);
    EXPECT_EQ(s.Current(), 0);
    EXPECT_STREQ(s.Line1(0), "") << "no tab: no text";
}

}  // namespace
}  // namespace tavi
