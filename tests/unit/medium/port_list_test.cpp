// The port lister's result file.
#include <gtest/gtest.h>

#include <cstring>

#include "tavi/core/medium/serial/port_list.h"

using namespace tavi::medium;

namespace {
// Builds lister files in memory, parses them and looks ports up in the result. File takes the
// claimed count apart from the number of records present, so a row can make the two disagree, and
// Put32 writes little-endian on any host.
void Put32(std::vector<uint8_t> &b, std::size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}
// A file claiming `count` records and holding `records` of them.
std::vector<uint8_t> File(int32_t count, int records)
{
    std::vector<uint8_t> b(4 + std::size_t(records) * kPortRecordSize, 'x');   // descriptions unterminated
    Put32(b, 0, count);
    for (int i = 0; i < records; ++i) {
        Put32(b, 4 + i * kPortRecordSize + 400, i % 2);
        Put32(b, 4 + i * kPortRecordSize + 404, 10 + i);
    }
    return b;
}
}  // namespace

TEST(PortListFile, CountsAreClampedAndRecordsRead)
{
    struct Case {
        int32_t count;
        int records;
        int result;
        std::size_t entries;
    } cases[] = {
        {2, 2, 0, 2}, {500, 80, 0, 80}, {-3, 0, 0, 0}, {3, 2, kPortListShort, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // Starts with five entries, so a failure that left old contents behind would show.
        std::vector<SSerInfo> list(5);
        auto f = File(c.count, c.records);
        EXPECT_EQ(ParsePortListFile(f.data(), f.size(), list), c.result);
        EXPECT_EQ(list.size(), c.entries);   // a failure leaves the list empty
    }
    std::vector<SSerInfo> list;
    auto f = File(2, 2);
    ASSERT_EQ(ParsePortListFile(f.data(), f.size(), list), 0);
    EXPECT_EQ(std::strlen(list[1].description), 399u);   // terminated inside its field
    EXPECT_EQ(list[1].usb, 1);
    // Record 1 carries port 10 + 1; the lookup below returns its index in the list, not the port
    // number.
    EXPECT_EQ(list[1].comNumber, 11);
    EXPECT_EQ(FindSerialPort(list, 11), 1);
    EXPECT_EQ(FindSerialPort(list, 12), -1);
    // Two bytes cannot hold the 4-byte count; the two ports parsed above must go as well.
    const uint8_t shortCount[2] = {1, 0};
    EXPECT_EQ(ParsePortListFile(shortCount, 2, list), kPortListNoCount);
    EXPECT_TRUE(list.empty());
}
