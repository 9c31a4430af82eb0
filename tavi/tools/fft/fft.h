// Discrete Fourier transform of real samples, as the FFT window and the
// fftrun export deliver it:
//
//     X[k] = (2/n) * sum over t of x[t] * e^(-2 pi i k t / n),  k = 0..n-1,
//
// all n bins in natural order, the same 2/n on every bin (a constant c gives
// X[0] = 2c). Any n >= 1 works: lengths made of small factors run through an
// iterative mixed-radix transform, lengths with a large prime factor through
// a chirp convolution, so no length costs n^2.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

// One bin: real part first, then imaginary part (the output array layout).
struct FftComplex {
    double re;
    double im;
};
static_assert(sizeof(FftComplex) == 16, "bins are two f64");

// Smallest divisor of a from 2 up to the integer part of sqrt(a), else a
// itself; 1 for a <= 1.
int64_t SmallestFactor(int64_t a);

// Step count of a transform of a samples: 0 when SmallestFactor(a) is 1,
// else p * FftSteps(a / p) + (p - 1) * a with p = SmallestFactor(a).
// Equals a * (sum of (p - 1) over the prime factors p of a); a count
// beyond 64 bits gives INT64_MAX.
int64_t FftSteps(int64_t a);

// Progress and stop hooks of a running transform. Progress is told after
// every block of work with the steps done so far, counted in the units of
// FftSteps(n) (it ends at exactly FftSteps(n)); every tenth block the
// transform asks StopRequested.
class FftMonitor {
public:
    virtual ~FftMonitor() = default;
    virtual void Progress(int64_t stepsDone) = 0;
    virtual bool StopRequested() = 0;
};

enum FftResult : int {
    kFftDone = 0,
    kFftStopped = 1,       // StopRequested said yes; out holds partial values
    kFftNoMemory = -1,     // a table or work array could not be allocated
    kFftBadLength = -11,   // n < 1 (or no arrays given)
};

// Transforms n samples of x into n bins of out (x is left unchanged; the
// two arrays must not overlap). monitor may be null.
int FftTransform(const double *x, FftComplex *out, int64_t n, FftMonitor *monitor = nullptr);

// Magnitude hypot(re, im) and phase atan2(im, re) (radians) of each bin.
// Either output may be null.
void FftMagnitudePhase(const FftComplex *bins, int64_t n, double *magnitude, double *phase);

}  // namespace tavi
