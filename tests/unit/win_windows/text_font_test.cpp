// The glyph font drawn through device contexts against the memory renderer,
// glyph files read from the glyph folder (and refused when they don't fit),
// and labels drawn, resolved and moved.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/settings.h"
#include "tavi/windows/draw/exposed_area.h"
#include "tavi/windows/draw/frame_draw.h"
#include "tavi/windows/font/glyph_render.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/font/text_layout.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;

// Three different colours, so that glyph ink, the painted cell around it and untouched background
// can be told apart in a picture.
constexpr COLORREF kInk = 0x0000C0, kPaper = 0xF0E0D0, kBack = 0x203040;

TEST(TextFont, GlyphFontDrawsWhatTheMemoryRendererDraws)
{
    textFont font(nullptr, "unused.bmm", 8, 12, true);
    ASSERT_TRUE(font.Ok());
    EXPECT_FALSE(font.FromFile()) << "8 x 12 cells use the built-in glyphs";
    const GlyphSet glyphs = GlyphSet::Builtin();
    // Each case is drawn twice, by the font into a device context and by the planner and renderer
    // into memory, from the same anchor and flags.
    const struct {
        const char *text;
        std::int32_t flags;
        int x, y;
        bool rightToLeft, number;
    } cases[] = {
        {"Hello, world", 0, 3, 2, false, false},
        {"right", kLabelRight, 150, 20, false, false},
        {"centre", kLabelCentre, 100, 20, false, false},
        {"bottom-mid", kLabelMiddle, 20, 20, false, false},
        {"backwards", 0, 150, 5, true, false},
        {"x=-1234567 y=89012", 0, 4, 5, false, true},
        {"\xe0\xfa\x80\xff", 0, 10, 10, false, false},
    };
    for (const auto &c : cases) {
        Dib dib(200, 40);
        ASSERT_TRUE(dib.ok());
        dib.Clear(kBack);
        // The font takes its colours from the device context, while the memory renderer gets the
        // same two as arguments.
        SetTextColor(dib.dc(), kInk);
        SetBkColor(dib.dc(), kPaper);
        // The alignment stays in the font object between calls, so every case sets it, even to 0.
        font.SetAlignment(c.flags);
        const int n = static_cast<int>(std::strlen(c.text));
        int endX = 0;
        if (c.number)
            endX = font.DrawNumberText(dib.dc(), c.text, c.x, c.y);
        else
            font.DrawText(dib.dc(), c.x, c.y, c.text, n, c.rightToLeft);

        // Same size and background as the Dib, so both pictures start out equal.
        MemoryBitmap bm(200, 40, kBack);
        std::vector<TextOp> ops;
        // The 12 is the cell height, which the vertical alignments need.
        const FontAlignment a = AlignmentFromFlags(c.flags, 12);
        if (c.number)
            EXPECT_EQ(endX, PlanNumberText(c.text, n, c.x, c.y, a, 8, 12, &ops)) << c.text;
        else
            ops = PlanText(c.x, c.y, n, a, 8, c.rightToLeft);
        RenderOps(&bm, glyphs, c.text, ops, kInk, kPaper);
        // The whole picture is compared, so a stray pixel away from the text fails too.
        EXPECT_EQ(dib.Differences(bm, 0, 0, 200, 40, c.text), 0) << c.text;
    }
}

// GetTempPath returns a folder that ends in a backslash, so the name can be appended directly.
std::string LogPath()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "tavi_text_font_boxes.log";
}

// A file that doesn't exist gives an empty string, the same as an empty one. The tests use this:
// the log is deleted beforehand, and an empty result means no box was reported.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Glyph files live in the folder of the RVX_BMM setting.
class GlyphFileTest : public ::testing::Test {
protected:
    // Deletes any log left by an earlier run, then puts its path into the environment before
    // InitMessageBoxes is called; keep that order.
    void SetUp() override
    {
        ASSERT_EQ(ReadSetting("Environment", "RVX_BMM", folder_), 1) << "scripts/wine-env.sh sets RVX_BMM";
        log_ = LogPath();
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", log_.c_str());
        InitMessageBoxes();
    }
    void TearDown() override
    {
        for (const std::string &f : files_)
            DeleteFileA(f.c_str());
        DeleteFileA(log_.c_str());
    }
    // Puts a file into the glyph folder and notes it for removal. The name is appended without a
    // separator, so the setting must end in one.
    void Write(const char *name, const std::vector<std::uint8_t> &data)
    {
        std::string path = std::string(folder_) + name;
        // Noted before the file is created, so TearDown removes it even when writing fails
        // halfway.
        files_.push_back(path);
        // CREATE_ALWAYS cuts an existing file to nothing, so the size on disk is exactly that of
        // the data; the misfit test depends on sizes that are off by one byte.
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
        DWORD w = 0;
        WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &w, nullptr);
        CloseHandle(f);
    }
    char folder_[kSettingSize] = {};
    std::string log_;
    std::vector<std::string> files_;
};

TEST_F(GlyphFileTest, CellsOfOtherSizesComeFromTheFile)
{
    // The marks touch the edges of the format: the bottom row 9, the right column 5 and the last
    // code 255. A wrong row length or glyph offset would displace at least one of them.
    GlyphSet set = GlyphSet::Blank(6, 10);
    for (int i = 0; i < 6; ++i) {
        set.SetInk('A', i, i, true);     // a diagonal
        set.SetInk('B', i, 9, true);     // a floor
        set.SetInk(0xFF, 5, i, true);    // the last glyph's right column
    }
    // The file is the set's bits as they lie in memory, with nothing before or after them.
    Write("tavi_test_6x10.bmm", std::vector<std::uint8_t>(set.Bits(), set.Bits() + set.Size()));
    textFont font(nullptr, "tavi_test_6x10.bmm", 6, 10, true);
    ASSERT_TRUE(font.Ok());
    EXPECT_TRUE(font.FromFile());
    EXPECT_EQ(font.CellWidth(), 6);
    // Three cells of 6 x 10 drawn at (1, 2) end at column 18 and row 11, so a margin stays visible
    // on every side.
    Dib dib(40, 14);
    dib.Clear(kBack);
    SetTextColor(dib.dc(), kInk);
    SetBkColor(dib.dc(), kPaper);
    font.DrawText(dib.dc(), 1, 2, "AB\xff", 3, false);
    MemoryBitmap bm(40, 14, kBack);
    // A default FontAlignment matches the font, whose alignment was never set here.
    RenderOps(&bm, set, "AB\xff", PlanText(1, 2, 3, FontAlignment{}, 6, false), kInk, kPaper);
    EXPECT_EQ(dib.Differences(bm, 0, 0, 40, 14, "6x10 glyphs"), 0);
    EXPECT_EQ(ReadAll(log_), "") << "no box for a good file";
}

TEST_F(GlyphFileTest, MissingOrMisfitFilesAreReportedAndArialStandsIn)
{
    // The size has to match exactly: one byte less and one byte more are both refused.
    const std::size_t good = GlyphSet::FileSize(6, 10);
    Write("tavi_test_short.bmm", std::vector<std::uint8_t>(good - 1, 0xFF));
    Write("tavi_test_long.bmm", std::vector<std::uint8_t>(good + 1, 0xFF));
    const struct {
        const char *name;
        bool report;
        // Just the beginning is compared; what follows in the log is left open.
        const char *expected;  // start of the logged text
    } cases[] = {
        {"tavi_test_none.bmm", true, "ERROR\tCan't find file tavi_test_none.bmm\t"},
        {"tavi_test_none.bmm", false, ""},
        {"tavi_test_short.bmm", true, "ERROR\tNot a glyph file of 6x10 cells: "},
        {"tavi_test_long.bmm", true, "ERROR\tNot a glyph file of 6x10 cells: "},
    };
    for (const auto &c : cases) {
        // Each case must see only its own box.
        DeleteFileA(log_.c_str());
        textFont font(nullptr, c.name, 6, 10, c.report);
        // A refused file still leaves a usable font; only FromFile tells that the glyphs came from
        // elsewhere.
        EXPECT_TRUE(font.Ok()) << c.name;
        EXPECT_FALSE(font.FromFile()) << c.name;
        const std::string log = ReadAll(log_);
        EXPECT_EQ(log.substr(0, std::strlen(c.expected)), c.expected) << c.name;
        // An empty expectation matches the start of any log, so the check above proves nothing for
        // it; the whole log must be empty.
        if (!*c.expected) {
            EXPECT_EQ(log, "") << c.name;
        }
        // Arial drew something into the glyph bitmap: 'W' has ink.
        int ink = 0;
        // The glyphs lie side by side in code order, 6 pixels each. 'W' is code 87, so its cell
        // covers columns 522 to 527.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 6; ++x)
                ink += GetPixel(font.GlyphDC(), 'W' * 6 + x, y) == RGB(0, 0, 0);
        EXPECT_GT(ink, 0) << c.name;
    }
}

// The proportional font measures every code 0..255 once, as the system
// gives its widths (whatever face Wine takes for Arial), and places a text
// by the sum of those widths: an opaque text's painted box shows where.
TEST(TextFontArial, MeasuresEveryCodeAndAlignsByTheSumOfWidths)
{
    HFONT face = CreateFontA(15, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    ASSERT_NE(face, nullptr);
    textFontArial font(nullptr, face);

    Dib dib(200, 60);
    ASSERT_TRUE(dib.ok());
    // The test measures with the same face as the font. The previous object is kept because the
    // face must be out of the context before it is deleted.
    const HGDIOBJ old = SelectObject(dib.dc(), face);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dib.dc(), &tm));
    ABC abc[256];
    ASSERT_TRUE(GetCharABCWidthsA(dib.dc(), 0, 255, abc));
    // The advance of a character is A + B + C, where A and C may be negative; the cast keeps the
    // sum signed, as abcB is unsigned. The index goes through unsigned char, so \xff reads entry
    // 255 and not -1.
    auto width = [&](const char *text) {
        int w = 0;
        for (const char *p = text; *p; ++p) {
            const ABC &a = abc[static_cast<unsigned char>(*p)];
            w += a.abcA + static_cast<int>(a.abcB) + a.abcC;
        }
        return w;
    };
    EXPECT_EQ(font.CellHeight(), tm.tmHeight);
    EXPECT_EQ(font.CellWidth(), 0) << "no cells";
    // With a width of zero the next check would pass even if code 255 had been left out.
    ASSERT_GT(width("\xff"), 0);
    EXPECT_EQ(font.TextWidth("a\xff", 2, false), width("a\xff")) << "code 255 is measured too";
    EXPECT_EQ(font.TextWidth("1234567", 7, true), width("1234567")) << "no digit groups";

    const char *text = "1204";
    // The alignments are expected to shift the box by these: all of w and h for right and bottom,
    // half of each, rounded down, for centre and middle.
    const int w = width(text), h = tm.tmHeight;
    const struct {
        std::int32_t flags;
        int left, top;  // of the painted box, for the anchor (100, 30)
    } cases[] = {
        {0, 100, 30},
        {kLabelRight | kLabelBottom, 100 - w, 30 - h},
        {kLabelCentre | kLabelMiddle, 100 - w / 2, 30 - h / 2},
    };
    for (const auto &c : cases) {
        dib.Clear(kBack);
        SetTextColor(dib.dc(), kInk);
        SetBkColor(dib.dc(), kPaper);
        // Opaque mode fills the whole text box with kPaper, so its edges can be found even where
        // the glyphs have no ink.
        SetBkMode(dib.dc(), OPAQUE);
        font.SetAlignment(c.flags);
        font.DrawText(dib.dc(), 100, 30, text, 4, false);
        // Start values outside the 200 x 60 picture: the first painted pixel replaces all four,
        // and if nothing is painted the checks below fail.
        int left = 1000, right = -1, top = 1000, bottom = -1;
        for (int y = 0; y < dib.height(); ++y)
            for (int x = 0; x < dib.width(); ++x)
                if (dib.Pixel(x, y) != kBack) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_EQ(left, c.left) << c.flags;
        // The last painted column is inclusive, hence the - 1; the same goes for the bottom row.
        EXPECT_EQ(right, c.left + w - 1) << c.flags;
        EXPECT_EQ(top, c.top) << c.flags;
        EXPECT_EQ(bottom, c.top + h - 1) << c.flags;
    }
    // A number text is drawn plain (no cells to group in) and ends after it.
    font.SetAlignment(0);
    // The result is the x position after the text: the start at 10 plus the plain width.
    EXPECT_EQ(font.DrawNumberText(dib.dc(), "x=12345", 10, 5), 10 + width("x=12345"));
    SelectObject(dib.dc(), old);
    DeleteObject(face);
}

TEST(Labels, DrawResolveAndMove)
{
    textFont font(nullptr, "unused.bmm", 8, 12, false);
    STRW label;
    InitLabel(&label, "12345", 100, 30, kInk, kLabelRight | kLabelBottom, COLOR_WINDOW, 20, &font);
    EXPECT_EQ(label.background, GetSysColor(COLOR_WINDOW)) << "1..20 name system colours";
    // Replaces the system colour, which depends on the machine, so that the picture can be
    // predicted.
    label.background = kPaper;
    // Turns on digit groups, which widen the label.
    label.numberFormat = 1;
    const Rect r = label.GetRect();
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 30);
    // Five cells of 8 pixels plus a gap of 3 between the groups 12 and 345: 43 pixels, so the left
    // edge is at 57.
    EXPECT_EQ(r.left, 100 - (5 * 8 + 3));

    Dib dib(160, 50);
    dib.Clear(kBack);
    DrawLabel(dib.dc(), label);
    MemoryBitmap bm(160, 50, kBack);
    std::vector<TextOp> ops;
    // The plan uses the label's anchor, flags and cell size, so it must give the grouped digits at
    // the same pixels.
    PlanNumberText("12345", 5, 100, 30, AlignmentFromFlags(kLabelRight | kLabelBottom, 12), 8, 12, &ops);
    RenderOps(&bm, GlyphSet::Builtin(), "12345", ops, kInk, kPaper);
    EXPECT_EQ(dib.Differences(bm, 0, 0, 160, 50, "grouped label"), 0);

    // Moving right by 20 fills the uncovered left part with the fill colour
    // and nothing outside the old rectangle.
    const COLORREF fill = 0x00FF00;
    // The label covered columns 57 to 99 and now starts at 77, which uncovers columns 57 to 76.
    // The checks take the first and last of these, then one pixel beyond the old rectangle on the
    // left and one below it, as its bottom edge is exclusive.
    MoveLabel(dib.dc(), &label, 120, 30, true, fill);
    EXPECT_EQ(dib.Pixel(r.left, r.top), fill);
    EXPECT_EQ(dib.Pixel(r.left + 19, r.bottom - 1), fill);
    EXPECT_EQ(dib.Pixel(r.left - 1, r.top), kBack) << "left of the old rectangle";
    EXPECT_EQ(dib.Pixel(r.left, r.bottom), kBack) << "below the old rectangle";
    label.Free();
}

}  // namespace
}  // namespace tavi
