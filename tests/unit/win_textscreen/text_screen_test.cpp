// The text screen's cell model: writes and their repaint plans, the line ring,
// colours, scrolling, and mouse selection with its clipboard text.
#include <gtest/gtest.h>

#include <string>

#include "tavi/windows/textscreen/text_screen.h"

namespace tavi {
namespace {

constexpr Color kWhite = 0x00FFFFFF;
constexpr Color kBlack = 0x00000000;

// A screen of `rows` x `cols` visible cells of 8 x 12 pixels.
void Show(TextScreen *s, int rows, int cols)
{
    s->UpdateLayout(5 + 5 + 8 * cols, 5 + 1 + 12 * rows);
}
int PX(const TextScreen &s, int col) { return 5 + (col - s.FirstColumn()) * 8 + 3; }
int PY(const TextScreen &s, int row) { return 5 + (row - s.TopLine()) * 12 + 3; }

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\0' || s.back() == ' ' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

TEST(TextScreen, ConstructionBoundsAndInitialCells)
{
    TextScreen wide(4, 8, 12, kWhite, 500);
    EXPECT_EQ(wide.Columns(), 300);
    EXPECT_EQ(wide.LinesUsed(), 1);
    EXPECT_EQ(wide.Char(0, 0), '\0');
    EXPECT_EQ(wide.Attr(299, 0), 2);

    TextScreen narrow(4, 8, 12, kWhite, 1);  // room for the CR LF cells and one more
    EXPECT_EQ(narrow.Columns(), 3);
    narrow.PutText("", 0, 1, 0, true, 0);
    EXPECT_EQ(narrow.LineText(1), std::string(" \r\n"));

    // No ring (no lines, or no memory): nothing stored, nothing to draw, no
    // division by the ring size.
    TextScreen none(0, 0, 0, kWhite, 80);
    EXPECT_FALSE(none.HasRing());
    Show(&none, 5, 20);
    const ScreenPaint p = none.PutText("hello", 0, 1, 0, true, 0);
    EXPECT_FALSE(p.allRows || p.lastLine || p.placeCaret);
    none.AppendLine("a", "b", 1, 1);
    none.Clear();
    EXPECT_EQ(none.Char(0, 0), '\0');
    EXPECT_TRUE(none.CopySelection().empty());
}

TEST(TextScreen, NearestColorTiesGoToTheLowerIndex)
{
    struct Case { Color background; Color color; int index; };
    const Case cases[] = {
        {kWhite, 0x0000FF, 1},   {kWhite, 0xFF0000, 3},   {kWhite, 0x640000, 15}, {kWhite, 0x006400, 14},
        {kWhite, 0x969696, 7},   {kWhite, 0xFFFFFF, 0},   {kWhite, 0x000000, 13}, {kBlack, 0x000000, 0},
        {kWhite, 0x02FFFFFF, 0}, {kBlack, 0x0200FF00, 2},
    };
    for (const Case &c : cases) {
        TextScreen s(2, 8, 12, c.background, 80);
        EXPECT_EQ(s.NearestColor(c.color), c.index) << std::hex << c.color;
    }
    TextScreen s(2, 8, 12, 0x123456, 80);
    EXPECT_EQ(s.PaletteColor(0), 0x123456u);
    EXPECT_EQ(s.PaletteColor(15), 0x02800000u);
}

TEST(TextScreen, GlyphRemap)
{
    const struct { int code, glyph; } cases[] = {
        {0xE0, 0x80}, {0xFA, 0x9A}, {0xFB, 0xFB}, {0xFF, 0xFF}, {0xDF, 0xDF}, {0x80, 0x80}, {'A', 'A'}};
    for (const auto &c : cases)
        EXPECT_EQ(TextScreen::GlyphFor(static_cast<unsigned char>(c.code)), c.glyph) << c.code;
}

TEST(TextScreen, WritesAreCutAtTheLineEnd)
{
    struct Case { int column; const char *text; const char *line; };
    const Case cases[] = {
        {0, "abc", "abc       \r\n"},
        {8, "xyz", "        xyz\n"},     // a write may cover the CR LF cells
        {10, "wxyz", "          wx"},
        {11, "q", "          \rq"},
        {12, "q", "          \r\n"},      // at the line end: nothing
        {40, "q", "          \r\n"},
        {-3, "ab", "ab        \r\n"},     // a negative column counts as 0
    };
    for (const Case &c : cases) {
        TextScreen s(4, 8, 12, kWhite, 12);
        Show(&s, 4, 12);
        s.PutText(c.text, c.column, 3, 12, true, 0);
        EXPECT_EQ(s.LineText(1), std::string(c.line)) << c.column;
    }
    TextScreen s(4, 8, 12, kWhite, 12);
    s.PutText("ab", 2, 3, 12, true, 0);
    EXPECT_EQ(s.Attr(1, 1), 1);            // cleared cell
    EXPECT_EQ(s.Attr(2, 1), 3 + 16 * 12);  // written cells
    EXPECT_EQ(s.Attr(10, 1), 0);           // CR cell
    s.Print("c", 4, 0x0000FF, kWhite, false, 0);
    EXPECT_EQ(s.Attr(4, 1), 1);            // red on the background
}

TEST(TextScreen, RingDropsTheOldestLineAndKeepsAScrolledBackView)
{
    TextScreen s(4, 8, 12, kWhite, 20);
    Show(&s, 2, 20);
    for (const char *t : {"one", "two", "three"})
        s.PutText(t, 0, 1, 0, true, 0);
    EXPECT_EQ(s.LinesUsed(), 4);
    EXPECT_EQ(s.TopLine(), 2);  // the view follows the end

    // At the end: the fifth line drops the first and the view repaints.
    ScreenPaint p = s.PutText("four", 0, 1, 0, true, 0);
    EXPECT_EQ(s.LinesUsed(), 4);
    EXPECT_EQ(s.RingStart(), 1);
    EXPECT_EQ(Trim(s.LineText(0)), "one");
    EXPECT_EQ(Trim(s.LineText(3)), "four");
    EXPECT_TRUE(p.allRows);

    // A taller window that ends below the last line, top line not 0: the
    // view is scrolled back and keeps its text when the ring drops a line.
    Show(&s, 3, 20);
    ASSERT_EQ(s.TopLine(), 2);
    const std::string topText = s.LineText(s.TopLine());
    p = s.PutText("five", 0, 1, 0, true, 0);
    EXPECT_EQ(s.TopLine(), 1);
    EXPECT_EQ(s.LineText(s.TopLine()), topText);
    EXPECT_TRUE(p.lastLine);
    EXPECT_EQ(p.lastLineRow, 2);
}

TEST(TextScreen, RepaintThrottle)
{
    // The last line stays in view: throttle 0 draws it, t repaints every
    // (t+1)-th call, -1 every call.
    struct Case { int throttle; const char *plan; };  // per call: L last line, A all rows, - nothing
    const Case cases[] = {{0, "LLLLLL"}, {2, "--A--A"}, {-1, "AAAAAA"}, {1, "-A-A-A"}};
    for (const Case &c : cases) {
        TextScreen s(50, 8, 12, kWhite, 20);
        Show(&s, 20, 20);
        std::string plan;
        for (int i = 0; i < 6; ++i) {
            const ScreenPaint p = s.PutText("x", 0, 1, 0, i % 2 == 0, c.throttle);
            plan += p.allRows ? 'A' : (p.lastLine ? 'L' : '-');
            EXPECT_EQ(p.placeCaret, plan.back() != '-') << c.throttle;
        }
        EXPECT_EQ(plan, c.plan) << "throttle " << c.throttle;
    }
    // Lines that scroll the view repaint all rows (throttle 0).
    TextScreen s(50, 8, 12, kWhite, 20);
    Show(&s, 2, 20);
    s.PutText("a", 0, 1, 0, true, 0);
    const ScreenPaint p = s.PutText("b", 0, 1, 0, true, 0);
    EXPECT_TRUE(p.allRows);
    EXPECT_EQ(s.TopLine(), 1);
}

TEST(TextScreen, ScrollingStaysInBounds)
{
    TextScreen s(100, 8, 12, kWhite, 40);
    Show(&s, 10, 20);
    for (int i = 0; i < 24; ++i)
        s.PutText("line", 0, 1, 0, true, 0);
    ASSERT_EQ(s.LinesUsed(), 25);
    ASSERT_EQ(s.TopLine(), 15);

    auto check = [&](bool, const char *what, int top) { EXPECT_EQ(s.TopLine(), top) << what; };
    check(s.Wheel(-120), "wheel at the end does nothing", 15);
    check(s.ScrollVertical(ScrollCode::LineDown), "line down at the end", 15);
    check(s.Wheel(120), "wheel up 3", 12);
    check(s.Wheel(-240), "wheel down: at most 3 per message", 15);
    check(s.ScrollVertical(ScrollCode::PageUp), "page up", 5);
    check(s.ScrollVertical(ScrollCode::PageUp), "page up stops at 0", 0);
    check(s.Wheel(120), "wheel at the start", 0);
    check(s.ScrollVertical(ScrollCode::LineUp), "line up at the start", 0);
    check(s.ScrollVertical(ScrollCode::PageDown), "page down", 10);
    check(s.ScrollVertical(ScrollCode::PageDown), "page down stops at the end", 15);
    check(s.ScrollVertical(ScrollCode::Thumb, 7), "thumb", 7);
    check(s.ScrollVertical(ScrollCode::Thumb, 70000), "thumb past the end", 15);
    s.ScrollVertical(ScrollCode::Thumb, 14);
    check(s.Wheel(-1), "fewer than 3 remain", 15);

    const ScrollInfo v = s.VerticalScroll();
    EXPECT_EQ(v.max, 24);
    EXPECT_EQ(v.page, 10);
    EXPECT_EQ(v.pos, 15);

    // 40 columns, 20 visible
    EXPECT_TRUE(s.ScrollHorizontal(ScrollCode::Thumb, 99));
    EXPECT_EQ(s.FirstColumn(), 20);
    EXPECT_FALSE(s.ScrollHorizontal(ScrollCode::LineDown));
    EXPECT_TRUE(s.ScrollHorizontal(ScrollCode::LineUp));
    EXPECT_EQ(s.FirstColumn(), 19);
    // output brings the first column back to 0 and repaints
    EXPECT_TRUE(s.PutText("x", 0, 1, 0, false, 0).allRows);
    EXPECT_EQ(s.FirstColumn(), 0);
    // a narrower window pulls the first column in
    s.ScrollHorizontal(ScrollCode::Thumb, 20);
    Show(&s, 10, 30);
    EXPECT_EQ(s.FirstColumn(), 10);
}

class Selection : public ::testing::Test {
protected:
    // 3 lines of 12 columns: "alpha beta", "gamma_1 x", "delta"
    Selection() : s(10, 8, 12, kWhite, 12)
    {
        Show(&s, 6, 12);
        s.PutText("alpha beta", 0, 13, 0, false, 0);
        s.PutText("gamma_1 x", 0, 13, 0, true, 0);
        s.PutText("delta", 0, 13, 0, true, 0);
    }
    void DragFromTo(int c0, int r0, int c1, int r1)
    {
        s.ButtonDown(PX(s, c0), PY(s, r0));
        s.Drag(PX(s, c1), PY(s, r1));
    }
    TextScreen s;
};

TEST_F(Selection, DragForwardAndBackOverALineBreak)
{
    DragFromTo(6, 0, 2, 1);
    // the first line was never cleared: its NUL cells give the line break
    EXPECT_EQ(s.CopySelection(), "beta\r\ngam");
    for (int c = 6; c < 12; ++c)
        EXPECT_EQ(s.Selected(c, 0), s.Char(c, 0) != 0) << c;
    for (int c = 0; c <= 2; ++c)
        EXPECT_TRUE(s.Selected(c, 1)) << c;
    EXPECT_FALSE(s.Selected(3, 1));
    EXPECT_EQ(s.DisplayAttr(0, 1), 13 * 16);  // black on background swapped
    EXPECT_EQ(s.Attr(0, 1), 13);              // the cell itself unchanged

    // back toward the anchor: cells passed are unselected again
    s.Drag(PX(s, 8), PY(s, 0));
    EXPECT_TRUE(s.Selected(6, 0));
    EXPECT_TRUE(s.Selected(8, 0));
    EXPECT_FALSE(s.Selected(9, 0));
    EXPECT_FALSE(s.Selected(0, 1));
    EXPECT_EQ(s.CopySelection(), "bet");
    // and past the anchor to the other side
    s.Drag(PX(s, 2), PY(s, 0));
    EXPECT_EQ(s.CopySelection(), "pha b");
}

TEST_F(Selection, CopyCarriesLineBreaksAndTrailingBlanks)
{
    DragFromTo(0, 1, 11, 2);
    EXPECT_EQ(s.CopySelection(), "gamma_1 x \r\ndelta     ");
}

TEST_F(Selection, SingleCellAndClickWithoutDrag)
{
    s.ButtonDown(PX(s, 1), PY(s, 1));
    EXPECT_EQ(s.CopySelection(), "") << "an anchored but unselected cell copies nothing";
    s.Drag(PX(s, 3), PY(s, 1));
    s.Drag(PX(s, 1), PY(s, 1));
    EXPECT_EQ(s.CopySelection(), "a");
    // any output clears the selection
    s.PutText("z", 0, 1, 0, false, 0);
    EXPECT_EQ(s.CopySelection(), "");
    EXPECT_FALSE(s.Selected(1, 1));
}

TEST_F(Selection, DoubleClickSelectsTheWord)
{
    s.ButtonDown(PX(s, 3), PY(s, 1));
    s.DoubleClick();
    EXPECT_TRUE(s.ButtonUp());
    EXPECT_EQ(s.CopySelection(), "gamma_1");
    EXPECT_EQ(s.Anchor().column, 0);
    EXPECT_EQ(s.End().column, 7);

    // a double-click in the margin selects nothing, whatever was clicked before
    s.ButtonDown(PX(s, 3), PY(s, 1));
    s.ButtonDown(1, PY(s, 1));
    s.DoubleClick();
    EXPECT_FALSE(s.ButtonUp());
    EXPECT_EQ(s.CopySelection(), "");

    // on a blank: nothing
    s.ButtonDown(PX(s, 7), PY(s, 1));
    s.DoubleClick();
    s.ButtonUp();
    EXPECT_EQ(s.CopySelection(), "");
}

TEST_F(Selection, TextInTheBackgroundColourIsNotTakenForSelected)
{
    // index 0 on red: invisible-ink text must stay as written when a
    // selection elsewhere is cleared, and is not copied when outside it
    s.PutText("hidden", 0, 0, 1, true, 0);
    DragFromTo(0, 2, 2, 2);
    EXPECT_EQ(s.CopySelection(), "del");
    EXPECT_FALSE(s.Selected(0, 3));
    EXPECT_TRUE(s.ClearSelection());
    EXPECT_EQ(s.Attr(0, 3), 16);
    EXPECT_EQ(s.DisplayAttr(0, 3), 16);
}

TEST_F(Selection, PointsOutsideScrollTowardThem)
{
    for (int i = 0; i < 10; ++i)
        s.PutText("more", 0, 1, 0, true, 0);
    s.ScrollVertical(ScrollCode::Thumb, 0);
    s.ButtonDown(PX(s, 0), PY(s, 0));
    // below the text area: one line per message until the end is in view
    int moves = 0;
    TextScreen::DragResult r;
    do {
        r = s.Drag(PX(s, 4), 5 + 6 * 12 + 20);
        ++moves;
    } while (r.scrolled && moves < 100);
    EXPECT_EQ(s.TopLine(), s.LinesUsed() - s.VisibleRows());
    EXPECT_EQ(moves, s.LinesUsed() - s.VisibleRows() + 1);

    // a click outside the text area starts no selection
    TextScreen t(4, 8, 12, kWhite, 12);
    Show(&t, 2, 12);
    t.PutText("abc", 0, 1, 0, false, 0);
    t.ButtonDown(2, 2);  // in the margin
    EXPECT_TRUE(t.ButtonOutside());
    EXPECT_FALSE(t.Drag(PX(t, 2), PY(t, 0)).changed);
}

TEST(TextScreen, CopyIsBoundedByTheScreenSize)
{
    // Each line "x y" then NUL cells: every line adds its text and a CR LF,
    // more than columns x lines in all; the copy is cut to that size.
    TextScreen s(2, 8, 12, kWhite, 4);
    Show(&s, 2, 4);
    s.AppendLine("x", "y", 1, 1);
    s.AppendLine("x", "y", 1, 1);
    ASSERT_EQ(s.LineText(0), std::string("x y\0", 4));
    s.ButtonDown(PX(s, 0), PY(s, 0));
    s.Drag(PX(s, 3), PY(s, 1));
    EXPECT_EQ(s.CopySelection(), "x y\r\nx y");
    EXPECT_LE(s.CopySelection().size(), 8u);
}

TEST(TextScreen, ResizeKeepsTheEndInView)
{
    TextScreen s(100, 8, 12, kWhite, 40);
    Show(&s, 10, 20);
    for (int i = 0; i < 24; ++i)
        s.PutText("line", 0, 1, 0, true, 0);
    ASSERT_EQ(s.TopLine(), 15);
    s.Resize(10 + 8 * 20, 6 + 12 * 20);  // twice as tall: the end still fills the view
    EXPECT_EQ(s.TopLine(), 5);
    EXPECT_EQ(s.VisibleRows(), 20);
    s.ScrollVertical(ScrollCode::Thumb, 2);
    s.Resize(10 + 8 * 20, 6 + 12 * 10);  // a scrolled-back view stays where it is
    EXPECT_EQ(s.TopLine(), 2);
    s.Resize(10 + 8 * 20, 6 + 12 * 40);  // taller than all lines: from the first line
    EXPECT_EQ(s.TopLine(), 0);
    s.Resize(3, 3);                      // smaller than the margins
    EXPECT_EQ(s.VisibleRows(), 0);
    EXPECT_EQ(s.VisibleColumns(), 0);

    s.Resize(10 + 8 * 20 + 5, 6 + 12 * 10 + 7);
    EXPECT_EQ(s.WholeCellArea(400, 400, 10 + 8 * 20 + 5, 6 + 12 * 10 + 7), (Rect{0, 0, 165, 125}));
    EXPECT_EQ(s.WholeCellArea(100, 50, 10 + 8 * 20 + 5, 6 + 12 * 10 + 7), (Rect{0, 0, 100, 50}));

    EXPECT_TRUE(s.InsertMode());
    s.ToggleInsertMode();
    EXPECT_FALSE(s.InsertMode());
}

TEST(TextScreen, ClearAndReplaceLastLine)
{
    TextScreen s(10, 8, 12, kWhite, 12);
    Show(&s, 3, 12);
    for (int i = 0; i < 6; ++i)
        s.PutText("abc", 0, 1, 0, true, 0);
    s.ReplaceLastLine("prompt>", 0x0000FF);
    EXPECT_EQ(s.LineText(s.LinesUsed() - 1), std::string("prompt>   \r\n"));
    EXPECT_EQ(s.Attr(0, s.LinesUsed() - 1), 1);
    s.Clear();
    EXPECT_EQ(s.LinesUsed(), 1);
    EXPECT_EQ(s.TopLine(), 0);
    EXPECT_EQ(s.RingStart(), 0);
    EXPECT_EQ(s.LineText(0), std::string("          \r\n"));
}

}  // namespace
}  // namespace tavi
