// The drawn edit field's logic: keys as a table, then the colour protocol of
// an edit (Esc), the clipboard, placement, mouse selection, numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/windows/controls/text_field.h"
#include "tavi/windows/input/key_data.h"

namespace tavi {
namespace {

// Stands in for the system clipboard. While open is false, ReadText fails and leaves the caller's
// string untouched; WriteText ignores the flag.
class FakeClipboard : public TextClipboard {
public:
    bool ReadText(std::string *t) override
    {
        if (!open)
            return false;
        *t = content;
        return true;
    }
    void WriteText(const std::string &t) override { content = t; }
    std::string content;
    bool open = true;
};

// A field 100 pixels wide with 8 x 12 cells: 10 visible columns.
TextField MakeField(const std::string &text, int caretColumn)
{
    TextField f(8, 12, 0x000000, 0xFFFFFF, 5000, 5001);
    f.Place(0, 0, 100, 20, true);
    f.SetText(text.c_str());
    // Text starts 5 pixels from the left edge, and the extra pixel puts the click inside the cell.
    // Column 10 gives x = 86, still within the right edge at 98. The click also gives the field
    // the focus, which the key tests need.
    f.OnClick(5 + caretColumn * 8 + 1, 10);
    return f;
}

// With ext set, code is a scan code, otherwise a character. The flag is needed because the same
// number can mean either.
struct Key {
    int code;
    bool ext;
    bool shift;
};
Key Ch(int c) { return Key{c, false, false}; }
Key Ext(int sc, bool shift = false) { return Key{sc, true, shift}; }

TEST(TextField, KeysAsATable)
{
    // 119 characters is the most a field holds, so one more key must change nothing.
    const std::string full(119, 'z');
    const std::string sixteen = "0123456789abcdef";
    struct Case {
        const char *what;
        std::string text;
        int caret;  // column clicked first
        std::vector<Key> keys;
        // 1 means the field consumed the key, even when the text stays the same, as for Backspace
        // at the start. 0 leaves the key to the caller.
        int used;   // return of the last key
        std::string want;
        // The caret's text position is first + column. selStart is the fixed end of the selection,
        // so selEnd may be smaller, as in 5, 3 after two Shift+Left.
        int first, column, selStart, selEnd;
    };
    // Examples: End in 16 characters with 10 columns gives first 6 and column 10. An empty
    // selection doesn't follow the caret: after Backspace at 3 the column is 2, but both ends stay
    // at 3. Shift+Right twice from 1 selects "el"; 'X' replaces it and leaves the caret at 2 and
    // the selection empty at 1.
    const std::vector<Case> cases = {
        {"typing", "", 0, {Ch('a'), Ch('b')}, 1, "ab", 0, 2, 0, 0},
        {"typing in the middle", "ac", 1, {Ch('b')}, 1, "abc", 0, 2, 1, 1},
        {"full field takes nothing", full, 3, {Ch('a')}, 1, full, 0, 3, 3, 3},
        {"backspace at the start", "abc", 0, {Ch(8)}, 1, "abc", 0, 0, 0, 0},
        {"backspace", "hello", 3, {Ch(8)}, 1, "helo", 0, 2, 3, 3},
        {"delete", "hello", 1, {Ext(kScanDelete)}, 1, "hllo", 0, 1, 1, 1},
        {"delete at the end", "hi", 2, {Ext(kScanDelete)}, 1, "hi", 0, 2, 2, 2},
        {"end scrolls", sixteen, 0, {Ext(kScanEnd)}, 1, sixteen, 6, 10, 0, 0},
        {"home after end", sixteen, 0, {Ext(kScanEnd), Ext(kScanHome)}, 1, sixteen, 0, 0, 0, 0},
        {"shift+end selects to the end", "hello world", 6, {Ext(kScanEnd, true)}, 1, "hello world", 1, 10, 6, 11},
        {"shift+left twice", "hello world", 5, {Ext(kScanLeft, true), Ext(kScanLeft, true)}, 1, "hello world", 0, 3,
         5, 3},
        {"left collapses to the end", "hello world", 5, {Ext(kScanLeft, true), Ext(kScanLeft)}, 1, "hello world", 0,
         3, 4, 4},
        {"right at the text end", "abc", 3, {Ext(kScanRight)}, 1, "abc", 0, 3, 3, 3},
        {"right past the visible columns scrolls", sixteen, 10, {Ext(kScanRight)}, 1, sixteen, 1, 10, 10, 10},
        {"left at column 0 scrolls back", sixteen, 10, {Ext(kScanRight), Ext(kScanHome), Ext(kScanEnd),
         Ext(kScanLeft), Ext(kScanLeft)}, 1, sixteen, 6, 8, 10, 10},
        {"typing at the last column scrolls", "0123456789", 10, {Ch('x')}, 1, "0123456789x", 1, 10, 10, 10},
        {"a typed character replaces the selection", "hello", 1, {Ext(kScanRight, true), Ext(kScanRight, true),
         Ch('X')}, 1, "hXlo", 0, 2, 1, 1},
        {"ctrl+x without a selection", "abc", 1, {Ch(24)}, 0, "abc", 0, 1, 1, 1},
        {"8-bit character", "abc", 1, {Ch(200)}, 0, "abc", 0, 1, 1, 1},
        {"control character", "abc", 1, {Ch(1)}, 0, "abc", 0, 1, 1, 1},
        {"unknown scan code", "abc", 1, {Ext(kScanPageUp)}, 0, "abc", 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        // A new field and clipboard for each case keep scroll position, selection and colours from
        // leaking into the next.
        TextField f = MakeField(c.text, c.caret);
        FakeClipboard clip;
        int used = -1;
        for (const Key &k : c.keys)
            used = f.OnKey(k.code, k.ext, k.shift, &clip);
        EXPECT_EQ(used, c.used) << c.what;
        EXPECT_EQ(std::string(f.Text()), c.want) << c.what;
        EXPECT_EQ(f.FirstVisible(), c.first) << c.what;
        EXPECT_EQ(f.CaretColumn(), c.column) << c.what;
        EXPECT_EQ(f.SelectionStart(), c.selStart) << c.what;
        EXPECT_EQ(f.SelectionEnd(), c.selEnd) << c.what;
    }
}

TEST(TextField, BackspaceAtColumnZeroScrollsHalfAView)
{
    TextField f = MakeField("0123456789abcdefghij", 0);
    FakeClipboard clip;
    f.OnKey(kScanEnd, true, false, &clip);  // first visible 10, caret 10
    // Ten steps left use up the ten visible columns without scrolling, so the caret is at text
    // position 10 in column 0.
    for (int i = 0; i < 10; ++i)
        f.OnKey(kScanLeft, true, false, &clip);
    ASSERT_EQ(f.FirstVisible(), 10);
    ASSERT_EQ(f.CaretColumn(), 0);
    EXPECT_EQ(f.OnKey(8, false, false, &clip), 1);
    // Backspace removes the '9' at index 9, and the caret belongs at position 9. The view moves
    // back by half of 10 columns, to 5, which puts the caret in column 9 - 5 = 4 with some text
    // visible before it.
    EXPECT_EQ(f.FirstVisible(), 5);
    EXPECT_EQ(f.CaretColumn(), 4);
    EXPECT_EQ(std::string(f.Text()), "012345678abcdefghij");
}

TEST(TextField, LockedAndDisabledFieldsTakeNothing)
{
    // The first round disables the field, the second locks it; both must refuse characters, scan
    // codes and clicks alike.
    for (int which = 0; which < 2; ++which) {
        TextField f = MakeField("abc", 1);
        FakeClipboard clip;
        if (which == 0)
            f.SetEnabled(false);
        else
            f.SetLocked(true);
        EXPECT_EQ(f.OnKey('x', false, false, &clip), 0);
        EXPECT_EQ(f.OnKey(kScanDelete, true, false, &clip), 0);
        EXPECT_EQ(f.OnClick(20, 10), 0);
        EXPECT_EQ(std::string(f.Text()), "abc");
    }
    TextField f = MakeField("abc", 1);
    f.SetEnabled(false);
    // While the field is disabled, these two replace the black on white it was created with.
    EXPECT_EQ(f.DrawTextColor(), 0x02808080u);
    EXPECT_EQ(f.DrawBackground(), 0xC8C8C8u);
}

TEST(TextField, EscRestoresTheTextOnlyWithADistinctEditBackground)
{
    struct Case { Color editBackground; const char *after; };
    // In the second case the edit background equals the normal white, and Esc then keeps the typed
    // "oldx". The colours go back and the Esc effect is set in both cases.
    const Case cases[] = {{0xE0FFFF, "old"}, {0xFFFFFF, "oldx"}};
    for (const Case &c : cases) {
        TextField f = MakeField("old", 3);
        f.SetEditColors(0x0000FF, c.editBackground);
        FakeClipboard clip;
        f.OnKey('x', false, false, &clip);
        EXPECT_EQ(f.TextColor(), 0x0000FFu) << "edit text colour at the first key";
        EXPECT_EQ(f.Background(), c.editBackground);
        EXPECT_EQ(f.OnKey(27, false, false, &clip), 1);
        EXPECT_TRUE(f.Effects().postEsc);
        EXPECT_FALSE(f.Effects().postEnter);
        EXPECT_EQ(std::string(f.Text()), c.after);
        EXPECT_EQ(f.TextColor(), 0x000000u);
        EXPECT_EQ(f.Background(), 0xFFFFFFu);
        // The caret goes to the end of whichever text remains: 3 for "old", 4 for "oldx".
        EXPECT_EQ(f.CaretColumn(), static_cast<int>(std::string(c.after).size()));
    }
    // Enter keeps the text, saves it and posts the Enter message.
    TextField f = MakeField("old", 3);
    f.SetEditColors(0x0000FF, 0xE0FFFF);
    FakeClipboard clip;
    f.OnKey('!', false, false, &clip);
    EXPECT_EQ(f.OnKey(13, false, false, &clip), 1);
    EXPECT_TRUE(f.Effects().postEnter);
    EXPECT_EQ(std::string(f.SavedText()), "old!");
    EXPECT_EQ(f.Background(), 0xFFFFFFu);
}

TEST(TextField, ClipboardCopyCutAndBoundedPaste)
{
    TextField f = MakeField("hello", 0);
    FakeClipboard clip;
    f.OnKey(kScanEnd, true, true, &clip);
    // Copy, cut and paste arrive as the control characters 3, 24 and 22, not as scan codes.
    EXPECT_EQ(f.OnKey(3, false, false, &clip), 1);
    EXPECT_EQ(clip.content, "hello");
    EXPECT_EQ(f.OnKey(24, false, false, &clip), 1);
    EXPECT_EQ(std::string(f.Text()), "");
    // Pasting twice shows that the cut filled the clipboard and that the caret moves behind the
    // pasted text: 5, then 10.
    f.OnKey(22, false, false, &clip);
    f.OnKey(22, false, false, &clip);
    EXPECT_EQ(std::string(f.Text()), "hellohello");
    EXPECT_EQ(f.CaretColumn(), 10);

    // 30 characters into a field holding 100: 19 fit
    TextField g = MakeField(std::string(100, 'a'), 0);
    clip.content = std::string(30, 'b');
    g.OnKey(22, false, false, &clip);
    // Room is 119 - 100 = 19, so the paste is cut short rather than refused, and the existing text
    // stays whole.
    EXPECT_EQ(std::string(g.Text()), std::string(19, 'b') + std::string(100, 'a'));
    // The caret stands behind the 19 inserted characters. That is beyond the 10 columns, so the
    // view must have scrolled.
    EXPECT_EQ(g.FirstVisible() + g.CaretColumn(), 19);
    EXPECT_LE(g.CaretColumn(), g.VisibleColumns());

    // a clipboard that can't be opened changes nothing
    clip.open = false;
    TextField h = MakeField("abc", 1);
    // The key counts as used although nothing could be read.
    EXPECT_EQ(h.OnKey(22, false, false, &clip), 1);
    EXPECT_EQ(std::string(h.Text()), "abc");
    // text with an embedded NUL is taken up to it
    clip.open = true;
    // The explicit length 5 keeps the NUL and the "zz" in the string; built from the literal
    // alone, it would end at "xy" and test nothing.
    clip.content = std::string("xy\0zz", 5);
    h.OnKey(22, false, false, &clip);
    EXPECT_EQ(std::string(h.Text()), "axybc");
}

TEST(TextField, PlacementKeepsAtLeastOneColumn)
{
    struct Case { int width; int visible; int right; };
    // The right edge is fitted to whole cells: 18 pixels plus 8 for each column. Width 100 leaves
    // 82, so 10 columns and an edge at 98. Width 20 would leave none, so one column is forced and
    // the edge lies at 26, beyond the width asked for.
    const Case cases[] = {{100, 10, 98}, {27, 1, 26}, {20, 1, 26}, {0, 1, 26}, {-50, 1, 26}};
    for (const Case &c : cases) {
        TextField f(8, 12, 0, 0xFFFFFF, 1, 2);
        f.Place(0, 0, c.width, 20, true);
        EXPECT_EQ(f.VisibleColumns(), c.visible) << c.width;
        EXPECT_EQ(f.Bounds().right, c.right) << c.width;
    }
    // a proportional font (cell width 0) is replaced by the 8 x 12 cells
    TextField f(0, 15, 0, 0xFFFFFF, 1, 2);
    f.Place(10, 0, 110, 20, true);
    EXPECT_EQ(f.CellWidth(), 8);
    EXPECT_EQ(f.VisibleColumns(), 10);
}

TEST(TextField, MouseFocusAndSelection)
{
    TextField f = MakeField("alpha beta_2 gamma", 0);
    EXPECT_TRUE(f.HasFocus());
    int x, y;
    f.CaretPoint(&x, &y);
    // The caret stands one pixel left of its cell: 5 + 0 * 8 - 1.
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 13);

    // Column 8 is the 't'. The word runs from 6 up to but not including 12, as the underscore and
    // the digit belong to it.
    f.SelectWord(5 + 8 * 8 + 1, 10);  // on "beta_2"
    EXPECT_EQ(f.SelectionStart(), 6);
    EXPECT_EQ(f.SelectionEnd(), 12);
    f.ExtendSelection(5 + 2 * 8 + 1, 10);
    EXPECT_EQ(f.SelectionEnd(), 12) << "a word selection is not extended by dragging";

    TextField g = MakeField("abc", 0);
    // Column 9 lies behind "abc", so the last word is taken.
    g.SelectWord(5 + 9 * 8, 10);  // beyond the text end
    EXPECT_EQ(g.SelectionStart(), 0);
    EXPECT_EQ(g.SelectionEnd(), 3);

    TextField h = MakeField("abc def", 1);
    // The click at column 1 is the fixed end; dragging moves only the other end, to 5.
    h.ExtendSelection(5 + 5 * 8 + 1, 10);
    EXPECT_EQ(h.SelectionStart(), 1);
    EXPECT_EQ(h.SelectionEnd(), 5);
    EXPECT_EQ(h.OnClick(-1, -1), 0);  // outside: focus lost, selection collapsed to its end
    EXPECT_FALSE(h.HasFocus());
    EXPECT_EQ(h.SelectionStart(), 5);
    EXPECT_EQ(h.SelectionEnd(), 5);
    EXPECT_EQ(h.OnClick(0, 10), 0) << "the left edge is outside";
    EXPECT_EQ(h.TakeFocus(), 1);
    // Focus taken without a click puts the caret at the text end, 7.
    EXPECT_EQ(h.CaretColumn(), 7);
}

TEST(TextField, NumbersInAndOut)
{
    struct Out { double v; const char *text; };
    // The exponent loses its leading zeros but keeps its sign; the zeros in 1e+100 are not leading
    // and stay.
    const Out outs[] = {{1e6, "1e+6"}, {1.5e12, "1.5e+12"}, {2.5e-7, "2.5e-7"}, {123.5, "123.5"}, {0, "0"},
                        {1e100, "1e+100"}};
    for (const Out &o : outs) {
        TextField f(8, 12, 0, 0, 1, 2);
        f.SetDouble(o.v);
        EXPECT_STREQ(f.Text(), o.text);
        // A number set by the program also becomes the saved text.
        EXPECT_STREQ(f.SavedText(), o.text);
    }
    // TrimExponentZeros changes the text in place, so it needs a writable array.
    char buf[16] = "7e+005";
    TrimExponentZeros(buf);
    EXPECT_STREQ(buf, "7e+5");

    struct In { const char *text; bool hex; int value; };
    // Hex input skips the space in "1A 2B". FFFFFFFF is taken as a 32-bit pattern and gives -1,
    // while a decimal number that is too large stops at the maximum. Text without a number gives
    // 0.
    const In ins[] = {{"1234", false, 1234},   {"-17", false, -17},   {"abc", false, 0},       {"", false, 0},
                      {"1A 2B", true, 0x1A2B}, {"zz", true, 0},       {"FFFFFFFF", true, -1},
                      {"99999999999", false, 2147483647}};
    for (const In &i : ins) {
        TextField f(8, 12, 0, 0, 1, 2);
        f.SetText(i.text);
        EXPECT_EQ(f.GetLong(i.hex), i.value) << i.text;
    }
    TextField f(8, 12, 0, 0, 1, 2);
    f.SetLong(-42);
    EXPECT_STREQ(f.Text(), "-42");
    f.SetText(std::string(200, 'q').c_str());
    EXPECT_EQ(f.Length(), 119);
}

TEST(TextField, DigitGroupDotsCountFromTheTextEnd)
{
    TextField f = MakeField("1234567", 0);
    f.SetDigitGrouping(true);
    const auto dots = f.DigitDots();
    ASSERT_EQ(dots.size(), 2u);  // 1.234.567
    // Seven digits are grouped from the end: 7 - 3 = 4 and 4 - 3 = 1. The dots are returned from
    // left to right.
    EXPECT_EQ(dots[0].x, 5 + 1 * 8);
    EXPECT_EQ(dots[1].x, 5 + 4 * 8);
    f.SetText("ab1234");
    const auto some = f.DigitDots();  // positions 3 ('b' before it: no dot)
    // Position 6 - 3 = 3 lies between '1' and '2' and gets the dot; three further back is the
    // start of the text.
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].x, 5 + 3 * 8);
}

}  // namespace
}  // namespace tavi
