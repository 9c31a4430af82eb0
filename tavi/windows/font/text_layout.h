// Layout of text drawn with a fixed-cell glyph font: alignment from label
// flags, text widths with digit grouping, the placement of glyph runs and
// group separators, and the bounding rectangle of a text label. The Win32
// font draws what these compute; the memory renderer (glyph_render.h) draws
// the same plans into a plain bitmap.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/windows/draw/rect.h"

namespace tavi {

// Label flags: bit value 2 right-aligned, 6 centred, 8 bottom-aligned, 0x18
// vertically centred; no bits: the anchor is the top left corner.
enum LabelFlags : std::int32_t {
    kLabelRight = 2,
    kLabelCentre = 6,
    kLabelBottom = 8,
    kLabelMiddle = 0x18,
};

enum class HAlign { Left = 0, Centre = 1, Right = 2 };

// Horizontal alignment and the offset added to y when drawing.
struct FontAlignment {
    HAlign horizontal = HAlign::Left;
    std::int32_t verticalOffset = 0;
};

// Centre when (flags & 6) == 6, else right when flags & 2, else left;
// offset -h/2 when (flags & 0x18) == 0x18, else -h when flags & 8, else 0.
FontAlignment AlignmentFromFlags(std::int32_t flags, std::int32_t cellHeight);

// Width of the separator gap between digit groups, in pixels.
constexpr std::int32_t kDigitSeparatorWidth = 3;

// Width in pixels of `length` characters of a fixed-cell font; with
// numberFormat 3 pixels more per separator: (length - 1) / 3 separators, or
// (length - 2) / 3 when the text begins with '-'.
std::int32_t FixedTextWidth(const char *text, std::int32_t length, std::int32_t cellWidth, bool numberFormat);

// One step of a drawing plan: a run of glyphs with its left edge at x (drawn
// left to right, one cell each), or the separator mark (kDigitSeparatorWidth
// x cell height) with its left edge at x. y is the top of the cells.
struct TextOp {
    enum Kind { Glyphs, Separator } kind = Glyphs;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t start = 0;   // first character of the run in the text
    std::int32_t length = 0;  // characters in the run
};

// Places `length` characters: right alignment moves x left by the text's
// width, centre by half of it; y gets the vertical offset. With rightToLeft
// the characters run to the left of the start, the first at x: each becomes a
// one-character op. Returns the ops in drawing order.
std::vector<TextOp> PlanText(std::int32_t x, std::int32_t y, std::int32_t length, const FontAlignment &a,
                             std::int32_t cellWidth, bool rightToLeft);

// Digits drawn right-aligned at x in groups of three with a separator in each
// gap (a '-' stays with the group after it and gets no separator). Glyph runs
// stand at y + verticalOffset, separators at y - cellHeight (the caller passes
// y one cell lower and the bottom offset, as the number drawing does). x is
// moved to the left edge of the number. An empty text adds nothing.
void PlanDigitGroups(const char *digits, std::int32_t length, std::int32_t textOffset, std::int32_t *x,
                     std::int32_t y, std::int32_t verticalOffset, std::int32_t cellWidth, std::int32_t cellHeight,
                     std::vector<TextOp> *ops);

// A text whose runs of digits (and '-') are grouped, the other runs drawn
// with the alignment `a` from x, y. Runs of any length are grouped (no
// working buffer limits them). Returns the x after the text.
std::int32_t PlanNumberText(const char *text, std::int32_t length, std::int32_t x, std::int32_t y,
                            const FontAlignment &a, std::int32_t cellWidth, std::int32_t cellHeight,
                            std::vector<TextOp> *ops);

// Bounding rectangle of a label of the given text width and cell height at
// its anchor (x, y) (right and bottom are the first pixels outside): centred
// puts the extra pixel of an odd width on the right.
Rect LabelRect(std::int32_t x, std::int32_t y, std::int32_t flags, std::int32_t textWidth, std::int32_t cellHeight);

}  // namespace tavi
