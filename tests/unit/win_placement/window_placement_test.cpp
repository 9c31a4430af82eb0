// The placement record at the head of every window settings file: exact bytes
// on writing, and refusal of short or damaged records on reading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tavi/windows/placement/window_placement.h"

namespace tavi {
namespace {

BaseWinSettings Sample()
{
    // The negative positions check that signs survive, and 740 needs two bytes, which shows the
    // byte order.
    BaseWinSettings s;
    s.placement.flags = 2;
    s.placement.showCmd = 1;
    s.placement.minPosition = PlacementPoint{-1, -1};
    s.placement.maxPosition = PlacementPoint{-8, -31};
    s.placement.normalPosition = PlacementRect{100, 50, 740, 530};
    s.windowNumber = 7;
    return s;
}

TEST(WindowPlacement, RoundTripWithExactBytes)
{
    std::uint8_t buf[kBaseWinRecordSize];
    EncodeBaseWinSettings(Sample(), buf);
    // Four little-endian numbers: the length 44 of the placement part, flags 2, show command 1 and
    // -1 as the first coordinate. The length doesn't count the window number, which follows at
    // offset 44 and brings the record to 48.
    const std::uint8_t head[] = {44, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(buf, head, sizeof head), 0);
    // The normal rectangle starts at offset 28 with left and top, so right is at 36; 740 is
    // 0x02E4.
    const std::uint8_t right[] = {0xE4, 0x02, 0, 0};  // 740 at offset 36
    EXPECT_EQ(std::memcmp(buf + 36, right, 4), 0);
    const std::uint8_t number[] = {7, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf + 44, number, 4), 0);

    BaseWinSettings back;
    std::string err;
    ASSERT_TRUE(DecodeBaseWinSettings(buf, sizeof buf, &back, &err)) << err;
    EXPECT_EQ(back.windowNumber, 7);
    EXPECT_EQ(back.placement.normalPosition.right, 740);
    EXPECT_EQ(back.placement.maxPosition.y, -31);
    EXPECT_EQ(back.placement.showCmd, 1);

    // a longer file (a window's own fields follow) reads the same head
    std::vector<std::uint8_t> longer(buf, buf + sizeof buf);
    // Bytes after the record are filled with 0xAB, and the decoder must neither read them nor mind
    // the extra length.
    longer.resize(3294, 0xAB);
    WindowPlacementRecord p;
    EXPECT_TRUE(DecodePlacement(longer.data(), longer.size(), &p, &err));
}

TEST(WindowPlacement, RefusesShortAndDamagedRecords)
{
    struct Case { const char *what; std::size_t offset; std::int32_t value; std::size_t size; };
    // Each row overwrites four bytes of a good record and passes a size. The first two write back
    // the 44 that is already there, so only their size is wrong: 47 is one byte short of 48. In
    // the last row right becomes 10 while left is 100.
    const Case cases[] = {
        {"short file", 0, 44, 47},
        {"empty file", 0, 44, 0},
        {"length field", 0, 40, 48},
        {"unknown flags", 4, 0x100, 48},
        {"show command", 8, 12, 48},
        {"negative show command", 8, -1, 48},
        {"coordinate", 28, 0x7FFFFFFF, 48},
        {"inverted rectangle", 36, 10, 48},
    };
    for (const Case &c : cases) {
        std::uint8_t buf[kBaseWinRecordSize];
        EncodeBaseWinSettings(Sample(), buf);
        const std::uint32_t u = static_cast<std::uint32_t>(c.value);
        for (int i = 0; i < 4; ++i)
            buf[c.offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
        BaseWinSettings out;
        // The marker shows that a refused record leaves the output as it was, so a caller can fill
        // in defaults first and decode over them.
        out.windowNumber = 99;
        std::string err;
        EXPECT_FALSE(DecodeBaseWinSettings(buf, c.size, &out, &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
        EXPECT_EQ(out.windowNumber, 99) << c.what << ": defaults kept";
    }
}

}  // namespace
}  // namespace tavi
