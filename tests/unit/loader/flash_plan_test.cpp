// The arithmetic of a load: the attribute block, frames and boot checks,
// segment limits, page order, and the blocks and words of a compare.
#include "tavi/tools/loader/attribute_block.h"
#include "tavi/tools/loader/flash_plan.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavi;
using namespace tavi::loader;

// These tests pin the arithmetic of a load with fixed numbers and need no slave. They cover the
// words of the attribute block, the division of image segments into frames, the limits of a flash
// area, the order of page clears, and the blocks and words read back for a compare. Most use small
// literal inputs whose results can be worked out by hand, and several sit right on a boundary. Two
// layouts recur: one address per word, and two addresses per word, which doubles the address span.
TEST(AttributeBlock, VectorAndRoundTrip)
{
    ProgramAttributes a;
    // Clearing the whole structure first gives the unused name bytes a known value, which the
    // expected zero words at the end depend on.
    std::memset(&a, 0, sizeof a);
    std::strcpy(a.name, "abc");
    a.checksum = 0x12345678;
    a.size = 100;
    a.second = 9, a.minute = 45, a.hour = 13, a.date1 = 24, a.date2 = 5, a.date3 = 17;
    const AttributeBlock b = BuildAttributeBlock(a);
    // The 32-bit values go low half first, so 0x12345678 becomes 0x5678, 0x1234. The name starts
    // at word 12 with its first character in the low byte: 'a' and 'b' give 0x6261.
    const uint16_t expect[kAttributeBlockWords] = {0x5678, 0x1234, 100, 0, 9, 45, 13, 24, 5, 17,
                                                   0, 0, 0x6261, 0x0063, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kAttributeBlockWords; ++i)
        EXPECT_EQ(b.w[i], expect[i]) << "word " << i;
    const ProgramAttributes back = DecodeAttributeBlock(b);
    EXPECT_STREQ(back.name, "abc");
    EXPECT_EQ(back.checksum, a.checksum);
    EXPECT_EQ(back.size, 100);
    EXPECT_EQ(back.date3, 17);
    EXPECT_EQ(back.second, 9);

    // Only 16 characters reach flash, each as an unsigned byte.
    std::memset(a.name, 0, sizeof a.name);
    // Twenty characters are given, but words 12 to 19 have room for 16, so the last word holds 'O'
    // and 'P' and decoding stops at P.
    std::strcpy(a.name, "ABCDEFGHIJKLMNOPQRS\xE9");
    const AttributeBlock c = BuildAttributeBlock(a);
    EXPECT_EQ(c.w[12], 0x4241);
    EXPECT_EQ(c.w[19], 0x504F);
    EXPECT_STREQ(DecodeAttributeBlock(c).name, "ABCDEFGHIJKLMNOP");
    a.name[1] = '\xE9';
    EXPECT_EQ(BuildAttributeBlock(a).w[12], 0xE941);
    // A negative size is sign-extended over both of its words, so the upper one reads 0xFFFF.
    a.size = -1;
    EXPECT_EQ(BuildAttributeBlock(a).w[3], 0xFFFF);
}

TEST(FlashPlan, FramesAndBootChecks)
{
    struct Case {
        const char *what;
        std::vector<ImageSegment> segments;
        int perFrame;
        bool two;
        int frames;
        std::vector<int> checks;       // frame indexes (0-based) preceded by a bootst read
        int lastCount;
        uint32_t lastAddress;
    };
    // A frame never spans two segments: 5 words take one frame, and the next 50 take nine, the
    // last holding 2. The boot check falls on each eighth frame, index 7 and then 15, counted over
    // the whole load and not per segment.
    const Case cases[] = {
        {"100 words, 6 per frame", {{0x420000, 0, 100}}, 6, false, 17, {7, 15}, 4, 0x420000 + 16 * 6},
        {"100 words, 28 per frame", {{0x420000, 0, 100}}, 28, false, 4, {}, 16, 0x420000 + 3 * 28},
        {"two addresses per word", {{0x400000, 0, 13}}, 6, true, 3, {}, 1, 0x400000 + 2 * 12},
        {"count runs across segments", {{0x420000, 0, 5}, {0x421000, 5, 50}}, 6, false, 10, {7}, 2,
         0x421000 + 8 * 6},
        {"exactly 8 frames", {{0, 0, 48}}, 6, false, 8, {7}, 6, 42},
        {"no words", {{0x420000, 0, 0}}, 6, false, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<FlashFrame> f = PlanFlashFrames(c.segments, c.perFrame, c.two);
        ASSERT_EQ(static_cast<int>(f.size()), c.frames);
        std::vector<int> checks;
        uint32_t words = 0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f[i].bootCheck)
                checks.push_back(static_cast<int>(i));
            // The first field is the position in the image, so it must equal the words sent so
            // far, with no gap or overlap between frames.
            EXPECT_EQ(f[i].first, words);
            words += static_cast<uint32_t>(f[i].count);
        }
        EXPECT_EQ(checks, c.checks);
        // The row without words yields no frames, and calling back() on an empty vector is
        // undefined.
        if (!f.empty()) {
            EXPECT_EQ(f.back().count, c.lastCount);
            EXPECT_EQ(f.back().address, c.lastAddress);
        }
    }
}

TEST(FlashPlan, SizesPerCoreType)
{
    EXPECT_EQ(PageSize(0), 0x8000u);
    EXPECT_EQ(PageSize(13), 0x8000u);
    EXPECT_EQ(PageSize(14), 0x4000u);
    EXPECT_FALSE(IsNewCore(0));
    EXPECT_FALSE(IsNewCore(2));
    EXPECT_TRUE(IsNewCore(1));
    EXPECT_TRUE(TwoAddressKind(true, 4));
    EXPECT_FALSE(TwoAddressKind(true, 5));
    struct W { int core; bool read; int32_t ss2; int words; };
    // Core type 10 gets 28 words only when ss2 was read and is not zero; a value of 1 that was not
    // read still gives 6. Core type 11 gets 28 without it.
    const W w[] = {{0, false, 0, 6}, {10, true, 0, 6}, {10, true, 1, 28}, {10, false, 1, 6}, {11, false, 0, 28}};
    for (const W &c : w)
        EXPECT_EQ(WordsPerFrame(c.core, c.read, c.ss2), c.words) << c.core << " " << c.ss2;
    // A two-address area holds half its addresses in words.
    EXPECT_EQ(LargestImageWords(0x400000, 0x407F00, true), 0x3F80);
    EXPECT_EQ(LargestImageWords(0x420000, 0x427F00, false), 0x7F00);
    EXPECT_EQ(LargestImageWords(0, 0, false), 0);
}

TEST(FlashPlan, SegmentsInsideTheirArea)
{
    struct Case {
        const char *what;
        std::vector<ImageSegment> segments;
        bool two;
        int outside;
    };
    // The upper limit is exclusive, so the area holds 0x7F00 addresses and a segment may end
    // exactly at hi.
    const uint32_t lo = 0x420000, hi = 0x427F00;
    // The expected value is the index of the first bad segment, or -1. With two addresses per
    // word, 0x3F81 words need 0x7F02 addresses, just over the area. In the last row, 0xFFFFFF00 +
    // 0x200 would wrap to 0x100 in 32 bits and look like a low end address.
    const Case cases[] = {
        {"inside", {{lo, 0, 100}, {0x421000, 100, 50}}, false, -1},
        {"filling the area exactly", {{lo, 0, hi - lo}}, false, -1},
        {"first starts below", {{lo - 1, 0, 1}}, false, 0},
        {"first ends past the attribute block", {{lo, 0, hi - lo + 1}}, false, 0},
        {"second starts past the end", {{lo, 0, 1}, {hi, 1, 1}}, false, 1},
        {"second runs past the end", {{lo, 0, 1}, {hi - 4, 1, 5}}, false, 1},
        {"two addresses double the span", {{lo, 0, (hi - lo) / 2 + 1}}, true, 0},
        {"a count that would wrap 32 bits", {{0xFFFFFF00u, 0, 0x200}}, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstSegmentOutside(c.segments, lo, hi, c.two), c.outside) << c.what;
}

TEST(FlashPlan, PageClearsTopFirstNumberedFromPage0)
{
    // The number is the distance from page 0 in pages: 0x10A8000 - 0x1000000 = 0xA8000, and
    // divided by 0x8000 that is 21.
    const std::vector<PageClear> p = PlanPageClears(0x10A0000, 2, 0x8000, 0x1000000);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].address, 0x10A8000u);
    EXPECT_EQ(p[0].number, 21);
    EXPECT_EQ(p[1].address, 0x10A0000u);
    EXPECT_EQ(p[1].number, 20);
}

TEST(FlashPlan, CompareBlocksAndWords)
{
    // With no segments, the start address and word count describe one run. 700 words split into
    // 336, 336 and 28, and each 32-bit element carries two of them.
    std::vector<CompareBlock> b = PlanCompareBlocks({}, 0x420000, 700, false);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].words, 336);
    EXPECT_EQ(b[0].elements, 168);
    EXPECT_EQ(b[1].address, 0x420000u + 336);
    EXPECT_EQ(b[2].words, 28);
    EXPECT_EQ(b[2].first, 672u);

    // With two addresses per word, each word takes a whole element, so 336 words need 336 elements
    // and the next block starts 672 addresses on.
    b = PlanCompareBlocks({}, 0x400000, 337, true);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].elements, 336);
    EXPECT_EQ(b[1].address, 0x400000u + 2 * 336);
    EXPECT_EQ(b[1].elements, 1);

    // Odd words read one more element half; empty segments give no block.
    b = PlanCompareBlocks({{0x420000, 0, 3}, {0x421000, 3, 0}, {0x422000, 3, 2}}, 0, 0, false);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].elements, 2);
    EXPECT_EQ(b[1].address, 0x422000u);
    EXPECT_EQ(b[1].first, 3u);

    const uint32_t e[] = {0xBBBBAAAAu, 0x00120034u};
    // With one address per word, the index picks an element half, low half first, so word 2 is the
    // low half of the second element.
    EXPECT_EQ(CompareWord(e, 0, false), 0xAAAA);
    EXPECT_EQ(CompareWord(e, 1, false), 0xBBBB);
    EXPECT_EQ(CompareWord(e, 2, false), 0x0034);
    // Two addresses: upper half x 256 + lower half.
    EXPECT_EQ(CompareWord(e, 1, true), 0x1234);
}

TEST(FlashPlan, CodeOnlyLength)
{
    ProgramImage image;
    image.words.assign(200, 0);
    EXPECT_EQ(CodeOnlyLength(image), 0);
    // Words 84 and 85 form one 32-bit count, low half first, which is doubled to give a length in
    // words: 50 gives 100, while 101 would need 202 of the 200 present.
    image.words[84] = 50;
    EXPECT_EQ(CodeOnlyLength(image), 100);
    image.words[84] = 101;
    EXPECT_EQ(CodeOnlyLength(image), -1);    // beyond the image
    image.words[84] = 0;
    image.words[85] = 0x8000;                // negative
    EXPECT_EQ(CodeOnlyLength(image), 0);
    image.words[85] = 0x4000;                // doubling overflows 32 bits
    EXPECT_EQ(CodeOnlyLength(image), -1);
}
