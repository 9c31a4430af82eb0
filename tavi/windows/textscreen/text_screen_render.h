// Draws the visible cells of a text screen into a MemoryBitmap exactly as the
// window draws them: each cell is its glyph (codes 0xE0..0xFA with glyphs
// 0x80..0x9A) in palette[attribute & 15] on palette[attribute >> 4], selected
// cells with the two swapped, cells from the left and top margins on.
#pragma once
#include <cstdint>

#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/textscreen/text_screen.h"

namespace tavi {

// One line (counted from the oldest) at pixel row y, from the larger of
// firstColumn and the first visible column, over the visible columns.
void RenderScreenLine(MemoryBitmap *bm, const GlyphSet &glyphs, const TextScreen &screen, std::int32_t line,
                      std::int32_t y, std::int32_t firstColumn);

// Every visible row from the top line on, while lines exist.
void RenderScreen(MemoryBitmap *bm, const GlyphSet &glyphs, const TextScreen &screen);

}  // namespace tavi
