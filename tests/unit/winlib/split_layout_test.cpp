#include "platform/winlib/split_layout.h"

#include <gtest/gtest.h>

using winlib::Box;
using winlib::SplitAxis;
using winlib::SplitLayout;

namespace {

bool Same(const Box &a, const Box &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(SplitLayout, PanesBarAndDragWithinTheArea)
{
    // Rows in an area 750 wide from y 30 to 400, upper row 250, bar 6.
    const Box area{0, 30, 750, 400};
    SplitLayout rows(SplitAxis::kRows, 250, 6);
    SplitLayout::Panes p = rows.Layout(area);
    EXPECT_TRUE(Same(p.first, Box{0, 30, 750, 280}));
    EXPECT_TRUE(Same(p.bar, Box{0, 280, 750, 286}));
    EXPECT_TRUE(Same(p.second, Box{0, 286, 750, 400}));
    EXPECT_TRUE(rows.OnBar(area, 10, 280));
    EXPECT_TRUE(rows.OnBar(area, 749, 285));
    EXPECT_FALSE(rows.OnBar(area, 10, 279));
    EXPECT_FALSE(rows.OnBar(area, 10, 286));
    EXPECT_EQ(rows.GrabOffset(area, 10, 283), 3);

    // The bar goes where it is dragged, never out of the area.
    struct Case {
        int barStart;
        int first;
    } cases[] = {{180, 150}, {30, 0}, {-500, 0}, {394, 364}, {395, 364}, {5000, 364}};
    for (const Case &c : cases) {
        rows.MoveBar(area, c.barStart);
        EXPECT_EQ(rows.FirstSize(), c.first) << c.barStart;
        p = rows.Layout(area);
        EXPECT_EQ(p.bar.bottom - p.bar.top, 6) << c.barStart;
        EXPECT_LE(p.second.top, area.bottom) << c.barStart;
        EXPECT_EQ(p.second.bottom, area.bottom) << c.barStart;
    }

    // Columns keep their minimums while there is room, the second giving
    // way first; the dragged size comes back when the area grows again.
    SplitLayout columns(SplitAxis::kColumns, 330, 6, 20, 40);
    columns.MoveBar(Box{0, 0, 750, 100}, 5);
    EXPECT_EQ(columns.FirstSize(), 20);
    columns.MoveBar(Box{0, 0, 750, 100}, 740);
    EXPECT_EQ(columns.FirstSize(), 704);
    p = columns.Layout(Box{100, 0, 400, 100});
    EXPECT_TRUE(Same(p.first, Box{100, 0, 354, 100}));
    EXPECT_TRUE(Same(p.second, Box{360, 0, 400, 100}));
    p = columns.Layout(Box{100, 0, 150, 100});    // room for the first minimum only
    EXPECT_EQ(p.first.right, 120);
    EXPECT_EQ(p.second.left, 126);
    p = columns.Layout(Box{100, 0, 110, 100});    // not even for the bar and the first
    EXPECT_EQ(p.first.right, 104);
    EXPECT_EQ(p.bar.right, 110);
    EXPECT_TRUE(Same(p.second, Box{110, 0, 110, 100}));
    p = columns.Layout(Box{100, 0, 103, 100});    // narrower than the bar
    EXPECT_EQ(p.first.right, 100);
    EXPECT_EQ(p.bar.right, 103);
    EXPECT_EQ(p.second.left, 103);
    EXPECT_EQ(columns.Layout(Box{0, 0, 750, 100}).first.right, 704);
}
