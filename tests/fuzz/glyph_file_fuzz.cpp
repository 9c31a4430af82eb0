// Glyph files: bare bitmap bits for a cell size the caller gives. The input
// is the cell size and the file's bytes; with an even first byte the bytes
// are repeated or cut to the size a file of that cell size has, so that the
// bits themselves are fuzzed and not only the size check.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/windows/font/glyph_set.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const int w = static_cast<int8_t>(in.Byte());
    const int h = static_cast<int8_t>(in.Byte());
    std::vector<uint8_t> file(in.Rest(), in.Rest() + in.Left());
    const std::size_t want = tavi::GlyphSet::FileSize(w, h);
    if ((mode & 1) == 0 && want > 0 && !file.empty()) {
        std::vector<uint8_t> fitted(want);
        for (std::size_t i = 0; i < want; ++i)
            fitted[i] = file[i % file.size()];
        file.swap(fitted);
    }
    tavi::GlyphSet glyphs;
    std::string error;
    if (!tavi::GlyphSet::FromFileData(file.data(), file.size(), w, h, &glyphs, &error)) {
        FUZZ_CHECK(!error.empty() && glyphs.Empty());
        return 0;
    }
    FUZZ_CHECK(want > 0 && file.size() == want && glyphs.Size() == want);
    FUZZ_CHECK(glyphs.CellWidth() == w && glyphs.CellHeight() == h);
    for (int code = 0; code < 256; code += 1 + (mode >> 5))
        for (int y = -1; y <= h; ++y)
            for (int x = -1; x <= w; ++x)
                glyphs.Ink(static_cast<unsigned char>(code), x, y);
    glyphs.SetInk(mode, w - 1, h - 1, true);
    FUZZ_CHECK(glyphs.Ink(mode, w - 1, h - 1));
    glyphs.SetInk(mode, w, h, true);
    return 0;
}
