// Value conversions and the result rules shared by the access exports.
#include "tavi/core/access/value_convert.h"
#include "tavi/core/access/var_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/unit/access/access_util.h"

using namespace tavi::access;

namespace {

// Copies the bytes because reading a float through an integer pointer is undefined; -0.25f becomes
// 0xBE800000.
uint32_t FloatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

}  // namespace

TEST(AccessValues, DoubleToWordByAddressWord)
{
    // The address word also carries the type: with 0x20000000 set the value converts as a float,
    // and without it as a signed 32-bit integer.
    const uint32_t kFloatVar = 0x20000102, kIntVar = 0x100;
    struct Case {
        double in;
        uint32_t address;
        uint32_t word;
    } cases[] = {
        {1.5, kFloatVar, 0x3FC00000},
        {-2.0, kFloatVar, 0xC0000000},
        {1e300, kFloatVar, 0x7F800000},   // beyond the float range: infinity
        {-1e300, kFloatVar, 0xFF800000},
        {2.9, kIntVar, 2},                // truncated toward zero
        {-2.9, kIntVar, uint32_t(-2)},
        {-0.5, kIntVar, 0},
        {3e9, kIntVar, 0x7FFFFFFF},       // saturates, never undefined
        {-3e9, kIntVar, 0x80000000},
        {std::nan(""), kIntVar, 0},
        {std::numeric_limits<double>::infinity(), kIntVar, 0x7FFFFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DoubleToWord(c.in, c.address), c.word) << c.in;
    // 16-bit elements: truncated and limited to -32768...32767.
    struct Short {
        double in;
        uint16_t out;
    } shorts[] = {{40000.0, 0x7FFF}, {-40000.0, 0x8000}, {-1.7, 0xFFFF}, {32767.9, 0x7FFF},
                  {-32768.9, 0x8000}, {1e300, 0x7FFF}, {std::nan(""), 0}};
    for (const Short &c : shorts)
        EXPECT_EQ(DoubleToShort(c.in), c.out) << c.in;
    // 0x9C40 is 40000 unsigned; read as a signed 16-bit value it is 40000 - 65536 = -25536.
    EXPECT_EQ(ShortToDouble(0x9C40), -25536.0);
}

TEST(AccessValues, WordToDoubleByAddressWord)
{
    EXPECT_EQ(WordToDouble(FloatBits(-0.25f), 0x20000000), -0.25);
    EXPECT_EQ(WordToDouble(0xFFFFFFFE, 0x100), -2.0);
    // The same word read under a float address would be 1.5, so the address alone decides the
    // meaning.
    EXPECT_EQ(WordToDouble(0x3FC00000, 0x100), double(0x3FC00000));
}

TEST(AccessValues, ResultRules)
{
    // A negative lookup code n becomes 200 - n, so -3 gives 203. A type number such as 16 counts
    // as found and gives 0.
    EXPECT_EQ(LookupResult(-1), 201);
    EXPECT_EQ(LookupResult(-2), 202);
    EXPECT_EQ(LookupResult(-3), 203);
    EXPECT_EQ(LookupResult(16), 0);

    // Types 1 to 3 are refused by the 64-bit check and type 8 by the 32-bit one. Type 9, the
    // 64-bit float, is refused by both, since the 64-bit calls carry integers.
    struct Case {
        int type;
        int for32, for64;
    } types[] = {{1, 0, 220}, {2, 0, 220}, {3, 0, 220}, {8, 221, 0}, {9, 221, 220}};
    for (const Case &c : types) {
        EXPECT_EQ(Check32BitType(c.type), c.for32) << c.type;
        EXPECT_EQ(Check64BitType(c.type), c.for64) << c.type;
    }

    EXPECT_EQ(WithBootStatus(0, 0x40), 261);
    EXPECT_EQ(WithBootStatus(0, 0x3F), 0);
    EXPECT_EQ(WithBootStatus(407, 0x40), 407);  // a failure stays what it is
    // Stored error 4 is reported as 104, which keeps it apart from a fresh result 4; 5 passes
    // through unchanged.
    EXPECT_EQ(StoredErrorResult(4), 104);
    EXPECT_EQ(StoredErrorResult(5), 5);
    EXPECT_EQ(CheckSlave(0), 0);
    EXPECT_EQ(CheckSlave(31), 0);
    EXPECT_EQ(CheckSlave(32), 31);
    EXPECT_EQ(CheckSlave(-1), 31);

    // Eight bytes hold seven characters and the terminator. A null source returns false but still
    // leaves an empty string.
    char name[8];
    EXPECT_FALSE(CopyName(name, sizeof name, nullptr));
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(CopyName(name, sizeof name, "a_very_long_name"));
    EXPECT_STREQ(name, "a_very_");
}

TEST(AccessValues, DecodeReadValueByType)
{
    double v = 0;
    // 64-bit answers: eight little-endian bytes.
    auto a64 = Answer(0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F});  // 1.5 as a double
    EXPECT_EQ(DecodeReadValue(a64.data(), 9, &v), 0);
    EXPECT_EQ(v, 1.5);
    auto n64 = Answer(0, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(DecodeReadValue(n64.data(), 8, &v), 0);
    EXPECT_EQ(v, -2.0);
    // A 32-bit value travels high word first, each word low byte first: C0 3F 00 00 is 0x3FC00000.
    // The 64-bit answers above are plain little-endian.
    auto f32 = Hex("AA 07 00 C0 3F 00 00 B0");
    EXPECT_EQ(DecodeReadValue(f32.data(), 3, &v), 0);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(DecodeReadValue(f32.data(), 2, &v), 0);
    EXPECT_EQ(v, double(0x3FC00000));
    // A 32-bit answer given for a 64-bit type, an error answer, a short one.
    v = 42;
    // Failures must leave v alone, hence the 42 checked at the end. A single data byte is an error
    // code added to 400, so 9 gives 409; another wrong length gives 114.
    EXPECT_EQ(DecodeReadValue(f32.data(), 8, &v), 114);
    EXPECT_EQ(DecodeReadValue(Answer(0, {9}).data(), 2, &v), 409);
    EXPECT_EQ(DecodeReadValue(Answer(0, {1, 2}).data(), 2, &v), 114);
    EXPECT_EQ(v, 42);
}
