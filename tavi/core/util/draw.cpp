/*
 * Reads the display size and selects or uses freshly made pens and brushes on a device context.
 */
#include "tavi/core/util/draw.h"

namespace tavi {

void GetScreenSize(int *width, int *height)
{
    // When no context can be made both sizes come out as 0; either pointer may be null.
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int w = dc ? GetDeviceCaps(dc, HORZRES) : 0;
    int h = dc ? GetDeviceCaps(dc, VERTRES) : 0;
    if (dc)
        DeleteDC(dc);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

HGDIOBJ SelectNewPen(HDC dc, COLORREF colour, int style, int width)
{
    // The new pen's handle is not returned; the caller gets it from the SelectObject call that
    // puts the old pen back. The brush helpers work the same way.
    return SelectObject(dc, CreatePen(style, width, colour));
}

HGDIOBJ SelectNewBrush(HDC dc, COLORREF colour)
{
    return SelectObject(dc, CreateSolidBrush(colour));
}

HGDIOBJ SelectNewBrushEx(HDC dc, COLORREF colour, UINT style, ULONG_PTR hatch)
{
    LOGBRUSH lb;
    lb.lbStyle = style;
    lb.lbColor = colour;
    lb.lbHatch = hatch;
    return SelectObject(dc, CreateBrushIndirect(&lb));
}

int FillRectSolid(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    if (!dc)
        return 0;
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    int result = Rectangle(dc, left, top, right, bottom);
    // The old objects go back first, because a brush must not be deleted while it is selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    return result;
}

}  // namespace tavi
