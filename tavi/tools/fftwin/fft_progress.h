// What the FFT window shows of a run: the power of two beside the sample
// count and the percentage done.
#pragma once
#include <cstdint>

namespace tavi {

// The smallest power of two not below n (1 for n <= 1); a count beyond the
// largest 64-bit power of two gives that power.
int64_t FftPowerOfTwo(int64_t n);

// steps x 100 / estimate, kept within 0..100; 100 when the estimate is not
// positive.
int FftPercent(int64_t steps, int64_t estimate);

}  // namespace tavi
