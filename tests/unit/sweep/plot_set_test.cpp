// The view's plots: a new run's plot, deleting one or all, and the plot the
// sweep writes into following its plot through a delete.
#include <gtest/gtest.h>

#include <cstring>

#include "tavi/tools/sweep/plot_set.h"

namespace tavi::sweep {
namespace {

void Fill(PlotSet &set, int n)
{
    for (int i = 0; i < n; ++i) {
        set.NewPlot();
        std::snprintf(set.Current().text.name, sizeof set.Current().text.name, "p%d", i);
        set.Current().AddPoint(10, 1, 0, 0);
    }
}

TEST(PlotSet, NewPlotReusesAnEmptyLastPlotAndDropsTheFirstOfForty)
{
    PlotSet set;
    EXPECT_EQ(set.NewPlot(), 0);
    EXPECT_EQ(set.NewPlot(), 0);   // still empty: reused
    set.Current().AddPoint(10, 1, 0, 0);
    EXPECT_EQ(set.NewPlot(), 1);
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(set.selected, 1);

    PlotSet full;
    Fill(full, kMaxPlots);
    EXPECT_EQ(full.NewPlot(), kMaxPlots - 1);
    EXPECT_EQ(full.count, kMaxPlots);
    EXPECT_STREQ(full.plots[0].text.name, "p1");
    EXPECT_STREQ(full.plots[38].text.name, "p39");
    EXPECT_EQ(full.plots[39].Count(), 0u);
}

TEST(PlotSet, DeleteKeepsTheCurrentPlotOnItsData)
{
    struct Case {
        int selected, current, count, newCurrent;
        const char *currentName;
    } cases[] = {
        {0, 2, 2, 1, "p2"},   // a plot before the current one goes: the index follows
        {2, 2, 2, 1, "p1"},   // the current one goes: the last plot takes over
        {2, 0, 2, 0, "p0"},   // a later one goes: nothing moves
    };
    for (const Case &c : cases) {
        PlotSet set;
        Fill(set, 3);
        set.selected = c.selected;
        set.current = c.current;
        ASSERT_TRUE(set.DeleteSelected());
        EXPECT_EQ(set.count, c.count);
        EXPECT_EQ(set.current, c.newCurrent);
        EXPECT_STREQ(set.Current().text.name, c.currentName);
        EXPECT_EQ(set.plots[2].Count(), 0u);
    }
    PlotSet one;
    Fill(one, 1);
    one.selected = -1;
    EXPECT_FALSE(one.DeleteSelected());
    one.selected = 0;
    EXPECT_TRUE(one.DeleteSelected());
    EXPECT_EQ(one.count, 0);
    EXPECT_EQ(one.selected, -1);

    PlotSet all;
    Fill(all, 3);
    all.runCounter = 3;
    all.DeleteAll();
    EXPECT_EQ(all.count, 0);
    EXPECT_EQ(all.current, 0);
    EXPECT_EQ(all.runCounter, 0);
}

TEST(PlotSet, ClearInfiniteAndShiftWorkOnPlotsInUse)
{
    PlotSet set;
    Fill(set, 2);
    set.plots[0].AddPoint(20, 0, 0, 0);
    set.plots[2].AddPoint(20, 0, 0, 0);   // not in use: untouched
    EXPECT_TRUE(set.ClearInfinitePoints(1, 100));
    EXPECT_EQ(set.plots[0].Count(), 1u);
    EXPECT_EQ(set.plots[2].Count(), 1u);
    EXPECT_FALSE(set.ClearInfinitePoints(1, 100));

    set.selected = 1;
    EXPECT_TRUE(set.ShiftSelectedPhase(180, 1, 100));
    EXPECT_NEAR(set.plots[1].Point(0).phaseDeg, 180, 1e-9);
    set.selected = 5;
    EXPECT_FALSE(set.ShiftSelectedPhase(180, 1, 100));
}

}  // namespace
}  // namespace tavi::sweep
