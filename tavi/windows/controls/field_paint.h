// The drawing of an edit field as a plan of glyph cells, single pixels,
// solid fills and scroll marks, so that the window layer (BitBlt, SetPixel,
// FillRectSolid, DrawArrow, Draw3DFrame) and the memory renderer draw the
// same picture.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/windows/controls/text_field.h"
#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/glyph_set.h"

namespace tavi {

struct FieldPaint {
    struct Glyph {
        std::int32_t x, y;
        unsigned char code;
        Color ink, paper;
    };
    struct Pixel {
        std::int32_t x, y;
        Color color;
    };
    // Arguments of a solid fill without a pen (FillRectSolid): it covers
    // the pixels from (left, top) up to but excluding (right - 1, bottom - 1).
    struct Fill {
        Rect rect;
        Color color;
    };
    struct Arrow {
        std::int32_t x, y, n;
        Color color;
    };
    std::vector<Glyph> glyphs;
    std::vector<Pixel> pixels;
    std::vector<Fill> fills;
    std::vector<Arrow> arrows;  // DrawArrow(x, y, n, color)
    bool frame = false;         // Draw3DFrame(bounds, -1, frame colours)
};

constexpr Color kScrollMarkColor = 0xFF0000;

// Nothing when the field is hidden. `full` adds the margins, the scroll
// marks and the frame.
FieldPaint PlanFieldPaint(const TextField &field, bool full);

// Draws the glyphs, pixels and fills of a plan (not the arrows and frame).
void RenderFieldPaint(MemoryBitmap *bm, const GlyphSet &glyphs, const FieldPaint &paint);

}  // namespace tavi
