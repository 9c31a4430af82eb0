/*
 * Checks against tables of worked results that the power of two is rounded up and that the
 * percentage is kept within 0 to 100.
 */
#include "tavi/tools/fftwin/fft_progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FftProgress, PowerOfTwoAndPercent)
{
    // 2^63 does not fit in int64_t, so INT64_MAX gets 2^62, which is below the input.
    struct Power {
        int64_t n, power;
    } powers[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {8, 8}, {100, 128}, {INT64_MAX, int64_t(1) << 62}};
    for (const Power &p : powers)
        EXPECT_EQ(tavi::FftPowerOfTwo(p.n), p.power) << p.n;
    struct Percent {
        int64_t steps, estimate;
        int percent;
    } percents[] = {
        {0, 42, 0}, {21, 42, 50}, {41, 42, 97}, {42, 42, 100}, {50, 42, 100}, {-5, 42, 0},
        {5, 0, 100},   // a transform without steps (n = 1) is done at once
        {INT64_MAX / 2 + (int64_t(1) << 40), INT64_MAX, 50},  // no overflow in steps x 100
    };
    for (const Percent &p : percents)
        EXPECT_EQ(tavi::FftPercent(p.steps, p.estimate), p.percent) << p.steps << "/" << p.estimate;
}

}  // namespace
