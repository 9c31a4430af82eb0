// The sweep's arithmetic: samples per phase in whole periods, the point from
// the slave's sums in both layouts, the logarithmic steps and the range clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tavi/tools/sweep/sweep_math.h"

namespace tavi::sweep {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(PeriodsToSamples, LongerOfTimeAndCyclesInWholePeriods)
{
    struct Case {
        double f, seconds, cycles;
        int32_t samples;
    } cases[] = {
        {100, 0.1, 3, 1000},    // T 100: the time is longer
        {100, 0, 0, 0},         // an idle phase of 0 s
        {100, 0, 3, 300},       // three periods
        {7, 0.1, 0, 1428},      // T 1428.57: one period, truncated
        {7, 0, 3, 4285},        // three periods, truncated
        {30, 0.1, 3, 1000},     // T 333.33: 3 periods = 1000
        {1e-6, 1, 1, kMaxPhaseSamples},    // 10^10 samples per period: clamped
    };
    for (const Case &c : cases)
        EXPECT_EQ(PeriodsToSamples(10000, 10000 / c.f, c.seconds, c.cycles), c.samples) << c.f << " " << c.seconds;
    EXPECT_EQ(PeriodsToSamples(10000, 0, 1, 1), 0);
    EXPECT_EQ(PeriodsToSamples(10000, std::numeric_limits<double>::infinity(), 1, 1), 0);
    EXPECT_EQ(PeriodsToSamples(10000, NAN, 1, 1), 0);
}

TEST(ComputePoint, GainAndPhaseFromTheSums)
{
    struct Case {
        double xi, yi, xo, yo, gain, phase;
    } cases[] = {
        {100, 0, 50, 0, 0.5, 0},
        {100, 0, 0, 50, 0.5, kPi / 2},
        {0, 100, 100, 0, 1, -kPi / 2},
        {-100, 0, 0, -200, 2, -kPi / 2 - kPi},   // atan2 difference, not wrapped
        {0, 0, 10, 10, 0, kPi / 4},              // no input: gain 0
    };
    for (const Case &c : cases) {
        const PointValues p = PointFromSums(c.xi, c.yi, c.xo, c.yo);
        EXPECT_DOUBLE_EQ(p.gain, c.gain);
        EXPECT_NEAR(p.phase, c.phase, 1e-12);
    }
}

TEST(ComputePoint, SixtyFourBitLayoutAddsItsFractions)
{
    const int64_t s[kSums64] = {-3, 0, 1, -2};
    const float f[kFractions64] = {-0.5f, 4.0f, 123.0f /* unused */, -0.5f, -2.0f};
    const PointValues p = ComputePoint64(s, f);
    // in (-3.5, 4), out (0.5, -4)
    EXPECT_DOUBLE_EQ(p.gain, std::hypot(0.5, 4) / std::hypot(3.5, 4));
    EXPECT_DOUBLE_EQ(p.phase, std::atan2(-4, 0.5) - std::atan2(4, -3.5));
    EXPECT_EQ(p.m, -1);
}

TEST(ComputePoint, ThirtyTwoBitLayoutJoinsSignedHighAndUnsignedLowWords)
{
    EXPECT_EQ(JoinWords(0xFFFFFFFF, 0x80000000), -2147483648LL);
    EXPECT_EQ(JoinWords(0, 0x80000000), 2147483648LL);
    EXPECT_EQ(JoinWords(1, 0), 4294967296LL);
    EXPECT_EQ(JoinWords(0xFFFFFFFF, 0xFFFFFFFF), -1);

    // Xi = 2^32, Yi = -1, Xo = -2^31, Yo = 2^31, Z = 10.25 (fraction at 5)
    uint32_t w[kSums32] = {};
    w[2] = 1, w[0] = 0;
    w[3] = 0xFFFFFFFF, w[1] = 0xFFFFFFFF;
    w[7] = 0xFFFFFFFF, w[5] = 0x80000000;
    w[8] = 0, w[6] = 0x80000000;
    w[10] = 0, w[9] = 10;
    w[4] = 77;   // not a sum
    const float f[kFractions32] = {0, 0, 99, 0, 0, 0.25f, 99};
    const double xo = -2147483648.0, yo = 2147483648.0;
    const PointValues p = ComputePoint32(w, f, 400, 2.0);
    EXPECT_DOUBLE_EQ(p.gain, std::hypot(xo, yo) / std::hypot(4294967296.0, -1));
    EXPECT_DOUBLE_EQ(p.phase, std::atan2(yo, xo) - std::atan2(-1.0, 4294967296.0));
    const double out = 2 * std::hypot(xo, yo) / 400;
    EXPECT_DOUBLE_EQ(p.m, out * out / (2 * 10.25 * 2.0 / 400));

    // m has no value without samples, Z or amplitude: 0, never inf or NaN.
    EXPECT_EQ(ComputePoint32(w, f, 0, 2.0).m, 0);
    EXPECT_EQ(ComputePoint32(w, f, 400, 0).m, 0);
    uint32_t noZ[kSums32] = {};
    std::copy(w, w + 9, noZ);
    const float noZFraction[kFractions32] = {};
    EXPECT_EQ(ComputePoint32(noZ, noZFraction, 400, 2.0).m, 0);
}

std::vector<double> Sequence(double fmin, double fmax, double step)
{
    std::vector<double> out{fmin};
    for (double f = fmin; !(fmax <= f) && out.size() < 100;)
        out.push_back(f = NextFrequency(f, std::pow(10.0, step), fmax));
    return out;
}

TEST(NextFrequency, LogarithmicStepsEndOnFmax)
{
    EXPECT_EQ(Sequence(1, 1000, 1), (std::vector<double>{1, 10, 100, 1000}));
    const std::vector<double> s = Sequence(1, 1000, 0.4);
    const double expected[] = {1, 2.512, 6.310, 15.85, 39.81, 100, 251.2, 631.0, 1000};
    ASSERT_EQ(s.size(), 9u);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(s[i], expected[i], expected[i] * 1e-3);
    EXPECT_EQ(s.back(), 1000);
    // A step that lands a hair below fmax ends there instead of measuring fmax twice.
    EXPECT_EQ(NextFrequency(1000 * (1 - 1e-12), 1.0, 1000), 1000);
}

TEST(ClampRange, CorrectsAndReportsEachValue)
{
    struct Case {
        double fmin, fmax, step, outMin, outMax, outStep;
        int changed;
    } cases[] = {
        {1, 1000, 0.1, 1, 1000, 0.1, 0},
        {0.001, 0.001, 0.1, 0.01, 0.1, 0.1, 3},
        {1, 1000, 0, 1, 1000, 0.001, 4},
        {5, 5, 0.1, 5, 50, 0.1, 2},
        {NAN, INFINITY, NAN, kDefaultFmin, kDefaultFmax, kDefaultStep, 7},
    };
    for (const Case &c : cases) {
        double lo = c.fmin, hi = c.fmax, st = c.step;
        EXPECT_EQ(ClampRange(&lo, &hi, &st), c.changed);
        EXPECT_DOUBLE_EQ(lo, c.outMin);
        EXPECT_DOUBLE_EQ(hi, c.outMax);
        EXPECT_DOUBLE_EQ(st, c.outStep);
    }
}

}  // namespace
}  // namespace tavi::sweep
