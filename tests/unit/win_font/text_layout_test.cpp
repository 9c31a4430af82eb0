// Layout of fixed-cell text: widths with digit grouping, alignment from label
// flags, label rectangles, right-to-left runs and grouped numbers, the last
// drawn into a memory bitmap to see the separator marks land in the gaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/glyph_render.h"
#include "tavi/windows/font/text_layout.h"

namespace tavi {
namespace {

constexpr int W = 8, H = 12;

TEST(FixedTextWidth, SeparatorsCountedFromTheDigits)
{
    struct Case { const char *text; bool numbers; int want; };
    const Case cases[] = {
        {"1234567", true, 7 * W + 6},
        {"-123456", true, 7 * W + 3},
        {"12", true, 2 * W},
        {"123", true, 3 * W},
        {"1234", true, 4 * W + 3},
        {"-1234", true, 5 * W + 3},
        {"-", true, W},
        {"1234567", false, 7 * W},
        {"", true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FixedTextWidth(c.text, static_cast<std::int32_t>(std::strlen(c.text)), W, c.numbers), c.want)
            << c.text;
}

TEST(LabelLayout, FlagsGiveAlignmentAndRectangle)
{
    // text width 7 (odd) and 8, cell height 12, anchor (100, 50)
    struct Case { std::int32_t flags; int width; HAlign h; int offset; Rect rect; };
    const Case cases[] = {
        {0, 7, HAlign::Left, 0, {100, 50, 107, 62}},
        {2, 7, HAlign::Right, 0, {93, 50, 100, 62}},
        {6, 7, HAlign::Centre, 0, {97, 50, 104, 62}},  // extra pixel on the right
        {8, 8, HAlign::Left, -12, {100, 38, 108, 50}},
        {0x18, 8, HAlign::Left, -6, {100, 44, 108, 56}},
        {6 | 0x18, 7, HAlign::Centre, -6, {97, 44, 104, 56}},
        {4, 8, HAlign::Left, 0, {100, 50, 108, 62}},    // bit 4 alone means nothing
        {0x10, 8, HAlign::Left, 0, {100, 50, 108, 62}},
    };
    for (const Case &c : cases) {
        const FontAlignment a = AlignmentFromFlags(c.flags, H);
        EXPECT_EQ(a.horizontal, c.h) << c.flags;
        EXPECT_EQ(a.verticalOffset, c.offset) << c.flags;
        EXPECT_EQ(LabelRect(100, 50, c.flags, c.width, H), c.rect) << c.flags;
    }
}

TEST(PlanText, AlignmentAndRightToLeft)
{
    const FontAlignment right{HAlign::Right, -H};
    auto ops = PlanText(100, 50, 3, right, W, false);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].x, 76);
    EXPECT_EQ(ops[0].y, 38);

    const FontAlignment centre{HAlign::Centre, 0};
    EXPECT_EQ(PlanText(100, 0, 3, centre, W, false)[0].x, 88);

    // right to left: the second letter left of the first, the first at x
    ops = PlanText(40, 0, 2, FontAlignment{}, W, true);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].start, 0);
    EXPECT_EQ(ops[0].x, 40);
    EXPECT_EQ(ops[1].start, 1);
    EXPECT_EQ(ops[1].x, 32);
}

// "runs" lists each glyph op as "text@x" and each separator as "|@x".
std::string Describe(const char *text, const std::vector<TextOp> &ops)
{
    std::string s;
    for (const TextOp &op : ops) {
        if (!s.empty())
            s += ' ';
        if (op.kind == TextOp::Separator)
            s += "|@" + std::to_string(op.x);
        else
            s += std::string(text + op.start, static_cast<std::size_t>(op.length)) + "@" + std::to_string(op.x);
    }
    return s;
}

TEST(PlanDigitGroups, GroupsOfThreeFromTheRight)
{
    struct Case { const char *digits; std::string plan; int left; };
    const Case cases[] = {
        // right edge at x = 200; a group of n digits starts at 200 - 8n
        {"-1234", "234@176 |@173 -1@157", 157},
        {"-123", "123@176 -123@168", 168},  // the sign joins the group: no separator
        {"1234567", "567@176 |@173 234@149 |@146 1@138", 138},
        {"12", "12@184", 184},
        {"", "", 200},
    };
    for (const Case &c : cases) {
        std::vector<TextOp> ops;
        std::int32_t x = 200;
        PlanDigitGroups(c.digits, static_cast<std::int32_t>(std::strlen(c.digits)), 0, &x, 62, -H, W, H, &ops);
        EXPECT_EQ(Describe(c.digits, ops), c.plan) << c.digits;
        EXPECT_EQ(x, c.left) << c.digits;
        for (const TextOp &op : ops)
            EXPECT_EQ(op.y, 50) << "glyphs and separators on one row";
    }
}

TEST(PlanNumberText, MixedRunsAndLongRuns)
{
    const char *text = "ab12345cd";
    std::vector<TextOp> ops;
    const std::int32_t end = PlanNumberText(text, 9, 10, 50, FontAlignment{}, W, H, &ops);
    // "ab" 10..26, "12345" is 5 cells + one gap = 43 wide, ending at 69, "cd" after it
    EXPECT_EQ(Describe(text, ops), "ab@10 345@45 |@42 12@26 cd@69");
    EXPECT_EQ(end, 85);

    // A run longer than any fixed working buffer is still grouped whole.
    const std::string digits(120, '7');
    ops.clear();
    const std::int32_t e = PlanNumberText(digits.c_str(), 120, 0, 0, FontAlignment{}, W, H, &ops);
    EXPECT_EQ(e, 120 * W + 39 * 3);
    int separators = 0, glyphs = 0;
    for (const TextOp &op : ops) {
        if (op.kind == TextOp::Separator)
            ++separators;
        else
            glyphs += op.length;
    }
    EXPECT_EQ(separators, 39);
    EXPECT_EQ(glyphs, 120);
}

TEST(PlanNumberText, SeparatorDrawnInTheGap)
{
    const GlyphSet g = GlyphSet::Builtin();
    const char *text = "1234";
    std::vector<TextOp> ops;
    PlanNumberText(text, 4, 0, 0, FontAlignment{}, W, H, &ops);
    MemoryBitmap bm(40, 12, 0);
    RenderOps(&bm, g, text, ops, 0xFFFFFF, 0x000000);
    // "1" at 0..7, separator at 8..10, "234" from 11
    const std::vector<std::string> gap = bm.Rows(8, 0, 3, 12, 0xFFFFFF);
    const std::vector<std::string> want = {"...", "...", "...", "...", "...", "...",
                                           "...", "...", "...", "##.", "##.", "#.."};
    EXPECT_EQ(gap, want);
    MemoryBitmap two(8, 12, 0);
    RenderGlyph(&two, g, '2', 0, 0, 0xFFFFFF, 0);
    EXPECT_EQ(bm.Rows(11, 0, 8, 12, 0xFFFFFF), two.Rows(0, 0, 8, 12, 0xFFFFFF));
}

}  // namespace
}  // namespace tavi
