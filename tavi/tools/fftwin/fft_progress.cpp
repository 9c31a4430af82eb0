#include "tavi/tools/fftwin/fft_progress.h"

#include <algorithm>

namespace tavi {

int64_t FftPowerOfTwo(int64_t n)
{
    int64_t p = 1;
    while (p < n && p < (int64_t(1) << 62))
        p *= 2;
    return p;
}

int FftPercent(int64_t steps, int64_t estimate)
{
    if (estimate <= 0)
        return 100;
    steps = std::min(std::max(steps, int64_t(0)), estimate);
    // steps x 100 fits 64 bits for every estimate a transform can reach;
    // beyond that the quotient is taken in floating point.
    if (estimate <= INT64_MAX / 100)
        return int(steps * 100 / estimate);
    return int((long double)steps * 100 / (long double)estimate);
}

}  // namespace tavi
