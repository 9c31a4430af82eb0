// Frames, scroll marks and the disabled button image, pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/windows/draw/frame_draw.h"

namespace tavi {
namespace {

constexpr Color L = 0xFFFFFF, D = 0x404040, B = 0xC0C0C0, K = 0x000000, R = 0x0000FF, G = 0x808080;

// One string per row, a letter per known colour.
std::vector<std::string> Picture(const MemoryBitmap &bm)
{
    std::vector<std::string> rows;
    for (int y = 0; y < bm.Height(); ++y) {
        std::string s;
        for (int x = 0; x < bm.Width(); ++x) {
            const Color c = bm.Pixel(x, y);
            // Any colour without a letter, such as the 0x123456 the bitmaps start with, becomes
            // '.', so pixels left untouched show up in the picture.
            s += c == L ? 'L' : c == D ? 'D' : c == B ? 'B' : c == K ? 'K' : c == R ? 'R' : c == G ? 'G' : '.';
        }
        rows.push_back(s);
    }
    return rows;
}

TEST(FrameDraw, RaisedSunkenAndEtched)
{
    MemoryBitmap raised(8, 7, 0x123456);
    // Both corners are inside the frame: x 1 to 6, y 1 to 5. Light lies on top and left, dark on
    // the right and bottom; the top right pixel stays untouched. Sign -1 swaps the two colours.
    Draw3DFrame(&raised, 1, 1, 6, 5, 1, D, L);
    EXPECT_EQ(Picture(raised), (std::vector<std::string>{"........", ".LLLLL..", ".L....D.", ".L....D.",
                                                          ".L....D.", ".DDDDDD.", "........"}));
    MemoryBitmap sunken(8, 7, 0x123456);
    Draw3DFrame(&sunken, 1, 1, 6, 5, -1, D, L);
    EXPECT_EQ(Picture(sunken), (std::vector<std::string>{"........", ".DDDDD..", ".D....L.", ".D....L.",
                                                          ".D....L.", ".LLLLLL.", "........"}));
    MemoryBitmap etched(13, 10, 0x123456);
    // Sign 0 draws two frames: the dark one spans x 2 to 8 and y 2 to 7, the light one lies a
    // pixel further right and down, which looks like a groove.
    Draw3DFrame(&etched, 2, 2, 10, 8, 0, D, L);
    EXPECT_EQ(Picture(etched), (std::vector<std::string>{
                                   ".............", "..DDDDDDD....", "..DLLLLLDL...", "..DL....DL...",
                                   "..DL....DL...", "..DL....DL...", "..DL....DL...", "..DDDDDDD....",
                                   "..LLLLLLL....", "............."}));
}

TEST(FrameDraw, ScrollMarks)
{
    MemoryBitmap left(8, 7, 0x123456), right(8, 7, 0x123456);
    // x is the leftmost column for both signs. With 3 the tip is at (2, 3) and the mark widens to
    // 7 rows at x = 5; with -3 it starts 7 rows high and ends in the tip.
    DrawArrow(&left, 2, 3, 3, K);
    DrawArrow(&right, 2, 3, -3, K);
    EXPECT_EQ(Picture(left), (std::vector<std::string>{".....K..", "....KK..", "...KKK..", "..KKKK..",
                                                       "...KKK..", "....KK..", ".....K.."}));
    EXPECT_EQ(Picture(right), (std::vector<std::string>{"..K.....", "..KK....", "..KKK...", "..KKKK..",
                                                        "..KKK...", "..KK....", "..K....."}));
}

TEST(FrameDraw, DisabledImageIsEmbossedGrey)
{
    const std::vector<std::string> image = {"BBBBB", "BBBBB", "BBKKB", "BBKKB", "BKRBB"};
    MemoryBitmap bm(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            bm.SetPixel(x, y, image[y][x] == 'B' ? B : image[y][x] == 'K' ? K : R);
    // Black turns grey, and the background pixel right of it turns light, as at (4, 2). The red
    // pixel turns light as well. (4, 4) touches black only diagonally and stays background.
    EXPECT_EQ(Picture(DisabledImage(bm)), (std::vector<std::string>{"BBBBB", "BBBBB", "BBGGL", "BBGGL", "BGLLB"}));
    // An empty image has no pixel to take a background from and must come back empty.
    EXPECT_EQ(DisabledImage(MemoryBitmap(0, 0)).Width(), 0);
    MemoryBitmap dot(1, 1, K);
    EXPECT_EQ(DisabledImage(dot).Pixel(0, 0), K) << "one pixel: it is its own background";
}

}  // namespace
}  // namespace tavi
