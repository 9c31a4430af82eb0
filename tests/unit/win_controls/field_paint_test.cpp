// An edit field drawn into a memory bitmap: glyph cells from (left + 6,
// top + 2), the selection inverted, digit-group dots under the gaps, the
// background around the text, and the scroll marks in the plan.
#include <gtest/gtest.h>

#include "tavi/windows/controls/field_paint.h"
#include "tavi/windows/font/glyph_render.h"

namespace tavi {
namespace {

constexpr Color kInk = 0x000080;
constexpr Color kPaper = 0xF0F0F0;
constexpr Color kOwner = 0x123456;

TEST(FieldPaint, GlyphsDotsAndSelection)
{
    const GlyphSet g = GlyphSet::Builtin();
    TextField f(8, 12, kInk, kPaper, 1, 2);
    f.Place(10, 10, 110, 30, true);  // right edge 108
    f.SetText("12345");
    f.SetDigitGrouping(true);
    f.OnClick(10 + 5 + 1, 20);
    f.OnKey(0x4D, true, true, nullptr);  // Shift+Right: '1' selected

    MemoryBitmap bm(130, 40, kOwner);
    RenderFieldPaint(&bm, g, PlanFieldPaint(f, true));

    MemoryBitmap one(8, 12, 0), two(8, 12, 0);
    RenderGlyph(&one, g, '1', 0, 0, kPaper, kInk);  // inverted
    RenderGlyph(&two, g, '2', 0, 0, kInk, kPaper);
    EXPECT_EQ(bm.Rows(16, 12, 8, 12, kPaper), one.Rows(0, 0, 8, 12, kPaper));
    // "12.345": the dot below the gap before '3' (x = left + 5 + 2 cells)
    // takes the bottom right corner of the cell of '2'
    two.SetPixel(7, 10, kInk);
    two.SetPixel(6, 11, kInk);
    EXPECT_EQ(bm.Rows(24, 12, 8, 12, kInk), two.Rows(0, 0, 8, 12, kInk));
    EXPECT_EQ(bm.Pixel(10 + 5 + 24, 10 + 12), kPaper) << "no dot before '4'";
    // background after the text up to the frame on the right edge
    EXPECT_EQ(bm.Pixel(60, 15), kPaper);
    EXPECT_EQ(bm.Pixel(107, 20), kPaper);
    EXPECT_EQ(bm.Pixel(108, 20), kOwner);
    EXPECT_EQ(bm.Pixel(9, 20), kOwner);
}

TEST(FieldPaint, HiddenDisabledAndScrollMarks)
{
    TextField f(8, 12, kInk, kPaper, 1, 2);
    f.Place(0, 0, 60, 20, false);
    f.SetText("a long text for a short field");
    EXPECT_TRUE(PlanFieldPaint(f, true).glyphs.empty()) << "hidden";

    f.SetVisible(true);
    FieldPaint p = PlanFieldPaint(f, true);
    ASSERT_EQ(p.arrows.size(), 1u) << "text hidden on the right only";
    EXPECT_EQ(p.arrows[0].n, -3);
    EXPECT_EQ(p.arrows[0].x, f.Bounds().right - 5);
    EXPECT_EQ(p.glyphs.size(), static_cast<std::size_t>(f.VisibleColumns()));
    EXPECT_TRUE(p.frame);

    f.OnClick(10, 10);
    f.OnKey(0x4F, true, false, nullptr);  // End: hidden on the left now
    p = PlanFieldPaint(f, false);
    EXPECT_TRUE(p.arrows.empty()) << "marks only in a full drawing";
    p = PlanFieldPaint(f, true);
    ASSERT_EQ(p.arrows.size(), 2u);
    EXPECT_EQ(p.arrows[0].n, 3);

    f.SetEnabled(false);
    p = PlanFieldPaint(f, false);
    EXPECT_EQ(p.glyphs[0].ink, 0x02808080u);
    EXPECT_EQ(p.glyphs[0].paper, 0xC8C8C8u);
}

}  // namespace
}  // namespace tavi
