/*
 * Draws the same frames and arrows as the MemoryBitmap versions, but through GDI, and does nothing
 * without a device context. The coordinates and drawing order repeat those versions, so a change
 * to one has to be made in the other.
 */
#include "tavi/windows/draw/frame_draw_win.h"

#include <cstdlib>
#include <utility>

#include "platform/winlib/gdi.h"

namespace tavi {

void Draw3DFrame(HDC dc, int left, int top, int right, int bottom, int n, COLORREF dark, COLORREF light)
{
    if (!dc)
        return;
    if (n == 0) {
        winlib::FillSolid(dc, left, top, right, top + 2, light);
        winlib::FillSolid(dc, left, bottom, right, bottom + 2, light);
        winlib::FillSolid(dc, left + 1, top, left + 3, bottom, light);
        winlib::FillSolid(dc, right - 1, top, right + 1, bottom, light);
        winlib::FillSolid(dc, left, top - 1, right, top + 1, dark);
        winlib::FillSolid(dc, left, bottom - 1, right, bottom + 1, dark);
        winlib::FillSolid(dc, left, top, left + 2, bottom, dark);
        winlib::FillSolid(dc, right - 2, top, right, bottom, dark);
        return;
    }
    if (n < 0) {
        std::swap(dark, light);
        n = -n;
    }
    // Locals are destroyed in reverse order, so the selection scopes end before the pens do; GDI
    // does not delete a pen still selected into a device context.
    winlib::Pen lightPen(winlib::MakePen(light)), darkPen(winlib::MakePen(dark));
    for (int i = 0; i < n; ++i) {
        {
            winlib::SelectObjectScope sel(dc, lightPen.Get());
            MoveToEx(dc, left + i, bottom - i, nullptr);
            LineTo(dc, left + i, top + i);
            LineTo(dc, right - i, top + i);
        }
        winlib::SelectObjectScope sel(dc, darkPen.Get());
        // Starts on the pixel where the light line began, so the lower left corner ends up dark.
        MoveToEx(dc, left + i, bottom - i, nullptr);
        LineTo(dc, right - i, bottom - i);
        LineTo(dc, right - i, top + i);
    }
}

void DrawArrow(HDC dc, int x, int y, int n, COLORREF color)
{
    if (!dc)
        return;
    winlib::Pen pen(winlib::MakePen(color));
    winlib::SelectObjectScope sel(dc, pen.Get());
    const int m = std::abs(n);
    for (int k = 0; k <= m; ++k) {
        const int half = n > 0 ? k : m - k;
        MoveToEx(dc, x + k, y - half, nullptr);
        // LineTo leaves out its end point, hence the + 1: with half = 0 the line still paints one
        // pixel.
        LineTo(dc, x + k, y + half + 1);
    }
}

}  // namespace tavi
