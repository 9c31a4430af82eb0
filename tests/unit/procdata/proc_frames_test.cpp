#include "tavi/core/procdata/proc_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tavi;
using namespace tavi::procdata;

namespace {

std::vector<uint8_t> Sealed(std::vector<uint8_t> f)
{
    f[1] = uint8_t(f.size());
    f.push_back(0);
    frame::FrameChecksum(f.data());
    return f;
}

// Slave 3 has 2 state groups, slave 5 has 4, the others none.
const SlaveFacts kFacts{
    [](int s) { return s == 3 ? 2 : s == 5 ? 4 : 0; },
    [](int s) { return s == 3 ? 16 : 15; },
};

}  // namespace

TEST(ProcessUpdate, ValuesOfSetBitsWithinTheFrame)
{
    int32_t v[kProcessValueCount];
    for (int i = 0; i < kProcessValueCount; ++i)
        v[i] = -7;
    const uint8_t mask5[] = {0x33, 0x0D, 0x05, 0x00, 0x00, 0x22, 0x11,
                             0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0xA9};
    EXPECT_EQ(DecodeProcessUpdate(mask5, sizeof mask5, v), 2);
    EXPECT_EQ(v[0], 0x11223344);
    EXPECT_EQ(v[1], -7);
    EXPECT_EQ(v[2], 0x55667788);

    // A full mask over a frame holding one value: only that value is taken,
    // nothing is read past the frame.
    auto shortFrame = Sealed({0x33, 0, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(DecodeProcessUpdate(shortFrame.data(), shortFrame.size(), v), 1);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -7);
    // Bit 23 alone.
    auto high = Sealed({0x33, 0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x05, 0x00});
    EXPECT_EQ(DecodeProcessUpdate(high.data(), high.size(), v), 1);
    EXPECT_EQ(v[23], 5);

    EXPECT_EQ(DecodeProcessUpdate(mask5, sizeof mask5 - 1, v), -1);   // size disagrees with L
    auto other = Sealed({0xAA, 0, 0x01, 0x00, 0x00, 1, 2, 3, 4});
    EXPECT_EQ(DecodeProcessUpdate(other.data(), other.size(), v), -1);
}

TEST(StateFrame, EachKindWithinItsLengthAndGroupLimits)
{
    struct Case {
        std::vector<uint8_t> body;
        bool remote;
        std::vector<StateUpdate> updates;
        bool ack;
        uint16_t ackValue;
        bool counted;
    } cases[] = {
        // 'G' asking for an acknowledgement, two triples, the third group out of range.
        {{0x47, 0, 0x03, 0x85, 0, 0x34, 0x12, 1, 0xFF, 0x00, 2, 1, 1}, false,
         {{3, 0, 0x1234}, {3, 1, 0x00FF}}, true, 0x8005, true},
        // 'G' over a Remote Net link: no acknowledgement.
        {{0x47, 0, 0x03, 0x01, 0, 0x01, 0x00}, true, {{3, 0, 1}}, false, 0, false},
        // 'G' whose last triple is cut: the checksum is not read as data.
        {{0x47, 0, 0x03, 0x01, 0, 0x01, 0x00, 1, 0x02}, false, {{3, 0, 1}}, true, 0x8001, false},
        // 'F' of a level-16 slave is acknowledged with 0x1001; of a level-15 slave not.
        {{0x46, 0, 0x03, 1, 0x0F, 0x00}, false, {{3, 1, 0x000F}}, true, 0x1001, false},
        {{0x46, 0, 0x05, 3, 0x0F, 0x00}, false, {{5, 3, 0x000F}}, false, 0, false},
        // 'E': group limited, stop at a slave above 31, slaves without groups left out.
        {{0x45, 0, 5, 9, 0x01, 0x00, 7, 0, 1, 1, 3, 1, 2, 0, 40, 0, 0, 0}, false,
         {{5, 3, 1}, {3, 1, 2}}, false, 0, false},
        // 'D': 0x23 is slave 3, group 2, limited to slave 3's last group (1).
        {{0x44, 0, 0x23, 0x01, 0x80, 0x05, 0xAA, 0x55}, false,
         {{3, 1, 0x8001}, {5, 0, 0x55AA}}, false, 0, false},
    };
    for (const Case &c : cases) {
        auto f = Sealed(c.body);
        StateFrameInfo info;
        ASSERT_TRUE(DecodeStateFrame(f.data(), f.size(), kFacts, c.remote, &info)) << int(f[0]);
        ASSERT_EQ(info.updates.size(), c.updates.size()) << int(f[0]);
        for (std::size_t i = 0; i < c.updates.size(); ++i) {
            EXPECT_EQ(info.updates[i].slave, c.updates[i].slave);
            EXPECT_EQ(info.updates[i].group, c.updates[i].group);
            EXPECT_EQ(info.updates[i].bits, c.updates[i].bits);
        }
        EXPECT_EQ(info.acknowledge, c.ack) << int(f[0]);
        EXPECT_EQ(info.ackValue, c.ackValue) << int(f[0]);
        EXPECT_EQ(info.countAckRequest, c.counted) << int(f[0]);
    }
    StateFrameInfo info;
    auto notState = Sealed({0x55, 0, 1, 1, 0, 0});
    EXPECT_FALSE(DecodeStateFrame(notState.data(), notState.size(), kFacts, false, &info));
}

TEST(KeepAlive, OneFramePerCopySlaveAndNoneOverRemoteNet)
{
    int flags[frame::kSlaveCount] = {};
    flags[1] = 1;
    flags[2] = 1;
    flags[7] = 2;   // only a copy flag of 1 counts
    auto frames = KeepAliveRound(flags, false, 1);
    ASSERT_EQ(frames.size(), 2u);
    const uint8_t expected[] = {0xAA, 0x06, 0x01, 24, 0x01, 0x00, 0xCA};
    EXPECT_EQ(frames[0].Size(), sizeof expected);
    EXPECT_EQ(0, std::memcmp(frames[0].b, expected, sizeof expected));
    EXPECT_EQ(frames[1].Slave(), 2);
    frames = KeepAliveRound(flags, false, 0);
    EXPECT_EQ(frames[1].b[4], 0);
    EXPECT_TRUE(KeepAliveRound(flags, true, 1).empty());
    int none[frame::kSlaveCount] = {};
    EXPECT_TRUE(KeepAliveRound(none, false, 1).empty());
}
