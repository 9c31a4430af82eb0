/*
 * Numeric helpers for a sweep, without shared state: each result follows from the arguments alone.
 * The two layout functions turn sums and fractions into doubles and hand them to one gain and
 * phase formula; the 32-bit one then adds m. Several tests are written negated, as !(x > 0), so
 * that NaN takes the guarded branch too.
 */
#include "tavi/tools/sweep/sweep_math.h"

#include <algorithm>
#include <cmath>

namespace tavi::sweep {

int32_t PeriodsToSamples(double fs, double period, double seconds, double cycles)
{
    if (!(period > 0) || !std::isfinite(period))
        return 0;
    double wanted = std::max(fs * seconds, cycles * period);
    if (!(wanted > 0))
        return 0;
    // With fs 10000, period 300, seconds 0.1 and cycles 1, wanted is 1000, which is 3.33 periods,
    // so 4 periods or 1200 samples result.
    const double samples = std::ceil(wanted / period) * period;
    // Must come before the cast: converting a double outside the int32_t range is undefined.
    if (!(samples < kMaxPhaseSamples))
        return kMaxPhaseSamples;
    return static_cast<int32_t>(samples);
}

PointValues PointFromSums(double xi, double yi, double xo, double yo)
{
    PointValues p;
    const double in = std::hypot(xi, yi);
    p.gain = in > 0 ? std::hypot(xo, yo) / in : 0;
    // The difference is not wrapped, so it can lie anywhere from -2 pi to 2 pi.
    p.phase = std::atan2(yo, xo) - std::atan2(yi, xi);
    return p;
}

PointValues ComputePoint64(const int64_t s[kSums64], const float f[kFractions64])
{
    PointValues p = PointFromSums(double(s[0]) + f[0], double(s[1]) + f[1], double(s[2]) + f[3],
                                  double(s[3]) + f[4]);
    p.m = -1;
    return p;
}

int64_t JoinWords(uint32_t high, uint32_t low)
{
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

PointValues ComputePoint32(const uint32_t w[kSums32], const float f[kFractions32], int32_t n, double amplitude)
{
    const double xo = double(JoinWords(w[7], w[5])) + f[3];
    const double yo = double(JoinWords(w[8], w[6])) + f[4];
    PointValues p = PointFromSums(double(JoinWords(w[2], w[0])) + f[0], double(JoinWords(w[3], w[1])) + f[1], xo, yo);
    const double z = double(JoinWords(w[10], w[9])) + f[5];
    const double denominator = 2 * z * amplitude / (n > 0 ? n : 1);
    if (n > 0 && denominator != 0 && std::isfinite(denominator)) {
        const double out = 2 * std::hypot(xo, yo) / n;
        p.m = out * out / denominator;
    } else {
        p.m = 0;
    }
    return p;
}

double NextFrequency(double f, double factor, double fmax)
{
    const double next = f * factor;
    if (!(next < fmax * (1 - 1e-9)))
        return fmax;
    return next;
}

bool UsableFrequency(double f) { return f > 0 && std::isfinite(f); }

int ClampRange(double *fmin, double *fmax, double *step)
{
    int changed = 0;
    if (!std::isfinite(*fmin))
        *fmin = kDefaultFmin, changed |= 1;
    if (!std::isfinite(*fmax))
        *fmax = kDefaultFmax, changed |= 2;
    if (!std::isfinite(*step))
        *step = kDefaultStep, changed |= 4;
    if (*step < 0.001)
        *step = 0.001, changed |= 4;
    if (*fmin < 0.01)
        *fmin = 0.01, changed |= 1;
    // Compared after fmin is corrected: 0.001 and 0.005 become 0.01 and 0.1.
    if (*fmin >= *fmax)
        *fmax = 10 * *fmin, changed |= 2;
    return changed;
}

}  // namespace tavi::sweep
