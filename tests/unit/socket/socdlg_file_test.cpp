/*
 * Encodes dialog settings into a byte image, alters or shortens the image by hand and decodes it
 * again, so the expectations fix how much of a damaged file is still used. A second test checks
 * the limits put on a dialog coordinate.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tavi/windows/socketterm/socdlg_file.h"

namespace tavi {
namespace {

TEST(NetSetupFile, RoundTripAndDamagedFiles)
{
    const std::vector<std::string> history = {"127.0.0.1", "ctrl7"};
    std::vector<std::uint8_t> f = EncodeNetSetupFile(120, 340, history, "4000");
    // A 12-byte header, two history entries of 120 bytes and a 120-byte port make 372 bytes.
    ASSERT_EQ(f.size(), 12u + 2 * 120 + 120);
    NetSetupFile d = DecodeNetSetupFile(f.data(), f.size());
    EXPECT_TRUE(d.hasPosition);
    EXPECT_EQ(d.left, 120);
    EXPECT_EQ(d.top, 340);
    EXPECT_EQ(d.history, history);
    EXPECT_TRUE(d.hasPort);
    EXPECT_EQ(d.port, "4000");

    // A count of 60: position and port, no history.
    std::vector<std::uint8_t> g = EncodeNetSetupFile(5, 6, {}, "4001");
    g[8] = 60;
    d = DecodeNetSetupFile(g.data(), g.size());
    EXPECT_EQ(d.left, 5);
    EXPECT_TRUE(d.history.empty());
    EXPECT_EQ(d.port, "4001");

    // Entries and the port without a terminator are cut at 120 characters.
    std::vector<std::uint8_t> h = EncodeNetSetupFile(0, 0, {"x"}, "1");
    std::memset(h.data() + 12, 'A', 240);
    d = DecodeNetSetupFile(h.data(), h.size());
    ASSERT_EQ(d.history.size(), 1u);
    EXPECT_EQ(d.history[0], std::string(120, 'A'));
    EXPECT_EQ(d.port, std::string(120, 'A'));

    // A short file stops at the missing part.
    d = DecodeNetSetupFile(f.data(), 12 + 130);
    // The 142 bytes hold the header, the first entry and 10 bytes of the second, which is enough
    // for ctrl7.
    EXPECT_EQ(d.history.size(), 2u);
    EXPECT_FALSE(d.hasPort);
    d = DecodeNetSetupFile(f.data(), 6);
    EXPECT_FALSE(d.hasPosition);
}

TEST(NetSetupFile, PlaceIsKeptOnTheScreen)
{
    EXPECT_EQ(ClampDialogCoordinate(-50, 1024), 0);
    // 2000 is cut to 1024 - 100, so 100 units remain on the screen.
    EXPECT_EQ(ClampDialogCoordinate(2000, 1024), 924);
    EXPECT_EQ(ClampDialogCoordinate(300, 1024), 300);
}

}  // namespace
}  // namespace tavi
