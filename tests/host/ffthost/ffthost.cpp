// Runs fftrun of tavi.dll, found by its name and checked against its
// ordinal, on the transforms read from standard input.
// Command line: ffthost SHOW [mfc]: SHOW is fftrun's last argument; with
// "mfc" the library's GUI thread is started first (setMFCmode).
// Input, repeated until end of file: i32 count (little-endian), then
// max(count, 0) f64 samples. Output per transform: i32 result, i32 1 when
// the samples were left unchanged (bit for bit) else 0, then count
// magnitudes and count phases (f64) when the result is 0.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

typedef int(__cdecl *FftrunFn)(const double *, int, double *, double *, int);
typedef void(__cdecl *SetMfcModeFn)(void);

int main(int argc, char **argv)
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ffthost SHOW [mfc] < transforms\n");
        return 2;
    }
    const int show = std::atoi(argv[1]);
    HMODULE dll = LoadLibraryA("tavi.dll");
    if (!dll) {
        std::fprintf(stderr, "tavi.dll: %lu\n", GetLastError());
        return 2;
    }
    auto fftrun = reinterpret_cast<FftrunFn>(GetProcAddress(dll, "fftrun"));
    if (!fftrun || reinterpret_cast<FARPROC>(fftrun) != GetProcAddress(dll, MAKEINTRESOURCEA(62))) {
        std::fprintf(stderr, "fftrun is not export 62\n");
        return 2;
    }
    if (argc > 2 && std::strcmp(argv[2], "mfc") == 0)
        reinterpret_cast<SetMfcModeFn>(GetProcAddress(dll, "setMFCmode"))();
    int32_t count = 0;
    while (std::fread(&count, sizeof count, 1, stdin) == 1) {
        if (count > (1 << 24)) {
            std::fprintf(stderr, "bad count %d\n", count);
            return 2;
        }
        const size_t n = count > 0 ? size_t(count) : 0;
        std::vector<double> x(n + 1), copy;
        if (std::fread(x.data(), sizeof(double), n, stdin) != n) {
            std::fprintf(stderr, "short input\n");
            return 2;
        }
        copy = x;
        std::vector<double> magnitude(n + 1), phase(n + 1);
        const int32_t rc = fftrun(x.data(), count, magnitude.data(), phase.data(), show);
        const int32_t unchanged = std::memcmp(x.data(), copy.data(), n * sizeof(double)) == 0 ? 1 : 0;
        std::fwrite(&rc, sizeof rc, 1, stdout);
        std::fwrite(&unchanged, sizeof unchanged, 1, stdout);
        if (rc == 0) {
            std::fwrite(magnitude.data(), sizeof(double), n, stdout);
            std::fwrite(phase.data(), sizeof(double), n, stdout);
        }
        std::fflush(stdout);
    }
    FreeLibrary(dll);
    return 0;
}
