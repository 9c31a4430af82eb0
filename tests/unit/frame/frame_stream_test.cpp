#include "tavi/core/frame/frame_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hex.h"

using namespace tavi::frame;

namespace {

constexpr const char *kAnswer = "AA 07 03 34 12 78 56 C8";
constexpr const char *kSeqAnswer = "81 07 03 34 12 78 56 9F";
constexpr const char *kError = "AA 04 03 05 B6";
constexpr const char *kState = "44 05 23 05 00 71";
constexpr const char *kPcuFrame = "7E 0A 01 02 03 04 05 06 07 08";

// Drains the stream: frames as hex, checksum errors as "CSUM".
std::vector<std::string> Drain(FrameStream &s)
{
    std::vector<std::string> out;
    for (;;) {
        const StreamEvent e = s.Poll();
        if (e == StreamEvent::kNone)
            return out;
        out.push_back(e == StreamEvent::kFrame ? ToHex(s.Frame(), s.FrameSize()) : "CSUM");
    }
}

std::vector<std::string> Feed(FrameStream &s, const std::string &text, uint32_t now = 0)
{
    const std::vector<uint8_t> b = Hex(text.c_str());
    s.Push(b.data(), b.size(), now);
    return Drain(s);
}

using Frames = std::vector<std::string>;

}  // namespace

TEST(FrameStream, EverySplitGivesTheSameFrames)
{
    const std::vector<uint8_t> line =
        Hex((std::string(kAnswer) + " " + kState + " " + kError + " " + kSeqAnswer).c_str());
    const Frames want = {kAnswer, kState, kError, kSeqAnswer};
    for (std::size_t chunk = 1; chunk <= line.size(); ++chunk) {
        FrameStream s;
        Frames got;
        for (std::size_t i = 0; i < line.size(); i += chunk) {
            const std::size_t n = std::min(chunk, line.size() - i);
            s.Push(line.data() + i, n, 0);
            for (auto &f : Drain(s))
                got.push_back(f);
        }
        EXPECT_EQ(got, want) << "chunk " << chunk;
        EXPECT_EQ(s.Buffered(), 0u);
    }
}

TEST(FrameStream, ResynchronisesAfterGarbage)
{
    struct Case {
        const char *name;
        std::string bytes;
        Frames want;
    };
    const Case cases[] = {
        {"bytes that start nothing", std::string("00 12 7F 3A ") + kAnswer, {kAnswer}},
        {"impossible length after a start byte", std::string("AA 01 AA 02 ") + kAnswer,
         {kAnswer}},
        // A false start whose length swallows the real frame: its checksum
        // fails, only its start byte is given up, and the frame behind comes out.
        {"false start swallowing a frame", std::string("C9 07 ") + kAnswer,
         {"CSUM", kAnswer}},
        {"broken frame then a good one",
         std::string("AA 07 03 34 12 78 56 00 ") + kError, {"CSUM", kError}},
    };
    for (const Case &c : cases) {
        FrameStream s;
        EXPECT_EQ(Feed(s, c.bytes), c.want) << c.name;
    }
}

// A reader that asks for exactly BytesWanted() bytes never asks for a byte
// beyond the frame it waits for, and has each frame the moment its last
// byte is in, behind garbage too.
TEST(FrameStream, ReadsOfTheWantedCountEndOnFrameBoundaries)
{
    struct Case {
        const char *name;
        uint8_t pcu;
        std::string garbage;
        Frames frames;
    } cases[] = {
        {"frames back to back", 0, "", {kAnswer, kState, kError, kSeqAnswer}},
        {"bytes that start no frame", 0, "00 12 ", {kAnswer, kError}},
        {"impossible length after a start byte", 0, "AA 01 ", {kAnswer}},
        {"PCU frames counted by their length byte", 0x7E, "", {kPcuFrame, kAnswer, kPcuFrame}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.garbage;
        std::vector<std::size_t> ends;
        std::size_t end = Hex(c.garbage.c_str()).size();
        for (const std::string &f : c.frames) {
            text += f + " ";
            end += Hex(f.c_str()).size();
            ends.push_back(end);
        }
        const std::vector<uint8_t> line = Hex(text.c_str());
        FrameStream s(c.pcu);
        EXPECT_EQ(s.BytesWanted(), 2u);
        Frames got;
        std::size_t pos = 0;
        while (pos < line.size()) {
            // A frame not handed out once its last byte is in shows up here
            // too: the next read would reach past its end.
            const std::size_t n = s.BytesWanted();
            ASSERT_GE(n, 1u);
            ASSERT_LT(got.size(), ends.size());
            ASSERT_LE(pos + n, ends[got.size()]) << "asks beyond the frame due, at byte " << pos;
            s.Push(line.data() + pos, n, 0);
            pos += n;
            for (auto &f : Drain(s))
                got.push_back(f);
        }
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(s.BytesWanted(), 2u);
    }
}

// The likely size of the next frame: the smaller of the last two, so that
// a link alternating between two sizes is never guessed too long.
TEST(FrameStream, LikelyFrameSizeIsTheSmallerOfTheLastTwo)
{
    struct Case {
        const char *name;
        std::string line;
        std::size_t likely;
    } cases[] = {
        {"nothing cut yet", "", 0},
        {"one frame", kAnswer, 8},
        {"like frames", std::string(kAnswer) + " " + kAnswer, 8},
        {"a short frame after long ones", std::string(kAnswer) + " " + kAnswer + " " + kError, 5},
        {"a long frame after a short one", std::string(kError) + " " + kAnswer, 5},
        {"a checksum error cuts no frame", std::string(kAnswer) + " AA 04 03 05 00", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameStream s;
        Feed(s, c.line);
        EXPECT_EQ(s.LikelyFrameSize(), c.likely);
    }
}

TEST(FrameStream, BadLengthThenIdleLineDoesNotBlock)
{
    FrameStream s(0, 20);
    // A stray start byte with a huge length, then a real answer: the answer
    // is held back behind the stalled candidate ...
    EXPECT_EQ(Feed(s, std::string("F0 7A ") + kAnswer, 1000), Frames{});
    EXPECT_EQ(s.MillisUntilIdle(1005), 15);
    EXPECT_FALSE(s.CheckIdle(1019));
    // ... until the line has been quiet for the idle limit.
    EXPECT_TRUE(s.CheckIdle(1020));
    EXPECT_EQ(Drain(s), Frames{kAnswer});
    EXPECT_EQ(s.Buffered(), 0u);
    EXPECT_EQ(s.MillisUntilIdle(1020), -1);
    EXPECT_EQ(s.Counters().idleDrops, 1u);

    // A lone partial frame is dropped whole; the next frame is read normally.
    EXPECT_EQ(Feed(s, "AA 07 03 34", 2000), Frames{});
    EXPECT_TRUE(s.CheckIdle(2100));
    EXPECT_EQ(Drain(s), Frames{});
    EXPECT_EQ(Feed(s, kError, 2200), Frames{kError});
}

TEST(FrameStream, IdleTimeWrapsWithTheTick)
{
    FrameStream s(0, 20);
    Feed(s, "AA 07", 0xFFFFFFF0u);
    EXPECT_EQ(s.MillisUntilIdle(0xFFFFFFFAu), 10);
    EXPECT_FALSE(s.CheckIdle(0x00000003u));  // 19 ms later, across the wrap
    EXPECT_TRUE(s.CheckIdle(0x00000004u));
}

TEST(FrameStream, RandomLineNoiseStaysBoundedAndYieldsOnlySoundFrames)
{
    std::mt19937 rng(12345);
    FrameStream s(0x7E, 10);
    uint32_t now = 0;
    std::size_t frames = 0;
    for (int round = 0; round < 2000; ++round) {
        uint8_t chunk[64];
        const std::size_t n = 1 + rng() % sizeof chunk;
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = uint8_t(rng());
        if (round % 7 == 0) {  // now and then a real frame inside the noise
            ControllerFrame f;
            BuildReadFrame(f, rng() & 0xFFFFFF, int(rng() % 32));
            std::copy(f.b, f.b + f.Size(), chunk + (n > 8 ? rng() % (n - 8) : 0));
        }
        now += 1 + rng() % 15;
        s.Push(chunk, n, now);
        for (;;) {
            const StreamEvent e = s.Poll();
            if (e == StreamEvent::kNone) {
                if (!s.CheckIdle(now + rng() % 20))
                    break;
                continue;
            }
            if (e != StreamEvent::kFrame)
                continue;
            ++frames;
            if (s.Kind() != FrameKind::kPcu) {
                ASSERT_TRUE(FrameIsSound(s.Frame(), s.FrameSize()));
            }
        }
        ASSERT_LT(s.Buffered(), kMaxFrameSize) << "only one incomplete candidate is ever held";
    }
    EXPECT_GT(frames, 0u);
}

TEST(FrameStream, PcuFramesHaveNoChecksum)
{
    FrameStream s(0x7E);
    EXPECT_EQ(Feed(s, std::string(kPcuFrame) + " " + kAnswer), (Frames{kPcuFrame, kAnswer}));
    // Without the PCU variant the byte is garbage.
    FrameStream plain;
    EXPECT_EQ(Feed(plain, std::string(kPcuFrame) + " " + kAnswer), Frames{kAnswer});
}

TEST(FrameKinds, ClassifyByStartByte)
{
    struct Case {
        uint8_t start;
        uint8_t pcu;
        FrameKind want;
    };
    const Case cases[] = {
        {0xAA, 0, FrameKind::kAnswer},
        {0x81, 0, FrameKind::kAnswer},
        {0x33, 0, FrameKind::kProcessUpdate},
        {0x44, 0, FrameKind::kStateFrame},
        {0x47, 0, FrameKind::kStateFrame},
        {0x48, 0, FrameKind::kUnknown},
        {0x55, 0, FrameKind::kSlaveMessage},
        {0x77, 0, FrameKind::kRemoteError},
        {0x7E, 0x7E, FrameKind::kPcu},
        {0x85, 0x85, FrameKind::kPcu},
        {0xAA, 0xAA, FrameKind::kAnswer},  // 0xAA is never a PCU byte
        {0x00, 0, FrameKind::kUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyStart(c.start, c.pcu), c.want) << std::hex << int(c.start);
    EXPECT_FALSE(IsUnsolicited(FrameKind::kAnswer));
    EXPECT_TRUE(IsUnsolicited(FrameKind::kSlaveMessage));
}

TEST(FrameKinds, BootModeTracking)
{
    struct Case {
        const char *name;
        const char *bytes;
        bool applies;
        int slave;
        bool boot;
    };
    const Case cases[] = {
        {"answer with boot bit", "AA 07 43 00 00 01 00 F5", true, 3, true},
        {"answer without", kAnswer, true, 3, false},
        {"sequence answer with boot bit", "81 04 45 00 CA", true, 5, true},
        {"process update is slave 0", "33 05 01 00 00 39", true, 0, false},
        {"state frame G names its slave", "47 07 02 85 00 01 00 D6", true, 2, false},
        {"state frame D packs slaves with groups", kState, false, 0, false},
        {"slave message", "55 06 04 03 00 07 00", true, 4, false},
        {"PCU frame is slave 0 even with bit 7", "85 04 41 00", true, 0, false},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> b = Hex(c.bytes);
        const BootTrack t = TrackBootMode(b.data(), 0x85);
        EXPECT_EQ(t.applies, c.applies) << c.name;
        if (t.applies) {
            EXPECT_EQ(t.slave, c.slave) << c.name;
            EXPECT_EQ(t.boot, c.boot) << c.name;
        }
    }
}
