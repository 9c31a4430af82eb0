// The graph window's arithmetic: value ranges, the pixel mapping with its
// clamps, the nearest point, the slope line, the Nyquist zoom, the tip texts
// and the context menu's states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tavi/tools/graph/graph_geometry.h"
#include "tavi/tools/graph/graph_tips.h"

namespace tavi {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GraphPixels, ClampedConversions)
{
    struct Case {
        double v;
        int32_t pixel;
    } cases[] = {
        {-3.7, -3}, {12.9, 12}, {0, 0}, {1e20, kPixelLimit}, {-1e20, -kPixelLimit},
        {kInf, kPixelLimit}, {-kInf, -kPixelLimit}, {kNaN, kPixelLimit},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClampPixel(c.v), c.pixel) << c.v;
}

TEST(GraphPixels, MappingVectors)
{
    GraphScale log;  // 10 Hz at the left, 100 px per decade; y -20..130 dB at 2 px per dB
    log.width = 400;
    log.height = 300;
    log.logX = true;
    log.xMin = 10;
    log.xPerUnit = 100;
    log.yMin = -20;
    log.yPerUnit = 2;
    GraphScale lin = log;  // Nyquist: -2..2 on both axes at 100 px per unit
    lin.logX = false;
    lin.xMin = lin.yMin = -2;
    lin.xPerUnit = lin.yPerUnit = 100;
    lin.height = 400;
    struct Case {
        const GraphScale *s;
        double x, y;
        bool placed;
        int32_t px, py;
    } cases[] = {
        {&log, 10, -20, true, 0, 300},
        {&log, 100, 0, true, 100, 260},
        {&log, 31.62, 0.4, true, 50, 260},      // 49.99.. px: x = 400 - trunc(350.00..)
        {&log, 1e6, 100, true, 500, 60},        // right of the window: still placed
        {&log, 100, 1e300, true, 100, 300 - kPixelLimit},
        {&log, 1e-300, 0, true, -30100, 260},        // 301 decades to the left
        {&log, 0, 0, false, 0, 0},              // no logarithm
        {&log, -5, 0, false, 0, 0},
        {&log, 100, -kInf, false, 0, 0},        // a gain of 0 in dB
        {&log, kNaN, 0, false, 0, 0},
        {&lin, 0, 0, true, 200, 200},
        {&lin, -1, 1, true, 100, 100},
        {&lin, 2, -2, true, 400, 400},
        {&lin, 1e30, -1e30, true, 400 + kPixelLimit, 400 + kPixelLimit},
    };
    for (const Case &c : cases) {
        int32_t px = 0, py = 0;
        ASSERT_EQ(MapToPixel(*c.s, c.x, c.y, &px, &py), c.placed) << c.x << "," << c.y;
        if (c.placed) {
            EXPECT_EQ(px, c.px) << c.x << "," << c.y;
            EXPECT_EQ(py, c.py) << c.x << "," << c.y;
        }
    }
}

FreqPlot PlotWith(std::vector<std::vector<double>> points)  // frequency, gain, phase (rad)
{
    FreqPlot p;
    for (const auto &v : points)
        p.AddPoint(v[0], v[1], v[2], 0);
    return p;
}

TEST(GraphRanges, ValueRangeVectors)
{
    const double pi = 3.14159265358979323846;
    FreqPlot plots[3];
    plots[0] = PlotWith({{1, 2, 0}, {10, 0.5, -pi / 2}, {100, 0.1, -pi}});
    plots[1] = PlotWith({{1, 1, -100 * pi / 180}, {10, 1.5, -20 * pi / 180}});
    plots[2] = PlotWith({{1, 50, 0}});
    plots[2].visible[0] = 0;  // hidden: not counted

    double lo, hi;
    GraphValueRange(plots, 3, kQuantityGain, kAxisFrequency, false, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.1);
    EXPECT_DOUBLE_EQ(hi, 2);
    // Nyquist of a largest gain 2: both axes -2.2..2.2, no margin.
    const double h = NyquistHalfRange(hi);
    YRangeWithMargin(-h, h, true, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, -2.2);
    EXPECT_DOUBLE_EQ(hi, 2.2);
    // Nichols of phases -100..-20 still shows -210..-150.
    GraphValueRange(plots + 1, 1, kQuantityDeg, kAxisNichols, false, &lo, &hi);
    EXPECT_NEAR(lo, -100, 1e-9);
    EXPECT_NEAR(hi, -20, 1e-9);
    NicholsPhaseRange(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, -210);
    EXPECT_NEAR(hi, -20, 1e-9);
    // The second visibility flag counts on the Nyquist and Nichols axes.
    plots[0].visible[1] = 0;
    GraphValueRange(plots, 3, kQuantityGain, kAxisNyquist, false, &lo, &hi);
    EXPECT_DOUBLE_EQ(hi, 1.5);
    // No plot with points: -10..10; the 0 dB cut widens dB to -5..5 at least.
    GraphValueRange(plots, 0, kQuantityDb, kAxisFrequency, false, &lo, &hi);
    EXPECT_EQ(lo, -10);
    EXPECT_EQ(hi, 10);
    FreqPlot flat = PlotWith({{1, 1.1, 0}, {2, 1.2, 0}});
    GraphValueRange(&flat, 1, kQuantityDb, kAxisFrequency, true, &lo, &hi);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 5);

    struct Margin {
        double min, max;
        bool nyquist;
        double lo, hi;
    } margins[] = {
        {0, 100, false, -8, 108},
        {5, 5, false, 3.84, 6.16},      // no span: one unit each side, then 8 %
        {-2.2, 2.2, true, -2.2, 2.2},
        {kNaN, 1, false, -10, 10},
        {-kInf, 1, false, -10, 10},
        {-1e308, 1e308, false, -10, 10},  // span beyond the doubles
    };
    for (const Margin &m : margins) {
        YRangeWithMargin(m.min, m.max, m.nyquist, &lo, &hi);
        EXPECT_NEAR(lo, m.lo, 1e-12) << m.min << ".." << m.max;
        EXPECT_NEAR(hi, m.hi, 1e-12) << m.min << ".." << m.max;
    }
}

// A plot whose points were drawn at the given pixel pairs.
FreqPlot DrawnPlot(std::vector<std::vector<int32_t>> pixels)  // upper x, y, lower x, y
{
    FreqPlot p;
    for (size_t i = 0; i < pixels.size(); ++i) {
        p.AddPoint(double(i + 1), 1, 0, 0);
        p.SetPixels(i, pixels[i][0], pixels[i][1], pixels[i][2], pixels[i][3]);
    }
    return p;
}

TEST(GraphNearest, RadiusTiesPairsAndOrder)
{
    // Width 500: radius 10 pixels.
    FreqPlot plots[3];
    plots[0] = DrawnPlot({{100, 100, 300, 300}, {200, 200, 400, 400}});
    plots[1] = DrawnPlot({{106, 100, 300, 306}});
    plots[2] = DrawnPlot({{94, 100, -100, -100}});
    const int order[3] = {0, 1, 2};
    const int reversed[3] = {2, 1, 0};
    struct Case {
        const int *order;
        int mode;
        int32_t x, y;
        int result, plot, point;
    } cases[] = {
        {order, kModeGainDb, 100, 100, 1, 0, 0},
        {order, kModeGainDb, 209, 200, 1, 0, 1},     // 9 pixels away: inside
        {order, kModeGainDb, 210, 200, 0, -1, -1},   // 10 pixels: the radius itself is out
        {order, kModeGainDb, 200, 191, 1, 0, 1},
        {order, kModeGainDb, 209, 209, 0, -1, -1},   // inside the square, not the circle
        {order, kModeGainDb, 103, 100, 1, 0, 0},     // tie of plots 0 and 1: the earlier in draw order
        {reversed, kModeGainDb, 103, 100, 1, 1, 0},
        {order, kModeGainDb, 97, 100, 1, 0, 0},      // tie of plots 0 and 2
        {reversed, kModeGainDb, 97, 100, 1, 2, 0},
        {order, kModeGainDb, 300, 300, 0, -1, -1},   // second pairs only in modes 3 and 5
        {order, kModePhaseDeg, 300, 303, 2, 0, 0},   // second pairs: plot 1's is 3 away too; earlier wins
        {order, kModePhaseDeg, 300, 305, 2, 1, 0},
        {order, kModePhaseDeg, 100, 100, 0, -1, -1}, // mode 3 looks at no first pair
        {order, kModePhaseAndGain, 100, 100, 1, 0, 0},
        {order, kModePhaseAndGain, 401, 399, 2, 0, 1},
        {order, kModeNyquist, 1000, 1000, 0, -1, -1},
    };
    for (const Case &c : cases) {
        int plot = -1, point = -1;
        EXPECT_EQ(FindNearestPoint(plots, c.order, 3, c.mode, 500, c.x, c.y, &plot, &point), c.result)
            << "mode " << c.mode << " at " << c.x << "," << c.y;
        EXPECT_EQ(plot, c.plot) << c.x << "," << c.y;
        EXPECT_EQ(point, c.point) << c.x << "," << c.y;
    }
    // A hidden plot is never found; a width below 50 has no radius at all.
    plots[0].visible[0] = 0;
    int plot = -1, point = -1;
    EXPECT_EQ(FindNearestPoint(plots, order, 3, kModeGainDb, 500, 200, 200, &plot, &point), 0);
    EXPECT_EQ(FindNearestPoint(plots, order, 3, kModeGainDb, 49, 106, 100, &plot, &point), 0);
}

TEST(GraphSlope, LineEndsAndCrossing)
{
    // -20 dB/dec, 2 px per dB, 100 px per decade: falls 40 px per 100 px.
    EXPECT_DOUBLE_EQ(PixelSlope(-20, 2, 100), 0.4);
    EXPECT_EQ(PixelSlope(-20, 2, 0), 0);      // no scale yet
    EXPECT_EQ(PixelSlope(-20, kNaN, 100), 0);
    EXPECT_DOUBLE_EQ(PixelSlope(SlopeDbPerDecade(kDefaultSlope), 1, 50), 0.4);
    EXPECT_EQ(SlopeDbPerDecade(0), -160);
    EXPECT_EQ(SlopeDbPerDecade(12), 80);

    struct Case {
        double x, y, k;
        bool found;
        PixelLine line;
    } cases[] = {
        {100, 50, 0.4, true, {0, 10, 400, 170}},      // left and right edge
        {100, 50, 0, true, {0, 50, 400, 50}},         // horizontal: no top or bottom crossing
        {100, 50, 4, true, {87, 0, 162, 300}},        // steep: top and bottom
        {100, 250, -0.4, true, {0, 290, 400, 130}},
        {300, 10, -2, true, {155, 300, 305, 0}},      // bottom found before top, ends ordered by x
        {0, 0, 0.75, true, {0, 0, 400, 300}},         // corner to corner
        {0, 0, -1, true, {0, 0, 0, 0}},               // only the corner itself lies inside
        {100, -5, 0, false, {}},                      // above the window
        {100, 50, kInf, false, {}},
        {kNaN, 50, 1, false, {}},
    };
    for (const Case &c : cases) {
        PixelLine l{};
        ASSERT_EQ(SlopeLineEnds(c.x, c.y, c.k, 400, 300, &l), c.found) << c.x << "," << c.y << " k " << c.k;
        if (c.found) {
            EXPECT_EQ(l.x0, c.line.x0) << c.k;
            EXPECT_EQ(l.y0, c.line.y0) << c.k;
            EXPECT_EQ(l.x1, c.line.x1) << c.k;
            EXPECT_EQ(l.y1, c.line.y1) << c.k;
        }
    }

    double x0 = -1, f = -1;
    ASSERT_TRUE(CrossingFrequency(100, 50, 0.4, 250, 10, 100, &x0, &f));
    EXPECT_DOUBLE_EQ(x0, 600);
    EXPECT_NEAR(f, 1e7, 1e-3);
    ASSERT_TRUE(CrossingFrequency(100, 250, -0.4, 250, 10, 100, &x0, &f));
    EXPECT_NEAR(f, 100, 1e-9);
    // 0 dB/dec never crosses; nor does anything on a graph without a scale.
    EXPECT_FALSE(CrossingFrequency(100, 50, 0, 250, 10, 100, &x0, &f));
    EXPECT_FALSE(CrossingFrequency(100, 50, 0.4, 250, 10, 0, &x0, &f));
    EXPECT_FALSE(CrossingFrequency(100, 50, 0.4, 250, 0, 100, &x0, &f));
    EXPECT_FALSE(CrossingFrequency(100, 50, 1e-300, 250, 10, 100, &x0, &f));  // beyond the doubles
}

TEST(GraphZoom, RectanglesRangesAndLimit)
{
    GraphScale s;
    s.width = s.height = 400;
    s.logX = false;
    s.xMin = s.yMin = -2;
    s.xPerUnit = s.yPerUnit = 100;
    // Drawn either way, a rectangle gives the same ranges.
    const PixelRect a = DragRect(100, 100, 300, 200), b = DragRect(300, 200, 100, 100), c = DragRect(100, 200, 300, 100);
    EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom);
    EXPECT_TRUE(a.left == c.left && a.top == c.top && a.right == c.right && a.bottom == c.bottom);
    const ZoomRanges z = RectToRanges(s, b);
    EXPECT_DOUBLE_EQ(z.xMin, -1);
    EXPECT_DOUBLE_EQ(z.xMax, 1);
    EXPECT_DOUBLE_EQ(z.yMax, 1);
    EXPECT_DOUBLE_EQ(z.yMin, 0);
    EXPECT_TRUE(DragRect(5, 5, 5, 40).Empty());

    // Panning: the plane follows the mouse.
    const ZoomRanges p = PanRanges(z, s, 50, -100);
    EXPECT_DOUBLE_EQ(p.xMin, -1.5);
    EXPECT_DOUBLE_EQ(p.xMax, 0.5);
    EXPECT_DOUBLE_EQ(p.yMin, -1);
    EXPECT_DOUBLE_EQ(p.yMax, 0);
    GraphScale flat = s;
    flat.yPerUnit = 0;
    EXPECT_DOUBLE_EQ(PanRanges(z, flat, 50, 50).xMin, z.xMin);

    struct Limit {
        double xPerUnit, yPerUnit;
        bool allowed;
    } limits[] = {{399999, 100, true}, {400000, 100, false}, {100, 400000, false}, {0, 100, false}, {kNaN, 1, false}};
    for (const Limit &l : limits) {
        s.xPerUnit = l.xPerUnit;
        s.yPerUnit = l.yPerUnit;
        EXPECT_EQ(ZoomAllowed(s, 1000, 1000), l.allowed) << l.xPerUnit << " " << l.yPerUnit;
    }
}

TEST(GraphTips, LinesTextsAndPlaces)
{
    TipLines tip;
    ONEFREQ p{};
    p.frequency = 1234.5678;
    p.gainDb = -3.014;
    p.phaseDeg = -45.06;
    EXPECT_EQ(FillPointTip(&tip, p, "run 1", false), 55);
    ASSERT_EQ(tip.Count(), 4);
    EXPECT_STREQ(tip.Line(0).text, "1234.57 Hz");
    EXPECT_STREQ(tip.Line(1).text, "-3.01 db");
    EXPECT_STREQ(tip.Line(2).text, "-45.1 deg");
    EXPECT_STREQ(tip.Line(3).text, "run 1");
    EXPECT_EQ(tip.Line(1).y, 16);
    EXPECT_EQ(tip.Line(1).colour, 0x820000u);
    EXPECT_EQ(TipWidth(tip), 8 * 10 + 8);
    p.frequency = 10;
    EXPECT_EQ(FillPointTip(&tip, p, "", true), 43);
    EXPECT_EQ(tip.Count(), 3);
    EXPECT_STREQ(tip.Line(0).text, "62.83 R/sec (=10.00Hz)");

    // Huge values are cut to a line's 120 characters.
    p.frequency = 1e300;
    p.gainDb = -1e308;
    FillPointTip(&tip, p, nullptr, true);
    EXPECT_EQ(tip.Line(0).length, 120);
    EXPECT_EQ(std::strlen(tip.Line(0).text), 120u);
    EXPECT_EQ(tip.Line(1).length, 120);
    EXPECT_EQ(TipWidth(tip), 8 * 120 + 8);

    // At most 15 lines.
    tip.Clear();
    for (int i = 0; i < TipLines::kMaxLines; ++i)
        EXPECT_EQ(tip.AddLine("ab", 0, i, 0), 2);
    EXPECT_EQ(tip.AddLine("one more", 0, 0, 0), -1);
    EXPECT_EQ(tip.Count(), 15);

    EXPECT_EQ(CrossingTipText(1e7, false), "1e+7 Hz");
    EXPECT_EQ(CrossingTipText(31.25, false), "31.25 Hz");
    EXPECT_EQ(CrossingTipText(1, true), "6.28319 R/sec");

    struct Place {
        int32_t gx, gy, mx, my, w;
        int32_t x, y;
    } places[] = {
        {100, 50, 20, 30, 88, 132, 98},
        {1000, 740, 20, 30, 88, 1024 - 88, 768 - 18},   // kept on the screen
        {-200, -300, 20, 30, 88, 0, 0},
        {2000000000, 2000000000, 2000000000, 30, 88, 1024 - 88, 768 - 18},  // no overflow
    };
    for (const Place &pl : places) {
        int32_t x, y;
        PointTipPosition(pl.gx, pl.gy, pl.mx, pl.my, pl.w, 1024, 768, &x, &y);
        EXPECT_EQ(x, pl.x);
        EXPECT_EQ(y, pl.y);
    }
}

// The menu as one line: "text" per item, "*" checked, "~" greyed, "-" a separator.
std::string MenuText(const std::vector<GraphMenuItem> &items)
{
    std::string s;
    for (const GraphMenuItem &i : items) {
        if (i.kind == GraphMenuItem::kSeparator) {
            s += "-|";
            continue;
        }
        s += i.text + (i.checked ? "*" : "") + (i.grayed ? "~" : "") + "|";
    }
    return s;
}

TEST(GraphMenu, ItemsAndStates)
{
    const std::string slopes =
        "-160 dB/dec|-140 dB/dec|-120 dB/dec|-100 dB/dec|-80 dB/dec|-60 dB/dec|-40 dB/dec|-20 dB/dec*|0 dB/dec|"
        "20 dB/dec|40 dB/dec|60 dB/dec|80 dB/dec|";
    const std::string shifts = "Add 360 deg|Sub 360 deg|Add 180 deg|Sub 180 deg|";
    const std::string shiftsGrey = "Add 360 deg~|Sub 360 deg~|Add 180 deg~|Sub 180 deg~|";
    struct Case {
        int mode, slope;
        bool selected, tipShown;
        int pinned;
        std::string menu;
    } cases[] = {
        {kModeGain, 7, false, false, 0, "-|Make tip visible~|Clear all tips~|"},
        {kModeGain, 7, false, true, 0, "-|Make tip visible|Clear all tips~|"},
        {kModeGain, 7, false, true, 8, "-|Make tip visible|Clear all tips|"},
        {kModeGain, 7, false, true, 9, "-|Make tip visible~|Clear all tips|"},
        {kModeGainDb, 7, true, false, 0, slopes + "-|Make tip visible~|Clear all tips~|"},
        {kModePhaseDeg, 7, false, false, 1, shiftsGrey + "-|Make tip visible~|Clear all tips|"},
        {kModePhaseDeg, 7, true, false, 0, shifts + "-|Make tip visible~|Clear all tips~|"},
        {kModePhaseAndGain, 7, true, true, 2, slopes + "-|" + shifts + "-|Make tip visible|Clear all tips|"},
        {kModeNyquist, 7, true, true, 0, "-|Make tip visible|Clear all tips~|"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MenuText(GraphContextMenu(c.mode, c.slope, c.selected, c.tipShown, c.pinned)), c.menu)
            << "mode " << c.mode;
    const auto items = GraphContextMenu(kModeGainDb, 8, false, false, 0);
    EXPECT_EQ(items[8].id, kCmdSlopeFirst + 8);
    EXPECT_TRUE(items[8].checked);
    EXPECT_FALSE(items[7].checked);
    EXPECT_EQ(PhaseShiftOfCommand(kCmdSub180), -180);
    EXPECT_EQ(PhaseShiftOfCommand(kCmdPinTip), 0);
}

}  // namespace
}  // namespace tavi
