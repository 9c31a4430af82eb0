/*
 * Paints glyph cells and digit-group marks pixel by pixel into a memory bitmap. RenderOps walks a
 * finished layout plan, passing text runs to RenderGlyph and asking SeparatorInk about each pixel
 * of a mark.
 */
#include "tavi/windows/font/glyph_render.h"

namespace tavi {

void RenderGlyph(MemoryBitmap *bm, const GlyphSet &glyphs, unsigned char code, int x, int y, Color ink,
                 Color paper)
{
    for (int r = 0; r < glyphs.CellHeight(); ++r)
        for (int c = 0; c < glyphs.CellWidth(); ++c)
            bm->SetPixel(x + c, y + r, glyphs.Ink(code, c, r) ? ink : paper);
}

bool SeparatorInk(int x, int y, int h)
{
    // With h = 12 the left column has ink in rows 9 to 11, the next one in rows 9 and 10.
    if (x == 0)
        return y >= h - 3 && y <= h - 1;
    if (x == 1)
        return y >= h - 3 && y <= h - 2;
    return false;
}

void RenderOps(MemoryBitmap *bm, const GlyphSet &glyphs, const char *text, const std::vector<TextOp> &ops,
               Color ink, Color paper)
{
    const int w = glyphs.CellWidth(), h = glyphs.CellHeight();
    for (const TextOp &op : ops) {
        if (op.kind == TextOp::Separator) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < kDigitSeparatorWidth; ++c)
                    bm->SetPixel(op.x + c, op.y + r, SeparatorInk(c, r, h) ? ink : paper);
            continue;
        }
        // With w = 8 and op.x = 20 the third character lands at x = 36.
        for (int i = 0; i < op.length; ++i)
            RenderGlyph(bm, glyphs, static_cast<unsigned char>(text[op.start + i]), op.x + i * w, op.y, ink,
                        paper);
    }
}

}  // namespace tavi
