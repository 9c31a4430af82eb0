// Reads transforms to run from stdin and writes their bins to stdout, for
// the comparison with numpy (tests/e2e/test_fft_numpy.py).
// Input, repeated until end of file: i64 n (little-endian), then n f64
// samples. Output per transform: i32 result code, then n bins (f64 real,
// f64 imaginary) when the code is 0.
#include "tavi/tools/fft/fft.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    int64_t n = 0;
    while (std::fread(&n, sizeof n, 1, stdin) == 1) {
        if (n < 0 || n > (int64_t(1) << 26)) {
            std::fprintf(stderr, "bad length %lld\n", static_cast<long long>(n));
            return 2;
        }
        std::vector<double> x(size_t(n) + 1);
        if (std::fread(x.data(), sizeof(double), size_t(n), stdin) != size_t(n)) {
            std::fprintf(stderr, "short input\n");
            return 2;
        }
        std::vector<tavi::FftComplex> out(size_t(n) + 1);
        const int32_t rc = tavi::FftTransform(x.data(), out.data(), n);
        std::fwrite(&rc, sizeof rc, 1, stdout);
        if (rc == 0)
            std::fwrite(out.data(), sizeof(tavi::FftComplex), size_t(n), stdout);
    }
    return 0;
}
