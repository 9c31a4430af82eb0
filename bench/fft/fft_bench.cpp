// Times the transform for the lengths given on the command line: best of
// several runs, in milliseconds, one line "n ms" per length.
#include "tavi/tools/fft/fft.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const long long n = std::atoll(argv[i]);
        if (n < 1)
            continue;
        std::vector<double> x(static_cast<size_t>(n));
        for (long long t = 0; t < n; ++t)
            x[size_t(t)] = std::sin(0.001 * double(t)) + double((t * 7919) % 13) / 13.0;
        std::vector<tavi::FftComplex> out(static_cast<size_t>(n));
        double best = 1e300;
        // Repeat for at least 0.5 s and at least 5 runs.
        double total = 0;
        for (int run = 0; run < 5 || total < 0.5; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            if (tavi::FftTransform(x.data(), out.data(), n) != tavi::kFftDone) {
                std::fprintf(stderr, "transform of %lld failed\n", n);
                return 1;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += s;
            if (s < best)
                best = s;
        }
        std::printf("%lld %.4f\n", n, best * 1e3);
    }
    return 0;
}
