/*
 * Checks the parts of the terminal commands that are plain values: the command table as FindSpec
 * returns it, and the helpers that turn words and numbers into bytes, repeat counts and reader
 * modes. No window or socket is opened. The expected limits are literals, so a changed limit must
 * be changed here too.
 */
#include "tavi/windows/eternet/eternet_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tavi::eternet;

TEST(EternetCommands, TableWordCountsAndDebugGate)
{
    struct Row {
        const char *name;
        int id, min, max;
        bool debug;
    } rows[] = {
        {"help", 3, 1, 1, false},     {"clw", 0, 1, 1, false},       {"disconnect", 1, 1, 1, false},
        {"connect", 2, 6, 6, false},  {"send", 4, 2, 15, true},      {"search", 5, 1, 1, true},
        {"sendx", 6, 3, 15, true},    {"sendbuf", 7, 4, 4, true},    {"setip", 8, 3, 3, false},
        {"sendto", 9, 4, 15, true},   {"udpinit", 10, 3, 3, true},   {"udpclose", 11, 4, 4, true},
        {"setvar", 12, 5, 5, true},   {"getvar", 13, 5, 5, true},
    };
    // Ties the rows to the table's size, so a command added to the table stops the test until it
    // gets a row.
    ASSERT_EQ(sizeof rows / sizeof rows[0], kCommandCount);
    for (const Row &r : rows) {
        const CommandSpec *c = FindSpec(r.id);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_STREQ(c->name, r.name);
        EXPECT_EQ(c->minWords, r.min) << r.name;
        EXPECT_EQ(c->maxWords, r.max) << r.name;
        EXPECT_EQ(c->needsDebug, r.debug) << r.name;
        EXPECT_LT(std::strlen(c->help), 100u) << r.name;   // fits the table's help field
    }
    EXPECT_STREQ(FindSpec(kConnect)->help, "connect - ip port localport protopcl(0=TCP/1=UDP), msgdec (1,2)");
    EXPECT_EQ(FindSpec(99), nullptr);
    EXPECT_EQ(DebugOnlyText("search"), "'search' avaliable only in ethernet debug mode");
}

TEST(EternetCommands, BytesFromWords)
{
    const char *words[] = {"send", "1", "0x1FF", "-1", "256"};
    // Only the low eight bits of a value are kept: 0x1FF and -1 both give FF, 256 gives 00.
    EXPECT_EQ(WordBytes(words, 1, 5), (std::vector<std::uint8_t>{0x01, 0xFF, 0xFF, 0x00}));
    EXPECT_TRUE(WordBytes(words, 1, 1).empty());
    // Start 250, step 3: 250 and 253 fit a byte, then 256, 259 and 262 wrap to 00, 03 and 06.
    EXPECT_EQ(SendbufBytes(5, 250, 3), (std::vector<std::uint8_t>{0xFA, 0xFD, 0x00, 0x03, 0x06}));
    EXPECT_TRUE(SendbufBytes(0, 1, 1).empty());
    EXPECT_TRUE(SendbufBytes(-5, 1, 1).empty());
    EXPECT_EQ(SendbufBytes(5000, 0, 1).size(), 2000u);
    EXPECT_EQ(SendbufBytes(3, 1, -2), (std::vector<std::uint8_t>{0x01, 0xFF, 0xFD}));
    struct {
        int in, out;
    } repeats[] = {{3, 3}, {600, 500}, {500, 500}, {0, 0}, {-4, 0}}, modes[] = {{7, 2}, {2, 2}, {1, 1}, {0, 1}, {-3, 1}};
    for (auto r : repeats)
        EXPECT_EQ(RepeatCount(r.in), r.out) << r.in;
    // Modes are held to 1 and 2: 7 becomes 2, 0 and -3 become 1.
    for (auto m : modes)
        EXPECT_EQ(ReaderModeOf(m.in), m.out) << m.in;
}
