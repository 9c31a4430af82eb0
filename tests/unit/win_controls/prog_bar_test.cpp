// Progress bar geometry and the progress window's throttle and text.
#include <gtest/gtest.h>

#include "tavi/windows/controls/prog_bar.h"

namespace tavi {
namespace {

TEST(ProgBar, InnerRectangleScaleAndFill)
{
    ProgBarGeometry b(Rect{10, 10, 110, 30}, -1);
    EXPECT_EQ(b.Inner(), (Rect{11, 11, 110, 31}));
    // The inner width is 110 - 11 = 99 pixels, spread over the default range of 100 values. At
    // value 0 the fill position is the inner left edge, 11.
    EXPECT_DOUBLE_EQ(b.Scale(), 99.0 / 100.0);
    EXPECT_EQ(b.FillPosition(), 11);
    EXPECT_EQ(ProgBarGeometry(Rect{0, 0, 10, 10}, 50).FrameWidth(), 10);
    EXPECT_EQ(ProgBarGeometry(Rect{0, 0, 10, 10}, -50).FrameWidth(), -10);
}

TEST(ProgBar, ValuesAreClampedAndBandsStayInside)
{
    // With scale 1.0 a value v lies at x = 1 + v. A band ends one pixel past that position, so 50
    // paints 1 to 52, but it stops at the inner right edge 101.
    ProgBarGeometry b(Rect{0, 0, 101, 20}, 1);  // inner 1 .. 101, scale 1.0
    ProgBarGeometry::Band band;
    struct Step { int value; int stored; bool any; bool fill; int from, to; };
    const Step steps[] = {
        {50, 50, true, true, 1, 52},
        {500, 100, true, true, 51, 101},   // beyond the range: full
        {100, 100, false, false, 0, 0},    // same place: nothing
        {-7, 0, true, false, 1, 101},      // below: empty, never past the inner right
        {30, 30, true, true, 1, 32},
        {20, 20, true, false, 21, 32},
    };
    int previous = 0;
    for (const Step &s : steps) {
        // SetValue returns the value stored before, already clamped: after 500 the next call
        // returns 100.
        EXPECT_EQ(b.SetValue(s.value, &band), previous) << s.value;
        previous = s.stored;
        EXPECT_EQ(b.Value(), s.stored);
        EXPECT_EQ(band.any, s.any) << s.value;
        if (s.any) {
            EXPECT_EQ(band.fill, s.fill) << s.value;
            EXPECT_EQ(band.from, s.from) << s.value;
            EXPECT_EQ(band.to, s.to) << s.value;
            EXPECT_LE(band.to, b.Inner().right);
        }
    }
    // Both parts include column 21, the position of value 20.
    EXPECT_EQ(b.FilledPart(), (Rect{1, 1, 22, 21}));
    EXPECT_EQ(b.RestPart(), (Rect{21, 1, 101, 21}));
}

TEST(ProgBar, EmptyRangeAndMarker)
{
    ProgBarGeometry b(Rect{0, 0, 101, 20}, 1);
    b.SetRange(10, 10);
    EXPECT_EQ(b.Minimum(), 10);
    EXPECT_EQ(b.Maximum(), 11);
    EXPECT_EQ(b.Value(), 10);
    // An empty or reversed range is widened to one unit, so 100 pixels / 1 gives 100 and a
    // division by zero can't occur.
    EXPECT_DOUBLE_EQ(b.Scale(), 100.0);
    b.SetRange(5, -100);
    EXPECT_EQ(b.Maximum(), 6);
    b.SetRange(INT32_MIN, INT32_MAX);  // no overflow in the span
    EXPECT_GT(b.Scale(), 0.0);
    b.SetRange(0, 100);

    int oldX = -1;
    // The hidden marker reports no change but keeps the position, as MarkerX shows once it is
    // visible: 1 + 40 = 41.
    EXPECT_FALSE(b.SetMarker(40, &oldX)) << "hidden marker";
    b.ShowMarker(true);
    EXPECT_EQ(b.MarkerX(), 41);
    EXPECT_EQ(b.MarkerPart(), (Rect{41, 1, 43, 21}));
    EXPECT_TRUE(b.SetMarker(60, &oldX));
    EXPECT_EQ(oldX, 41);
    EXPECT_FALSE(b.SetMarker(60, &oldX));
    // The strip covers the old and new marker, each two pixels wide, in either order: 41 to 61 +
    // 2.
    EXPECT_EQ(ProgBarGeometry::MarkerStrip(61, 41, b.Inner()), (Rect{41, 1, 63, 21}));
    ProgBarGeometry::Band band;
    b.SetValue(70, &band);
    EXPECT_EQ(b.FilledInvalidRect(), (Rect{0, 0, 72, 20}));
    // The fill grows across the marker at 61, which must be drawn again. From 70 to 75 it changes
    // only pixels to the right of it.
    EXPECT_TRUE(band.marker);
    b.SetValue(75, &band);
    EXPECT_FALSE(band.marker);
}

TEST(ProgressWindow, ThrottleAndText)
{
    ProgressThrottle t(100, 1000);
    int draws = 0;
    for (std::uint32_t ms = 1001; ms <= 1500; ++ms)
        draws += t.Due(static_cast<int>(ms - 1000), 1000, ms);
    // Draws fall at 1100, 1200 and so on to 1500: exactly 100 ms is enough.
    EXPECT_EQ(draws, 5);
    EXPECT_TRUE(t.Due(1000, 1000, 1501)) << "the maximum always draws";
    // The clock wraps around zero here: 0x10 is 32 ms after the start and 0x60 is 112 ms after it.
    ProgressThrottle wrap(100, 0xFFFFFFF0u);
    EXPECT_FALSE(wrap.Due(1, 10, 0x10));
    EXPECT_TRUE(wrap.Due(1, 10, 0x60));

    // 25 of 200 is 12.5 percent, cut to 12 and padded to three places.
    EXPECT_EQ(ProgressText(25, 200), "Complate 25 from 200( 12%)");
    EXPECT_EQ(ProgressPercent(0, 0), 100);
    EXPECT_EQ(ProgressPercent(5, -3), 100);
    EXPECT_EQ(ProgressPercent(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(ProgressBarRect(Rect{0, 0, 300, 80}), (Rect{10, 10, 290, 40}));
}

}  // namespace
}  // namespace tavi
