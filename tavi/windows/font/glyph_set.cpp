/*
 * Fills a strip of 256 glyph cells from the built-in table, from file data or with blank paper,
 * and reads or writes single pixels in it. Cell size and bits are set together, and Ink and SetInk
 * rely on that pairing to find a byte. A default-made set has cells of size 0, so they refuse
 * every coordinate.
 */
#include "tavi/windows/font/glyph_set.h"

#include <algorithm>
#include <cstring>

#include "tavi/windows/font/builtin_glyphs.h"

namespace tavi {

// Builtin copies the table whole, so a table of another shape would make RowBytes() step to the
// wrong row. The 32 is 256 glyphs divided by 8 pixels per byte.
static_assert(kBuiltinGlyphRows == static_cast<std::size_t>(kBuiltinGlyphHeight), "built-in rows");
static_assert(kBuiltinGlyphRowBytes == static_cast<std::size_t>(kBuiltinGlyphWidth) * 32, "built-in row size");

GlyphSet GlyphSet::Builtin()
{
    GlyphSet g;
    g.cellWidth_ = kBuiltinGlyphWidth;
    g.cellHeight_ = kBuiltinGlyphHeight;
    g.bits_.assign(kBuiltinGlyphs, kBuiltinGlyphs + sizeof kBuiltinGlyphs);
    return g;
}

std::size_t GlyphSet::FileSize(int cellWidth, int cellHeight)
{
    if (cellWidth < 1 || cellHeight < 1 || cellWidth > kMaxCellSide || cellHeight > kMaxCellSide)
        return 0;
    // Cells of 8 x 12 give 3072 bytes.
    return static_cast<std::size_t>(cellWidth) * static_cast<std::size_t>(cellHeight) * 32;
}

bool GlyphSet::FromFileData(const std::uint8_t *data, std::size_t size, int cellWidth, int cellHeight,
                            GlyphSet *out, std::string *error)
{
    const std::size_t want = FileSize(cellWidth, cellHeight);
    if (want == 0) {
        if (error)
            *error = "cell size out of range";
        return false;
    }
    if (size != want || data == nullptr) {
        if (error)
            *error = "glyph file has " + std::to_string(size) + " bytes, " + std::to_string(want) +
                     " expected for " + std::to_string(cellWidth) + " x " + std::to_string(cellHeight) + " cells";
        return false;
    }
    GlyphSet g;
    g.cellWidth_ = cellWidth;
    g.cellHeight_ = cellHeight;
    g.bits_.assign(data, data + size);
    *out = std::move(g);
    return true;
}

GlyphSet GlyphSet::Blank(int cellWidth, int cellHeight)
{
    GlyphSet g;
    g.cellWidth_ = std::clamp(cellWidth, 1, kMaxCellSide);
    g.cellHeight_ = std::clamp(cellHeight, 1, kMaxCellSide);
    // A set bit is paper, so 0xFF is eight blank pixels. Both sides are clamped first, so FileSize
    // can't answer 0 here.
    g.bits_.assign(FileSize(g.cellWidth_, g.cellHeight_), 0xFF);
    return g;
}

bool GlyphSet::Ink(unsigned char code, int x, int y) const
{
    if (x < 0 || y < 0 || x >= cellWidth_ || y >= cellHeight_)
        return false;
    // Counts pixels from the left edge of the whole strip: glyph 65 at x = 3 with 8-pixel cells is
    // pixel 523, found in byte 65 of the row with a shift of 4.
    const std::size_t px = static_cast<std::size_t>(code) * static_cast<std::size_t>(cellWidth_) +
                           static_cast<std::size_t>(x);
    const std::uint8_t byte = bits_[static_cast<std::size_t>(y) * RowBytes() + px / 8];
    return ((byte >> (7 - px % 8)) & 1) == 0;
}

void GlyphSet::SetInk(unsigned char code, int x, int y, bool ink)
{
    if (x < 0 || y < 0 || x >= cellWidth_ || y >= cellHeight_)
        return;
    const std::size_t px = static_cast<std::size_t>(code) * static_cast<std::size_t>(cellWidth_) +
                           static_cast<std::size_t>(x);
    std::uint8_t &byte = bits_[static_cast<std::size_t>(y) * RowBytes() + px / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (px % 8));
    if (ink)
        byte = static_cast<std::uint8_t>(byte & ~mask);
    else
        byte = static_cast<std::uint8_t>(byte | mask);
}

}  // namespace tavi
