/*
 * Turns the state of a text field into lists of drawing steps, and replays such lists into a
 * memory bitmap. Planning only reads the field, so a plan can be made without any device. The
 * lists are meant to be drawn as glyphs, then pixels, then fills, because the fills start right at
 * the text's edges.
 */
#include "tavi/windows/controls/field_paint.h"

#include "tavi/windows/font/glyph_render.h"

namespace tavi {

FieldPaint PlanFieldPaint(const TextField &f, bool full)
{
    FieldPaint p;
    if (!f.Visible())
        return p;
    const Rect &r = f.Bounds();
    const Color bg = f.DrawBackground();
    const Color fg = f.DrawTextColor();
    const std::int32_t w = f.CellWidth(), h = f.CellHeight();
    const std::int32_t first = f.FirstVisible();
    const std::int32_t n = f.DrawnCount();
    std::int32_t x = r.left + 6;
    for (std::int32_t i = 0; i < n; ++i, x += w) {
        const bool sel = f.InSelection(first + i);
        // The cast keeps character codes in 0 to 255 where char is signed; a selected cell swaps
        // ink and paper.
        p.glyphs.push_back(FieldPaint::Glyph{x, r.top + 2, static_cast<unsigned char>(f.Text()[first + i]),
                                             sel ? bg : fg, sel ? fg : bg});
    }
    for (const TextField::Dot &d : f.DigitDots()) {
        const Color c = d.selected ? bg : fg;
        p.pixels.push_back(FieldPaint::Pixel{d.x, r.top + h, c});
        p.pixels.push_back(FieldPaint::Pixel{d.x - 1, r.top + h + 1, c});
    }
    // x now stands just past the last cell: with left 10, width 8 and 3 characters it is 40, so
    // this fill starts at 39.
    p.fills.push_back(FieldPaint::Fill{Rect{x - 1, r.top + 1, r.right + 1, r.bottom + 1}, bg});
    if (full) {
        p.fills.push_back(FieldPaint::Fill{Rect{r.left, r.top, x, r.top + 3}, bg});
        // Starts below the two pixel rows, top + h and top + h + 1, that the digit dots use.
        p.fills.push_back(FieldPaint::Fill{Rect{r.left + 1, r.top + h + 2, r.right, r.bottom + 1}, bg});
        p.fills.push_back(FieldPaint::Fill{Rect{r.left + 1, r.top + 2, r.left + 7, r.bottom}, bg});
        const std::int32_t ay = r.top + 2 + h / 2;
        if (f.ShowsLeftMark())
            p.arrows.push_back(FieldPaint::Arrow{r.left + 1, ay, 3, kScrollMarkColor});
        if (f.ShowsRightMark())
            p.arrows.push_back(FieldPaint::Arrow{r.right - 5, ay, -3, kScrollMarkColor});
        p.frame = true;
    }
    return p;
}

void RenderFieldPaint(MemoryBitmap *bm, const GlyphSet &glyphs, const FieldPaint &paint)
{
    // in the plan's order: glyphs, dots, then the fills around the text
    for (const FieldPaint::Glyph &g : paint.glyphs)
        RenderGlyph(bm, glyphs, g.code, g.x, g.y, g.ink, g.paper);
    for (const FieldPaint::Pixel &px : paint.pixels)
        bm->SetPixel(px.x, px.y, px.color);
    // A plan's rectangle reaches one past its excluded edge, so a right of 21 is passed on as 20.
    for (const FieldPaint::Fill &f : paint.fills)
        bm->Fill(Rect{f.rect.left, f.rect.top, f.rect.right - 1, f.rect.bottom - 1}, f.color);
}

}  // namespace tavi
