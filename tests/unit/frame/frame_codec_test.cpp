/*
 * Pins the byte layout of request frames and the decoding of answers, using literal hex so that a
 * mistake shared by builder and decoder cannot cancel out. In the built frames the second byte L
 * is the frame size less one, and the last byte is the sum of the bytes before it modulo 256,
 * except in the resync frame. Functions that alter a finished frame must therefore correct its
 * checksum, and its length too if they add or remove a byte. Builders and checks report failure as
 * a nonzero code, which the tests compare exactly.
 */
#include "tavi/core/frame/frame_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hex.h"

using namespace tavi::frame;

namespace {

// Takes only the bytes that belong to the frame, so whatever lies behind them in the buffer does
// not affect a comparison.
std::string Bytes(const ControllerFrame &f) { return ToHex(f.b, f.Size()); }

}  // namespace

// Every builder against frames worked out by hand from the frame rules.
TEST(FrameBuilders, VectorTable)
{
    const uint32_t twoAddrs[] = {0x000100, 0x000204};
    const uint32_t oneAddr[] = {0x000008};
    const int32_t args32[] = {1, -1};
    const int16_t args16[] = {0x1234, -2};
    const uint8_t setData[] = {0x01, 0x02};
    const uint8_t blockData[] = {0xAA, 0xBB};
    const uint8_t flashWords[] = {0x01, 0x02, 0x03, 0x04};
    const uint8_t one[] = {0x09};

    struct Case {
        const char *name;
        // Some builders return nothing and others a result code; the wrappers return 0 for the
        // former so that one table serves both.
        std::function<int(ControllerFrame &)> build;
        const char *want;
    };
    // Addresses travel high byte first in three bytes, but 32-bit values send their high 16-bit
    // half first with each half low byte first: 0x12345678 becomes 34 12 78 56. The first checksum
    // is AA + 07 + 03 + 00 + 01 + 23 + 45 = 0x11D, cut to 1D. For the resync frame the sum is B1
    // and its inverse 4E is sent. Slave number 0x23 keeps its low five bits and becomes 3.
    const Case cases[] = {
        {"read32", [](auto &f) { BuildReadFrame(f, 0x012345, 3); return 0; },
         "AA 07 03 00 01 23 45 1D"},
        {"read32 alternate space",
         [](auto &f) { BuildReadFrame(f, 0x1000010, 1); return 0; }, "AA 07 01 0C 00 00 10 CE"},
        {"read32 drops address bits above 24 but the alternate bit",
         [](auto &f) { BuildReadFrame(f, 0x20012345, 3); return 0; }, "AA 07 03 00 01 23 45 1D"},
        {"probe read", [](auto &f) { BuildProbeReadFrame(f, 4); return 0; },
         "AA 07 04 00 02 80 00 37"},
        {"read64", [](auto &f) { BuildRead64Frame(f, 0x040010, 0); return 0; },
         "AA 07 00 0E 04 00 10 D3"},
        {"write32 answered",
         [](auto &f) { BuildWrite32Frame(f, 0x100, 0, 0x12345678, true); return 0; },
         "AA 0B 00 01 00 01 00 34 12 78 56 CB"},
        {"write32 without answer",
         [](auto &f) { BuildWrite32Frame(f, 0x8000, 2, 0xFFFFFFFF, false); return 0; },
         "AA 0B 02 03 00 80 00 FF FF FF FF 36"},
        {"write64 low half first",
         [](auto &f) { BuildWrite64Frame(f, 0x10, 1, 0x11223344, 0x55667788); return 0; },
         "AA 0F 01 0F 00 00 10 22 11 44 33 66 55 88 77 3D"},
        {"write16", [](auto &f) { BuildWrite16Frame(f, 0x200, 0, 0x1234); return 0; },
         "AA 09 00 02 00 02 00 34 12 FD"},
        {"block read", [](auto &f) { return BuildBlockReadFrame(f, 0x1000, 0, 40); },
         "AA 08 00 0A 00 10 00 28 F4"},
        {"block read alternate space",
         [](auto &f) { return BuildBlockReadFrame(f, 0x1000020, 0, 20); },
         "AA 08 00 0D 00 00 20 14 F3"},
        {"block write",
         [&](auto &f) { return BuildBlockWriteFrame(f, 0x40, 0, blockData, 2); },
         "AA 09 00 0B 00 00 40 AA BB 63"},
        {"read list", [&](auto &f) { return BuildReadListFrame(f, 0, oneAddr, 1); },
         "AA 07 00 09 00 00 08 C2"},
        {"packed read", [&](auto &f) { return BuildPackedReadFrame(f, 1, twoAddrs, 2); },
         "AA 0A 01 10 00 01 00 00 02 04 CC"},
        {"state switch", [](auto &f) { BuildStateSwitchFrame(f, 1, 300, 2); return 0; },
         "AA 06 01 06 81 2C 64"},
        {"state-list request",
         [](auto &f) { BuildMessageRequestFrame(f, 0, 0x1000); return 0; },
         "AA 06 00 11 00 10 D1"},
        {"state frame acknowledgement",
         [](auto &f) { BuildMessageRequestFrame(f, 2, 0x8005); return 0; },
         "AA 06 02 11 05 80 48"},
        {"call", [](auto &f) { BuildCallFrame(f, 2, 0x456); return 0; },
         "AA 07 02 07 00 04 56 14"},
        {"call with 32-bit arguments",
         [&](auto &f) { return BuildCallWithArgsFrame(f, 1, 0x300, args32, 2, 4, 0x456); },
         "AA 12 01 07 00 03 00 00 00 01 00 FF FF FF FF 00 04 56 1E"},
        {"call with 16-bit arguments",
         [&](auto &f) { return BuildCallWithArgsFrame(f, 0, 0x10, args16, 2, 2, 0x20); },
         "AA 0E 00 07 00 00 10 34 12 FE FF 00 00 20 32"},
        {"get and set",
         [&](auto &f) { return BuildGetAndSetFrame(f, 3, 0x100, 4, 0x200, setData, 2); },
         "AA 0D 03 12 00 01 00 04 00 02 00 01 02 D6"},
        {"keep-alive on", [](auto &f) { return BuildWordAndDataFrame(f, 5, 1, nullptr, 0); },
         "AA 06 05 18 01 00 CE"},
        {"keep-alive off", [](auto &f) { return BuildWordAndDataFrame(f, 5, 0, nullptr, 0); },
         "AA 06 05 18 00 00 CD"},
        {"word 1000", [](auto &f) { return BuildWordAndDataFrame(f, 5, 1000, nullptr, 0); },
         "AA 06 05 18 E8 03 B8"},
        {"word and data", [&](auto &f) { return BuildWordAndDataFrame(f, 5, 1, one, 1); },
         "AA 07 05 18 01 00 09 D8"},
        {"flash words, boot kind",
         [&](auto &f) { return BuildFlashWordsFrame(f, 0, 0x8000, flashWords, 2, true); },
         "AA 0B 00 04 00 80 00 01 02 03 04 43"},
        {"flash words, other kinds",
         [&](auto &f) { return BuildFlashWordsFrame(f, 0, 0x8000, flashWords, 2, false); },
         "AA 0B 00 05 00 80 00 01 02 03 04 44"},
        {"resync frame: checksum inverted", [](auto &f) { BuildResyncFrame(f, 0); return 0; },
         "AA 07 00 00 00 00 00 4E"},
        {"slave number masked to 5 bits",
         [](auto &f) { BuildReadFrame(f, 0x012345, 0x23); return 0; },
         "AA 07 03 00 01 23 45 1D"},
    };
    for (const Case &c : cases) {
        ControllerFrame f;
        EXPECT_EQ(c.build(f), 0) << c.name;
        EXPECT_EQ(Bytes(f), c.want) << c.name;
    }
}

TEST(FrameBuilders, RefuseWhatNoFrameCanCarry)
{
    // The arrays cover every count asked for below, so a builder that failed to refuse would still
    // read inside them.
    uint32_t addrs[kMaxListCount + 1] = {};
    int32_t values[41] = {};
    uint8_t data[256] = {};
    const uint32_t altAddr[] = {0x100, 0x1000100};

    struct Case {
        const char *name;
        std::function<int(ControllerFrame &)> build;
        int want;
    };
    // The refusals differ by cause: 271 for data that is too long or of a wrong width, 272 for the
    // alternate space, 273 for a list count and 274 for a read length. A block read of 249 is
    // refused although the request itself would take only 9 bytes, so the limit is on the count
    // asked for.
    const Case cases[] = {
        {"packed read of 0", [&](auto &f) { return BuildPackedReadFrame(f, 0, addrs, 0); }, 273},
        {"packed read of 21", [&](auto &f) { return BuildPackedReadFrame(f, 0, addrs, 21); }, 273},
        {"packed read in the alternate space",
         [&](auto &f) { return BuildPackedReadFrame(f, 0, altAddr, 2); }, 272},
        {"read list beyond one frame",
         [&](auto &f) { return BuildReadListFrame(f, 0, addrs, kMaxListCount + 1); }, 273},
        {"41 32-bit call arguments",
         [&](auto &f) { return BuildCallWithArgsFrame(f, 0, 0, values, 41, 4, 0); }, 271},
        {"81 16-bit call arguments",
         [&](auto &f) { return BuildCallWithArgsFrame(f, 0, 0, data, 81, 2, 0); }, 271},
        {"call arguments of width 8",
         [&](auto &f) { return BuildCallWithArgsFrame(f, 0, 0, values, 2, 8, 0); }, 271},
        {"get-and-set reading 249",
         [&](auto &f) { return BuildGetAndSetFrame(f, 0, 0, 249, 0, data, 0); }, 274},
        {"get-and-set writing 241",
         [&](auto &f) { return BuildGetAndSetFrame(f, 0, 0, 4, 0, data, 241); }, 271},
        {"block read of 249", [&](auto &f) { return BuildBlockReadFrame(f, 0, 0, 249); }, 274},
        {"block write of 249",
         [&](auto &f) { return BuildBlockWriteFrame(f, 0, 0, data, 249); }, 271},
        {"125 flash words",
         [&](auto &f) { return BuildFlashWordsFrame(f, 0, 0, data, 125, false); }, 271},
        {"word and 250 data bytes",
         [&](auto &f) { return BuildWordAndDataFrame(f, 0, 0, data, 250); }, 271},
    };
    for (const Case &c : cases) {
        ControllerFrame f;
        EXPECT_EQ(c.build(f), c.want) << c.name;
    }

    // The largest frames that fit stay within L = 255 and are sound.
    ControllerFrame f;
    ASSERT_EQ(BuildCallWithArgsFrame(f, 0, 0, values, 40, 4, 0), 0);
    EXPECT_EQ(f.L(), 170);
    ASSERT_EQ(BuildWordAndDataFrame(f, 0, 0, data, kMaxWordData), 0);
    EXPECT_EQ(f.L(), 255);
    EXPECT_TRUE(FrameIsSound(f.b, f.Size()));
    // A read list has L = 4 + 3 x count, so L = 253 means 83 addresses; one more would need 256,
    // which the length byte cannot hold.
    ASSERT_EQ(BuildReadListFrame(f, 0, addrs, kMaxListCount), 0);
    EXPECT_EQ(f.L(), 253);
}

TEST(FrameValues, WireEncodings)
{
    uint8_t b[8] = {};
    PutValue32(b, 0x12345678);
    EXPECT_EQ(ToHex(b, 4), "34 12 78 56");
    EXPECT_EQ(GetValue32(b), 0x12345678u);
    // 1.5f has the bit pattern 0x3FC00000 and is sent in the same half-swapped order as an
    // integer.
    PutFloat32(b, 1.5f);
    EXPECT_EQ(ToHex(b, 4), "C0 3F 00 00");
    EXPECT_EQ(GetFloat32(b), 1.5f);
    PutAddress24(b, 0xAB012345);
    EXPECT_EQ(ToHex(b, 3), "01 23 45");
    EXPECT_EQ(GetAddress24(b), 0x012345u);
    PutValue16(b, 0xBEEF);
    EXPECT_EQ(ToHex(b, 2), "EF BE");
    const std::vector<uint8_t> le = Hex("88 77 66 55 44 33 22 11");
    // A 64-bit value read back is plain little-endian, unlike the half-swapped order of the write
    // frames. GetLE32 takes the first four of these bytes in the same plain way.
    EXPECT_EQ(GetValue64Read(le.data()), 0x1122334455667788ull);
    EXPECT_EQ(GetLE32(le.data()), 0x55667788u);
}

TEST(FrameSequence, StartBytesSkipThePcuByteAndWrap)
{
    uint8_t counter = 0;
    std::vector<uint8_t> got;
    // The counter moves on before its value is used, so 0 gives 81 first. After 84 the value 85 is
    // skipped, not repeated, and six calls end at 87.
    for (int i = 0; i < 6; ++i)
        got.push_back(NextSequenceStart(counter, 0x85));
    EXPECT_EQ(ToHex(got.data(), got.size()), "81 82 83 84 86 87");

    // Over a whole cycle of the 8-bit counter the PCU byte never comes out.
    for (int i = 0; i < 600; ++i)
        EXPECT_NE(NextSequenceStart(counter, 0x85), 0x85);

    // Start bytes stay in 0x80 to 0xFF: 0x7F steps to 0x80, and 0xFF wraps to 0 but still comes
    // out as 0x80 because bit 7 is set. A PCU byte of 0 can therefore match none of them.
    counter = 0x7F;
    EXPECT_EQ(NextSequenceStart(counter, 0), 0x80);
    counter = 0xFF;
    EXPECT_EQ(NextSequenceStart(counter, 0), 0x80);

    ControllerFrame f;
    BuildReadFrame(f, 0x012345, 3);
    // Changing AA to 81 lowers the sum by 0x29, so the checksum must go from 1D to F4.
    SetStartByte(f.b, 0x81);
    EXPECT_EQ(Bytes(f), "81 07 03 00 01 23 45 F4");
}

TEST(FrameSequence, CallCounterInStatusBits)
{
    ControllerFrame f;
    BuildCallFrame(f, 2, 0x456);
    // The counter sits above the five slave bits: 2 shifted left by 5 is 0x40, which turns 02 into
    // 42 and raises the checksum from 14 to 54. A counter of 9 is cut to 1 and adds 0x20.
    ApplyCallCounter(f, 2);
    EXPECT_EQ(Bytes(f), "AA 07 42 07 00 04 56 54");
    BuildCallFrame(f, 2, 0x456);
    ApplyCallCounter(f, 9);  // only the low three bits travel
    EXPECT_EQ(Bytes(f), "AA 07 22 07 00 04 56 34");
    EXPECT_TRUE(FrameIsSound(f.b, f.Size()));
}

TEST(FrameLinkSequence, InsertAndRemoveKeepFramesSound)
{
    ControllerFrame f;
    BuildReadFrame(f, 0x012345, 3);
    // The sequence byte goes in just before the checksum. L grows by 1 and the sum by 1 + 5, hence
    // 1D becomes 23; removal has to undo both.
    ASSERT_EQ(InsertLinkSequence(f.b, sizeof f.b, 0x05), 0);
    EXPECT_EQ(Bytes(f), "AA 08 03 00 01 23 45 05 23");

    uint8_t seq = 0;
    ASSERT_EQ(RemoveLinkSequence(f.b, f.Size(), &seq), 0);
    EXPECT_EQ(seq, 0x05);
    EXPECT_EQ(Bytes(f), "AA 07 03 00 01 23 45 1D");

    // Error frame of a remote instance: relayed result, then the sequence byte.
    std::vector<uint8_t> err = Hex("77 08 01 00 40 99 00 05 5E");
    // The value is half-swapped too: 00 40 is the high half 0x4000 and 99 00 the low half 0x0099.
    // It is decoded while the sequence byte is still in place, as that byte lies behind it.
    EXPECT_EQ(DecodeRemoteErrorValue(err.data()), 0x40000000u + 153);
    ASSERT_EQ(RemoveLinkSequence(err.data(), err.size(), &seq), 0);
    EXPECT_EQ(ToHex(err.data(), 8), "77 07 01 00 40 99 00 58");
    EXPECT_TRUE(FrameIsSound(err.data(), 8));
}

TEST(FrameLinkSequence, NeverOverrunsTheBuffer)
{
    uint8_t data[kMaxWordData] = {};
    ControllerFrame f;
    ASSERT_EQ(BuildWordAndDataFrame(f, 0, 0, data, kMaxWordData), 0);  // L = 255
    const ControllerFrame before = f;
    // L is already 255 and cannot grow. The comparison covers the whole buffer, so a refused
    // insertion may not write even behind the frame.
    EXPECT_EQ(InsertLinkSequence(f.b, sizeof f.b, 1), 152);
    EXPECT_EQ(std::memcmp(f.b, before.b, sizeof f.b), 0);

    ASSERT_EQ(BuildWordAndDataFrame(f, 0, 0, data, kMaxWordData - 1), 0);  // L = 254
    // With L = 254 the result needs 256 bytes, so a capacity of 255 is one too few. The refusal
    // must leave the frame intact, because the next call inserts into it.
    EXPECT_EQ(InsertLinkSequence(f.b, 255, 1), 152) << "no room for L + 2 bytes";
    EXPECT_EQ(InsertLinkSequence(f.b, 256, 1), 0);
    EXPECT_EQ(f.L(), 255);
    EXPECT_TRUE(FrameIsSound(f.b, f.Size()));

    // Removal needs a frame that has a sequence byte and matches its size.
    std::vector<uint8_t> tiny = Hex("AA 03 00 AD");
    EXPECT_EQ(RemoveLinkSequence(tiny.data(), tiny.size(), nullptr), 6);
    // L = 8 promises 9 bytes but only 5 are present; trusting L would reach past the end of the
    // buffer.
    std::vector<uint8_t> cut = Hex("AA 08 03 00 01");
    EXPECT_EQ(RemoveLinkSequence(cut.data(), cut.size(), nullptr), 6);
}

TEST(FrameAnswers, CheckAgainstRequest)
{
    struct Case {
        const char *name;
        const char *bytes;
        uint8_t expectedStart;
        int want;
    };
    // The order of checks shows in the codes. The frame with a missing byte also has a wrong
    // checksum yet gives 6, so size is tested before the sum. The frame starting with 82 has a
    // correct sum, which leaves the start byte as the only cause of 15. AA 02 AC agrees with its
    // own length and sum and is refused for being too short.
    const Case cases[] = {
        {"good read answer", "AA 07 03 34 12 78 56 C8", 0xAA, 0},
        {"sequence number echoed", "81 07 03 34 12 78 56 9F", 0x81, 0},
        {"start byte of another request", "82 07 03 34 12 78 56 A0", 0x81, 15},
        {"checksum wrong", "AA 07 03 34 12 78 56 C9", 0xAA, 5},
        {"size differs from L", "AA 07 03 34 12 78 C8", 0xAA, 6},
        {"too short", "AA 02 AC", 0xAA, 6},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> b = Hex(c.bytes);
        EXPECT_EQ(CheckAnswerFrame(b.data(), b.size(), c.expectedStart), c.want) << c.name;
    }
}

TEST(FrameAnswers, DecodeValuesAndErrors)
{
    uint32_t v = 0;
    std::vector<uint8_t> a = Hex("AA 07 03 34 12 78 56 C8");
    EXPECT_EQ(DecodeRead32Answer(a.data(), &v), 0);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_FALSE(HasBootStatus(a.data()));

    // Bit 6 of the third byte marks boot status: 0x43 is slave 3 with that bit set, and the value
    // still decodes.
    a = Hex("AA 07 43 00 00 01 00 F5");
    EXPECT_EQ(DecodeRead32Answer(a.data(), &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(HasBootStatus(a.data()));

    // An answer with L = 4 carries a single result byte: 5 becomes 400 + 5, while 0 acknowledges a
    // write.
    a = Hex("AA 04 03 05 B6");
    EXPECT_EQ(DecodeRead32Answer(a.data(), &v), 405);
    EXPECT_EQ(WriteAnswerResult(a.data()), 405);
    a = Hex("AA 04 03 00 B1");
    EXPECT_EQ(WriteAnswerResult(a.data()), 0) << "write acknowledged";
    a = Hex("AA 05 03 00 00 B2");
    EXPECT_EQ(DecodeRead32Answer(a.data(), &v), 114) << "too short for a value";

    uint64_t w = 0;
    // The final 00 is not the real checksum. Decoders do not test it, so callers need
    // CheckAnswerFrame first.
    a = Hex("AA 0B 00 88 77 66 55 44 33 22 11 00");
    EXPECT_EQ(DecodeRead64Answer(a.data(), &w), 0);
    EXPECT_EQ(w, 0x1122334455667788ull);

    // Exact data lengths for packed reads and get-and-set.
    a = Hex("AA 07 00 01 02 03 04 00");
    EXPECT_EQ(CheckDataAnswer(a.data(), 4), 0);
    EXPECT_EQ(CheckDataAnswer(a.data(), 5), 114);
}

TEST(FrameAnswers, ListAnswers)
{
    int32_t values[2] = {};
    int16_t word = 0;
    // The 16-bit word comes first, then the values. L = 13 leaves 10 data bytes, exactly 2 + 2 x
    // 4; three values would need 14.
    std::vector<uint8_t> a = Hex("AA 0D 01 FE FF 34 12 78 56 FF FF FE FF 00");
    EXPECT_EQ(DecodeListAnswer(a.data(), 2, values, &word), 0);
    EXPECT_EQ(word, -2);
    EXPECT_EQ(values[0], 0x12345678);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(DecodeListAnswer(a.data(), 3, values, &word), 114) << "answer too short for 3";

    struct Case { uint8_t code; int want; };
    // Codes 3 and 252 have results of their own, while 7 follows the general rule of 400 plus the
    // code.
    for (const Case c : {Case{3, 300}, Case{252, 261}, Case{7, 407}}) {
        const uint8_t err[] = {0xAA, 4, 1, c.code, 0};
        EXPECT_EQ(DecodeListAnswer(err, 2, values, &word), c.want) << int(c.code);
    }
}

TEST(FrameAnswers, RunResults)
{
    struct Case { uint8_t b; int want; };
    // Bytes up to 99 give 1000 plus the byte and those from 100 give 700 plus the byte, so 99
    // becomes 1099 but 100 becomes 800. 0xFE is an exception: the rule would give 954, not 702.
    const Case cases[] = {{0xFE, 702}, {0x80, 828}, {0, 1000}, {5, 1005},
                          {99, 1099}, {100, 800}, {127, 827}};
    for (const Case &c : cases) {
        const uint8_t a[] = {0xAA, 4, 0, c.b, 0};
        EXPECT_EQ(DecodeRunResult(a), c.want) << int(c.b);
    }
}
