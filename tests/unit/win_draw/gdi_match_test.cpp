// The memory renderers against the device-context calls the windows make,
// into a 32-bit DIB: the built-in glyphs copied from a 1-bit bitmap take the
// text colour for ink and the background colour for paper; solid rectangles
// without a pen, lines and frames cover the pixels the renderers assume.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "tavi/windows/draw/frame_draw.h"
#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/builtin_glyphs.h"
#include "tavi/windows/font/glyph_render.h"
#include "tavi/windows/font/glyph_set.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;

constexpr Color kBack = 0x203040;

TEST(GdiMatch, BuiltinGlyphsCopiedFromAOneBitBitmap)
{
    const int w = 256 * kBuiltinGlyphWidth, h = kBuiltinGlyphHeight;
    HDC glyphDC = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateBitmap(w, h, 1, 1, kBuiltinGlyphs);
    ASSERT_NE(mono, nullptr);
    HGDIOBJ old = SelectObject(glyphDC, mono);
    SetTextColor(glyphDC, RGB(0, 0, 0));
    SetBkColor(glyphDC, RGB(255, 255, 255));

    Dib dib(w + 2, h + 2);
    ASSERT_TRUE(dib.ok());
    dib.Clear(kBack);
    SetTextColor(dib.dc(), 0x0000FF);  // red ink
    SetBkColor(dib.dc(), 0xFF0000);    // blue paper
    BitBlt(dib.dc(), 1, 1, w, h, glyphDC, 0, 0, SRCCOPY);

    MemoryBitmap bm(w + 2, h + 2, kBack);
    const GlyphSet g = GlyphSet::Builtin();
    for (int code = 0; code < 256; ++code)
        RenderGlyph(&bm, g, static_cast<unsigned char>(code), 1 + code * 8, 1, 0x0000FF, 0xFF0000);
    EXPECT_EQ(dib.Differences(bm, 0, 0, dib.width(), dib.height(), "all 256 glyphs"), 0);

    SelectObject(glyphDC, old);
    DeleteObject(mono);
    DeleteDC(glyphDC);
}

TEST(GdiMatch, SolidRectanglesLinesAndFrames)
{
    Dib dib(40, 30);
    ASSERT_TRUE(dib.ok());
    dib.Clear(kBack);
    MemoryBitmap bm(40, 30, kBack);

    HGDIOBJ oldPen = SelectObject(dib.dc(), GetStockObject(NULL_PEN));
    const struct { int l, t, r, b; Color c; } fills[] = {{2, 3, 10, 8, 0x00FF00}, {12, 1, 13, 9, 0x0000FF},
                                                         {20, 20, 38, 28, 0xFF00FF}};
    for (const auto &f : fills) {
        HBRUSH br = CreateSolidBrush(f.c);
        HGDIOBJ oldBrush = SelectObject(dib.dc(), br);
        Rectangle(dib.dc(), f.l, f.t, f.r, f.b);
        SelectObject(dib.dc(), oldBrush);
        DeleteObject(br);
        FillRectSolid(&bm, f.l, f.t, f.r, f.b, f.c);
    }
    SelectObject(dib.dc(), oldPen);

    // A raised frame of 2 pixels and a sunken one of 1, drawn with pens the
    // way the window layer draws frames.
    const struct { int l, t, r, b, n; } frames[] = {{15, 2, 30, 12, 2}, {2, 14, 16, 26, -1}};
    const Color dark = 0x606060, light = 0xF0F0F0;
    for (const auto &fr : frames) {
        Color d = dark, li = light;
        int n = fr.n;
        if (n < 0) {
            std::swap(d, li);
            n = -n;
        }
        HPEN pl = CreatePen(PS_SOLID, 1, li), pd = CreatePen(PS_SOLID, 1, d);
        for (int i = 0; i < n; ++i) {
            HGDIOBJ o = SelectObject(dib.dc(), pl);
            MoveToEx(dib.dc(), fr.l + i, fr.b - i, nullptr);
            LineTo(dib.dc(), fr.l + i, fr.t + i);
            LineTo(dib.dc(), fr.r - i, fr.t + i);
            SelectObject(dib.dc(), pd);
            MoveToEx(dib.dc(), fr.l + i, fr.b - i, nullptr);
            LineTo(dib.dc(), fr.r - i, fr.b - i);
            LineTo(dib.dc(), fr.r - i, fr.t + i);
            SelectObject(dib.dc(), o);
        }
        DeleteObject(pl);
        DeleteObject(pd);
        Draw3DFrame(&bm, fr.l, fr.t, fr.r, fr.b, fr.n, dark, light);
    }
    EXPECT_EQ(dib.Differences(bm, 0, 0, dib.width(), dib.height(), "fills and frames"), 0);
}

}  // namespace
}  // namespace tavi
