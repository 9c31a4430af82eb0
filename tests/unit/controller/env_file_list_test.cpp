/*
 * Exercises a most-recently-used list of configuration paths through its public calls. Adding a
 * path puts a new one in front and makes it current, and the current path is held apart from the
 * list as folder and file name. The same state is then written to and read from a fixed-size byte
 * record, and turned into menu items whose ids are mapped back to actions. Each test builds its
 * own list, but the steps within a test build on each other, so their order matters.
 */
#include "tavi/core/controller/env_file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tavi::EnvFileList;

namespace {

// Copies the entries into strings, so that comparing two lists compares their text in order and
// not pointers.
std::vector<std::string> Entries(const EnvFileList &l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l.Entry(i));
    return v;
}

}  // namespace

TEST(EnvFileList, AddMakesThePathCurrentAndKeepsTheMostRecentFirst)
{
    EnvFileList l;
    EXPECT_FALSE(l.HasCurrent());
    ASSERT_TRUE(l.Add("c:\\a\\system.rvx"));
    ASSERT_TRUE(l.Add("c:\\b\\net.rvx"));
    EXPECT_EQ(Entries(l), (std::vector<std::string>{"c:\\b\\net.rvx", "c:\\a\\system.rvx"}));
    EXPECT_STREQ(l.Folder(), "c:\\b\\");
    EXPECT_STREQ(l.File(), "net.rvx");

    // Listed already (in another case): the order stays, the path is current.
    ASSERT_TRUE(l.Add("C:\\A\\SYSTEM.RVX"));
    EXPECT_EQ(Entries(l), (std::vector<std::string>{"c:\\b\\net.rvx", "c:\\a\\system.rvx"}));
    // Folder and file take the spelling just passed in, while the listed entry keeps the one it
    // was first added with.
    EXPECT_STREQ(l.Folder(), "C:\\A\\");
    EXPECT_STREQ(l.File(), "SYSTEM.RVX");

    // Without a backslash the folder is the whole path, the file name stays.
    ASSERT_TRUE(l.Add("plain"));
    EXPECT_STREQ(l.Folder(), "plain");
    EXPECT_STREQ(l.File(), "SYSTEM.RVX");

    // Refused: empty, null, too long for a field.
    EXPECT_FALSE(l.Add(""));
    EXPECT_FALSE(l.Add(nullptr));
    // A field holds 300 bytes with its terminator, so 299 characters are the longest text and 300
    // are one too many.
    EXPECT_FALSE(l.Add(std::string(300, 'x').c_str()));
    EXPECT_EQ(l.Count(), 3);
}

TEST(EnvFileList, HoldsTwentyPathsAtMost)
{
    EnvFileList l;
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(l.Add(("d:\\cfg" + std::to_string(i) + "\\s.rvx").c_str()));
    ASSERT_EQ(l.Count(), 20);
    // Paths 0 to 24 go in and the oldest five drop out, which leaves 24 at the front and 5 at
    // index 19. An index past the end gives an empty string.
    EXPECT_STREQ(l.Entry(0), "d:\\cfg24\\s.rvx");
    EXPECT_STREQ(l.Entry(19), "d:\\cfg5\\s.rvx");
    EXPECT_STREQ(l.Entry(20), "");
}

TEST(EnvFileList, FileRecordRoundTripAndDamagedRecords)
{
    EnvFileList l;
    l.Add("e:\\one\\a.rvx");
    l.Add("e:\\two\\b.rvx");
    uint8_t bytes[EnvFileList::kRecordSize];
    l.ToBytes(bytes);
    // 4 bytes of count, 300 each for folder and file name, then 20 entries of 300: 4 + 600 + 6000
    // = 6604. The offsets below follow from this layout.
    EXPECT_EQ(EnvFileList::kRecordSize, 6604u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes + 4)), "e:\\two\\");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes + 304)), "b.rvx");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes + 604)), "e:\\two\\b.rvx");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes + 904)), "e:\\one\\a.rvx");

    EnvFileList back;
    back.FromBytes(bytes, sizeof bytes);
    EXPECT_EQ(Entries(back), Entries(l));
    EXPECT_STREQ(back.Folder(), "e:\\two\\");
    EXPECT_STREQ(back.File(), "b.rvx");

    // A count out of range is limited; texts without terminator are cut.
    uint8_t damaged[EnvFileList::kRecordSize];
    std::memset(damaged, 'z', sizeof damaged);
    damaged[0] = 99;  // count 99: above 20
    damaged[1] = damaged[2] = damaged[3] = 0;
    EnvFileList d;
    d.FromBytes(damaged, sizeof damaged);
    EXPECT_EQ(d.Count(), 20);
    EXPECT_EQ(std::string(d.Folder()), std::string(299, 'z'));
    EXPECT_EQ(std::string(d.Entry(19)), std::string(299, 'z'));
    damaged[0] = 0xF0;
    // With the low byte first, the count reads as 0xFF0000F0, which is below zero as a signed
    // 32-bit number.
    damaged[3] = 0xFF;  // negative
    d.FromBytes(damaged, sizeof damaged);
    EXPECT_EQ(d.Count(), 0);

    // A short record gives an empty list without current configuration.
    d.FromBytes(bytes, sizeof bytes - 1);
    EXPECT_EQ(d.Count(), 0);
    EXPECT_FALSE(d.HasCurrent());
    // The list still held texts from the damaged records, so a refused record has to clear them
    // too.
    EXPECT_STREQ(d.File(), "");
}

namespace {

// The menu as "id text [c][g]" lines ("-" for a separator).
std::vector<std::string> Menu(const EnvFileList &l, bool ecat)
{
    std::vector<std::string> out;
    for (const auto &item : l.MenuItems(ecat)) {
        // Id 0 marks a separator; it uses up no number in the id sequence.
        if (item.id == 0) {
            out.push_back("-");
            continue;
        }
        std::string line = std::to_string(item.id) + " " + item.text;
        if (item.checked)
            line += " [c]";
        if (item.grayed)
            line += " [g]";
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(EnvFileList, MenuChecksTheCurrentConfigurationAndGraysWithEtherCat)
{
    EnvFileList l;
    // Without a current configuration the registry default carries the check mark. The ids after
    // the paths move up by one per listed path: "Save all" is 101026 here and 101028 with two
    // paths.
    const std::vector<std::string> empty = {"101024 Default from Registry [c]", "101025 Browse ...", "-", "-",
                                            "101026 Save all environment...", "101027 Load all environment...", "-",
                                            "101028 Clear this menu list [g]"};
    EXPECT_EQ(Menu(l, false), empty);

    l.Add("e:\\one\\a.rvx");
    // Only the current configuration listed: nothing to clear.
    EXPECT_EQ(Menu(l, false)[3], "101026 e:\\one\\a.rvx [c]");
    EXPECT_EQ(Menu(l, false).back(), "101029 Clear this menu list [g]");
    l.Add("e:\\two\\b.rvx");
    l.Add("E:\\ONE\\A.RVX");   // listed already: the order stays, it becomes current
    const std::vector<std::string> two = {"101024 Default from Registry", "101025 Browse ...", "-",
                                          "101026 e:\\two\\b.rvx", "101027 e:\\one\\a.rvx [c]", "-",
                                          "101028 Save all environment...", "101029 Load all environment...", "-",
                                          "101030 Clear this menu list"};
    EXPECT_EQ(Menu(l, false), two);
    // With the flag set no item is checked, not even the current path, and only saving and loading
    // stay enabled.
    const std::vector<std::string> ecat = {"101024 Default from Registry [g]", "101025 Browse ... [g]", "-",
                                           "101026 e:\\two\\b.rvx [g]", "101027 e:\\one\\a.rvx [g]", "-",
                                           "101028 Save all environment...", "101029 Load all environment...", "-",
                                           "101030 Clear this menu list [g]"};
    EXPECT_EQ(Menu(l, true), ecat);

    // The window message carries the low 16 bits of an id.
    int entry = -2;
    // 101027 arrives as 35491 (101027 - 65536). Paths start at 101026, so this is entry 1. The
    // full ids below are accepted as well.
    EXPECT_EQ(l.ActionOf(101027u & 0xFFFFu, &entry), tavi::EnvMenuAction::RecentPath);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(l.ActionOf(101024, &entry), tavi::EnvMenuAction::DefaultFromRegistry);
    EXPECT_EQ(l.ActionOf(101030, &entry), tavi::EnvMenuAction::ClearList);
    // One past the last item, so it belongs to no action.
    EXPECT_EQ(l.ActionOf(101031, &entry), tavi::EnvMenuAction::None);
    EXPECT_EQ(l.ActionOf(1424, &entry), tavi::EnvMenuAction::None);

    l.ClearOthers();
    // The current path survives in its listed spelling, not in the capitals it was last added
    // with.
    EXPECT_EQ(Entries(l), std::vector<std::string>{"e:\\one\\a.rvx"});
}
