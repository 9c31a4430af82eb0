// Arithmetic of device-independent bitmaps and BMP files, on raw headers
// (little-endian, as stored in memory and in files).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

constexpr std::uint32_t kDibInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kDibCoreHeaderSize = 12;  // BITMAPCOREHEADER
constexpr std::uint32_t kBmpFileHeaderSize = 14;

// Palette colours of a bitmap header: for a 40-byte header its colours-used
// field when not 0, else by bit count; for a 12-byte header by bit count.
// Bit counts 1, 4, 8 give 2, 16, 256; others 0. Unknown headers give 0.
std::uint32_t DibColorCount(const unsigned char *header);
// Palette bytes: colours x 4 (40-byte header) or x 3 (12-byte header).
std::uint32_t DibPaletteSize(const unsigned char *header);

// Bytes of the pixel rows: rows padded to 4 bytes, ((bits x width + 31) / 32)
// x 4 x height. 0 when a size is 0 or negative or the result passes 2^31.
std::uint32_t DibImageSize(std::int32_t width, std::int32_t height, std::uint32_t bitsPerPixel);

// Bits per pixel of a bitmap with these planes and bits per plane, as
// written to a DIB: 1, 4, 8, or 24 for anything above 8.
std::uint32_t DibBitCount(std::uint32_t planes, std::uint32_t bitsPerPlane);

// The 14-byte file header: "BM", file size, two zero words, pixel offset.
void BuildBmpFileHeader(unsigned char out[kBmpFileHeaderSize], std::uint32_t headerSize, std::uint32_t paletteSize,
                        std::uint32_t imageSize);

}  // namespace tavi
