// The EtherCAT terminal's commands without a window: what an entered line
// asks of the master, and the lines that are refused; the clock view's
// texts.
#include <gtest/gtest.h>

#include <string>

#include "tavi/windows/ecat/clock_view.h"
#include "tavi/windows/ecat/etc_commands.h"

using namespace tavi;
using namespace tavi::ecat;

namespace {

// Tests the step between a typed line and the master: Plan splits the line, finds the command by
// its first word and returns the EtcCall made from it, whose fields or refusal text the tests
// compare. An accepted line has an empty refusal. The command table itself is checked for its
// texts and for doubles. The clock view's tests work the same way, putting plain numbers in and
// comparing the texts that come out, so no window, master or bus takes part.
EtcCall Plan(const char *line)
{
    CommandWords w;
    SplitWords(line, &w);
    // Ids run from 0 without gaps, so the loop can use them as the table's index. The table's
    // minWords and maxWords are not looked at here: a line in a test must have a word count its
    // command takes.
    for (int id = 0; id < kEtcCommandCount; ++id)
        if (std::string(EtcCommandEntry(id).name) == w.word[0])
            return PlanEtcCommand(id, w);
    // ADD_FAILURE and not FAIL, because FAIL returns from the function without a value. The
    // calling test goes on with a default EtcCall.
    ADD_FAILURE() << "no command " << w.word[0];
    return EtcCall();
}

TEST(EtcCommands, TableHasTheNamesCountsAndHelpTexts)
{
    struct Row {
        int id;
        const char *name;
        // Both counts include the command's own name: get with 3 to 5 words takes two to four
        // arguments, and clrs with 1 takes none.
        int minWords, maxWords;
        const char *help;
    };
    const Row rows[] = {
        {kEtcGet, "get", 3, 5, "get,  offs_addr, len,  [startSlave , endSlave]"},
        {kEtcSet, "set", 4, 15, "set,  slave, offs_addr, byet0, byte1, byte2, ..."},
        {kEtcClrs, "clrs", 1, 1, "Clear sync meneger"},
        {kEtcEpromComp, "epromcomp", 3, 3, "epromcomp, slave file-name ( cmpare eprom and file)"},
        {kEtcInitDclk, "initdclk", 1, 1, "Init distrebuted clock"},
        {kEtcTest, "test", 4, 4, "test , num of packet, size of packet, slave. (slave need to be loopback mode)"},
    };
    for (const Row &r : rows) {
        const CommandEntry e = EtcCommandEntry(r.id);
        EXPECT_STREQ(e.name, r.name);
        EXPECT_EQ(e.id, r.id);
        EXPECT_EQ(e.minWords, r.minWords) << r.name;
        EXPECT_EQ(e.maxWords, r.maxWords) << r.name;
        // The help texts are compared letter by letter, spelling included, so correcting one in
        // the table means changing it here too.
        EXPECT_STREQ(e.help, r.help);
        EXPECT_EQ(e.helpColor, 0x640000u);
    }
    // Every name once: the terminal's table refuses doubles.
    CommandTable table(100);
    for (int id = 0; id < kEtcCommandCount; ++id)
        EXPECT_EQ(table.Add(EtcCommandEntry(id)), 0) << id;
    // Written as a number and not as kEtcCommandCount, so that a command added or dropped shows up
    // here.
    EXPECT_EQ(table.Count(), 17);
}

TEST(EtcCommands, ArgumentsOfTheCommands)
{
    struct Case {
        const char *line;
        // end is one past the last slave. A single slave word n gives first = n and end = n + 1; a
        // second slave word is taken as end itself, which is why 32 is a valid end although the
        // highest slave is 31.
        int offset, length, first, end;
    };
    const Case cases[] = {
        {"get 0x130 2", 0x130, 2, 0, 1},       // slave 0 alone
        {"get 0x130 2 5", 0x130, 2, 5, 6},     // slave 5 alone
        {"get 0x130 2 1 4", 0x130, 2, 1, 4},   // slaves 1, 2 and 3
        {"get 16 1024 0 32", 16, 1024, 0, 32}, // the longest read from every slave
    };
    for (const Case &c : cases) {
        const EtcCall call = Plan(c.line);
        EXPECT_EQ(call.refusal, "") << c.line;
        EXPECT_EQ(call.offset, c.offset) << c.line;
        EXPECT_EQ(call.length, c.length) << c.line;
        EXPECT_EQ(call.first, c.first) << c.line;
        EXPECT_EQ(call.end, c.end) << c.line;
    }
    // The words after the offset become one byte each, in the order typed, and hexadecimal and
    // decimal may be mixed: 1, 0x22 and 255 give three bytes.
    EtcCall set = Plan("set 2 0x1000 1 0x22 255");
    EXPECT_EQ(set.slave, 2);
    EXPECT_EQ(set.offset, 0x1000);
    EXPECT_EQ(set.bytes, (std::vector<uint8_t>{1, 0x22, 255}));
    EtcCall setb = Plan("setb 0x120 0x77");
    EXPECT_EQ(setb.offset, 0x120);
    EXPECT_EQ(setb.bytes, std::vector<uint8_t>{0x77});
    // Too long a length is lowered here, where get refuses it: 500 becomes 100 and the call goes
    // ahead.
    EXPECT_EQ(Plan("setfrmw 0x910 500").length, 100) << "at most 100 bytes";
    // epromcomp and epromwrite take the same arguments, so compareOnly is what keeps a comparison
    // from being planned as a write.
    EtcCall comp = Plan("epromcomp 1 f.bin");
    EXPECT_TRUE(comp.compareOnly);
    EXPECT_EQ(comp.file, "f.bin");
    EXPECT_FALSE(Plan("epromwrite 1 f.bin").compareOnly);
    EtcCall test = Plan("test 10 64 1");
    EXPECT_EQ(test.packets, 10);
    EXPECT_EQ(test.length, 64);
    EXPECT_EQ(test.slave, 1);
    EtcCall read = Plan("epromread 0 0x10 2048");
    EXPECT_EQ(read.offset, 0x10);
    EXPECT_EQ(read.length, 2048);
}

// Lengths that would leave no room in a frame (1374 divides the old frame
// count by zero, larger ones make it negative), slave ranges that are empty
// or beyond the bus, and numbers that do not fit their field are refused.
TEST(EtcCommands, RefusedLines)
{
    struct Case {
        const char *line;
        const char *refusal;
    };
    // The refusal names the value that failed and the range it had to be in. The end slave's range
    // depends on the start slave: with start 4 it is 5...32, so an end equal to the start is
    // refused as well, since it would leave no slave.
    const Case cases[] = {
        {"get 0x10 1374", "Length 1374 out of range [1...1024]"},
        {"get 0x10 5000", "Length 5000 out of range [1...1024]"},
        {"get 0x10 0", "Length 0 out of range [1...1024]"},
        {"get 0x10 -4", "Length -4 out of range [1...1024]"},
        {"geti 0x10 1374 0", "Length 1374 out of range [1...1024]"},
        {"get 0x10 2 32", "Slave 32 out of range [0...31]"},
        {"get 0x10 2 4 2", "End slave 2 out of range [5...32]"},
        {"get 0x10 2 0 33", "End slave 33 out of range [1...32]"},
        {"get 0x10000 2", "Offset 65536 out of range [0...65535]"},
        {"set 1 0x10 256", "Byte 256 out of range [0...255]"},
        {"set 40 0x10 1", "Slave 40 out of range [0...31]"},
        {"seti 1 0x10 1 2 -1", "Byte -1 out of range [0...255]"},
        {"setb 0x10 1 300", "Byte 300 out of range [0...255]"},
        {"setfrmw 0x910 0", "Length 0 out of range [1...2147483647]"},
        {"epromread 0 -2 8", "Start address -2 out of range [0...2047]"},
        {"test 0 64 0", "Number of packets 0 out of range [1...2147483647]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Plan(c.line).refusal, c.refusal) << c.line;
}

TEST(ClockView, SplitTexts)
{
    struct Case {
        int64_t value;
        const char *major, *minor;
    };
    // The text is cut before the last nine digits: 1234567890123 gives "1234" and "567890123". Up
    // to nine digits the major part is empty. The sign goes to the major part when there is one.
    // INT64_MIN is listed because its positive counterpart does not fit an int64_t, so simply
    // negating the value would overflow.
    const Case cases[] = {
        {123, "", "123"},
        {123456789, "", "123456789"},
        {1234567890, "1", "234567890"},
        {1234567890123, "1234", "567890123"},
        {-1234567890, "-1", "234567890"},
        {INT64_MIN, "-9223372036", "854775808"},
    };
    for (const Case &c : cases) {
        char major[kClockTextSize], minor[kClockTextSize];
        SplitClockText(c.value, major, minor, sizeof major);
        EXPECT_STREQ(major, c.major) << c.value;
        EXPECT_STREQ(minor, c.minor) << c.value;
    }
}

TEST(ClockView, RowsDifferencesAndTheirReset)
{
    ClockView v;
    const int32_t fclk[3] = {1000, 1500, 900};
    const int32_t delays[3] = {0, 100, 200};
    v.SetFclk(fclk, delays, 3);
    EXPECT_STREQ(v.Text(1, 0), "1500");
    EXPECT_STREQ(v.Text(1, 1), "500") << "value - reference - slave 0's value";
    EXPECT_STREQ(v.Text(2, 1), "-100");
    EXPECT_STREQ(v.Text(2, 6), "200");
    // Takes the differences now shown as the new references: 500 for slave 1 and -100 for slave 2.
    // The next counters then give 2510 - 2000 - 500 = 10 and 1900 - 2000 + 100 = 0.
    v.ResetDifferences();
    EXPECT_EQ(v.Reference(1), 500);
    EXPECT_EQ(v.Reference(0), 0);
    const int32_t later[3] = {2000, 2510, 1900};
    v.SetFclk(later, delays, 3);
    EXPECT_STREQ(v.Text(1, 1), "10");
    EXPECT_STREQ(v.Text(2, 1), "0");

    // Rows 2 and 3 hold the two parts of the system time, rows 4 and 5 those of its difference to
    // slave 0. The minor part keeps its leading zeros after a major one, and carries the sign when
    // the major part is empty, as in 100 - 123 = -23.
    const int64_t times[2] = {5000000000123LL, 5000000000100LL};
    v.SetSystemTimes(times, 2);
    EXPECT_STREQ(v.Text(0, 2), "5000");
    EXPECT_STREQ(v.Text(0, 3), "000000123");
    EXPECT_STREQ(v.Text(1, 4), "");
    EXPECT_STREQ(v.Text(1, 5), "-23");

    // The argument is a number of slaves counted from slave 0, not the slave that failed.
    v.FclkFailed(2);
    v.SystemTimeFailed(2);
    for (int row = 0; row < 6; ++row)
        EXPECT_STREQ(v.Text(1, row), "---") << row;
    EXPECT_STREQ(v.Text(1, 6), "100") << "the delay row stays";
    EXPECT_STREQ(v.Text(2, 0), "1900") << "slaves beyond the count keep their texts";
}

TEST(ClockView, RowLayout)
{
    EXPECT_EQ(ClockRowTop(0), 20);
    EXPECT_EQ(ClockRowTop(1), 38);
    // A row's top is 20 plus the heights of the rows above it, here 126 for the last row; changing
    // one height moves every row below.
    EXPECT_EQ(ClockRowTop(6), 20 + 18 + 22 + 15 + 18 + 15 + 18);
    EXPECT_STREQ(kClockRowStyles[4].title, "Sys clk diff (M)");
    EXPECT_EQ(kClockRowStyles[1].colour, 0x8C0000u);
}

}  // namespace
