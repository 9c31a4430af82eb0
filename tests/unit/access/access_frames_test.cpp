// Request frames of every access kind against hand-computed bytes, the
// decoding of their answers (errors and short answers included), and the
// lookups on the demo configuration.
#include "tavi/core/access/func_access.h"
#include "tavi/core/access/state_access.h"
#include "tavi/core/access/var_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tavi/core/database/sysvars.h"
#include "tests/unit/access/access_util.h"

using namespace tavi::access;
using tavi::frame::ControllerFrame;

// The expected strings show the layout: AA, a length that is one less than the frame's byte count,
// the slave, the code, the body and a checksum, which is the low byte of the sum of everything
// before it. For the first row AA + 07 + 01 gives B2. Addresses go out as three bytes, high byte
// first, while a 32-bit value goes high half first with the low byte first in each half, so
// 0x12345678 becomes 34 12 78 56.
TEST(AccessFrames, RequestsMatchTheWire)
{
    // Each row wraps one plan call so that all kinds share a signature. A 64-bit value sends its
    // low 32 bits first, each part with its halves swapped as in a 32-bit write. Address bit 24 is
    // not sent: it turns the read's code 00 into 0C. For a state, 0x80 in the first body byte
    // means set and the rest is the number, so 0x123 set gives 81 23.
    struct Case {
        const char *what;
        std::function<int(ControllerFrame &)> build;
        const char *hex;
    } cases[] = {
        {"read", [](ControllerFrame &f) { PlanReadLong(f, 0, 0x100); return 0; },
         "AA 07 00 00 00 01 00 B2"},
        {"read, alternate space", [](ControllerFrame &f) { PlanReadLong(f, 0, 0x01000010); return 0; },
         "AA 07 00 0C 00 00 10 CD"},
        {"write", [](ControllerFrame &f) { return PlanWriteLong(f, 1, 0x100, 0x12345678); },
         "AA 0B 01 01 00 01 00 34 12 78 56 CC"},
        {"SetVarN of a float", [](ControllerFrame &f) { return PlanSetVar(f, 0, {0x20000102, 3}, 1.5); },
         "AA 0B 00 01 00 01 02 C0 3F 00 00 B8"},
        {"SetVarN of an integer truncates", [](ControllerFrame &f) { return PlanSetVar(f, 0, {0x100, 2}, -1.9); },
         "AA 0B 00 01 00 01 00 FF FF FF FF B3"},
        {"write64", [](ControllerFrame &f) { return PlanSetVar64(f, 0, {0x40000, 8}, 0x1122334455667788LL); },
         "AA 0F 00 0F 04 00 00 66 55 88 77 22 11 44 33 30"},
        {"read64", [](ControllerFrame &f) { return PlanGetVar64(f, 0, {0x40000, 8}); },
         "AA 07 00 0E 04 00 00 C3"},
        {"post16", [](ControllerFrame &f) { return PlanPost16(f, 0, 0x100010, 0x1234); },
         "AA 09 00 02 10 00 10 34 12 1B"},
        {"post32", [](ControllerFrame &f) { return PlanPost32(f, 0, 0x32, 1); },
         "AA 0B 00 03 00 00 32 00 00 01 00 EB"},
        {"queued read of a 64-bit float", [](ControllerFrame &f) { return PlanQueuedRead(f, 0, {0x20040004, 9}); },
         "AA 07 00 0E 04 00 04 C7"},
        {"state 0x123 set", [](ControllerFrame &f) { return PlanSetState(f, 2, 0x123, true, 1024); },
         "AA 06 02 06 81 23 5C"},
        {"state 17 cleared", [](ControllerFrame &f) { return PlanSetState(f, 0, 17, false, 32); },
         "AA 06 00 06 00 11 C7"},
        {"get and set", [](ControllerFrame &f) {
             // The write bytes go out in the order given, without the half swap of a 32-bit write:
             // A5 is the third byte here and the third data byte in the frame. The frame carries
             // the read count 04 but no write count; the length byte implies it.
             const uint8_t w[4] = {0x00, 0x00, 0xA5, 0x00};
             return PlanGetAndSet(f, 0, 0x100, 4, 0x102, w, 4, 16);
         },
         "AA 0F 00 12 00 01 00 04 00 01 02 00 00 A5 00 78"},
        {"call with arguments", [](ControllerFrame &f) {
             // The body is the argument array's address 00 04 00, then the values with their
             // halves swapped (1 is 00 00 01 00), then the called label 00 10 00.
             const int32_t v[2] = {1, 2};
             return PlanCallWithArgs(f, 0, false, 0x400, 7, v, 2, 0x1000);
         },
         "AA 12 00 07 00 04 00 00 00 01 00 00 00 02 00 00 10 00 DA"},
        {"call with 16-bit arguments sends each value's low half", [](ControllerFrame &f) {
             // The address 0x100100 lies among the 16-bit ones, so each value takes two bytes and
             // the frame shrinks from length 0x12 to 0x0E. The upper half of 0x10002 is dropped
             // and 02 00 is sent.
             const int32_t v[2] = {1, 0x10002};
             return PlanCallWithArgs(f, 0, false, 0x100100, 7, v, 2, 0x1000);
         },
         "AA 0E 00 07 10 01 00 01 00 02 00 00 10 00 E3"},
    };
    // Every row gets a new frame, so bytes of a longer earlier frame cannot hide a missing write.
    for (const Case &c : cases) {
        ControllerFrame f;
        ASSERT_EQ(c.build(f), 0) << c.what;
        EXPECT_EQ(FrameHex(f), c.hex) << c.what;
        // The library's own check must accept the frame too, so builder and checker agree on
        // length and checksum.
        EXPECT_TRUE(tavi::frame::FrameIsSound(f.b, f.Size())) << c.what;
    }
}

// A plan has to finish its checks before it touches the frame. The result numbers tell the reasons
// apart: a change to one of them changes what a caller sees, even though nothing is sent in either
// case.
TEST(AccessFrames, RefusalsSendNothing)
{
    // One value more than the 40 that a call accepts, so that the refused row with 41 still reads
    // inside the array.
    const int32_t args[41] = {};
    // The rows sit at or just past a limit where there is one: state 32 of 32 bits is refused
    // because the states count from 0, and the same get-and-set that is refused with 501 on level
    // 15 is given level 16 in the count rows, so that those fail for their counts alone.
    struct Case {
        const char *what;
        std::function<int(ControllerFrame &)> build;
        int result;
    } cases[] = {
        // The alternate space has no write frame: a code-1 frame there would
        // overwrite the normal-space variable with the same low bits.
        {"write into the alternate space", [](ControllerFrame &f) { return PlanWriteLong(f, 0, 0x01000010, 1); }, 270},
        {"post32 into the alternate space", [](ControllerFrame &f) { return PlanPost32(f, 0, 0x01000010, 1); }, 270},
        {"post16 into the alternate space", [](ControllerFrame &f) { return PlanPost16(f, 0, 0x01000010, 1); }, 270},
        {"SetVarN of a 64-bit integer", [](ControllerFrame &f) { return PlanSetVar(f, 0, {0x40000, 8}, 1); }, 221},
        {"GetVarN of a 64-bit float", [](ControllerFrame &f) { return PlanGetVar(f, 0, {0x20040004, 9}); }, 221},
        {"SetVarN64 of a 64-bit float", [](ControllerFrame &f) { return PlanSetVar64(f, 0, {0x20040004, 9}, 1); }, 220},
        {"GetVarN64 of a 32-bit integer", [](ControllerFrame &f) { return PlanGetVar64(f, 0, {0x100, 2}); }, 220},
        {"queued read of a state name", [](ControllerFrame &f) { return PlanQueuedRead(f, 0, {2, 16}); }, 201},
        {"state -1", [](ControllerFrame &f) { return PlanSetState(f, 0, -1, true, 32); }, 600},
        {"state at the bit count", [](ControllerFrame &f) { return PlanSetState(f, 0, 32, true, 32); }, 600},
        {"get-and-set negative read count", [](ControllerFrame &f) { return PlanGetAndSet(f, 0, 0, -4, 0, nullptr, 0, 16); }, 274},
        {"get-and-set read 249", [](ControllerFrame &f) { return PlanGetAndSet(f, 0, 0, 249, 0, nullptr, 0, 16); }, 274},
        {"get-and-set negative write count", [](ControllerFrame &f) { return PlanGetAndSet(f, 0, 0, 4, 0, nullptr, -1, 16); }, 271},
        {"get-and-set write 241", [](ControllerFrame &f) { return PlanGetAndSet(f, 0, 0, 4, 0, nullptr, 241, 16); }, 271},
        {"get-and-set on level 15", [](ControllerFrame &f) { return PlanGetAndSet(f, 0, 0, 4, 0, nullptr, 0, 15); }, 501},
        {"call with 41 32-bit arguments", [&](ControllerFrame &f) { return PlanCallWithArgs(f, 0, false, 0x400, 7, args, 41, 0x1000); }, 271},
        {"call with 0 arguments", [&](ControllerFrame &f) { return PlanCallWithArgs(f, 0, false, 0x400, 7, args, 0, 0x1000); }, 271},
        {"call with arguments on RS485 slave 0", [&](ControllerFrame &f) { return PlanCallWithArgs(f, 0, true, 0x400, 7, args, 1, 0x1000); }, 801},
        {"call with a 64-bit argument array", [&](ControllerFrame &f) { return PlanCallWithArgs(f, 0, false, 0x40000, 7, args, 1, 0x1000); }, 221},
        {"call with an alternate-space argument array", [&](ControllerFrame &f) { return PlanCallWithArgs(f, 0, false, 0x01000010, 7, args, 1, 0x1000); }, 270},
    };
    for (const Case &c : cases) {
        ControllerFrame f;
        EXPECT_EQ(c.build(f), c.result) << c.what;
        // A built frame starts with AA, so a first byte still 0 shows that the refusal came before
        // any building.
        EXPECT_EQ(f.b[0], 0) << c.what << ": a frame was built";
    }

    // The largest accepted call. Two 32-bit values gave length 0x12 = 18, which is 10 besides the
    // 8 value bytes, so 40 values give 10 + 160 = 170, and that still fits the one length byte.
    ControllerFrame f;
    const int32_t forty[40] = {};
    ASSERT_EQ(PlanCallWithArgs(f, 0, false, 0x400, 7, forty, 40, 0x1000), 0);
    EXPECT_EQ(f.L(), 170);
}

// In an answer, byte 2 is the status and the data follows. A single data byte is an error code and
// is returned as 400 plus the code; any other count than the expected one is 114.
TEST(AccessFrames, SingleAnswersAreDecodedStrictly)
{
    // Starts as a value that no answer here carries, so the check for 0 below proves that the
    // decoder wrote it.
    uint8_t status = 0xEE;
    uint32_t word = 0;
    auto ok = Hex("AA 07 00 34 12 78 56 C5");
    EXPECT_EQ(DecodeReadLong(ok.data(), &word, &status), 0);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(status, 0);

    // The middle case has status 0x41 and code 2: the result is 402, so the status bits neither
    // change the error nor replace it.
    struct Case {
        const char *what;
        std::vector<uint8_t> answer;
        int result;
    } reads[] = {
        {"error answer", Answer(0x01, {0x07}), 407},
        {"boot status kept apart from the error", Answer(0x41, {0x02}), 402},
        {"two data bytes short", Answer(0x00, {1, 2}), 114},
        {"one data byte long", Answer(0x00, {1, 2, 3, 4, 5}), 114},
    };
    for (const Case &c : reads) {
        // Reset for each row: a failed decode must leave the caller's word as it was, so a short
        // answer cannot pass for a value.
        word = 0xDEAD;
        EXPECT_EQ(DecodeReadLong(c.answer.data(), &word, &status), c.result) << c.what;
        EXPECT_EQ(word, 0xDEADu) << c.what;
        // The status is handed out on failure as well, so a caller can look at the boot bit
        // whatever the result was.
        EXPECT_EQ(status, c.answer[2]) << c.what;
    }

    double v = 0;
    // The status here is 0x40. The decoder still returns 0 and the value C0 3F 00 00 = 0x3FC00000
    // = 1.5; only WithBootStatus turns the good result into 261. A caller that skips that second
    // step does not learn of the boot status from the result.
    auto fl = Hex("AA 07 40 C0 3F 00 00 F0");
    EXPECT_EQ(DecodeGetVar(fl.data(), {0x20000102, 3}, &v, &status), 0);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(WithBootStatus(0, status), 261);

    int64_t v64 = 0;
    auto a64 = Hex("AA 0B 00 88 77 66 55 44 33 22 11 19");
    EXPECT_EQ(DecodeGetVar64(a64.data(), &v64, &status), 0);
    EXPECT_EQ(v64, 0x1122334455667788LL);
    // Four data bytes would be a complete 32-bit answer, but a 64-bit read needs eight, so this is
    // a length error and not a small value.
    EXPECT_EQ(DecodeGetVar64(Answer(0, {1, 2, 3, 4}).data(), &v64, &status), 114);
    EXPECT_EQ(DecodeGetVar64(Answer(0, {3}).data(), &v64, &status), 403);

    // For a write the single data byte is the normal answer: 0 means done and anything else is an
    // error, so 0x0C gives 412.
    EXPECT_EQ(DecodeWrite(Hex("AA 04 01 00 AF").data(), &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(DecodeWrite(Answer(0, {0x0C}).data(), &status), 412);
    // A frame with a status but no data byte at all. The decoder must see this from the length,
    // since the byte after the status is already the checksum.
    auto stub = Hex("AA 03 00 AD");
    EXPECT_EQ(DecodeWrite(stub.data(), &status), 114);
}

// Planning and decoding belong together: the plan keeps the size of each item and their total, and
// the decoder measures the answer against it. A plan must therefore stay with the request it was
// made for.
TEST(AccessFrames, PackedReads)
{
    ControllerFrame f;
    PackedPlan plan;
    // The sizes come from the addresses alone, as no type codes are passed: 0x100 counts 4 bytes
    // and 0x100010 counts 2, together 6.
    const uint32_t two[2] = {0x100, 0x100010};
    ASSERT_EQ(PlanPackedRead(f, 0, two, 2, 7, 16, &plan), 0);
    EXPECT_EQ(FrameHex(f), "AA 0A 00 10 00 01 00 10 00 10 E5");
    EXPECT_EQ(plan.total, 6);
    EXPECT_EQ(plan.sizes[0], 4);
    EXPECT_EQ(plan.sizes[1], 2);

    uint8_t data[8] = {};
    uint8_t status = 0;
    auto good = Answer(0, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(DecodePackedAnswer(good.data(), plan, data, &status), 0);
    EXPECT_EQ(ToHex(data, 6), "01 02 03 04 05 06");
    // Both a byte too few and a byte too many are refused, because the items lie back to back and
    // a wrong length would shift the later ones.
    EXPECT_EQ(DecodePackedAnswer(Answer(0, {1, 2, 3, 4, 5}).data(), plan, data, &status), 114);
    EXPECT_EQ(DecodePackedAnswer(Answer(0, {1, 2, 3, 4, 5, 6, 7}).data(), plan, data, &status), 114);
    // With 6 bytes planned, one lone byte can only be an error code, here 8, hence 408.
    EXPECT_EQ(DecodePackedAnswer(Answer(0, {8}).data(), plan, data, &status), 408);

    uint32_t many[21];
    for (uint32_t &a : many)
        a = 0x40000;  // 8 bytes each
    EXPECT_EQ(PlanPackedRead(f, 0, many, 21, 7, 16, &plan), 273);
    EXPECT_EQ(PlanPackedRead(f, 0, many, 0, 7, 16, &plan), 273);
    // Twenty items are still accepted: 20 * 8 = 160 answer bytes, and a length of 4 + 20 * 3 = 64.
    ASSERT_EQ(PlanPackedRead(f, 0, many, 20, 7, 16, &plan), 0);
    EXPECT_EQ(plan.total, 160);
    EXPECT_EQ(f.L(), 64);
    // One address in the alternate space refuses the whole request, even though the first one is
    // fine.
    const uint32_t alt[2] = {0x100, 0x01000010};
    EXPECT_EQ(PlanPackedRead(f, 0, alt, 2, 7, 16, &plan), 272);
    EXPECT_EQ(PlanPackedRead(f, 0, two, 2, 7, 14, &plan), 501);
}

TEST(AccessFrames, GetAndSetAnswers)
{
    uint8_t data[8] = {};
    uint8_t status = 0;
    EXPECT_EQ(DecodeGetAndSetAnswer(Answer(0, {9, 8, 7, 6}).data(), 4, data, &status), 0);
    EXPECT_EQ(ToHex(data, 4), "09 08 07 06");
    EXPECT_EQ(DecodeGetAndSetAnswer(Answer(0, {9, 8, 7}).data(), 4, data, &status), 114);
    // The same error byte 5 reads differently by status: with 0x40 set the boot result 261 wins,
    // without it the code gives 405. DecodeReadLong does not do this; there the code wins.
    EXPECT_EQ(DecodeGetAndSetAnswer(Answer(0x40, {5}).data(), 4, data, &status), 261);
    EXPECT_EQ(DecodeGetAndSetAnswer(Answer(0x00, {5}).data(), 4, data, &status), 405);

    GetAndSetPlan p;
    // The sizes are elements times width: three floats make 12 bytes and five 16-bit values make
    // 10. The result also names the side at fault, 272 for a read and 270 for a write in the
    // alternate space, 274 and 271 for their counts.
    struct Case {
        const char *what;
        VarRef read;
        int readCount;
        VarRef write;
        int writeCount;
        int result, readBytes, writeBytes;
    } cases[] = {
        {"float and 16-bit", {0x20000102, 3}, 3, {0x100010, 1}, 5, 0, 12, 10},
        {"read in the alternate space", {0x01000010, 2}, 1, {0x100, 2}, 1, 272, 0, 0},
        {"write in the alternate space", {0x100, 2}, 1, {0x01000010, 2}, 1, 270, 0, 0},
        {"64-bit read", {0x40000, 8}, 1, {0x100, 2}, 1, 221, 0, 0},
        {"64-bit float write", {0x100, 2}, 1, {0x20040004, 9}, 1, 221, 0, 0},
        {"negative read count", {0x100, 2}, -1, {0x100, 2}, 1, 274, 0, 0},
        {"negative write count", {0x100, 2}, 1, {0x100, 2}, -1, 271, 0, 0},
    };
    for (const Case &c : cases) {
        // Cleared for each row, since a refused row expects both sizes to be 0 and would otherwise
        // see those of the row before.
        p = GetAndSetPlan();
        EXPECT_EQ(PlanGetAndSetSizes(c.read, c.readCount, c.write, c.writeCount, &p), c.result) << c.what;
        EXPECT_EQ(p.readBytes, c.readBytes) << c.what;
        EXPECT_EQ(p.writeBytes, c.writeBytes) << c.what;
    }

    // getAndSetArrayDN's element bytes: as the slave's memory holds them, low
    // byte first, 2 bytes for a 16-bit array and a float for any other.
    struct Elements {
        // Type 1 values are cut toward zero and held within the 16-bit range: 300.9 becomes 300 =
        // 0x012C, stored as 2C 01, and 1e9 becomes 32767. A double too large for a float becomes
        // infinity, so it comes back as HUGE_VAL and not as the number put in.
        const char *what;
        int typeCode;
        double value;
        const char *bytes;
        double back;
    } elements[] = {
        {"float", 3, 1.5, "00 00 C0 3F", 1.5},
        {"float of a 32-bit integer array", 2, -3.0, "00 00 40 C0", -3.0},
        {"float beyond its range", 3, 1e300, "00 00 80 7F", HUGE_VAL},
        {"16-bit", 1, -2.0, "FE FF", -2.0},
        {"16-bit truncated", 1, 300.9, "2C 01", 300.0},
        {"16-bit beyond the range", 1, 1e9, "FF 7F", 32767.0},
        {"16-bit below the range", 1, -40000.0, "00 80", -32768.0},
    };
    for (const Elements &e : elements) {
        const int width = e.typeCode == 1 ? 2 : 4;
        uint8_t bytes[8] = {};
        // Two equal elements, so that a wrong step between elements shows: with one element a
        // 16-bit value written at a 4-byte distance would go unnoticed.
        const double in[2] = {e.value, e.value};
        DoublesToElementBytes(in, 2, e.typeCode, bytes);
        EXPECT_EQ(ToHex(bytes, width), e.bytes) << e.what;
        EXPECT_EQ(ToHex(bytes + width, width), e.bytes) << e.what << ": second element right behind the first";
        double out[2] = {};
        ElementBytesToDoubles(bytes, 2, e.typeCode, out);
        EXPECT_EQ(out[0], e.back) << e.what;
        EXPECT_EQ(out[1], e.back) << e.what;
    }
    // A count above 100 is cut to 100 without an error, unlike the refused counts above.
    EXPECT_EQ(LimitDoubleCount(101), 100);
    EXPECT_EQ(LimitDoubleCount(7), 7);
}

TEST(AccessFrames, CallCounterAndRunResults)
{
    CallCounter counter;
    ControllerFrame f;
    // The count is added to the slave byte in steps of 0x20: slave 3 goes out as 03, 23 and 43.
    // The checksum moves with it (CB, EB, then 0x10B cut to 0B), so Stamp has to renew it after
    // changing the byte.
    const char *level16[] = {"AA 07 03 07 00 10 00 CB", "AA 07 23 07 00 10 00 EB",
                             "AA 07 43 07 00 10 00 0B"};
    for (const char *hex : level16) {
        tavi::frame::BuildCallFrame(f, 3, 0x1000);
        counter.Stamp(f, 16);
        EXPECT_EQ(FrameHex(f), hex);
    }
    // Level 15: no counter in the frame, and the count does not move.
    tavi::frame::BuildCallFrame(f, 3, 0x1000);
    counter.Stamp(f, 15);
    EXPECT_EQ(FrameHex(f), "AA 07 03 07 00 10 00 CB");
    EXPECT_EQ(counter.Value(), 3u);

    // A run byte below 100 is the task that took the call and gives 1000 plus the task. From 100
    // on the rows give 700 plus the byte, so 100 is 800 and 128 is 828, except 0xFE, which is 702.
    // A null text means that the wording is not checked.
    struct Case {
        uint8_t run;
        int result;
        int task;
        const char *text;
    } runs[] = {
        {0xFE, 702, -1, "No task is in idle"},
        {0x80, 828, -1, nullptr},
        {0x00, 1000, 0, "OK, run by task 0"},
        {5, 1005, 5, "OK, run by task 5"},
        {99, 1099, 99, "OK, run by task 99"},
        {100, 800, -1, "Link Busy"},
        {127, 827, -1, nullptr},
    };
    for (const Case &c : runs) {
        uint8_t status = 0;
        auto a = Answer(0x03, {c.run});
        int r = DecodeCallAnswer(a.data(), &status);
        EXPECT_EQ(r, c.result) << int(c.run);
        char text[80] = "untouched";
        // Returns the task number for a started call and -1 for everything else, so task 0 stays
        // distinct from a failure.
        EXPECT_EQ(RunResultToText(r, text, sizeof text, 3, nullptr), c.task);
        if (c.text) {
            EXPECT_STREQ(text, c.text) << r;
        }
    }
    char text[80] = "untouched";
    EXPECT_EQ(RunResultToText(4, text, sizeof text, 3, nullptr), -1);
    EXPECT_STRNE(text, "untouched");  // link errors get their text
    // The buffer was filled by the call before and must be reset, or the next check could not show
    // that result 600 leaves it alone.
    std::strcpy(text, "untouched");
    EXPECT_EQ(RunResultToText(600, text, sizeof text, 3, nullptr), -1);
    EXPECT_STREQ(text, "untouched");
    auto stub = Hex("AA 03 00 AD");
    // The status pointer may be null for a caller that does not want it.
    EXPECT_EQ(DecodeCallAnswer(stub.data(), nullptr), 114);
}

// Tasks run from first up to but not including end. A range that is empty, negative or beyond the
// task count gives 262, and an address of -100, the lookup's sign for an unknown name, gives 201.
TEST(AccessFrames, KillTaskPlans)
{
    KillTaskPlan p;
    // A step is an address, a count and one value for all its elements. Kind 0 takes two steps, 0
    // to the state and then 1 to the mask; the other known kinds write only the mask. The address
    // is mask + first * element step: on board kind 1 this is 0x210 + 1 * 2 = 0x212, on board kind
    // 0 it is 0x310 + 5 = 0x315. An unknown kind returns 0 with no steps, so callers must look at
    // both.
    struct Case {
        const char *what;
        int first, end, kind, tasks;
        int32_t st, mask;
        int boardKind;
        int result, steps;
        TaskWrite s0, s1;
    } cases[] = {
        {"empty range", 2, 2, 0, 8, 0x300, 0x310, 0, 262, 0, {}, {}},
        {"past the task count", 0, 9, 0, 8, 0x300, 0x310, 0, 262, 0, {}, {}},
        {"negative first", -1, 2, 0, 8, 0x300, 0x310, 0, 262, 0, {}, {}},
        {"no task_st", 0, 1, 0, 8, -100, 0x310, 0, 201, 0, {}, {}},
        {"kind 0, one task", 0, 1, 0, 8, 0x300, 0x310, 0, 0, 2, {0x300, 1, 0}, {0x310, 1, 1}},
        {"kind 1, tasks 0..2", 0, 3, 1, 8, 0x300, 0x310, 0, 0, 1, {0x310, 3, 0xFFFFFFFF}, {}},
        {"kind 2 on board kind 1 steps 2", 1, 4, 2, 4, 0x200, 0x210, 1, 0, 1, {0x212, 3, 1}, {}},
        {"kind 3", 5, 8, 3, 8, 0x300, 0x310, 0, 0, 1, {0x315, 3, 0}, {}},
        {"unknown kind sends nothing", 0, 1, 7, 8, 0x300, 0x310, 0, 0, 0, {}, {}},
        {"more than 40 tasks", 0, 64, 1, 64, 0x300, 0x310, 0, 0, 1, {0x310, 64, 0xFFFFFFFF}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PlanKillTask(c.first, c.end, c.kind, c.tasks, c.st, c.mask, c.boardKind, &p), c.result)
            << c.what;
        EXPECT_EQ(p.steps, c.steps) << c.what;
        const TaskWrite *want[2] = {&c.s0, &c.s1};
        for (int i = 0; i < p.steps; ++i) {
            EXPECT_EQ(p.step[i].address, want[i]->address) << c.what << " step " << i;
            EXPECT_EQ(p.step[i].count, want[i]->count) << c.what << " step " << i;
            EXPECT_EQ(p.step[i].value, want[i]->value) << c.what << " step " << i;
        }
    }

    // A first address that was found is used as it is; the other two arguments matter only when it
    // is -100. If the last one is -100 too, the result is -100 and there is no address to write
    // to.
    EXPECT_EQ(BootRequestAddress(0x3b, 7, 0x30), 0x3b);
    EXPECT_EQ(BootRequestAddress(-100, 6, 0x30), 0x30024);
    EXPECT_EQ(BootRequestAddress(-100, 12, 0x20), 0x20);
    EXPECT_EQ(BootRequestAddress(-100, 3, -100), -100);
    // Either sign is enough for -1: the probed word, or bit 0x40 in the status when the word is 0.
    EXPECT_EQ(BootProbeResult(0xB00B0055, 0), -1);
    EXPECT_EQ(BootProbeResult(0, 0x40), -1);
    EXPECT_EQ(BootProbeResult(0, 0), 0);
}

// Lookups on the demo configuration, as the workers make them under the
// database lock.
TEST(AccessLookups, DemoConfiguration)
{
    const tavi::RvxDatabase &db = DemoDb();
    VarRef v;
    EXPECT_EQ(LookupVar(db, "speed", 0, &v), 0);
    EXPECT_EQ(v.address, 0x20000102u);
    EXPECT_EQ(v.typeCode, 3);
    EXPECT_EQ(LookupVar(db, "big64", 0, &v), 0);
    EXPECT_EQ(v.typeCode, 8);
    // The index is added to the address of the array: 0x20000200 + 3.
    EXPECT_EQ(LookupVar(db, "table[3]", 0, &v), 0);
    EXPECT_EQ(v.address, 0x20000203u);
    EXPECT_EQ(LookupVar(db, "trace[3]", 1, &v), 0);  // element step 2 on board kind 1
    EXPECT_EQ(v.address, 0x20000306u);
    EXPECT_EQ(LookupVar(db, "nosuch", 0, &v), 201);
    EXPECT_EQ(LookupVar(db, "hidden_x", 0, &v), 201);  // hidden from plain lookups
    EXPECT_EQ(LookupVar(db, nullptr, 0, &v), 201);
    EXPECT_EQ(LookupVar(db, "speed", 5, &v), 202);
    EXPECT_EQ(LookupVar(db, "local_cal", 2, &v), 201);  // not inherited by slave 2

    // Both start with values that the lookups below do not give, so each check shows that the
    // output was written.
    int third = -1;
    unsigned type = 99;
    // The third field of the line is the type byte (not the size).
    EXPECT_EQ(LookupVarAddr(db, "table", 0, &third, &type), 0x20000200);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(LookupVarAddr(db, "local_cal", 1, &third, &type), 0x20000120);
    EXPECT_EQ(third, 0x80);
    // A failed lookup returns -100 in place of an address and sets the type to 0, so the type of
    // the previous name cannot linger.
    EXPECT_EQ(LookupVarAddr(db, "nosuch", 0, &third, &type), -100);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(LookupVarAddr(db, "table", 0, nullptr, nullptr), 0x20000200);

    uint32_t a = 0;
    EXPECT_EQ(LookupSysVar(db, 0, tavi::kSvTmask, 2, &a), 0);
    EXPECT_EQ(a, 0x312u);
    EXPECT_EQ(LookupSysVar(db, 0, tavi::kSvGuiIsActive, 0, &a), 201);

    uint32_t addrs[20];
    char types[20];
    int n = 0;
    EXPECT_EQ(LookupPacNames(db, "count speed gain16", 0, addrs, types, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(addrs[1], 0x20000102u);
    EXPECT_EQ(types[0], 2);
    EXPECT_EQ(types[1], 3);
    EXPECT_EQ(types[2], 1);
    // One unknown name fails the whole list and sets the count to 0, so a caller never works with
    // a partly filled list.
    EXPECT_EQ(LookupPacNames(db, "count nosuch", 0, addrs, types, &n), 203);
    EXPECT_EQ(n, 0);
    // The list is cut at 20 names and still succeeds, which keeps it inside the caller's arrays of
    // 20. PlanPackedRead in contrast refuses 21 addresses.
    std::string names21;
    for (int i = 0; i < 21; ++i)
        names21 += "count ";
    EXPECT_EQ(LookupPacNames(db, names21.c_str(), 0, addrs, types, &n), 0);
    EXPECT_EQ(n, 20);

    VarRef pair[2];
    EXPECT_EQ(LookupScopePair(db, "speed count", 0, pair), 0);
    EXPECT_EQ(pair[0].address, 0x20000102u);
    // Exactly two names are required: one or three give 301, while an unknown name among two gives
    // 201.
    EXPECT_EQ(LookupScopePair(db, "speed", 0, pair), 301);
    EXPECT_EQ(LookupScopePair(db, "speed count gain16", 0, pair), 301);
    EXPECT_EQ(LookupScopePair(db, "speed nosuch", 0, pair), 201);
    double values[2];
    int16_t word = 0;
    uint8_t status = 0;
    // The first two bytes are a 16-bit word, 07 00 = 7. Two 32-bit values follow with their high
    // half first: C0 3F 00 00 is the float 1.5 and FF FF FE FF is the integer -2.
    auto list = Answer(0, {0x07, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xFF});
    // Decodes by the types of the first, successful lookup, so this also relies on the refused
    // lookups in between having left the pair usable.
    EXPECT_EQ(DecodeScopePair(list.data(), pair, values, &word, &status), 0);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.0);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(DecodeScopePair(Answer(0, {0x07, 0x00, 0xC0, 0x3F}).data(), pair, values, &word, &status), 114);
    // A lone error byte 3 gives 300 here, not the 403 that the other decoders make of it.
    EXPECT_EQ(DecodeScopePair(Answer(0, {3}).data(), pair, values, &word, &status), 300);

    int st = -1;
    EXPECT_EQ(LookupState(db, "BRAKE", 0, &st), 0);
    EXPECT_EQ(st, 17);
    EXPECT_EQ(LookupState(db, "nosuch", 0, &st), 601);
    int32_t sv = -1;
    EXPECT_EQ(GetStateByName(db, "nosuch", 0, &sv), 601);
    EXPECT_EQ(GetStateByName(db, "READY", 0, &sv), 0);
    // State 17 of slave 0 lies below its 32 state bits although only four
    // states are named: it can be switched.
    ControllerFrame f;
    // The number is still the 17 of BRAKE: the failed lookup of nosuch must not have set it to
    // something like -1, which would be refused with 600.
    EXPECT_EQ(PlanSetState(f, 0, st, true, db.StateBitCount(0)), 0);

    uint32_t label = 0;
    EXPECT_EQ(LookupFunction(db, "run_test", 0, &label), 0);
    EXPECT_EQ(label, 0x1010u);
    // An unknown function has its own result, 251, apart from 201 for variables and 601 for
    // states.
    EXPECT_EQ(LookupFunction(db, "home", 0, &label), 251);
    EXPECT_EQ(LookupFunction(db, "park", 2, &label), 0);
    EXPECT_EQ(label, 0x2010u);
}
