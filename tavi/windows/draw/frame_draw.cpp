/*
 * Paints frames, arrows and embossed images pixel by pixel into a MemoryBitmap, whose writes are
 * clipped, so shapes may reach past its edges. FillRectSolid and DrawLine hold the edge rules that
 * Draw3DFrame builds on. DisabledImage writes to a separate bitmap because it needs the unchanged
 * source throughout.
 */
#include "tavi/windows/draw/frame_draw.h"

#include <algorithm>
#include <cstdlib>

namespace tavi {

void FillRectSolid(MemoryBitmap *bm, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   Color c)
{
    // Fill excludes its right and bottom too, so 0,0,10,10 paints columns and rows 0 to 8.
    bm->Fill(Rect{left, top, right - 1, bottom - 1}, c);
}

void DrawLine(MemoryBitmap *bm, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Color c)
{
    const std::int32_t dx = (x1 > x0) - (x1 < x0);
    const std::int32_t dy = (y1 > y0) - (y1 < y0);
    // Stepping both axes together could miss the end point for good: from (0,0) towards (3,1), x
    // and y never match it at once.
    if (dx != 0 && dy != 0)
        return;  // only axis-aligned lines are drawn here
    for (std::int32_t x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy)
        bm->SetPixel(x, y, c);
}

void Draw3DFrame(MemoryBitmap *bm, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t n, Color dark, Color light)
{
    // Each strip is one pixel thick. Dark goes last and wins where strips cross, such as at (left,
    // top).
    if (n == 0) {
        FillRectSolid(bm, left, top, right, top + 2, light);
        FillRectSolid(bm, left, bottom, right, bottom + 2, light);
        FillRectSolid(bm, left + 1, top, left + 3, bottom, light);
        FillRectSolid(bm, right - 1, top, right + 1, bottom, light);
        FillRectSolid(bm, left, top - 1, right, top + 1, dark);
        FillRectSolid(bm, left, bottom - 1, right, bottom + 1, dark);
        FillRectSolid(bm, left, top, left + 2, bottom, dark);
        FillRectSolid(bm, right - 2, top, right, bottom, dark);
        return;
    }
    if (n < 0) {
        std::swap(dark, light);
        n = -n;
    }
    // Each pass draws one ring further in. The dark bottom line repaints the lower left corner,
    // and since both lines towards it exclude their end, the upper right corner pixel is not
    // painted.
    for (std::int32_t i = 0; i < n; ++i) {
        DrawLine(bm, left + i, bottom - i, left + i, top + i, light);
        DrawLine(bm, left + i, top + i, right - i, top + i, light);
        DrawLine(bm, left + i, bottom - i, right - i, bottom - i, dark);
        DrawLine(bm, right - i, bottom - i, right - i, top + i, dark);
    }
}

void DrawArrow(MemoryBitmap *bm, std::int32_t x, std::int32_t y, std::int32_t n, Color c)
{
    const std::int32_t m = std::abs(n);
    for (std::int32_t k = 0; k <= m; ++k) {
        // For n = 2 the half heights run 0, 1, 2 and for n = -2 they run 2, 1, 0; n = 0 gives a
        // single pixel.
        const std::int32_t half = n > 0 ? k : m - k;
        for (std::int32_t yy = y - half; yy <= y + half; ++yy)
            bm->SetPixel(x + k, yy, c);
    }
}

MemoryBitmap DisabledImage(const MemoryBitmap &image)
{
    const int w = image.Width(), h = image.Height();
    MemoryBitmap out(w, h);
    if (w == 0 || h == 0)
        return out;
    // An image one pixel wide or high has no pixel (1, 1), so its first pixel serves as
    // background.
    const Color bg = (w > 1 && h > 1) ? image.Pixel(1, 1) : image.Pixel(0, 0);
    for (int y = 0; y < h; ++y) {
        bool inRun = false;
        Color runColor = 0;
        for (int x = 0; x < w; ++x) {
            const Color p = image.Pixel(x, y);
            if (inRun) {
                if (p == runColor) {
                    out.SetPixel(x, y, kDisabledGrey);
                } else {
                    // The pixel ending a run turns white even if it is not background, and the
                    // next one is judged afresh. With background b and ink a, the row b a a b b
                    // becomes b, grey, grey, white, b.
                    out.SetPixel(x, y, kDisabledWhite);
                    inRun = false;
                }
            } else if (p != bg) {
                inRun = true;
                runColor = p;
                out.SetPixel(x, y, kDisabledGrey);
            } else {
                out.SetPixel(x, y, p);
            }
        }
    }
    // Compares pixels of the source, since the first pass has already recoloured out. Row 0 has
    // nothing above it and is skipped.
    for (int x = 0; x < w; ++x)
        for (int y = 1; y < h; ++y)
            if (image.Pixel(x, y) == bg && image.Pixel(x, y - 1) != bg)
                out.SetPixel(x, y, kDisabledWhite);
    return out;
}

}  // namespace tavi
