/*
 * Checks the text helpers: splitting a list of names, parsing integers, trimming exponents,
 * removing or replacing characters, and filling in a default. Most of them work in place or in a
 * buffer the caller owns, so the tests look at limits and at what is left in the buffer. Split
 * wraps SplitNames for the table of cases, and a separate test covers the arguments that make
 * SplitNames return 0.
 */
#include "tavi/core/util/text_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tavi;

namespace {

// Runs SplitNames on a buffer with 8 guard bytes behind the stated size and copies the names out,
// since the pointers refer to a local buffer. The pointer array has at least one slot because
// names[0] is read even when nothing is found.
std::vector<std::string> Split(const char *text, int maxCount, int maxLength, std::size_t bufSize = 256)
{
    std::vector<char> buffer(bufSize + 8, 'Z');
    std::vector<char *> names(static_cast<std::size_t>(maxCount > 0 ? maxCount : 1), nullptr);
    int n = SplitNames(buffer.data(), bufSize, text, names.data(), maxCount, maxLength);
    // The first pointer is set to the start of the buffer even for an empty result.
    EXPECT_EQ(names[0], buffer.data());
    for (std::size_t i = bufSize; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 'Z') << "wrote past the buffer";
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(names[static_cast<std::size_t>(i)]);
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(SplitNames, Cases)
{
    struct Case {
        const char *text;
        int maxCount;
        int maxLength;
        std::size_t bufSize;
        Names want;
    };
    // maxLength counts the terminator: with 4, "abcdef" becomes "abc" and "def", the rest of a
    // long name starting a new one. A name beyond maxCount is dropped. ']' and '^' separate
    // nothing inside a name, but cannot begin one.
    const Case cases[] = {
        {"  a,b[2]  c", 5, 40, 256, {"a", "b[2]", "c"}},
        {"abcdef", 5, 4, 256, {"abc", "def"}},
        {"a b c", 2, 40, 256, {"a", "b"}},
        {"", 5, 40, 256, {}},
        {" ,;[]^ ", 5, 40, 256, {}},
        {"[x] y^2", 5, 40, 256, {"x]", "y^2"}},  // '[' cannot begin a name
        {"abcdefg,h", 5, 4, 256, {"abc", "def", "g", "h"}},
        {"pos_1\tvel_2\r\nacc", 144, 40, 256, {"pos_1", "vel_2", "acc"}},
        // The buffer ends the split: "abc" and its terminator fill 4 bytes,
        // then no room is left for another name.
        {"abc def", 5, 40, 5, {"abc"}},
        {"abcdef", 5, 40, 4, {"abc"}},  // a name cut by the buffer
    };
    for (const Case &c : cases)
        EXPECT_EQ(Split(c.text, c.maxCount, c.maxLength, c.bufSize), c.want) << c.text;
}

TEST(SplitNames, RefusesUnusableArguments)
{
    char buffer[16];
    char *names[2] = {nullptr, nullptr};
    EXPECT_EQ(SplitNames(buffer, sizeof buffer, nullptr, names, 2, 10), 0);
    EXPECT_EQ(names[0], buffer);
    EXPECT_EQ(SplitNames(buffer, sizeof buffer, "a b", names, 0, 10), 0);
    // A maxLength of 1, like a buffer of 1 byte below, leaves room for the terminator only.
    EXPECT_EQ(SplitNames(buffer, sizeof buffer, "a b", names, 2, 1), 0);
    EXPECT_EQ(SplitNames(buffer, 1, "a b", names, 2, 10), 0);
}

TEST(ParseInt, HexDecimalAndLimits)
{
    struct Case {
        const char *text;
        std::int32_t want;
    };
    // Hexadecimal takes at most eight digits, so "0x123456789" loses its 9, and the bits are taken
    // as signed: 0xFFFFFFFF is -1. Decimal clamps instead. In "-0x10" the decimal reading stops at
    // the x and gives 0.
    const Case cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"0X", 0},
        {"0xg", 0},
        {"0x123456789", 0x12345678},
        {"0xFFFFFFFF", -1},
        {"-12", -12},
        {"  +42abc", 42},
        {"", 0},
        {"abc", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
        {"-0x10", 0},  // hexadecimal only without sign
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseInt(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST(TextHelpers, InPlaceEdits)
{
    struct Case {
        const char *in;
        const char *want;
    };
    // Leading zeros of the exponent go, but one digit stays: "e+000" becomes "e+0". An 'e' without
    // an exponent behind it, as in "Time", is left alone.
    const Case trims[] = {
        {"1.5e+15", "1.5e+15"}, {"1.5e+015", "1.5e+15"}, {"2e-005", "2e-5"}, {"1e+000", "1e+0"},
        {"Time", "Time"},        {"e", "e"},               {"3.0e+0", "3.0e+0"}, {"", ""},
    };
    for (const Case &c : trims) {
        char buf[32];
        std::strcpy(buf, c.in);
        TrimExponent(buf);
        EXPECT_STREQ(buf, c.want) << c.in;
    }

    char text[32] = " a b  c ";
    RemoveSpaces(text);
    EXPECT_STREQ(text, "abc");
    std::strcpy(text, "a\tb");  // only blanks go
    RemoveSpaces(text);
    EXPECT_STREQ(text, "a\tb");

    std::strcpy(text, "a b c");
    ReplaceChar(text, ' ', '*');
    EXPECT_STREQ(text, "a*b*c");
}

TEST(TextHelpers, DefaultIfBlank)
{
    struct Case {
        const char *in;
        bool taken;
        const char *want;
    };
    // Blanks, dashes, dots and commas count as nothing entered; an underscore counts as text.
    const Case cases[] = {
        {"", true, "default"}, {"  -.,", true, "default"}, {" _ ", false, " _ "}, {"x", false, "x"},
    };
    for (const Case &c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(DefaultIfBlank(buf, sizeof buf, "default"), c.taken) << c.in;
        EXPECT_STREQ(buf, c.want);
    }
    // Four bytes hold three characters and the terminator. The default is cut to fit and still
    // reported as taken.
    char small[4] = "";
    EXPECT_TRUE(DefaultIfBlank(small, sizeof small, "default"));
    EXPECT_STREQ(small, "def");
}
