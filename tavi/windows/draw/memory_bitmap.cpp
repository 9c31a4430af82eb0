/*
 * Stores pixels row by row in one vector and clips each access to the bitmap. Colours lose their
 * high byte on the way in, so no stored pixel can equal kOutside.
 */
#include "tavi/windows/draw/memory_bitmap.h"

#include <algorithm>

namespace tavi {

// Negative sizes become 0. The pixel count uses the clamped members, so width_ and height_ must
// stay declared before pixels_.
MemoryBitmap::MemoryBitmap(int width, int height, Color fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), PlainColor(fill))
{
}

Color MemoryBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return kOutside;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void MemoryBitmap::SetPixel(int x, int y, Color c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
        PlainColor(c);
}

void MemoryBitmap::Fill(const Rect &r, Color c)
{
    // Clipping once here spares a test per pixel; an inverted or fully outside rectangle leaves
    // the loops empty.
    const int x0 = std::max<int>(r.left, 0), x1 = std::min<int>(r.right, width_);
    const int y0 = std::max<int>(r.top, 0), y1 = std::min<int>(r.bottom, height_);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
                PlainColor(c);
}

void MemoryBitmap::FillInclusive(const Rect &r, Color c)
{
    // Moves the edges out by one for Fill: 0,0..9,9 paints 100 pixels.
    Fill(Rect{r.left, r.top, r.right + 1, r.bottom + 1}, c);
}

std::vector<std::string> MemoryBitmap::Rows(int x0, int y0, int w, int h, Color inkColor, char ink) const
{
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
        std::string s;
        // Positions outside the bitmap read as kOutside, which matches no plain colour, and so
        // come out as '.'.
        for (int x = x0; x < x0 + w; ++x)
            s += Pixel(x, y) == PlainColor(inkColor) ? ink : '.';
        rows.push_back(s);
    }
    return rows;
}

}  // namespace tavi
