/*
 * Implements a memory context that owns its bitmap, and two drawing helpers that make a pen or
 * brush for a single call. Throughout, an object is selected out of its context before it is
 * deleted, because GDI does not properly delete a selected one.
 */
#include "platform/winlib/gdi.h"

namespace winlib {

bool MemoryDC::Create(HDC compatibleWith, HBITMAP bitmap)
{
    Reset();
    HDC dc = ::CreateCompatibleDC(compatibleWith);
    if (!dc || !bitmap) {
        if (dc)
            ::DeleteDC(dc);
        if (bitmap)
            ::DeleteObject(bitmap);
        return false;
    }
    dc_ = dc;
    bitmap_ = bitmap;
    old_ = ::SelectObject(dc_, bitmap_);
    return true;
}

void MemoryDC::Reset()
{
    if (dc_) {
        if (old_)
            ::SelectObject(dc_, old_);
        ::DeleteDC(dc_);
    }
    if (bitmap_)
        ::DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    old_ = nullptr;
}

void FillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF c)
{
    if (!dc)
        return;
    // Declared before the scopes, so it is destroyed after them, when the old brush is selected
    // again.
    SolidBrush brush(MakeSolidBrush(c));
    SelectObjectScope pen(dc, ::GetStockObject(NULL_PEN));
    SelectObjectScope br(dc, brush.Get());
    ::Rectangle(dc, left, top, right, bottom);
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c)
{
    if (!dc)
        return;
    Pen pen(MakePen(c));
    SelectObjectScope sel(dc, pen.Get());
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
}

}  // namespace winlib
