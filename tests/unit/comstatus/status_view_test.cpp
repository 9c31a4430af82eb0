// What the status and traffic windows show, without a window: the counter
// labels of each medium and their rows, the settings values with their
// colours (and records whose indexes lie outside their tables), the
// counter colours, the coalescing limits, the button places, the history
// pane and the traffic rates.
#include "tavi/windows/comstatus/status_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavi {
namespace {

// Calls the display functions of the status and traffic windows directly and compares the texts,
// colours, rectangles and rates they return with fixed values. The label tests share one table,
// which is filled again for each set, so it holds only the set asked for last. The settings tests
// build a record, format it into an array of row, text and colour, and look entries up by row
// number. The history test carries one view from step to step, and the rate test depends on a base
// being set before each measurement.
StatusLabel g_rows[kStatusLabelRows];

// Returns the shared table itself, not a copy: a pointer kept from an earlier call shows the newer
// set after the next call. The table is initialised before the counter texts go in, so each set
// starts from a fresh one.
const StatusLabel *Labels(LabelSet set)
{
    InitStatusLabels(g_rows);
    FillCounterLabels(g_rows, set);
    return g_rows;
}

TEST(StatusLabels, EachMediumNamesItsCountersInTheirRows)
{
    const struct {
        int row;
        const char *serial, *can, *etherCat, *ethernet;
    } cases[] = {
        {8, "Over run:", "SW Over run:", "Slave err", "---"},
        {23, "Parity:", "HW Over run:", "Msg broken:", "---"},
        {28, "Data miss:", "---", "---", "---"},
        {10, "No ans:", "No ans:", "No ans:", "No ans:"},
        {31, "Com drv err:", "---", "---", "---"},
        {36, "---", "---", "Msg ignore:", "Msg ignore:"},
        {17, "Length invalid:", "---", "---", "---"},
        {2, "Port:", "---", "", "IP:"},
        {3, "Baud Rate:", "Baud Rate:", "", "IP port:"},
        {29, "Parity:", "---", "", "No delay:"},
    };
    // Each expectation reads its text before the next call refills the table. Fetching the four
    // pointers first would compare the last set four times.
    for (const auto &c : cases) {
        EXPECT_STREQ(Labels(LabelSet::Serial)[c.row].text, c.serial) << c.row;
        EXPECT_STREQ(Labels(LabelSet::Can)[c.row].text, c.can) << c.row;
        EXPECT_STREQ(Labels(LabelSet::EtherCat)[c.row].text, c.etherCat) << c.row;
        EXPECT_STREQ(Labels(LabelSet::Ethernet)[c.row].text, c.ethernet) << c.row;
    }
    EXPECT_EQ(LabelSetFor(kMediumCan, false), LabelSet::Can);
    EXPECT_EQ(LabelSetFor(kMediumCan, true), LabelSet::Ethernet) << "a Remote Net link names the rows as Ethernet";
    EXPECT_EQ(LabelSetFor(kMediumEtherCat, false), LabelSet::EtherCat);
    EXPECT_EQ(LabelSetFor(kMediumSerial, false), LabelSet::Serial);
    // 17 is no medium with labels of its own, so the choice falls back to the serial names.
    EXPECT_EQ(LabelSetFor(17, false), LabelSet::Serial);
}

TEST(StatusLabels, CounterRowsStepDownAndSettingsRowsKeepTheirPlace)
{
    // The place in this list, not the row number, gives the height: row 8 is at 153, row 23 at
    // 165, and row 17 comes last at 153 + 12 * 19 = 381.
    const int order[20] = {8, 23, 24, 25, 26, 27, 28, 9, 10, 11, 18, 22, 30, 31, 32, 33, 34, 35, 36, 17};
    const StatusLabel *rows = Labels(LabelSet::Serial);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(rows[order[i]].y, 153 + 12 * i) << "row " << order[i];
        EXPECT_EQ(rows[order[i]].x, 16);
    }
    EXPECT_EQ(rows[2].y, 24);
    EXPECT_EQ(rows[3].y, 36);
    EXPECT_EQ(rows[29].y, 48);
    EXPECT_STREQ(rows[16].text, "FIFO Level:");
    EXPECT_EQ(rows[0].colour, kStatusHeadingGrey);
    // The codes and the rows that show them; 6 shows nothing.
    const int codeRows[][2] = {{1, 8}, {2, 9}, {3, 10}, {4, 14}, {5, 13}, {9, 22}, {21, 35}, {23, 17}};
    for (const auto &c : codeRows)
        EXPECT_EQ(CounterRow(c[0]), c[1]) << "code " << c[0];
    // -1 means that no row shows the code, so a caller must test for it before using the result as
    // an index. 0 and 24 lie just outside the codes 1 to 23.
    EXPECT_EQ(CounterRow(6), -1);
    EXPECT_EQ(CounterRow(0), -1);
    EXPECT_EQ(CounterRow(24), -1);
}

CommSettings Serial()
{
    CommSettings s = DefaultCommSettings();
    s.medium = kMediumSerial;
    s.comPort = 7;
    s.parity = 2;
    s.answerTimeout = 200;
    s.retryPause = 20;
    s.retries = 3;
    s.comOn = 1;
    s.msgPolling = 1;
    s.localSending = 0;
    return s;
}

// Taking the array by reference keeps its length in the type, which the loop needs. A row that is
// not found gives "(none)", which differs from a row with blank text, and leaves the colour
// unchanged.
std::string Value(const StatusValue (&v)[kSettingsValueCount], int row, uint32_t *colour = nullptr)
{
    for (const StatusValue &x : v)
        if (x.row == row) {
            if (colour)
                *colour = x.colour;
            return x.text;
        }
    return "(none)";
}

TEST(StatusValues, SettingsAreShownPerMediumAndLinkState)
{
    StatusValue v[kSettingsValueCount];
    uint32_t colour = 0;
    // The trailing blanks belong to the expected texts, so "NA      " must match to the last
    // blank.
    FormatSettingsValues(Serial(), -1, false, 115200, v);
    EXPECT_EQ(Value(v, 6, &colour), "NA      ");
    EXPECT_EQ(colour, kStatusRed);
    EXPECT_EQ(Value(v, 1, &colour), "RS232  ");
    EXPECT_EQ(colour, kStatusDarkBlue);
    EXPECT_EQ(Value(v, 2), "7        ");
    EXPECT_EQ(Value(v, 3), "115200     ");
    EXPECT_EQ(Value(v, 29), "None    ");
    EXPECT_EQ(Value(v, 4), "200     ");
    EXPECT_EQ(Value(v, 21), "20     ");
    EXPECT_EQ(Value(v, 19), "3     ");
    EXPECT_EQ(Value(v, 5), "Yes");
    EXPECT_EQ(Value(v, 20), "No ");

    FormatSettingsValues(Serial(), 0x44, false, 115200, v);
    EXPECT_EQ(Value(v, 6, &colour), "ON ");
    EXPECT_EQ(colour, kStatusDarkBlue);
    CommSettings off = Serial();
    off.comOn = 0;
    FormatSettingsValues(off, -2, true, 115200, v);
    EXPECT_EQ(Value(v, 6), "Net OFF ");
    // Called for the colour alone. The variable still holds the dark blue of the step before, so
    // grey can only come from this lookup.
    Value(v, 1, &colour);
    EXPECT_EQ(colour, kStatusGrey) << "the link values are grey while a Remote Net link is open";

    CommSettings eth = Serial();
    eth.medium = kMediumEthernet;
    std::memcpy(eth.ipAddress, "192.168.100.200X", 16);  // unterminated: shown within its 16 bytes
    eth.remotePort = 10001;
    eth.noDelay = 1;
    // The same rows change meaning with the medium: 2 is the port or the address, 3 the baud rate
    // or the remote port, 29 the parity or no-delay. The 0 passed as baud rate must not appear
    // here.
    FormatSettingsValues(eth, -3, false, 0, v);
    EXPECT_EQ(Value(v, 1), "Ethernet");
    EXPECT_EQ(Value(v, 2), "192.168.100.200X");
    EXPECT_EQ(Value(v, 3), "10001");
    EXPECT_EQ(Value(v, 29), "Yes");

    CommSettings can = Serial();
    can.medium = kMediumCan;
    can.canBitRate = 4;
    FormatSettingsValues(can, 1, false, 0, v);
    EXPECT_EQ(Value(v, 2), "");
    EXPECT_EQ(Value(v, 3), "125K");

    // A raw settings file may hold anything: indexes outside their tables
    // show "?" instead of reading past them.
    CommSettings raw = Serial();
    // 9 and 77 test the upper ends of their tables, the later -5 the lower end. The bad parity
    // stays in the record while the medium is tested, so only the row in question is checked each
    // time.
    raw.parity = 9;
    FormatSettingsValues(raw, -1, false, 0, v);
    EXPECT_EQ(Value(v, 29), "?");
    raw.medium = 77;
    FormatSettingsValues(raw, -1, false, 0, v);
    EXPECT_EQ(Value(v, 1), "?");
    raw.medium = kMediumCan;
    raw.canBitRate = -5;
    FormatSettingsValues(raw, -1, false, 0, v);
    EXPECT_EQ(Value(v, 3), "?");
}

TEST(StatusValues, CounterColoursAndHiddenZeroes)
{
    EXPECT_EQ(CounterColour(3, 0), kStatusDarkBlue);
    EXPECT_EQ(CounterColour(3, 1), kStatusRed);
    // Code 21 alone among those tried is amber; 19 and 23 on either side stay red, so the colour
    // does not belong to a range of codes.
    EXPECT_EQ(CounterColour(21, 5), kStatusAmber);
    EXPECT_EQ(CounterColour(19, 5), kStatusRed);
    EXPECT_EQ(CounterColour(23, 5), kStatusRed);
    // A zero is hidden only where the medium has no name for the counter. A count of 12 shows even
    // beside "---", so an unexpected error is not lost.
    EXPECT_FALSE(CounterShown("---", "0 "));
    EXPECT_TRUE(CounterShown("---", "12 "));
    EXPECT_TRUE(CounterShown("No ans:", "0 "));
}

TEST(StatusNotices, ARepeatedNoticeIsSkippedUpToItsLimit)
{
    EXPECT_FALSE(SkipNotice(false, 0, kCounterSkipLimit)) << "nothing like it waits: drawn";
    EXPECT_TRUE(SkipNotice(true, 0, kCounterSkipLimit));
    // The second argument is the number of skips so far: 49 is below the limit of 50 and skips
    // once more.
    EXPECT_TRUE(SkipNotice(true, 49, kCounterSkipLimit));
    EXPECT_FALSE(SkipNotice(true, 50, kCounterSkipLimit)) << "after 50 skips in a row it draws";
    EXPECT_TRUE(SkipNotice(true, 9, kQueueSkipLimit));
    EXPECT_FALSE(SkipNotice(true, 10, kQueueSkipLimit));
}

TEST(StatusLayout, ButtonsStackUpwardsWithAGapBeforeTheHistoryButtons)
{
    // Tops are 30 apart, which leaves 5 between buttons 25 high. From 249 to 199 the step is 50,
    // and the last button stands apart at 509.
    const int tops[kStatusButtonCount] = {429, 399, 369, 339, 309, 279, 249, 199, 169, 139, 109, 79, 509};
    for (int i = 0; i < kStatusButtonCount; ++i) {
        const Rect r = StatusButtonRect(kStatusButtonFirstId + i, kStatusClientHeight);
        EXPECT_EQ(r.top, tops[i]) << "button " << kStatusButtonFirstId + i;
        EXPECT_EQ(r.bottom - r.top, 25);
        EXPECT_EQ(r.left, 240);
        EXPECT_EQ(r.right, 325);
    }
    Rect frames[5];
    StatusFrames(kStatusClientWidth, kStatusClientHeight, frames);
    EXPECT_EQ(frames[1], (Rect{8, 147, 230, 399}));
    EXPECT_EQ(frames[4], (Rect{235, 76, 330, 229})) << "around Config... to Stop His";
    EXPECT_EQ(QueueLevelCell(0), (Rect{18, 457, 43, 469}));
    // Cells are 25 wide and 12 high, eight to a line: 31 = 3 * 8 + 7 gives left 18 + 7 * 25 = 193
    // and top 457 + 3 * 12 = 493.
    EXPECT_EQ(QueueLevelCell(31), (Rect{193, 493, 218, 505}));
}

TEST(StatusHistoryPane, ColourTextsAndButtonsFollowTheRecorder)
{
    HistoryView v;
    HistoryPane p = HistoryPaneFor(v);
    EXPECT_EQ(p.background, kPaneIdle);
    EXPECT_TRUE(p.startEnabled);
    EXPECT_FALSE(p.stopSaveEnabled);

    // The view is kept and changed from here on, so each later step builds on the fields set
    // before it.
    v.recorder = true;
    std::strcpy(v.fileName, "rvx.log");
    p = HistoryPaneFor(v);
    EXPECT_EQ(p.background, kPaneNoFile);
    EXPECT_STREQ(p.pane0, "rvx.log");
    EXPECT_STREQ(p.pane1, "Mem mode");
    EXPECT_FALSE(p.startEnabled);
    EXPECT_TRUE(p.stopSaveEnabled);

    // In continuous mode the second pane gives the count written in place of "Mem mode".
    v.continuous = true;
    v.fileOpen = true;
    v.written = 1234;
    p = HistoryPaneFor(v);
    EXPECT_EQ(p.background, kPaneFileOpen);
    EXPECT_STREQ(p.pane1, "1234");
}

TEST(TrafficRates, RatesAreGrowthPerSecondAfterMoreThanHalfASecond)
{
    TrafficRates r;
    r.Reset(1000, 0, 0, 5000);
    // A refused update must leave the base alone: the next one then measures 1350 - 1000 = 350
    // over 1000 ms. Had the base moved to 1100 and 5500, it would give 250 over 500 ms, a rate of
    // 500.
    EXPECT_FALSE(r.Update(1100, 10, 10, 5500)) << "500 ms is not more than 500";
    // 300 reads and 50 packed-read addresses within one second.
    EXPECT_TRUE(r.Update(1350, 4000, 2000, 6000));
    EXPECT_EQ(r.ReadRate(), 350u);
    EXPECT_EQ(r.TxRate(), 4000u);
    EXPECT_EQ(r.RxRate(), 2000u);
    // A tick count that wrapped still measures the time between.
    r.Reset(0, 0, 0, 0xFFFFFF00u);
    // Unsigned subtraction gives 0x300 - 0xFFFFFF00 = 0x400, or 1024 ms, and the division rounds
    // the rate down to 97.
    EXPECT_TRUE(r.Update(100, 0, 0, 0x00000300u));
    EXPECT_EQ(r.ReadRate(), 100u * 1000u / 0x400u);
    // Counters cleared elsewhere count again from 0.
    r.Reset(500, 500, 500, 0);
    // 20 is below the base of 500, so the plain difference would wrap to a huge rate; the new
    // count itself is taken as the growth.
    EXPECT_TRUE(r.Update(20, 20, 20, 1000));
    EXPECT_EQ(r.ReadRate(), 20u);
    EXPECT_EQ(std::string(kTrafficLabels[16]), "Read pac");
    EXPECT_EQ(std::string(kTrafficLabels[28]), "Rx(byte/sec)");
}

}  // namespace
}  // namespace tavi
