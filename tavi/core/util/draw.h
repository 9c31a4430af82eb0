// Drawing helpers on a caller's device context. The Select* helpers return
// the previously selected object; the caller selects it back and deletes
// the new one.
#pragma once
#include <windows.h>

namespace tavi {

// Pixel width and height of the display.
void GetScreenSize(int *width, int *height);

HGDIOBJ SelectNewPen(HDC dc, COLORREF colour, int style, int width);
HGDIOBJ SelectNewBrush(HDC dc, COLORREF colour);
HGDIOBJ SelectNewBrushEx(HDC dc, COLORREF colour, UINT style, ULONG_PTR hatch);

// Fills the rectangle with a solid colour, without outline. 0 for a null
// device context, else the result of Rectangle.
int FillRectSolid(HDC dc, int left, int top, int right, int bottom, COLORREF colour);

}  // namespace tavi
