// Draws glyphs into a MemoryBitmap exactly as a 1-bit glyph cell copied into
// a colour device context comes out: ink pixels take the text colour, paper
// pixels the background colour. The Win32 font copies the same bits with
// BitBlt, so what is tested here is what the windows show.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_layout.h"

namespace tavi {

// Copies the cell of glyph `code` to (x, y); pixels outside the bitmap are
// clipped.
void RenderGlyph(MemoryBitmap *bm, const GlyphSet &glyphs, unsigned char code, int x, int y, Color ink,
                 Color paper);

// Is pixel (x, y) of the digit-group separator mark (kDigitSeparatorWidth x
// cellHeight) ink? Ink at (0, h-3), (1, h-3), (0, h-2), (1, h-2), (0, h-1):
// a small comma at the bottom of the gap.
bool SeparatorInk(int x, int y, int cellHeight);

// Executes a drawing plan (text_layout.h) over `text`.
void RenderOps(MemoryBitmap *bm, const GlyphSet &glyphs, const char *text, const std::vector<TextOp> &ops,
               Color ink, Color paper);

}  // namespace tavi
