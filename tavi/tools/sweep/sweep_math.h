// The arithmetic of a frequency sweep: samples per measurement in whole
// periods, gain, phase and m of one point from the slave's correlation sums,
// the next frequency of a logarithmic sweep and the range clamps.
#pragma once
#include <cstdint>

namespace tavi::sweep {

// Longest idle or data phase one measurement asks of the slave (samples):
// both phases together still fit a 32-bit count.
constexpr int32_t kMaxPhaseSamples = 0x3FFFFFFF;

// The longer of `seconds` at fs and `cycles` periods of `period` samples,
// rounded up to whole periods, truncated; 0 for a period that is not a
// positive number, at most kMaxPhaseSamples.
int32_t PeriodsToSamples(double fs, double period, double seconds, double cycles);

// Sums of the 64-bit layout: in_i_cos S0..S3, in_i_cos_f F0..F4.
constexpr int kSums64 = 4, kFractions64 = 5;
// Sums of the 32-bit layout: in_i_cos W0..W10, in_i_cos_f F0..F6.
constexpr int kSums32 = 11, kFractions32 = 7;

struct PointValues {
    double gain = 0;   // |output| / |input|, 0 for an input of magnitude 0
    double phase = 0;  // radians: arg(output) - arg(input)
    double m = -1;
};

// (Xi, Yi) the cosine and sine sums of the input, (Xo, Yo) of the output.
PointValues PointFromSums(double xi, double yi, double xo, double yo);
// 64-bit layout: Xi = S0 + F0, Yi = S1 + F1, Xo = S2 + F3, Yo = S3 + F4; m = -1.
PointValues ComputePoint64(const int64_t sums[kSums64], const float fractions[kFractions64]);
// 32-bit layout: sums of two words (high, low) plus a fraction: Xi = (W2, W0)
// + F0, Yi = (W3, W1) + F1, Xo = (W7, W5) + F3, Yo = (W8, W6) + F4, Z =
// (W10, W9) + F5; m = (2 |(Xo, Yo)| / n)^2 / (2 Z amplitude / n), 0 when
// n, Z or the amplitude is 0.
PointValues ComputePoint32(const uint32_t words[kSums32], const float fractions[kFractions32], int32_t n,
                           double amplitude);
// (high, low) as one signed 64-bit number.
int64_t JoinWords(uint32_t high, uint32_t low);

// Next frequency of a logarithmic sweep: f x factor, cut to fmax (a step
// that ends within 1e-9 of fmax lands on it).
double NextFrequency(double f, double factor, double fmax);

// A frequency a measurement can run at: a finite number above 0.
bool UsableFrequency(double f);

// The range rules of the view: a step below 0.001 becomes 0.001, fmin below
// 0.01 becomes 0.01, and fmin >= fmax makes fmax 10 x fmin; values that are
// not numbers take the defaults (0.5, 10000, 0.1) first. Returns a bit per
// corrected value: 1 fmin, 2 fmax, 4 step.
constexpr double kDefaultFmin = 0.5, kDefaultFmax = 10000, kDefaultStep = 0.1;
int ClampRange(double *fmin, double *fmax, double *step);

}  // namespace tavi::sweep
