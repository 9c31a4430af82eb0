/*
 * Checks the completion list of a variable field: the typed text is split into a query, the query
 * is matched against a database, and a chosen entry is turned back into field text.
 * ParseVarCompletion feeds ListVarCompletions, whose entries are compared in order by text and,
 * for some, by colour. The DemoCompletion tests share one database built from the example
 * configuration, so none of them may change it. The plain Completion tests share nothing: one
 * builds its own small database, the other needs none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/windows/lists/completion.h"
#include "tests/unit/database/temp_tree.h"

namespace tavi {
namespace {

std::string DemoFolder() { return std::string(TAVI_SOURCE_DIR) + "/examples/config"; }

// The database is built once for the suite, not per test, and deleted after its last test; db is
// null outside that span.
class DemoCompletion : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = new RvxDatabase();
        db->Build(DemoFolder().c_str(), nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    static std::vector<std::string> Texts(const std::vector<CompletionEntry> &entries)
    {
        std::vector<std::string> t;
        for (const CompletionEntry &e : entries)
            t.push_back(e.text);
        return t;
    }
    static RvxDatabase *db;
};
RvxDatabase *DemoCompletion::db = nullptr;

TEST_F(DemoCompletion, QueriesOfTheFieldText)
{
    // greyLength is the length of the slave part plus that of the prefix: "1^sk" with prefix "ta"
    // gives 2 + 2 = 4 and the name "task". A leading blank counts too. In rows with ok false the
    // remaining columns are not compared.
    const struct {
        const char *text, *prefix;
        int fieldSlave;
        bool ok;
        int slave;
        const char *slavePart, *name, *suffix;
        int grey;
    } cases[] = {
        {"spe", "", 0, true, 0, "", "spe", "", 0},
        {"2^spe", "", 0, true, 2, "2^", "spe", "", 2},
        {" 1^p", "", 0, true, 1, " 1^", "p", "", 3},
        {"table[3]", "", 0, true, 0, "", "table", "[3]", 0},
        {"2^wave64[5", "", 0, true, 2, "2^", "wave64", "[5", 2},
        {"st", "ta", 1, true, 1, "", "tast", "", 2},      // the name prefix counts as grey
        {"1^sk", "ta", 0, true, 1, "1^", "task", "", 4},
        {"x^sp", "", 2, true, 2, "x^", "sp", "", 2},      // no number: the field's slave
        {"32^sp", "", 0, false, 0, "", "", "", 0},        // slaves are 0..31
        {"-1^sp", "", 0, false, 0, "", "", "", 0},
        {"99999999999999999999^sp", "", 0, false, 0, "", "", "", 0},
        {"sp", "", 40, false, 0, "", "", "", 0},
        {"", "", 0, false, 0, "", "", "", 0},             // an empty name lists nothing
        {"1^", "", 0, false, 0, "", "", "", 0},
        {"[2]", "", 0, false, 0, "", "", "", 0},
    };
    for (const auto &c : cases) {
        const CompletionQuery q = ParseVarCompletion(c.text, c.prefix, c.fieldSlave);
        ASSERT_EQ(q.ok, c.ok) << c.text;
        if (!q.ok)
            continue;
        EXPECT_EQ(q.slave, c.slave) << c.text;
        EXPECT_STREQ(q.slavePart, c.slavePart) << c.text;
        EXPECT_STREQ(q.name, c.name) << c.text;
        EXPECT_STREQ(q.suffix, c.suffix) << c.text;
        EXPECT_EQ(q.greyLength, c.grey) << c.text;
    }
}

TEST_F(DemoCompletion, OverlongPartsListNothingInsteadOfOverrunning)
{
    // 99 blanks and "1^" make 101 characters; the slave number itself is a valid 1, so only the
    // length can cause the refusal.
    const std::string longSlave = std::string(99, ' ') + "1^sp";
    EXPECT_FALSE(ParseVarCompletion(longSlave.c_str(), "", 0).ok) << "slave part of 101 characters";
    const std::string longName(119, 'a');
    EXPECT_TRUE(ParseVarCompletion(longName.c_str(), "", 0).ok);
    EXPECT_FALSE(ParseVarCompletion(longName.c_str(), "b", 0).ok) << "prefix + name beyond 119 characters";
    // The bracket and 100 digits make 101 characters. The missing closing bracket is not the
    // cause, as "2^wave64[5" is accepted.
    const std::string longIndex = "table[" + std::string(100, '1');
    EXPECT_FALSE(ParseVarCompletion(longIndex.c_str(), "", 0).ok) << "index suffix beyond 99 characters";
    EXPECT_TRUE(ListVarCompletions(*db, ParseVarCompletion(longName.c_str(), "", 0), {}).empty());
}

TEST_F(DemoCompletion, NamesOfTheDemoSlaves)
{
    // Empty kinds list both variables and states; the first flag stands for variables, the second
    // for states. Names match by their beginning, so "speed0" finds nothing although speed exists.
    // An entry carries a slave part only if one was typed: "jog" with field slave 2 gives "jog2".
    const struct {
        const char *text;
        int fieldSlave;
        CompletionKinds kinds;
        std::vector<std::string> expected;
    } cases[] = {
        {"spe", 0, {}, {"speed"}},
        {"2^t", 0, {}, {"2^task_st [4]", "2^tmask [4]", "2^trace [64]"}},
        {"t", 0, {}, {"table [100]", "task_st [8]", "tmask [8]"}},
        {"table[3]", 0, {}, {"table [100]"}},
        {"R", 0, {}, {"READY", "RUN"}},
        {"R", 0, {true, false}, {}},                     // states switched off
        {"c", 0, {false, true}, {}},                     // variables switched off
        {"1^lo", 0, {}, {"1^local_cal"}},
        {"2^lo", 0, {}, {}},                             // not inherited by slave 2
        {"jog", 2, {}, {"jog2"}},
        {"hidden", 0, {}, {"hidden_x"}},                 // core type 7 shows the other space
        {"zz", 0, {}, {}},
        {"speed0", 0, {}, {}},
    };
    for (const auto &c : cases) {
        const CompletionQuery q = ParseVarCompletion(c.text, "", c.fieldSlave);
        EXPECT_EQ(Texts(ListVarCompletions(*db, q, c.kinds)), c.expected) << c.text;
    }
    // "RU" leaves RUN alone, where "R" would also list READY; the size is asserted before element
    // 0 is read.
    const auto states = ListVarCompletions(*db, ParseVarCompletion("RU", "", 0), {});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].color, 0x02003CBEu) << "states in their own colour";
    const auto vars = ListVarCompletions(*db, ParseVarCompletion("spe", "", 0), {});
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].color, 0x02000000u);
}

TEST_F(DemoCompletion, FunctionsBeginningWithTheText)
{
    const auto all = ListFuncCompletions(*db, 0, "r");
    ASSERT_EQ(Texts(all), std::vector<std::string>{"run_test"});
    EXPECT_EQ(all[0].color, kFunctionNameColor);
    EXPECT_TRUE(ListFuncCompletions(*db, 0, "").empty());
    EXPECT_TRUE(ListFuncCompletions(*db, 0, "run_tests").empty());
    EXPECT_TRUE(ListFuncCompletions(*db, 32, "r").empty());
    EXPECT_TRUE(ListFuncCompletions(*db, -1, "r").empty());
}

// A slave of core type 3: its variables of the alternative space are left
// out of the list.
TEST(Completion, OldCoresHideTheAlternativeSpace)
{
    TempTree tree;
    tree.Write("system.rvx", "tiny 0\n");
    // The two entries differ in bit 0x00800000 of the first number: alt_a has it, alt_b does not,
    // and only alt_b is expected in the list.
    tree.Write("tiny/tiny.vrs", "CORE_T03 00000010 00 00000001\n"
                                "alt_a 00800020 00 00000001\n"
                                "alt_b 00000022 00 00000001\n");
    RvxDatabase db;
    db.Build(tree.Folder().c_str(), nullptr, nullptr);
    ASSERT_EQ(db.CoreType(0), 3);
    std::vector<std::string> texts;
    for (const CompletionEntry &e : ListVarCompletions(db, ParseVarCompletion("alt", "", 0), {}))
        texts.push_back(e.text);
    EXPECT_EQ(texts, std::vector<std::string>{"alt_b"});
}

TEST(Completion, ChoiceTextAndListGeometry)
{
    const std::string longEntry(130, 'n');
    // The word runs from wordStart to the blank before the declared size, with the slave part
    // ahead and the typed suffix behind: "table [100]" with "[3]" gives "table[3]".
    const struct {
        const char *slavePart, *entry;
        int wordStart;
        const char *suffix;
        std::string expected;
    } accepts[] = {
        {"2^", "2^wave64 [8]", 2, "", "2^wave64"},
        {"", "table [100]", 0, "[3]", "table[3]"},
        {"", "task_st [4]", 2, "", "sk_st"},                // a name prefix stays out of the field
        {"1^", "1^x", 9, "", "1^"},                       // a start beyond the entry
        {"", longEntry.c_str(), 0, "", std::string(119, 'n')},
    };
    for (const auto &a : accepts)
        EXPECT_EQ(AcceptCompletion(a.slavePart, a.entry, a.wordStart, a.suffix), a.expected) << a.entry;

    // The heights fit 13 * (count + 1) with a limit of 260: 3 entries give 52, 19 just reach 260
    // and 40 stay there. The width is the larger of entryWidth and 8 * longest + 45, so 5
    // characters give 85 and lose against 140.
    const struct {
        int count, longest, entryWidth, height, width;
    } sizes[] = {
        {1, 5, 140, 26, 140},
        {3, 20, 140, 52, 8 * 20 + 45},
        {19, 5, 0, 260, 85},
        {40, 5, 0, 260, 85},
    };
    for (const auto &s : sizes) {
        const ListSize l = CompletionListSize(s.count, s.longest, s.entryWidth);
        EXPECT_EQ(l.height, s.height) << s.count;
        EXPECT_EQ(l.width, s.width) << s.count;
    }
    // Only the fourth value differs between the calls. At 500 a list 52 high ends at 552, inside
    // 1024; at 1000 it would end at 1052, so it moves up to 47 and ends one short of the field's
    // top.
    EXPECT_EQ(CompletionListTop(100, 120, 52, 500, 1024), 121) << "under the field";
    EXPECT_EQ(CompletionListTop(100, 120, 52, 1000, 1024), 100 - 52 - 1) << "above it near the screen's bottom";
}

}  // namespace
}  // namespace tavi
