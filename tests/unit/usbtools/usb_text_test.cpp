/*
 * Checks how the USB tools read integers from text and build registry names from integers. Reading
 * stops at the first character that does not belong to the number and clamps values that do not
 * fit an int. Names are made of lower-case hexadecimal fields with a minimum width, followed by a
 * tail.
 */
#include "usbtools/common/int_text.h"
#include "usbtools/common/registry_names.h"

#include <gtest/gtest.h>

#include <climits>

using usbtools::FormatRegistryBase;
using usbtools::FormatValueName;
using usbtools::LeadingDigits;
using usbtools::ReadDecimal;

TEST(ReadDecimal, ReadsLikePercentD)
{
    struct Case { const char *text; bool ok; int value; };
    const Case cases[] = {
        {"12", true, 12},      {"12x", true, 12},     {"  -7", true, -7},   {"+3", true, 3},
        {"0", true, 0},        {"abc", false, 0},     {"", false, 0},       {"-", false, 0},
        {"x12", false, 0},     {"- 1", false, 0},
        {"99999999999", true, INT_MAX}, {"-99999999999", true, INT_MIN},
        {"2147483647", true, INT_MAX},  {"-2147483648", true, INT_MIN},
        {nullptr, false, 0},
    };
    for (const Case &c : cases) {
        // A failed read must leave the output alone. A preset of 0 could not show that, since 0 is
        // also a valid result.
        int value = 4242;
        EXPECT_EQ(ReadDecimal(c.text, &value), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(value, c.ok ? c.value : 4242) << (c.text ? c.text : "(null)");
    }
}

TEST(LeadingDigits, StopsAtTheFirstOtherCharacter)
{
    EXPECT_EQ(LeadingDigits("1"), 1);
    EXPECT_EQ(LeadingDigits("12abc"), 12);
    EXPECT_EQ(LeadingDigits("0x5"), 0);
    EXPECT_EQ(LeadingDigits("123456789012"), INT_MAX);
}

TEST(RegistryNames, BaseAndValueNames)
{
    EXPECT_EQ(FormatRegistryBase(8, 31, 43981, ""), "08-1f-0000abcd-");
    // 48, 2 and 4711 give "30-02-00001267-": fields of 2, 2 and 8 digits and three dashes.
    EXPECT_EQ(FormatRegistryBase(48, 2, 4711, "").size(), 15u);
    // Type or version of 256 and more give a longer base, which the switch
    // program's "-n" cannot take.
    EXPECT_EQ(FormatRegistryBase(256, 1, 1, ""), "100-01-00000001-");
    // 300 widens its field to "12c", and -1 prints as its 32-bit pattern.
    EXPECT_EQ(FormatRegistryBase(7, 300, -1, "x"), "07-12c-ffffffff-x");
    EXPECT_EQ(FormatValueName("08-1f-0000abcd-", "NewState"), "08-1f-0000abcd-NewState");
}
