// A plain colour bitmap in memory: the target of the pure drawing routines, so
// that glyphs, frames and bars can be checked pixel by pixel without a device
// context. Pixels hold plain colours (0x00BBGGRR).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/windows/draw/rect.h"

namespace tavi {

class MemoryBitmap {
public:
    MemoryBitmap(int width, int height, Color fill = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Pixels outside the bitmap are ignored on writing and read as
    // kOutside.
    static constexpr Color kOutside = 0xFF000000u;
    Color Pixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);

    // Fills the pixels from (left, top) up to but excluding (right, bottom),
    // as a solid rectangle without a pen covers them.
    void Fill(const Rect &r, Color c);
    // Fills the pixels of r with both right and bottom included.
    void FillInclusive(const Rect &r, Color c);

    // One text line per pixel row from rows y0 .. y0+h-1, columns x0 ..
    // x0+w-1: `ink` where the pixel equals inkColor, '.' elsewhere. For tests.
    std::vector<std::string> Rows(int x0, int y0, int w, int h, Color inkColor, char ink = '#') const;

private:
    int width_;
    int height_;
    std::vector<Color> pixels_;
};

}  // namespace tavi
