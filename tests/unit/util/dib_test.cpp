/*
 * Checks the arithmetic behind bitmap files: palette entries and bytes read from a raw header,
 * padded image size, rounding of bit depths, and the 14-byte file header. The input headers are
 * built byte by byte, without the Windows structures. The results belong together: palette size
 * and image size are what the file header adds up into its file size and pixel offset.
 */
#include "tavi/core/util/dib.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavi;

namespace {

// A raw 40-byte information header or 12-byte core header.
struct Header {
    // Zeroed, so a field that a builder does not set reads as 0.
    unsigned char bytes[40] = {};
    // The bit count lies at offset 14 and the number of colours used at offset 32, where 0 stands
    // for the full palette of that depth.
    static Header Info(unsigned bits, unsigned used)
    {
        Header h;
        Put32(h.bytes, 40);
        h.bytes[14] = static_cast<unsigned char>(bits);
        Put32(h.bytes + 32, used);
        return h;
    }
    // The core header has 16-bit width and height, so its bit count already comes at offset 10.
    static Header Core(unsigned bits)
    {
        Header h;
        Put32(h.bytes, 12);
        h.bytes[10] = static_cast<unsigned char>(bits);
        return h;
    }
    // Stores the low byte first, whatever the byte order or alignment of the host.
    static void Put32(unsigned char *p, unsigned v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

}  // namespace

TEST(Dib, PaletteOfHeaders)
{
    struct Case {
        Header header;
        unsigned colours;
        unsigned bytes;
    };
    // A count of 20 used colours replaces the 256 of 8 bits: 20 * 4 = 80 bytes. Core palettes have
    // three bytes per entry: 16 * 3 = 48.
    const Case cases[] = {
        {Header::Info(1, 0), 2, 8},      {Header::Info(4, 0), 16, 64},  {Header::Info(8, 0), 256, 1024},
        {Header::Info(24, 0), 0, 0},     {Header::Info(8, 20), 20, 80}, {Header::Core(4), 16, 48},
        {Header::Core(24), 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DibColorCount(c.header.bytes), c.colours);
        EXPECT_EQ(DibPaletteSize(c.header.bytes), c.bytes);
    }
    Header odd;
    Header::Put32(odd.bytes, 108);  // a header this code does not know
    EXPECT_EQ(DibColorCount(odd.bytes), 0u);
    EXPECT_EQ(DibColorCount(nullptr), 0u);
}

TEST(Dib, ImageSizesAndBitCounts)
{
    EXPECT_EQ(DibImageSize(3, 2, 24), 24u);    // rows of 9 bytes padded to 12
    EXPECT_EQ(DibImageSize(10, 10, 8), 120u);  // rows of 12
    // 33 bits round up to 64, the next multiple of 32.
    EXPECT_EQ(DibImageSize(33, 1, 1), 8u);
    EXPECT_EQ(DibImageSize(0, 5, 24), 0u);
    EXPECT_EQ(DibImageSize(5, -1, 24), 0u);
    EXPECT_EQ(DibImageSize(100000, 100000, 24), 0u) << "too big for a file";

    struct Case {
        unsigned planes, bits, want;
    };
    // Planes times bits is rounded up to 1, 4, 8 or 24: 4 planes of 1 bit give 4, and 16 bits give
    // 24.
    const Case cases[] = {{1, 1, 1}, {1, 0, 1}, {1, 2, 4}, {4, 1, 4}, {1, 8, 8}, {1, 16, 24}, {1, 32, 24}};
    for (const Case &c : cases)
        EXPECT_EQ(DibBitCount(c.planes, c.bits), c.want) << c.planes << "x" << c.bits;
}

TEST(Dib, FileHeader)
{
    struct Case {
        unsigned palette, image, fileSize, offset;
    };
    // With palette: 14 + 40 + 1024 = 1078 is the offset, and 120 more bytes of pixels make 1198.
    const Case cases[] = {
        {0, 24, 78, 54},          // 24-bit 3 x 2
        {1024, 120, 1198, 1078},  // 8-bit 10 x 10
    };
    for (const Case &c : cases) {
        unsigned char h[kBmpFileHeaderSize];
        // A byte the builder forgets to set keeps 0xEE and fails the comparison.
        std::memset(h, 0xEE, sizeof h);
        BuildBmpFileHeader(h, 40, c.palette, c.image);
        const unsigned char want[kBmpFileHeaderSize] = {
            'B', 'M',
            static_cast<unsigned char>(c.fileSize), static_cast<unsigned char>(c.fileSize >> 8), 0, 0,
            0, 0, 0, 0,
            static_cast<unsigned char>(c.offset), static_cast<unsigned char>(c.offset >> 8), 0, 0,
        };
        EXPECT_EQ(std::memcmp(h, want, sizeof h), 0) << c.fileSize;
    }
}
