// A text screen drawn into a memory bitmap: glyph ink in the palette colour of
// the foreground index, paper in the background index, selection swapped,
// Hebrew codes through the glyph remap, margins untouched.
#include <gtest/gtest.h>

#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/glyph_render.h"
#include "tavi/windows/textscreen/text_screen_render.h"

namespace tavi {
namespace {

constexpr Color kMargin = 0x00ABCDEF;

TEST(TextScreenRender, CellsInTheirPaletteColours)
{
    const GlyphSet g = GlyphSet::Builtin();
    TextScreen s(8, 8, 12, 0x00FFFFFF, 6);  // white background
    s.UpdateLayout(5 + 5 + 8 * 6, 5 + 1 + 12 * 2);
    s.PutText("A\xE0", 0, 1, 3, false, 0);  // red on blue
    s.PutText("A", 0, 13, 0, true, 0);      // black on white, second row

    MemoryBitmap bm(5 + 5 + 8 * 6, 5 + 1 + 12 * 2, kMargin);
    RenderScreen(&bm, g, s);
    MemoryBitmap a(8, 12, 0), alef(8, 12, 0);
    RenderGlyph(&a, g, 'A', 0, 0, 0x0000FF, 0xFF0000);
    RenderGlyph(&alef, g, 0x80, 0, 0, 0x0000FF, 0xFF0000);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(bm.Pixel(5 + x, 5 + y), a.Pixel(x, y)) << x << "," << y;
            EXPECT_EQ(bm.Pixel(13 + x, 5 + y), alef.Pixel(x, y)) << "0xE0 shows glyph 0x80";
        }
    // initial cells: NUL in green (2) on the background: all paper
    EXPECT_EQ(bm.Pixel(21 + 3, 5 + 5), 0x00FFFFFFu);
    EXPECT_EQ(bm.Pixel(2, 2), kMargin);
    EXPECT_EQ(bm.Pixel(5 + 48, 10), kMargin);

    // selecting the second row's 'A' swaps its colours: white ink on black
    s.ButtonDown(5 + 3, 5 + 12 + 3);
    s.Drag(5 + 3, 5 + 12 + 3);
    MemoryBitmap sel(5 + 5 + 8 * 6, 5 + 1 + 12 * 2, kMargin);
    RenderScreen(&sel, g, s);
    MemoryBitmap inv(8, 12, 0);
    RenderGlyph(&inv, g, 'A', 0, 0, 0x00FFFFFF, 0x00000000);
    EXPECT_EQ(sel.Rows(5, 17, 8, 12, 0x00FFFFFF), inv.Rows(0, 0, 8, 12, 0x00FFFFFF));
}

}  // namespace
}  // namespace tavi
