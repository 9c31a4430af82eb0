// The drawn frames, scroll marks and disabled button images of the window
// library, into a MemoryBitmap, following the device-context rules the
// window layer draws them with: a solid rectangle without a pen covers
// (left, top) up to but excluding (right - 1, bottom - 1); a line covers its
// start point but not its end point.
#pragma once
#include <cstdint>

#include "tavi/windows/draw/memory_bitmap.h"

namespace tavi {

// A filled rectangle as FillRectSolid(left, top, right, bottom) draws it.
void FillRectSolid(MemoryBitmap *bm, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   Color c);
// A 1-pixel line from (x0, y0) to (x1, y1), end point excluded; horizontal
// and vertical lines only.
void DrawLine(MemoryBitmap *bm, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Color c);

// A 3-D frame: n = 0 etched; n > 0 raised n pixels (light top and left);
// n < 0 sunken (the colours change places).
void Draw3DFrame(MemoryBitmap *bm, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                 std::int32_t n, Color dark, Color light);

// A filled triangle of |n| + 1 vertical lines from x: n > 0 points left with
// its tip at x (line k from y - k to y + k), n < 0 points right with its tip
// at x + |n| (line k from y - (|n| - k) to y + (|n| - k)); both ends of each
// line included.
void DrawArrow(MemoryBitmap *bm, std::int32_t x, std::int32_t y, std::int32_t n, Color c);

// The disabled look of a button image: with bg the colour of pixel (1, 1),
// each row is scanned left to right: a pixel other than bg starts a run and
// turns grey, pixels of the run's colour turn grey too, the first pixel of
// another colour after a run turns white and ends it; then each pixel of
// colour bg below a pixel of another colour (in the image) turns white. The
// result is an embossed grey picture with white edges right of and below
// each shape.
MemoryBitmap DisabledImage(const MemoryBitmap &image);

constexpr Color kDisabledGrey = 0x808080;
constexpr Color kDisabledWhite = 0xFFFFFF;

}  // namespace tavi
