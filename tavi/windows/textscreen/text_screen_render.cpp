/*
 * Paints text cells into a memory bitmap, with no window or device context involved. RenderScreen
 * pairs each visible row that has a line with its pixel row, and RenderScreenLine resolves
 * attribute, glyph and colours cell by cell. The screen is only read, so its layout and scroll
 * position must be settled beforehand.
 */
#include "tavi/windows/textscreen/text_screen_render.h"

#include <algorithm>

#include "tavi/windows/font/glyph_render.h"

namespace tavi {

void RenderScreenLine(MemoryBitmap *bm, const GlyphSet &glyphs, const TextScreen &screen, std::int32_t line,
                      std::int32_t y, std::int32_t firstColumn)
{
    const std::int32_t first = std::max(firstColumn, screen.FirstColumn());
    // With 80 columns, first visible column 60 and 40 visible columns, the loop ends at 80, not
    // 100.
    const std::int32_t end = std::min(screen.FirstColumn() + screen.VisibleColumns(), screen.Columns());
    for (std::int32_t col = first; col < end; ++col) {
        const std::uint8_t a = screen.DisplayAttr(col, line);
        const unsigned char code = TextScreen::GlyphFor(static_cast<unsigned char>(screen.Char(col, line)));
        RenderGlyph(bm, glyphs, code, screen.ColumnX(col), y, screen.PaletteColor(a & 15),
                    screen.PaletteColor(a >> 4));
    }
}

void RenderScreen(MemoryBitmap *bm, const GlyphSet &glyphs, const TextScreen &screen)
{
    for (std::int32_t r = 0; r < screen.VisibleRows() && screen.TopLine() + r < screen.LinesUsed(); ++r)
        RenderScreenLine(bm, glyphs, screen, screen.TopLine() + r, screen.RowY(r), 0);
}

}  // namespace tavi
