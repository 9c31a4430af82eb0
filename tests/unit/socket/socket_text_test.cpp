/*
 * Checks text conversions against fixed tables: addresses and ports in both accepted and refused
 * spellings, error numbers, and hex lines. The lenient TextToIp and the strict ParseIpAddress are
 * tested apart because they treat the same bad text differently. Output variables start with a
 * marker value, so a refused text that still wrote a result is noticed.
 */
#include <gtest/gtest.h>

#include "tavi/windows/socket/socket_text.h"

namespace tavi {
namespace {

TEST(AddressText, WordAndTextBothWays)
{
    // The first number of the text sits in the lowest byte: C0 is 192, A8 is 168, 01 is 1 and 14
    // is 20.
    EXPECT_EQ(TextToIp("192.168.1.20"), 0x1401A8C0u);
    EXPECT_EQ(IpToText(0x1401A8C0u), "192.168.1.20");
    EXPECT_EQ(IpToText(0x0100007Fu), "127.0.0.1");
    EXPECT_EQ(TextToIp("1.2.3"), 0u);
    EXPECT_EQ(TextToIp("256.1.1.1"), 0x01010100u) << "the lenient reading cuts to 8 bits";
    // Five bytes hold four characters and the terminator, so the text is cut after the first dot.
    char small[5];
    IpToText(0xFFFFFFFFu, small, sizeof small);
    EXPECT_STREQ(small, "255.");
}

TEST(AddressText, TypedAddressesAndPorts)
{
    struct Case {
        const char *text;
        bool address;  // ParseIpAddress
        bool host;     // IsValidHostText
    };
    // Digits and dots that form no address, such as 1.2.3, are refused as a host too, while
    // 1.2.3.-4 is accepted as a host name.
    const Case cases[] = {
        {"127.0.0.1", true, true},     {"255.255.255.255", true, true}, {"0.0.0.0", true, true},
        {"256.1.1.1", false, false},   {"1.2.3", false, false},         {"1.2.3.4.5", false, false},
        {"1..2.3", false, false},      {"01.2.3.4000", false, false},   {" 1.2.3.4", false, false},
        {"localhost", false, true},    {"ctrl-7.lab_a", false, true},   {"", false, false},
        {"a b", false, false},         {"host;rm", false, false},       {"1.2.3.-4", false, true},
    };
    for (const Case &c : cases) {
        std::uint32_t w = 0xDEAD;
        EXPECT_EQ(ParseIpAddress(c.text, &w), c.address) << c.text;
        if (!c.address)
            EXPECT_EQ(w, 0xDEADu) << c.text;
        EXPECT_EQ(IsValidHostText(c.text), c.host) << c.text;
    }
    std::uint32_t w = 0;
    ASSERT_TRUE(ParseIpAddress("10.0.0.255", &w));
    EXPECT_EQ(w, 0xFF00000Au);

    struct Port {
        const char *text;
        std::int32_t value;  // 0: refused
    };
    const Port ports[] = {{"4000", 4000}, {" 1 ", 1}, {"65535", 65535}, {"65536", 0}, {"0", 0},
                          {"", 0},        {"40a", 0}, {"-1", 0},        {"123456", 0}};
    for (const Port &p : ports) {
        std::int32_t v = -7;
        EXPECT_EQ(ParsePortText(p.text, &v), p.value != 0) << p.text;
        EXPECT_EQ(v, p.value != 0 ? p.value : -7) << p.text;
    }
}

TEST(ErrorTexts, SocketAndLookupTables)
{
    EXPECT_EQ(WinSockErrorText(10061), "The attempt to connect was rejected");
    EXPECT_EQ(WinSockErrorText(10048), "The specified address is already in use");
    EXPECT_EQ(WinSockErrorText(11001), "Authoritative Answer Host not found") << "falls to the lookup texts";
    // 10036 has a text in both tables; WinSockErrorText must give its own and not fall through.
    EXPECT_EQ(WinSockErrorText(10036), "A blocking Windows Sockets operation is in progress");
    EXPECT_EQ(NetErrorText(10036), "The name parameter is not a valid part of the user address space");
    EXPECT_EQ(NetErrorText(12345), "Net error code  12345");
    EXPECT_EQ(WinSockErrorText(0), "Net error code  0");
}

TEST(HexDump, SixteenItemsWithAGapAfterTheEighth)
{
    std::uint8_t b[20];
    for (int i = 0; i < 20; ++i)
        b[i] = static_cast<std::uint8_t>(i + 0xF0 - 4);
    EXPECT_EQ(HexDumpLine(b, 20), "ec ed ee ef f0 f1 f2 f3   f4 f5 f6 f7 f8 f9 fa fb ");
    EXPECT_EQ(HexDumpLine(b + 16, 4), "fc fd fe ff ");
}

}  // namespace
}  // namespace tavi
