/*
 * Checks building and parsing of EtherCAT frames byte by byte, and the delay calculation, with no
 * adapter or slave involved. The parser gets frames from FrameBuilder, some of them then damaged
 * in one place, so its cases rest on the builder tests above them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tavi/core/medium/ecat/ecat_frame.h"
#include "tavi/core/medium/ecat/ecat_clock.h"

using namespace tavi::ecat;

TEST(EcatFrame, DatagramBytes)
{
    const uint8_t data[2] = {0x21, 0x00};
    uint8_t out[14];
    // 14 bytes are 10 of header, 2 of data and 2 of working counter. Position 1 is sent as -1,
    // hence FF FF, and the 0x80 in the length's high byte says that another datagram follows.
    ASSERT_EQ(BuildDatagram(PositionAddress(1, kRegStation), data, out, 2, kAPWR, true, kIdxBroadcast), 14u);
    const std::vector<uint8_t> expect = {0x02, 0x80, 0xFF, 0xFF, 0x10, 0x00, 0x02, 0x80, 0, 0, 0x21, 0x00, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 14), expect);
    ASSERT_EQ(BuildReadDatagram(StationAddress(2, kRegOutPointer), out, 2, kFPRD, false, kIdxPointerRead), 14u);
    EXPECT_EQ(out[2], 0x22);
    EXPECT_EQ(out[4] | out[5] << 8, 0x17E0);
    EXPECT_EQ(out[7] & 0x80, 0);
}

TEST(EcatFrame, BuilderChainsMoreBitsAndWritesHeaders)
{
    FrameBuilder b;
    const uint8_t v = 0x77;
    // The register sits in the upper half of the address word; the lower half stays 0 for a
    // broadcast.
    ASSERT_TRUE(b.Add(kBWR, kIdxBroadcast, kRegAlControl << 16, &v, 1));
    ASSERT_TRUE(b.Add(kAPRD, kIdxScan, PositionAddress(0, kRegInfo), nullptr, kInfoBytes));
    const std::vector<uint8_t> f = b.Bytes();
    // 16 bytes are the Ethernet and EtherCAT headers; the datagrams take 10 + 1 + 2 = 13 and 10 +
    // 26 + 2 = 38.
    ASSERT_EQ(f.size(), 16u + 13 + 38);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 14),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x22, 0x44, 0x66, 0x88, 0x20, 0x88, 0xA4}));
    EXPECT_EQ(f[14] | f[15] << 8, (13 + 38) | 0x1000);
    Datagram d[kMaxRecords];
    ASSERT_EQ(ParseDatagrams(f.data(), f.size(), d), 2);
    EXPECT_EQ(d[0].command, kBWR);
    EXPECT_EQ(d[0].data[0], 0x77);
    EXPECT_EQ(d[1].index, kIdxScan);
    EXPECT_EQ(d[1].length, kInfoBytes);
    EXPECT_EQ(SumWorkingCounters(d, 2), 0);
}

TEST(EcatFrame, BuilderRefusesWhatDoesNotFitAnEthernetFrame)
{
    FrameBuilder b;
    ASSERT_TRUE(b.Add(kFPRD, 0, StationAddress(0, kRegOutRing), nullptr, 1023));
    EXPECT_FALSE(b.Add(kFPRD, 0, StationAddress(1, kRegOutRing), nullptr, 1023));
    // One datagram takes 10 + 1023 + 2 = 1035 bytes, and a second would bring 2070, more than the
    // 1500 an Ethernet frame carries. The refused Add leaves the builder as it was.
    EXPECT_EQ(b.Used(), 1035u);
}

// Received frames are outside input: every record lies inside the captured
// bytes and inside the length the EtherCAT header gives.
TEST(EcatFrame, ParseStaysInsideTheFrame)
{
    FrameBuilder b;
    for (int i = 0; i < 3; ++i)
        b.Add(kFPRD, 1, StationAddress(i, kRegOutPointer), nullptr, 2);
    const std::vector<uint8_t> whole = b.Bytes();
    Datagram d[kMaxRecords];
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
        int records;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", whole, 3});
    cases.push_back({"cut in the third datagram", std::vector<uint8_t>(whole.begin(), whole.end() - 3), 2});
    std::vector<uint8_t> shortHeader = whole;
    // Each datagram takes 14 bytes, so 28 ends exactly behind the second.
    shortHeader[14] = 28;  // two datagrams declared, three carried
    cases.push_back({"header shorter than the datagrams", shortHeader, 2});
    std::vector<uint8_t> longData = whole;
    longData[16 + 6] = 0xFF;  // first datagram claims 0x7FF bytes
    longData[16 + 7] = 0x87;
    // The frame is valid EtherCAT but holds no whole datagram, so the result is 0; -1 is kept for
    // frames that are not accepted at all.
    cases.push_back({"datagram longer than the frame", longData, 0});
    std::vector<uint8_t> other = whole;
    other[12] = 0x08;
    other[13] = 0x00;
    cases.push_back({"other ether type", other, -1});
    cases.push_back({"runt", std::vector<uint8_t>(whole.begin(), whole.begin() + 15), -1});
    std::vector<uint8_t> type2 = whole;
    // The type is in the upper four bits of this byte, so 0x20 makes it 2.
    type2[15] = 0x20;
    cases.push_back({"EtherCAT type 2", type2, -1});
    for (const Case &c : cases)
        EXPECT_EQ(ParseDatagrams(c.frame.data(), c.frame.size(), d), c.records) << c.what;
    EXPECT_EQ(ParseDatagrams(whole.data(), whole.size(), d, 2), 2);
}

// Delays from the receive times at both ports; the 32-bit times wrap.
TEST(EcatClock, DelaysFromReceiveTimes)
{
    struct Case {
        std::vector<uint32_t> port0, port1;
        std::vector<int32_t> delays;
    };
    // The delay is half the difference between slave 0's round trip and the slave's own: (400 -
    // 200) / 2 = 100 and (400 - 0) / 2 = 200. In the second row 0x100 - 0xFFFFFF00 wraps to 0x200,
    // half of which is 0x100.
    const Case cases[] = {
        {{1000, 2000, 3000}, {1400, 2200, 3000}, {0, 100, 200}},
        {{0xFFFFFF00u, 0x10}, {0x00000100u, 0x10}, {0, 0x100}},
        {{5}, {99}, {0}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> delays(c.port0.size());
        ClockDelays(c.port0.data(), c.port1.data(), static_cast<int>(delays.size()), delays.data());
        EXPECT_EQ(delays, c.delays);
    }
}
