/*
 * Checks the transform against a slow direct sum, against inputs with known results and through a
 * monitor that counts its calls. The reference and the transform share the scale 2/n, so bins are
 * compared without any correction. The step count tested first is also what the progress test
 * relies on: the last report must equal FftSteps(n). Lengths are chosen by their prime factors,
 * because these decide which path a transform takes.
 */
#include "tavi/tools/fft/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using tavi::FftComplex;

TEST(FftCounts, SmallestFactorAndSteps)
{
    // The step count is n times the sum of (p - 1) over the prime factors p, repeated ones
    // included: 12 = 2 x 2 x 3 gives 12 x (1 + 1 + 2) = 48, and 49 gives 49 x (6 + 6) = 588.
    // Values below 1 count as no work.
    struct Case {
        int64_t a, factor, steps;
    } cases[] = {
        {1, 1, 0},       {2, 2, 2},       {7, 7, 42},        {8, 2, 24},
        {12, 2, 48},     {49, 7, 588},    {97, 97, 9312},    {100, 2, 1000},
        {0, 1, 0},       {-4, 1, 0},      {10007, 10007, 10006LL * 10007},
        // 2^31 - 1 is prime: the trial division must not overflow or stop early.
        {2147483647, 2147483647, 2147483646LL * 2147483647},
        {255255, 3, 255255LL * (2 + 4 + 6 + 10 + 12 + 16)},
        // A large prime's count does not fit in 64 bits.
        {1099511627791LL, 1099511627791LL, INT64_MAX},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tavi::SmallestFactor(c.a), c.factor) << c.a;
        EXPECT_EQ(tavi::FftSteps(c.a), c.steps) << c.a;
    }
}

// Direct sum in long double, scaled by 2/n.
std::vector<std::complex<long double>> DirectDft(const std::vector<double> &x)
{
    const size_t n = x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n keeps the angle within one turn, so that sine and cosine
            // lose no precision to a large argument.
            const long double a = -2 * pi * (long double)((k * t) % n) / (long double)n;
            sum += (long double)x[t] * std::complex<long double>(std::cos(a), std::sin(a));
        }
        out[k] = sum * (2.0L / (long double)n);
    }
    return out;
}

TEST(FftTransform, MatchesDirectSumForEveryKindOfLength)
{
    // Lengths through each path: 1, radix 2/3/4, generic odd radices, the
    // largest own radix (61), chirp convolution for larger primes, both on
    // odd lengths and behind the even packing.
    const int64_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 15, 16, 61, 67, 97, 122, 134, 210, 256, 2310, 2 * 101 * 3};
    for (int64_t n : lengths) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int64_t t = 0; t < n; ++t)
            x[size_t(t)] = std::sin(0.37 * double(t * t % 101)) + 0.25 * double(t % 5) - 0.4;
        const std::vector<double> copy = x;
        std::vector<FftComplex> out(static_cast<size_t>(n));
        ASSERT_EQ(tavi::FftTransform(x.data(), out.data(), n), tavi::kFftDone) << n;
        EXPECT_EQ(x, copy) << "input changed, n = " << n;
        const auto ref = DirectDft(x);
        long double peak = 0, err = 0;
        for (size_t k = 0; k < ref.size(); ++k) {
            peak = std::max(peak, std::abs(ref[k]));
            err = std::max(err, std::abs(ref[k] - std::complex<long double>(out[k].re, out[k].im)));
        }
        // The error is measured against the largest bin, not bin by bin: a bin near zero holds
        // mostly rounding noise and would fail a relative test of its own.
        EXPECT_LT(double(err / peak), 1e-12) << "n = " << n;
    }
}

TEST(FftTransform, ConstantAndSingleSample)
{
    // A constant c gives X[0] = 2c and nothing else; n = 1 gives 2 x[0].
    for (int64_t n : {1, 9, 64, 67}) {
        std::vector<double> x(static_cast<size_t>(n), 1.5);
        std::vector<FftComplex> out(static_cast<size_t>(n));
        ASSERT_EQ(tavi::FftTransform(x.data(), out.data(), n), tavi::kFftDone);
        EXPECT_NEAR(out[0].re, 3.0, 1e-13) << n;
        EXPECT_EQ(out[0].im, 0.0);
        for (size_t k = 1; k < out.size(); ++k)
            EXPECT_LT(std::hypot(out[k].re, out[k].im), 1e-13) << n << " bin " << k;
    }
}

TEST(FftTransform, RefusesLengthsBelowOne)
{
    // Both buffers hold one element, and the 7 in the output must survive, so a refused length has
    // to leave the output untouched.
    double x[1] = {1};
    FftComplex out[1] = {{7, 7}};
    for (int64_t n : {int64_t(0), int64_t(-1), INT64_MIN})
        EXPECT_EQ(tavi::FftTransform(x, out, n), tavi::kFftBadLength) << n;
    EXPECT_EQ(out[0].re, 7);
}

// Records each progress report and answers true only on the ask numbered stopAtAsk. Asks are
// counted from 1, so 0 lets the transform run to its end.
class RecordingMonitor : public tavi::FftMonitor {
public:
    explicit RecordingMonitor(int stopAtAsk) : stopAtAsk_(stopAtAsk) {}
    void Progress(int64_t steps) override { steps_.push_back(steps); }
    bool StopRequested() override { return ++asks_ == stopAtAsk_; }
    std::vector<int64_t> steps_;
    int asks_ = 0;
    int stopAtAsk_;
};

TEST(FftTransform, ProgressEndsAtTheStepCountAndAsksForStopEveryTenBlocks)
{
    // Large enough for many blocks on every path: power of two, odd
    // mixed radix, chirp convolution of a prime.
    for (int64_t n : {int64_t(1) << 18, int64_t(3 * 5 * 7 * 11 * 13 * 3), int64_t(40009)}) {
        std::vector<double> x(static_cast<size_t>(n), 0.5);
        std::vector<FftComplex> out(static_cast<size_t>(n));
        RecordingMonitor mon(0);
        ASSERT_EQ(tavi::FftTransform(x.data(), out.data(), n, &mon), tavi::kFftDone);
        ASSERT_GT(mon.steps_.size(), 20u) << n;
        EXPECT_EQ(mon.steps_.back(), tavi::FftSteps(n)) << n;
        for (size_t i = 1; i < mon.steps_.size(); ++i)
            ASSERT_LE(mon.steps_[i - 1], mon.steps_[i]) << n;
        // One ask fewer than a tenth of the reports is accepted, since a transform that ends on a
        // tenth block may finish without asking.
        EXPECT_GE(mon.asks_, int(mon.steps_.size() / 10) - 1) << n;
        EXPECT_LE(mon.asks_, int(mon.steps_.size() / 10)) << n;

        RecordingMonitor stopper(2);
        // The stop comes at the second ask, so exactly 2 x 10 = 20 reports precede it and the last
        // one lies below the full count.
        EXPECT_EQ(tavi::FftTransform(x.data(), out.data(), n, &stopper), tavi::kFftStopped) << n;
        EXPECT_EQ(stopper.asks_, 2);
        EXPECT_EQ(stopper.steps_.size(), 20u);
        EXPECT_LT(stopper.steps_.back(), tavi::FftSteps(n));
    }
}

TEST(FftMagnitudePhase, HypotAndAtan2PerBin)
{
    // The last bin needs a scaled magnitude: 1e-300 squared underflows to zero, so a plain root of
    // the sum of squares would give 0.
    const FftComplex bins[] = {{3, 4}, {0, -2}, {-1, 0}, {0, 0}, {1e-300, 1e-300}};
    double mag[5], ph[5];
    tavi::FftMagnitudePhase(bins, 5, mag, ph);
    const double pi = 3.14159265358979323846;
    const double wantMag[] = {5, 2, 1, 0, std::sqrt(2.0) * 1e-300};
    const double wantPh[] = {std::atan2(4.0, 3.0), -pi / 2, pi, 0, pi / 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(mag[i], wantMag[i]) << i;
        EXPECT_DOUBLE_EQ(ph[i], wantPh[i]) << i;
    }
}

}  // namespace
