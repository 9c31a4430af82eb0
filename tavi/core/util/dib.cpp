/*
 * Computes the sizes and offsets needed to store a device-independent bitmap as a BMP file.
 * Headers are read byte by byte at fixed offsets, so neither alignment nor the host's byte order
 * matters. The first header field, its own size, selects the layout; the colour count then gives
 * the palette size, which together with the image size goes into the file header.
 */
#include "tavi/core/util/dib.h"

namespace tavi {
namespace {

std::uint32_t Read32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t Read16(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

void Write32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t ColoursOfBits(std::uint32_t bits)
{
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

}  // namespace

std::uint32_t DibColorCount(const unsigned char *header)
{
    if (!header)
        return 0;
    std::uint32_t size = Read32(header);
    if (size == kDibInfoHeaderSize) {
        // Offset 32 holds the colours-used field and offset 14 the bit count.
        std::uint32_t used = Read32(header + 32);
        return used ? used : ColoursOfBits(Read16(header + 14));
    }
    // The short header has 16-bit dimensions, which puts its bit count at offset 10.
    if (size == kDibCoreHeaderSize)
        return ColoursOfBits(Read16(header + 10));
    return 0;
}

std::uint32_t DibPaletteSize(const unsigned char *header)
{
    if (!header)
        return 0;
    // Entries have a fourth, reserved byte in the 40-byte layout: 256 colours take 1024 bytes
    // there and 768 with the short header.
    return DibColorCount(header) * (Read32(header) == kDibInfoHeaderSize ? 4 : 3);
}

std::uint32_t DibImageSize(std::int32_t width, std::int32_t height, std::uint32_t bitsPerPixel)
{
    if (width <= 0 || height <= 0 || bitsPerPixel == 0)
        return 0;
    // Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, 16 bytes. 64-bit arithmetic keeps large dimensions from wrapping before the limit
    // check.
    std::uint64_t row = (std::uint64_t(bitsPerPixel) * std::uint64_t(width) + 31) / 32 * 4;
    std::uint64_t size = row * std::uint64_t(height);
    return size > 0x7FFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t DibBitCount(std::uint32_t planes, std::uint32_t bitsPerPlane)
{
    // Four planes of 1 bit give 4; a 16-bit or 32-bit display gives 24.
    std::uint32_t bits = planes * bitsPerPlane;
    if (bits <= 1)
        return 1;
    if (bits <= 4)
        return 4;
    if (bits <= 8)
        return 8;
    return 24;
}

void BuildBmpFileHeader(unsigned char out[kBmpFileHeaderSize], std::uint32_t headerSize, std::uint32_t paletteSize,
                        std::uint32_t imageSize)
{
    // The rows follow both headers and the palette: 14 + 40 + 1024 = 1078 for a 256-colour
    // picture.
    std::uint32_t offset = kBmpFileHeaderSize + headerSize + paletteSize;
    out[0] = 'B';
    out[1] = 'M';
    Write32(out + 2, offset + imageSize);
    Write32(out + 6, 0);  // the two reserved words
    Write32(out + 10, offset);
}

}  // namespace tavi
