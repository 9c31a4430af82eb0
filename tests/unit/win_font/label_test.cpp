// Text labels: bounded text, measuring with either kind of font.
#include <gtest/gtest.h>

#include <string>

#include "tavi/windows/font/label.h"

namespace tavi {
namespace {

TEST(Label, TextIsCutToTheCapacity)
{
    const FixedFontMetrics glyphs(8, 12);
    STRW l;
    // The capacity of 5 includes the terminating zero, so four characters remain.
    l.Init("Baud rate", 10, 20, 0, 0, 0xFFFFFF, 5, &glyphs);
    EXPECT_STREQ(l.Text(), "Baud");
    EXPECT_EQ(l.length, 4);
    EXPECT_EQ(l.page, STRW::kNoPage);
    l.SetTextQuiet("ab");
    // Two cells of 8 give 10 + 16 = 26, one cell height gives 20 + 12 = 32.
    EXPECT_EQ(l.GetRect(), (Rect{10, 20, 26, 32}));
    STRW empty;
    // With capacity 0 the text must still read as an empty string.
    empty.Init("x", 0, 0, 0, 0, 0, 0, &glyphs);
    EXPECT_STREQ(empty.Text(), "");
    empty.Free();
    empty.SetTextQuiet("after free");
    EXPECT_STREQ(empty.Text(), "");
}

TEST(Label, MeasuresWithNumberFormatAndProportionalWidths)
{
    const FixedFontMetrics glyphs(8, 12);
    STRW l;
    l.Init("1234567", 100, 50, 0, kLabelRight | kLabelBottom, 0, 32, &glyphs);
    l.numberFormat = 1;
    // Seven cells and two separator gaps of 3 make 56 + 6 = 62; the anchor is the right bottom
    // corner.
    EXPECT_EQ(l.GetRect(), (Rect{100 - 62, 38, 100, 50}));
    // MoveTo returns the rectangle held before the move.
    const Rect old = l.MoveTo(10, 60);
    EXPECT_EQ(old, (Rect{38, 38, 100, 50}));
    EXPECT_EQ(l.GetRect(), (Rect{10 - 62, 48, 10, 60}));

    ProportionalFontMetrics arial(15);
    arial.SetWidth('a', 7);
    arial.SetWidth(255, 9);
    arial.SetWidth('W', 300);  // wider than a byte: clamped
    arial.SetWidth('i', -2);
    // Where char is signed, '\xFF' is negative, yet it must find width 255's entry.
    const char text[] = {'a', '\xFF', 'W', 'i', 0};
    l.Init(text, 0, 0, 0, 0, 0, 32, &arial);
    l.numberFormat = 1;  // ignored by a proportional font
    // The width of -2 counts as 0, so the sum is 271.
    EXPECT_EQ(l.GetRect(), (Rect{0, 0, 7 + 9 + 255, 15}));
    EXPECT_TRUE(IsSystemColorIndex(5));
    EXPECT_FALSE(IsSystemColorIndex(21));
    EXPECT_FALSE(IsSystemColorIndex(0));
}

}  // namespace
}  // namespace tavi
