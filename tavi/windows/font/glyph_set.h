// The glyph bits of a fixed-cell bitmap font: 256 glyphs side by side in one
// 1-bit bitmap, one cell high. Glyph c occupies the cell from x = c * cell
// width; rows are stored top first, each row cellWidth * 32 bytes
// (cellWidth * 256 pixels), most significant bit leftmost; ink pixels are 0
// and paper pixels 1. A glyph file holds exactly these bits, no header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavi {

class GlyphSet {
public:
    // Largest cell side accepted from a caller or a file.
    static constexpr int kMaxCellSide = 64;

    // The built-in 8 x 12 set.
    static GlyphSet Builtin();

    // Size in bytes of a glyph file for cells of w x h pixels: w * h * 32.
    // 0 when the cell size is out of range.
    static std::size_t FileSize(int cellWidth, int cellHeight);

    // Reads the bits of a glyph file. The data must be exactly FileSize()
    // bytes long: a short file would leave cells black, a longer one is not
    // a glyph file of that cell size. On refusal returns false with a reason
    // in *error and leaves *out untouched.
    static bool FromFileData(const std::uint8_t *data, std::size_t size, int cellWidth, int cellHeight,
                             GlyphSet *out, std::string *error);

    // A blank set (all paper) of the given cell size, e.g. to be filled by a
    // renderer when no glyph file exists. Cell sides are clamped to
    // 1 .. kMaxCellSide.
    static GlyphSet Blank(int cellWidth, int cellHeight);

    GlyphSet() = default;

    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    // Bytes per bitmap row (cellWidth * 32, always even as bitmap rows need).
    std::size_t RowBytes() const { return static_cast<std::size_t>(cellWidth_) * 32; }
    const std::uint8_t *Bits() const { return bits_.data(); }
    std::uint8_t *Bits() { return bits_.data(); }
    std::size_t Size() const { return bits_.size(); }
    bool Empty() const { return bits_.empty(); }

    // True when pixel (x, y) of glyph `code` is ink. Outside the cell: false.
    bool Ink(unsigned char code, int x, int y) const;
    void SetInk(unsigned char code, int x, int y, bool ink);

private:
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    std::vector<std::uint8_t> bits_;
};

}  // namespace tavi
