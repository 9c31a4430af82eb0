// Frequency point lists: single frequencies and f1 f2 step ranges, from
// text. The result is sorted, bounded and made of positive numbers.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/tools/freqplot/freq_points.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Scratch &scratch = fuzz::Scratch::Get();
    scratch.Fresh();
    if (!scratch.Write("points.txt", data, size))
        return 0;
    std::vector<double> points;
    char message[80] = {};
    const int r = tavi::ReadFrequencyPoints(scratch.Path("points.txt").c_str(), points, message, sizeof message);
    FUZZ_CHECK(std::memchr(message, '\0', sizeof message) != nullptr);
    if (r < 0) {
        FUZZ_CHECK(points.empty());
        return 0;
    }
    FUZZ_CHECK(std::size_t(r) == points.size());
    FUZZ_CHECK(points.size() <= tavi::kMaxFrequencyPoints);
    for (std::size_t i = 0; i < points.size(); ++i) {
        FUZZ_CHECK(std::isfinite(points[i]) && points[i] > 0);
        if (i > 0)
            FUZZ_CHECK(points[i - 1] < points[i]);
    }
    return 0;
}
