/*
 * Checks the tick calculations for linear, phase and logarithmic axes against tables of ranges and
 * hand-worked results. The step and first-tick functions are tested alone, then the functions that
 * fill a caller's array of ticks and report the scale in pixels per unit or per decade. Pixel
 * positions run downwards: the maximum lies at the offset and the minimum one axis length below
 * it. Full tick lists go through one shared comparison, which looks at value, position, kind and
 * label. Ranges that cannot be divided must give a step of 0 or no ticks.
 */
#include "tavi/tools/axis/axis_tick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tavi::AxisTick;

// The spacing in pixels is turned into axis units and rounded up to 1, 2 or 5 times a power of
// ten. In the first row 30 px of 300 are 10 units; a step of 10 would sit exactly at the spacing,
// and 20 is expected.
TEST(NiceTickStep, StepsForRanges)
{
    // A step of 0 means that no usable step exists. With 60 px of 100 over a span of 100, the next
    // step is 100: it fits 0..100 but exceeds the larger side of -30..70, which is 70. In the row
    // whose span is lost, doubles near 1e20 lie 16384 apart, so max is the very next double after
    // min and nothing fits between them.
    struct Case {
        const char *name;
        double max, min;
        int spacing, length;
        double step;
    } cases[] = {
        {"0..100 over 300 px, 30 px apart", 100, 0, 30, 300, 20},
        // Crossing zero, the reference is the larger side (70, not the span 100).
        {"-30..70 wide spacing", 70, -30, 60, 100, 0},
        {"0..100 wide spacing", 100, 0, 60, 100, 100},
        {"negative", -10, -110, 30, 300, 20},
        {"tiny values", 3e-12, 1e-12, 30, 300, 5e-13},
        {"huge crossing zero", 1e300, -1e300, 30, 300, 5e299},
        {"largest doubles", 1.7e308, 0, 30, 300, 2e307},
        {"empty span", 5, 5, 30, 300, 0},
        {"reversed", 0, 100, 30, 300, 0},
        {"span lost in the values", 1e20 + 1e4, 1e20, 30, 300, 0},
        {"not a number", NAN, 0, 30, 300, 0},
        {"infinite", INFINITY, 0, 30, 300, 0},
        {"no spacing", 100, 0, 0, 300, 0},
        {"no length", 100, 0, 30, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(tavi::NiceTickStep(c.max, c.min, c.spacing, c.length), c.step) << c.name;
}

// Above a span of 60 the steps are 45, 90 and then doublings of 90, so that ticks keep to parts or
// multiples of a full turn. For 1e6 over 400 px, 40 px are 100000 degrees: 90 * 1024 = 92160 is
// too small, so 90 * 2048 is expected.
TEST(PhaseTickStep, StepsForRanges)
{
    EXPECT_EQ(tavi::PhaseTickStep(400, 0, 40, 400), 45);
    EXPECT_EQ(tavi::PhaseTickStep(0, -720, 40, 400), 90);
    EXPECT_EQ(tavi::PhaseTickStep(0, -3600, 40, 400), 360);
    EXPECT_EQ(tavi::PhaseTickStep(1e6, 0, 40, 400), 90 * 2048);
    EXPECT_EQ(tavi::PhaseTickStep(0, -50, 30, 300), 10);  // up to 60 the 1-2-5 rule
    EXPECT_EQ(tavi::PhaseTickStep(0, 0, 30, 300), 0);
    EXPECT_EQ(tavi::PhaseTickStep(-360, 0, 30, 300), 0);
    // A huge span doubles on until a step is wide enough.
    EXPECT_EQ(tavi::PhaseTickStep(0, -1e40, 40, 400), std::ldexp(90, 124));
}

TEST(AxisStart, FirstTickAtOrAboveMin)
{
    // Ticks lie at the origin plus whole steps. For min -170 with origin -180 the origin itself is
    // below the range, so the first tick is -180 + 45 = -135; for min -200 the origin is in range
    // and comes first.
    struct Case {
        double min, step, origin, first;
    } cases[] = {
        {7.5, 5, 0, 10}, {-7.5, 5, 0, -5}, {10, 5, 0, 10}, {0, 5, 0, 0},
        // Origin below a negative min: the first multiple above min (not below it).
        {-170, 45, -180, -135}, {-200, 45, -180, -180},
    };
    // The span is 100 over 200 px in each row, which fixes the scale at 2. For min 7.5 the first
    // tick 10 is 2.5 units up, so its position is 200 - 5 = 195.
    for (const Case &c : cases) {
        double ppu = 0;
        int position = 0;
        EXPECT_EQ(tavi::AxisStart(c.min + 100, c.min, c.step, 200, c.origin, &ppu, &position), c.first) << c.min;
        EXPECT_EQ(ppu, 2);
        EXPECT_EQ(position, int(200 - 2 * (c.first - c.min))) << c.min;
    }
}

// Kind 2 marks major ticks (the origin, full turns from it on a phase axis, decades on a log
// axis), 1 the other labelled ticks, and 0 the unlabelled subdivisions of a decade.
struct Expected {
    double value;
    int position;
    int kind;
    const char *label;
};

// Must return void because it uses ASSERT_EQ. A wrong count ends only this helper, before the
// lists are compared, and the calling test goes on with its next row.
void ExpectTicks(const std::vector<AxisTick> &got, int count, const std::vector<Expected> &want, const char *name)
{
    ASSERT_EQ(count, int(want.size())) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(name) + " tick " + std::to_string(i));
        // The tolerance is relative so that it suits values from 1e-40 to 1e300. For a wanted 0 it
        // shrinks to 0, so a zero tick must be exact.
        EXPECT_NEAR(got[i].value, want[i].value, 1e-12 * std::fabs(want[i].value));
        EXPECT_EQ(got[i].position, want[i].position);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_STREQ(got[i].label, want[i].label);
        EXPECT_EQ(got[i].labelLength, int(std::string(want[i].label).size()));
    }
}

TEST(LinearAxisTicks, TicksForRanges)
{
    // The field most is the tick limit, and ppu the expected scale. A reversed range still reports
    // its negative scale, 300 / (0 - 100) = -3, though it yields no ticks; an empty or non-finite
    // one reports 0. In the phase row, -540 is 360 below the origin -180 and so major, while -720
    // is 540 below it and is not.
    struct Case {
        const char *name;
        double max, min;
        int offset, length, spacing, most;
        double origin;
        bool phase;
        double ppu;
        std::vector<Expected> ticks;
    } cases[] = {
        {"0..100", 100, 0, 0, 300, 30, 100, 0, false, 3,
         {{0, 300, 2, "0"}, {20, 240, 1, "20"}, {40, 180, 1, "40"}, {60, 120, 1, "60"}, {80, 60, 1, "80"},
          {100, 0, 1, "100"}}},
        {"offset and the tick limit", 100, 0, 7, 300, 30, 3, 0, false, 3,
         {{0, 307, 2, "0"}, {20, 247, 1, "20"}, {40, 187, 1, "40"}}},
        // Zero is exact, not a rounding remainder such as 1.1e-16. (Positions
        // are the ceiling of the pixel offset, which rounding may lift by one.)
        {"crossing zero with a decimal step", 0.3, -0.7, 0, 100, 10, 100, 0, false, 100,
         {{-0.6, 90, 1, "-0.6"}, {-0.4, 70, 1, "-0.4"}, {-0.2, 51, 1, "-0.2"}, {0, 30, 2, "0"},
          {0.2, 11, 1, "0.2"}}},
        {"negative", -1000, -4000, 0, 300, 70, 100, 0, false, 0.1,
         {{-4000, 300, 1, "-4000"}, {-3000, 200, 1, "-3000"}, {-2000, 100, 1, "-2000"}, {-1000, 0, 1, "-1000"}}},
        {"tiny", 5e-5, 0, 0, 100, 20, 100, 0, false, 2e6,
         {{0, 100, 2, "0"}, {1e-5, 80, 1, "1e-5"}, {2e-5, 60, 1, "2e-5"}, {3e-5, 40, 1, "3e-5"},
          {4e-5, 20, 1, "4e-5"}, {5e-5, 0, 1, "5e-5"}}},
        {"huge", 2e300, -2e300, 0, 400, 50, 100, 0, false, 1e-298,
         {{-2e300, 400, 1, "-2e+300"}, {-1e300, 300, 1, "-1e+300"}, {0, 200, 2, "0"}, {1e300, 100, 1, "1e+300"},
          {2e300, 0, 1, "2e+300"}}},
        // Phase axis with origin -180: major ticks 360 degrees apart.
        {"phase", 0, -720, 0, 320, 60, 100, -180, true, 320.0 / 720,
         {{-720, 320, 1, "-720"}, {-540, 240, 2, "-540"}, {-360, 160, 1, "-360"}, {-180, 80, 2, "-180"},
          {0, 0, 1, "0"}}},
        {"huge phase", 0, -1e40, 0, 400, 40, 100, -180, true, 4e-38,
         {{-5 * std::ldexp(90, 124), 382, 2, "-9.57044e+39"}, {-4 * std::ldexp(90, 124), 307, 2, "-7.65635e+39"},
          {-3 * std::ldexp(90, 124), 230, 2, "-5.74226e+39"}, {-2 * std::ldexp(90, 124), 154, 2, "-3.82818e+39"},
          {-std::ldexp(90, 124), 77, 2, "-1.91409e+39"}, {-180, 0, 2, "-180"}}},
        // Only the origin is major, not every tick within 1e-9 of it.
        {"tiny phase", 1e-10, -1e-10, 0, 200, 50, 100, 0, true, 1e12,
         {{-1e-10, 200, 1, "-1e-10"}, {0, 100, 2, "0"}, {1e-10, 0, 1, "1e-10"}}},
        // Steps counted from an origin far away cannot be told apart: the
        // ticks are those of origin 0, and 0 is then no origin.
        {"tiny beside a far origin", 3e-12, 1e-12, 0, 300, 30, 100, -180, false, 1.5e14,
         {{1e-12, 300, 1, "1e-12"}, {1.5e-12, 225, 1, "1.5e-12"}, {2e-12, 151, 1, "2e-12"},
          {2.5e-12, 76, 1, "2.5e-12"}, {3e-12, 0, 1, "3e-12"}}},
        {"zero beside a far origin", 1e-40, -1e-40, 0, 200, 50, 100, -180, true, 1e42,
         {{-1e-40, 200, 1, "-1e-40"}, {0, 100, 1, "0"}, {1e-40, 0, 1, "1e-40"}}},
        {"reversed", 0, 100, 0, 300, 30, 100, 0, false, -3, {}},
        {"empty span", 5, 5, 0, 300, 30, 100, 0, false, 0, {}},
        {"not a number", NAN, 0, 0, 300, 30, 100, 0, false, 0, {}},
    };
    for (const Case &c : cases) {
        // The function gets a bare pointer, so this size must be at least the largest limit in the
        // table.
        std::vector<AxisTick> ticks(100);
        // A start value that no row expects shows that the scale is written even when there are no
        // ticks.
        double ppu = -1;
        const int n = tavi::LinearAxisTicks(c.max, c.min, c.offset, c.length, c.spacing, c.most, ticks.data(), &ppu,
                                            c.origin, c.phase);
        EXPECT_DOUBLE_EQ(ppu, c.ppu) << c.name;
        ExpectTicks(ticks, n, c.ticks, c.name);
    }
}

TEST(LinearAxisTicks, ScaledTicksAreLinearTicksAroundZero)
{
    std::vector<AxisTick> a(50), b(50);
    double ppuA, ppuB;
    const int na = tavi::ScaledAxisTicks(70, -30, 4, 250, 25, 50, a.data(), &ppuA);
    const int nb = tavi::LinearAxisTicks(70, -30, 4, 250, 25, 50, b.data(), &ppuB, 0, false);
    ASSERT_EQ(na, nb);
    // Keeps the comparison below from passing on an empty or nearly empty list.
    ASSERT_GT(na, 3);
    EXPECT_EQ(ppuA, ppuB);
    for (int i = 0; i < na; ++i) {
        EXPECT_EQ(a[size_t(i)].value, b[size_t(i)].value);
        EXPECT_EQ(a[size_t(i)].position, b[size_t(i)].position);
        EXPECT_EQ(a[size_t(i)].kind, a[size_t(i)].value == 0 ? 2 : 1);
    }
}

// Two decades over 200 px give 100 px per decade. Each decade adds a labelled tick and the
// multiples 2 to 10, so 10..1000 has 20 ticks, and 1000 appears only as the unlabelled tenth
// multiple of 100.
TEST(LogAxisTicks, DecadesAndTheirSubdivisions)
{
    std::vector<AxisTick> ticks(100);
    double ppd = 0;
    int n = tavi::LogAxisTicks(1000, 10, 200, 100, ticks.data(), &ppd);
    EXPECT_EQ(ppd, 100);
    std::vector<Expected> want = {{10, 200, 2, "10"}};
    // Positions are cut to whole pixels: for j = 2 the value is 20 and 200 - 30.1 = 169.9 becomes
    // 169.
    for (int j = 2; j <= 10; ++j)
        want.push_back({10.0 * j, int(200 - 100 * std::log10(j)), 0, ""});
    want.push_back({100, 100, 2, "100"});  // a decade boundary is listed twice
    for (int j = 2; j <= 10; ++j)
        want.push_back({100.0 * j, int(100 - 100 * std::log10(j)), 0, ""});
    ExpectTicks(ticks, n, want, "10..1000");

    // Below 1: the decade under the minimum contributes its last tick.
    n = tavi::LogAxisTicks(1, 0.01, 200, 100, ticks.data(), &ppd);
    // One tick from the decade below plus two decades of ten make 21. That is why the labelled 0.1
    // is at index 11, and index 20 is the maximum, 1, at the top.
    ASSERT_EQ(n, 21);
    EXPECT_DOUBLE_EQ(ticks[0].value, 0.01);
    EXPECT_EQ(ticks[0].kind, 0);
    EXPECT_DOUBLE_EQ(ticks[1].value, 0.01);
    EXPECT_STREQ(ticks[1].label, "0.01");
    EXPECT_DOUBLE_EQ(ticks[11].value, 0.1);
    EXPECT_STREQ(ticks[11].label, "0.1");
    EXPECT_EQ(ticks[20].position, 0);
}

TEST(LogAxisTicks, WideTinyAndInvalidRanges)
{
    std::vector<AxisTick> ticks(100);
    double ppd = 0;
    // More ticks than fit: decade ticks only, and the scale is kept current.
    int n = tavi::LogAxisTicks(1e30, 1e-30, 600, 100, ticks.data(), &ppd);
    EXPECT_EQ(ppd, 10);
    // The range holds 61 powers of ten, but only 60 ticks are expected, one for each decade.
    ASSERT_EQ(n, 60);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ticks[size_t(i)].kind, 2);
        EXPECT_GT(ticks[size_t(i)].labelLength, 0);
    }
    EXPECT_STREQ(ticks[0].label, "1e-30");
    EXPECT_EQ(ticks[0].position, 600);
    n = tavi::LogAxisTicks(1e300, 1e-300, 600, 100, ticks.data(), &ppd);
    // At 600 decades even decade ticks exceed the limit of 100, so they are thinned to every
    // sixth: the second label is 1e-300 times 1e6.
    EXPECT_EQ(n, 100);
    EXPECT_EQ(ppd, 1);
    EXPECT_STREQ(ticks[1].label, "1e-294");

    n = tavi::LogAxisTicks(3e-12, 2e-12, 200, 100, ticks.data(), &ppd);
    ASSERT_EQ(n, 2);  // within one decade: 2e-12 and 3e-12, no label
    EXPECT_EQ(ticks[0].value, 2e-12);
    EXPECT_EQ(ticks[0].position, 200);
    EXPECT_EQ(ticks[1].value, 3e-12);
    EXPECT_EQ(ticks[1].position, 0);
    EXPECT_EQ(ticks[1].kind, 0);

    // A log axis needs finite bounds with 0 < min < max. Unlike the linear axis, a reversed range
    // reports a scale of 0 here.
    struct Invalid {
        double max, min;
    } invalid[] = {{100, 0}, {100, -1}, {1, 100}, {10, 10}, {NAN, 1}, {INFINITY, 1}};
    for (const Invalid &c : invalid) {
        // Set afresh for each row, so that a 0 left by the row before cannot satisfy the check.
        ppd = 5;
        EXPECT_EQ(tavi::LogAxisTicks(c.max, c.min, 200, 100, ticks.data(), &ppd), 0) << c.min << ".." << c.max;
        EXPECT_EQ(ppd, 0);
    }
}

}  // namespace
