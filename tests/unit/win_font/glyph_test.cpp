// The built-in glyph set and glyph files, drawn pixel-exact into a memory
// bitmap: ink must take the text colour and paper the background colour, and
// each code must show its own glyph of the code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/font/glyph_file_path.h"
#include "tavi/windows/font/glyph_render.h"
#include "tavi/windows/font/glyph_set.h"

namespace tavi {
namespace {

constexpr Color kRed = 0x000000FF;
constexpr Color kBlue = 0x00FF0000;

std::vector<std::string> Draw(unsigned char code)
{
    const GlyphSet g = GlyphSet::Builtin();
    MemoryBitmap bm(10, 14, 0x00123456);
    RenderGlyph(&bm, g, code, 1, 1, kRed, kBlue);
    // every pixel of the cell is either ink or paper, the frame untouched
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool cell = x >= 1 && x < 9 && y >= 1 && y < 13;
            const Color p = bm.Pixel(x, y);
            if (cell)
                EXPECT_TRUE(p == kRed || p == kBlue) << x << "," << y;
            else
                EXPECT_EQ(p, 0x00123456u) << x << "," << y;
        }
    return bm.Rows(1, 1, 8, 12, kRed);
}

TEST(BuiltinGlyphs, DrawHandCheckedCharacters)
{
    struct Case { unsigned char code; const char *what; std::vector<std::string> rows; };
    const Case cases[] = {
        {0x41, "A", {"........", "...##...", "..#..#..", ".#....#.", ".#....#.", ".#....#.",
                     ".######.", ".#....#.", ".#....#.", ".#....#.", "........", "........"}},
        {0x67, "g (descender in the last rows)",
                    {"........", "........", "........", "........", "..###.#.", ".#...#..",
                     ".#...#..", "..###...", ".#......", "..####..", ".#....#.", "..####.."}},
        {0x80, "alef (Hebrew block)",
                    {"........", "........", "........", ".#...#..", "..#...#.", "...#..#.",
                     "..#.##..", ".#...#..", ".#....#.", ".##...#.", "........", "........"}},
        {0xC5, "box cross (meets its neighbours on all four edges)",
                    {"...#....", "...#....", "...#....", "...#....", "...#....", "########",
                     "...#....", "...#....", "...#....", "...#....", "...#....", "...#...."}},
        {0xAE, "left double angle mark",
                    {"........", "........", "...#..#.", "..#..#..", ".#..#...", "#..#....",
                     ".#..#...", "..#..#..", "...#..#.", "........", "........", "........"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Draw(c.code), c.rows) << c.what;
}

TEST(BuiltinGlyphs, BlankCodesAndDistinctPages)
{
    const std::vector<std::string> blank(12, "........");
    EXPECT_EQ(Draw(0x00), blank);
    EXPECT_EQ(Draw(0x20), blank);
    // every other printable code of the set has ink, and the Hebrew letters
    // (0x80..0x9A) differ from the Latin ones the text screens show beside them
    const GlyphSet g = GlyphSet::Builtin();
    for (int code = 0x21; code < 0xFF; ++code) {
        bool ink = false;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 8; ++x)
                ink = ink || g.Ink(static_cast<unsigned char>(code), x, y);
        EXPECT_TRUE(ink) << std::hex << code;
    }
    EXPECT_NE(Draw(0x80), Draw(0x41));
}

TEST(GlyphFile, ReadsExactSizeOnly)
{
    // 6 x 10 cells: rows of 192 bytes; glyph 1 starts at pixel 6 of a row,
    // i.e. inside byte 0, which the reader must not align to bytes.
    const int w = 6, h = 10;
    ASSERT_EQ(GlyphSet::FileSize(w, h), 1920u);
    std::vector<std::uint8_t> file(1920, 0xFF);
    file[0] = 0xFD;          // row 0: pixel 6 (glyph 1, x 0) is ink
    file[192 * 9 + 191] = 0xFE;  // row 9: last pixel of the row = glyph 255, x 5
    GlyphSet g;
    std::string err;
    ASSERT_TRUE(GlyphSet::FromFileData(file.data(), file.size(), w, h, &g, &err)) << err;
    EXPECT_EQ(g.CellWidth(), 6);
    EXPECT_TRUE(g.Ink(1, 0, 0));
    EXPECT_FALSE(g.Ink(0, 5, 0));
    EXPECT_FALSE(g.Ink(1, 1, 0));
    EXPECT_TRUE(g.Ink(255, 5, 9));
    EXPECT_FALSE(g.Ink(255, 6, 9)) << "outside the cell";

    struct Bad { std::size_t size; int w, h; };
    const Bad bad[] = {{1919, 6, 10}, {1921, 6, 10}, {0, 6, 10}, {0, 0, 12}, {32 * 65 * 12, 65, 12}, {96, 1, -3}};
    for (const Bad &b : bad) {
        std::vector<std::uint8_t> data(b.size + 1, 0xFF);
        GlyphSet out = GlyphSet::Blank(3, 3);
        err.clear();
        EXPECT_FALSE(GlyphSet::FromFileData(data.data(), b.size, b.w, b.h, &out, &err)) << b.size;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(out.CellWidth(), 3) << "refused file must not change the set";
    }
}

bool Exists(const char *path) { return std::string(path) == "D:\\fonts\\small.bmm"; }

TEST(GlyphFile, PathFromTheSettingOrTheCurrentFolder)
{
    const std::string longFolder(300, 'f');
    const std::string longName(300, 'n');
    struct Case { const char *folder; const char *name; bool ok; const char *path; };
    const Case cases[] = {
        {"D:\\fonts", "small.bmm", true, "D:\\fonts\\small.bmm"},
        {"D:\\fonts", "other.bmm", true, "other.bmm"},   // no file there: current folder
        {nullptr, "small.bmm", true, "small.bmm"},       // no setting
        {longFolder.c_str(), "small.bmm", true, "small.bmm"},
        {"D:\\fonts", longName.c_str(), false, ""},
    };
    for (const Case &c : cases) {
        char out[300];
        EXPECT_EQ(GlyphFilePath(c.folder, c.name, Exists, out, sizeof out), c.ok) << c.path;
        EXPECT_STREQ(out, c.path);
    }
}

}  // namespace
}  // namespace tavi
