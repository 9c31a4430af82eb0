#include "tavi/core/slavemsg/message_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavi::slavemsg;

namespace {

uint32_t F(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

uint32_t Text4(const char *s)   // four bytes, little-endian, as a frame carries them
{
    uint32_t w = 0;
    for (int i = 0; i < 4 && s[i]; ++i)
        w |= uint32_t(uint8_t(s[i])) << (8 * i);
    return w;
}

std::string Words(const char *format, std::initializer_list<uint32_t> w)
{
    uint32_t words[8] = {};
    int i = 0;
    for (uint32_t v : w)
        words[i++] = v;
    char out[kExpandedTextSize];
    std::memset(out, 'Z', sizeof out);
    FormatSlaveMessage(format, out, sizeof out, words, 8);
    return out;
}

std::string Values(const char *format, std::initializer_list<double> v, int count = -1)
{
    double values[8] = {};
    int i = 0;
    for (double d : v)
        values[i++] = d;
    char out[kExpandedTextSize];
    std::memset(out, 'Z', sizeof out);
    ExpandMessageValues(format, out, sizeof out, values, count < 0 ? i : count);
    return out;
}

}  // namespace

TEST(FormatSlaveMessage, PiecesTakeTheFrameWords)
{
    struct Case {
        const char *format;
        std::initializer_list<uint32_t> words;
        const char *expected;
    } cases[] = {
        {"speed %f rpm, mode %d: %s", {F(1.5f), 7, Text4("ok")}, "speed 1.500000 rpm, mode 7: ok"},
        {"no conversions", {1, 2}, "no conversions"},
        {"%d,%d,%d", {1, 2, 3}, "1,2,3"},
        {"%5.2f|", {F(2.25f)}, " 2.25|"},
        {"hex %08X", {0xBEEF}, "hex 0000BEEF"},
        {"neg %d", {0xFFFFFFFFu}, "neg -1"},
        {"u %u", {0xFFFFFFFFu}, "u 4294967295"},
        {"big %I64d", {0x00000001, 0x00000001}, "big 4294967297"},
        {"pct 50% done %d", {4}, "pct 50% done 4"},        // a piece ending in '%' is kept
        {"%sV", {12}, "12V"},                               // text not ending the piece: a number
        {"%s and %s", {Text4("ab"), Text4("cd")}, "ab and cd"},
        {"%-4s |", {Text4("x")}, "x    |"},
        {"tail %d %d", {5}, "tail 5 0"},                    // missing words are zero
        {"%n %d", {3}, "%n 3"},                             // 'n' never writes
        {"%*d %d", {9}, "%*d 9"},                           // '*' takes nothing
        {"%lld %hd", {1, 2}, "1 2"},
        {"%c", {'A'}, "A"},
        {"%c|", {0}, "|"},                                  // a zero byte is not written
        {"trailing %", {1}, "trailing %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Words(c.format, c.words), c.expected) << c.format;
}

TEST(FormatSlaveMessage, HostileTextsStayBounded)
{
    // A text of 8 words without a terminator is cut at the last word.
    const uint32_t w = Text4("AAAA");
    EXPECT_EQ(Words("%s", {w, w, w, w, w, w, w, w}), std::string(32, 'A'));
    // Words are used up after the first text: the rest is copied unchanged.
    EXPECT_EQ(Words("%s %d %s", {w, w, w, w, w, w, w, w}), std::string(32, 'A') + " %d %s");

    // Huge widths and precisions cannot overrun the 299 characters.
    for (const char *f : {"%500d", "%.400f", "%99999999999s", "%300.300e %d", "%-400c"}) {
        std::string r = Words(f, {1, 2, 3});
        EXPECT_LE(r.size(), kExpandedTextSize - 1) << f;
    }
    // A long text with many conversions: cut, terminated.
    std::string longFormat;
    for (int i = 0; i < 60; ++i)
        longFormat += "%d,";
    EXPECT_EQ(Words(longFormat.c_str(), {1, 2, 3, 4, 5, 6, 7, 8}).size(), 8 * 2 + 52 * 3);

    // A small buffer holds a cut text; size 0 writes nothing.
    char small[6];
    FormatSlaveMessage("value %d", small, sizeof small, &w, 1);
    EXPECT_STREQ(small, "value");
    char none = 'Q';
    FormatSlaveMessage("x", &none, 0, &w, 1);
    EXPECT_EQ(none, 'Q');
    FormatSlaveMessage(nullptr, small, sizeof small, &w, 1);
    EXPECT_STREQ(small, "");
}

TEST(ExpandMessageValues, ValuesAndCopiedConversions)
{
    struct Case {
        const char *format;
        std::initializer_list<double> values;
        const char *expected;
    } cases[] = {
        {"speed %f rpm, table0 %g", {1500.0, 0.5}, "speed 1500.000000 rpm, table0 0.5"},
        {"count is %d", {31.0}, "count is 31"},
        {"%d %x", {-2.7, -1.0}, "-2 ffffffff"},
        {"%d", {1e300}, "9223372036854775807"},            // saturated, never undefined
        {"%s %S %n %p %d", {4}, "%s %S %n %p 4"},           // texts, 'n' and unknown copied
        {"100%% %g", {0.5}, "100% 0.5"},
        {"%d %d %d", {1}, "1 0 0"},                         // past the last value: 0
        {"%*d %.*f|", {1, 2}, "%*d %.*f|"},
        {"end %", {}, "end %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Values(c.format, c.values), c.expected) << c.format;

    // Without data: four zeros, whatever the conversions ask for.
    EXPECT_EQ(Values("%f %d %s%s%s%n", {0, 0, 0, 0}), "0.000000 0 %s%s%s%n");
    EXPECT_LE(Values("%1000.500f", {1e308}).size(), kExpandedTextSize - 1);
}

TEST(ParameterValue, FloatOrIntegerByAddressWord)
{
    EXPECT_EQ(ParameterValue(0x3FC00000, 0x20000102), 1.5);
    EXPECT_EQ(ParameterValue(0xFFFFFFFE, 0x100), -2.0);
}
