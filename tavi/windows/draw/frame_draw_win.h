// The drawn frames and scroll marks on a device context, following the same
// rules as their memory versions (frame_draw.h).
#pragma once
#include <windows.h>

#include <cstdint>

namespace tavi {

// n = 0 etched; n > 0 raised n pixels (light top and left); n < 0 sunken.
void Draw3DFrame(HDC dc, int left, int top, int right, int bottom, int n, COLORREF dark, COLORREF light);
// A filled triangle of |n| + 1 vertical lines from x: n > 0 points left with
// its tip at x, n < 0 points right with its tip at x + |n|.
void DrawArrow(HDC dc, int x, int y, int n, COLORREF color);

}  // namespace tavi
