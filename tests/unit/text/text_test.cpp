/*
 * Pins down the bounded text helpers: CopyText and AppendText stay inside the given field,
 * terminate it and return false when text was cut, while BoundedLength stops at the field size if
 * it finds no NUL.
 */
#include "tavi/core/text/text.h"

#include <gtest/gtest.h>

#include <cstring>

using tavi::AppendText;
using tavi::BoundedLength;
using tavi::CopyText;

TEST(CopyText, FitsCutsAndTerminates)
{
    struct Case { const char *src; std::size_t size; const char *want; bool fits; };
    const Case cases[] = {
        {"abc", 8, "abc", true},
        {"abcdefg", 8, "abcdefg", true},
        {"abcdefgh", 8, "abcdefg", false},
        {"", 1, "", true},
        {"x", 1, "", false},
        {nullptr, 4, "", true},
    };
    for (const Case &c : cases) {
        char buf[16];
        // Makes buf[size] a guard byte: size 8 holds seven characters and the NUL at index 7, so
        // index 8 must still be 'Z'.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(CopyText(buf, c.size, c.src), c.fits) << (c.src ? c.src : "(null)");
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.size], 'Z') << "wrote past the field";
    }
}

TEST(AppendText, CutsAndRepairsUnterminatedField)
{
    char buf[8] = "ab";
    EXPECT_TRUE(AppendText(buf, sizeof buf, "cd"));
    EXPECT_STREQ(buf, "abcd");
    EXPECT_FALSE(AppendText(buf, sizeof buf, "efghij"));
    EXPECT_STREQ(buf, "abcdefg");

    char raw[4] = {'w', 'x', 'y', 'z'};  // no terminator
    // A full field without a NUL has no room for "q"; its last byte gives way to the terminator.
    EXPECT_FALSE(AppendText(raw, sizeof raw, "q"));
    EXPECT_EQ(raw[3], '\0');
}

TEST(BoundedLength, StopsAtFieldSize)
{
    const char raw[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(BoundedLength(raw, sizeof raw), 4u);
    EXPECT_EQ(BoundedLength("ab", 10), 2u);
    EXPECT_EQ(BoundedLength(nullptr, 10), 0u);
}
