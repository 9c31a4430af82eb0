// The record windows' settings files and geometry without a window: the tab
// container's file with damaged counts and short reads, a record window's
// file round trip with its clamps, the tab layout and the indicator.
#include "tavi/tools/recwin/rec_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tavi/tools/recwin/graph_viewer.h"
#include "tavi/tools/recwin/rec_layout.h"

namespace {

using namespace tavi::recwin;
using tavi::kPlacementSize;

// Overwrites four bytes with a little-endian integer, whatever the byte order of the machine. The
// value is made unsigned before the shift, so -1 becomes four bytes of FF. The four bytes must
// already exist in the vector.
void PutInt(std::vector<std::uint8_t> &b, std::size_t at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// A file in good order with three tabs. The selected index 2 is the last valid one, so a reader
// that counted tabs from 1 would show up in the round trip.
RecTabFile SampleTab()
{
    RecTabFile f;
    f.placement.showCmd = 1;
    f.placement.normalPosition = {20, 30, 620, 530};
    f.count = 3;
    f.selected = 2;
    const std::int32_t sessions[kUserSessions] = {0, 4, 2, 0, 0, 0, 0, 0};
    std::memcpy(f.sessions, sessions, sizeof sessions);
    return f;
}

TEST(RecTabFile, RoundTrip)
{
    const std::vector<std::uint8_t> bytes = EncodeRecTabFile(SampleTab());
    // The first check ties the encoder to its constant, and the next one fixes the constant
    // itself, since files already on disk depend on it. After the placement come two counts and
    // eight indexes, 40 of the 84 bytes.
    ASSERT_EQ(bytes.size(), kRecTabFileSize);
    EXPECT_EQ(bytes.size(), 84u);
    const RecTabFile back = DecodeRecTabFile(bytes.data(), bytes.size());
    EXPECT_TRUE(back.placementValid);
    EXPECT_EQ(back.placement.normalPosition.right, 620);
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.selected, 2);
    EXPECT_EQ(back.sessions[1], 4);
}

TEST(RecTabFile, DamagedCountsAndShortReads)
{
    struct Case {
        const char *what;
        std::int32_t count, selected;
        // The number of bytes the decoder is told about. The buffer stays complete, so a short
        // read is simulated by this number alone.
        std::size_t size;
        std::int32_t wantCount, wantSelected;
    };
    const Case cases[] = {
        {"count 12 reads as no tabs", 12, 0, kRecTabFileSize, 0, 0},
        {"negative count", -1, 0, kRecTabFileSize, 0, 0},
        {"selection past the tabs", 3, 3, kRecTabFileSize, 3, 0},
        {"negative selection", 3, -2, kRecTabFileSize, 3, 0},
        {"eight tabs are fine", 8, 7, kRecTabFileSize, 8, 7},
        {"indexes cut short", 3, 2, kRecTabFileSize - 1, 0, 0},
        {"only the placement", 3, 2, kPlacementSize, 0, 0},
        {"empty file", 3, 2, 0, 0, 0},
    };
    for (const Case &c : cases) {
        RecTabFile f = SampleTab();
        std::vector<std::uint8_t> bytes = EncodeRecTabFile(f);
        // The damage is written into encoded bytes, so the encoder has no chance to correct the
        // value first.
        PutInt(bytes, kPlacementSize, c.count);
        PutInt(bytes, kPlacementSize + 4, c.selected);
        const RecTabFile back = DecodeRecTabFile(bytes.data(), c.size);
        // A count outside 0 to 8 gives no tabs at all, while a bad selection keeps the tabs and
        // goes back to the first. One missing byte also costs the count, because tabs without
        // complete indexes cannot be used.
        EXPECT_EQ(back.count, c.wantCount) << c.what;
        EXPECT_EQ(back.selected, c.wantSelected) << c.what;
    }
}

RecWinFile SampleWin()
{
    RecWinFile f;
    f.placement.showCmd = 1;
    f.placement.normalPosition = {100, 100, 620, 470};
    // The settings block is raw bytes addressed by offset: the sample count at 0, the rate at 4
    // and, from byte 8, single-byte flags and texts.
    PutSettingsInt(f.settings, 0, 1234);
    PutSettingsInt(f.settings, 4, 7);
    f.settings[8] = 1;
    std::strcpy(reinterpret_cast<char *>(f.settings + kStopConditionOffset), "x>5");
    std::strcpy(reinterpret_cast<char *>(f.settings + kStartConditionOffset), "3^y<=2.5");
    // The first and the last of the 16 rows are filled, so a wrong row size or row count shows in
    // the round trip.
    std::strcpy(f.rows[0], "counter");
    std::strcpy(f.rows[15], "3^sine");
    f.slave = 3;
    return f;
}

TEST(RecWinFile, RoundTrip)
{
    const std::vector<std::uint8_t> bytes = EncodeRecWinFile(SampleWin());
    // The rows begin at byte 256 and take 16 * 120 = 1920 bytes, which puts the slave number at
    // 2176 and the end at 2180.
    ASSERT_EQ(bytes.size(), 2180u);
    RecWinFile back;
    ASSERT_TRUE(DecodeRecWinFile(bytes.data(), bytes.size(), &back));
    EXPECT_TRUE(back.placementValid);
    EXPECT_EQ(back.placement.normalPosition.bottom, 470);
    EXPECT_EQ(SettingsInt(back.settings, 0), 1234);
    EXPECT_EQ(SettingsInt(back.settings, 4), 7);
    EXPECT_EQ(back.settings[8], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(back.settings + kStartConditionOffset), "3^y<=2.5");
    EXPECT_STREQ(back.rows[0], "counter");
    EXPECT_STREQ(back.rows[15], "3^sine");
    EXPECT_EQ(back.slave, 3);
    // Eight bytes are compared, so the NUL after the seven letters is checked as well.
    EXPECT_EQ(std::memcmp(bytes.data() + 256, "counter", 8), 0);
    EXPECT_EQ(bytes[2176], 3);
}

TEST(RecWinFile, DamagedFieldsAreMended)
{
    std::vector<std::uint8_t> bytes = EncodeRecWinFile(SampleWin());
    PutInt(bytes, 2176, 40);                               // slave 40
    PutInt(bytes, kPlacementSize + 0, 5);                  // Samples 5
    PutInt(bytes, kPlacementSize + 4, 0);                  // Rate 0
    // Fills the whole field, so nothing in the row ends the text. The decoder has to place a NUL
    // in the last byte, which leaves 119 characters.
    std::memset(bytes.data() + 256, 'a', kRowTextSize);    // row 0 without its NUL
    // The two conditions lie next to each other, so one fill of twice the size covers both, and
    // each must come back with 99 characters.
    std::memset(bytes.data() + kPlacementSize + kStopConditionOffset, 'b', 2 * kConditionSize);  // both conditions
    RecWinFile back;
    // Damaged fields do not make the file fail. It is accepted, and the bad values are replaced:
    // slave 40 by 0, 5 samples by 10 and rate 0 by 1.
    ASSERT_TRUE(DecodeRecWinFile(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.slave, 0);
    EXPECT_EQ(SettingsInt(back.settings, 0), 10);
    EXPECT_EQ(SettingsInt(back.settings, 4), 1);
    EXPECT_EQ(std::strlen(back.rows[0]), 119u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(back.settings + kStopConditionOffset)), 99u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(back.settings + kStartConditionOffset)), 99u);
}

TEST(RecWinFile, OtherLengthsAreRefused)
{
    const std::vector<std::uint8_t> bytes = EncodeRecWinFile(SampleWin());
    RecWinFile back;
    // A mark in the output: a refused file must leave the caller's settings as they were.
    std::strcpy(back.rows[0], "kept");
    // The length must match exactly. One byte less, no bytes and one byte more are each refused.
    EXPECT_FALSE(DecodeRecWinFile(bytes.data(), bytes.size() - 1, &back));
    EXPECT_FALSE(DecodeRecWinFile(bytes.data(), 0, &back));
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(DecodeRecWinFile(longer.data(), longer.size(), &back));
    EXPECT_STREQ(back.rows[0], "kept");
}

TEST(RecLayout, TabWidthsAndButtons)
{
    struct Case {
        std::int32_t right, bottom;
        int count;
        std::int32_t width, height, tabWidth;
        bool closeShown, addShown;
    };
    const Case cases[] = {
        // one tab: (400 - 26) / 1 clamped to 100; strip max(400, 126) + 10
        {200, 100, 1, 410, 300, 100, false, true},
        // seven tabs on a 522-wide window: (522 - 26) / 7 = 70
        {522, 400, 7, 532, 400, 70, true, true},
        // eight tabs: 522 / 8 = 65 -> 70; 26 + 560 = 586 wider than 522
        {522, 400, 8, 596, 400, 70, true, false},
        // no tabs lays out as one
        {0, 0, 0, 410, 300, 100, false, true},
    };
    for (const Case &c : cases) {
        const TabLayout l = LayoutTabs(c.right, c.bottom, c.count);
        EXPECT_EQ(l.width, c.width) << c.count;
        // The height follows the window but does not go below 300, so a bottom of 100 or 0 still
        // gives 300.
        EXPECT_EQ(l.height, c.height) << c.count;
        EXPECT_EQ(l.tabWidth, c.tabWidth) << c.count;
        // A single tab has no close button, which keeps the last tab from being closed. At eight
        // tabs the add button goes, because there is no ninth session.
        EXPECT_EQ(CloseButtonPlace(l, c.count, 0).shown, c.closeShown) << c.count;
        EXPECT_EQ(AddButtonPlace(l, c.count).shown, c.addShown) << c.count;
    }
    const TabLayout l = LayoutTabs(522, 400, 3);
    // Both buttons are placed from tab edges. For three tabs (522 - 26) / 3 = 165 is clamped to
    // 100, so the close button of tab 1 is at 179 and the add button at 306.
    EXPECT_EQ(CloseButtonPlace(l, 3, 1).x, 1 + 2 * l.tabWidth - 22);
    EXPECT_EQ(AddButtonPlace(l, 3).x, 1 + 3 * l.tabWidth + 5);
}

TEST(RecLayout, IndicatorAndRows)
{
    std::int32_t x, y;
    // The points lie on a circle of radius 7 around (7, 7). Four steps make a quarter turn, so 16
    // make a full one.
    IndicatorPoint(0, &x, &y);
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 7);
    IndicatorPoint(4, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 14);
    IndicatorPoint(8, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 7);
    std::int32_t xs[4], ys[4];
    // Position 17 is one full turn and one step, so it must give the same corners as position 1.
    IndicatorQuad(17, xs, ys);   // t = 1: points 1, 3, 9, 11
    IndicatorPoint(11, &x, &y);
    EXPECT_EQ(xs[3], x);
    EXPECT_EQ(ys[3], y);

    EXPECT_EQ(VariableRowPlace(3, 140).left, 331);
    EXPECT_EQ(VariableRowPlace(3, 140).top, 160);
    // The first count is used when it is above zero, then the second. With neither there are 16
    // rows, and a count of 40 is also limited to 16.
    EXPECT_EQ(VariableRowCount(8, 4), 8);
    EXPECT_EQ(VariableRowCount(0, 4), 4);
    EXPECT_EQ(VariableRowCount(0, 0), 16);
    EXPECT_EQ(VariableRowCount(40, 0), 16);

    // Commands 101000 to 101007 map to the sessions 0 to 7. The next number is already foreign and
    // gives -1, so the caller can pass it on.
    EXPECT_EQ(SessionsCommand(101000), 0);
    EXPECT_EQ(SessionsCommand(101007), 7);
    EXPECT_EQ(SessionsCommand(101008), -1);
    EXPECT_EQ(SessionsCommand(101100), kSessionsTabCommand);
    EXPECT_EQ(SessionsCommand(6024), -1);
}

}  // namespace

namespace {

TEST(GraphViewerLine, QuotedProgramAndThreadId)
{
    tavi::ProgramLaunch l;
    ASSERT_TRUE(tavi::BuildGraphViewerLaunch("C:\\Program Files\\x", "", 1234, l));
    // The program path is quoted because the folder contains a blank. An empty file argument
    // leaves no extra blank before the process id.
    EXPECT_EQ(l.commandLine, "\"C:\\Program Files\\x\\curvelo.exe\" Process_id=1234");
    ASSERT_TRUE(tavi::BuildGraphViewerLaunch("C:\\x\\", "rec.gpp", 7, l));
    // The folder already ends in a backslash, and no second one is added. The same launch object
    // is used again, so the earlier command line must be replaced and not extended.
    EXPECT_EQ(l.commandLine, "\"C:\\x\\curvelo.exe\" rec.gpp Process_id=7");
    // A quote inside the folder would end the quoted program path too early, so such a folder is
    // refused.
    EXPECT_FALSE(tavi::BuildGraphViewerLaunch("C:\\a\"b", "", 7, l));
}

}  // namespace
