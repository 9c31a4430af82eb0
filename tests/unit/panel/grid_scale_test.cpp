/*
 * Checks the grid bar's scale in stages: ComputeGridTicks picks the tick values and pixel
 * positions, GridTickLines turns them into lines to draw, and the label functions format the two
 * ends of the range. The caller owns the tick array, which has room for kGridMaxTicks entries, and
 * the returned count tells how many are filled.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tavi/windows/panel/grid_scale.h"

namespace tavi {
namespace {

TEST(GridScale, TicksStandOnTheBarFromMinimumToMaximum)
{
    // An inner width of 200 pixels for 0 .. 100 with 30 pixels between
    // ticks: steps of 20 (40 pixels).
    const Rect inner{10, 5, 210, 25};
    AxisTick ticks[kGridMaxTicks];
    const int n = ComputeGridTicks(0, 100, inner, 30, ticks);
    ASSERT_EQ(n, 6);
    const std::vector<GridTickLine> lines = GridTickLines(ticks, n, inner, false, 0);
    ASSERT_EQ(lines.size(), 6u);
    const int xs[] = {10, 50, 90, 130, 170, 210};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lines[i].x, xs[i]) << i;
        EXPECT_EQ(lines[i].bottom, 24) << "from the inner bottom edge";
        EXPECT_EQ(lines[i].length, i % 2 == 0 ? 8 : 5) << "every second tick long";
    }
    // A shown marker hides the tick under its 2-pixel line.
    EXPECT_EQ(GridTickLines(ticks, n, inner, true, 89).size(), 5u);
    // The marker covers its own x and the pixel to the right, so 89 and 90 both hide the tick at
    // 90, while 91 covers 91 and 92.
    EXPECT_EQ(GridTickLines(ticks, n, inner, true, 90).size(), 5u);
    EXPECT_EQ(GridTickLines(ticks, n, inner, true, 91).size(), 6u);
    EXPECT_EQ(GridTickLines(ticks, n, inner, false, 90).size(), 6u);
}

TEST(GridScale, RangesWithoutTicksAndLabels)
{
    AxisTick ticks[kGridMaxTicks];
    EXPECT_EQ(ComputeGridTicks(0, 100, Rect{10, 0, 10, 10}, 30, ticks), 0) << "no width";
    EXPECT_EQ(ComputeGridTicks(5, 5, Rect{0, 0, 100, 10}, 10, ticks), 0) << "no span";
    EXPECT_LE(ComputeGridTicks(0, 1e6, Rect{0, 0, 30000, 10}, 1, ticks), kGridMaxTicks) << "at most 50";

    EXPECT_EQ(GridMinimumLabel(-20, 1.0), "-20");
    EXPECT_EQ(GridMinimumLabel(0, 0.5), "0");
    // The second argument scales the value before it is printed: 100 x 0.5 gives 50. A null unit
    // adds no text.
    EXPECT_EQ(GridMaximumLabel(100, 0.5, " Hz"), "50 Hz");
    EXPECT_EQ(GridMaximumLabel(1e7, 1.0, nullptr), "1e+07");
}

}  // namespace
}  // namespace tavi
