/*
 * Checks the path of a typed terminal line: splitting it into words, finding the first word in a
 * table kept in byte order, and either running the command's id or printing a red error. The table
 * and the splitter are tested alone first, then together through the interpreter. There a fixture
 * joins a real text screen to a runner that only records, so a case is judged by the ids that ran
 * and the lines that appeared. The screen is never emptied within a test, so expected positions
 * build on the lines already used.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavi/windows/terminal/command_interpreter.h"
#include "tavi/windows/terminal/command_table.h"
#include "tests/unit/terminal/screen_text.h"

namespace tavi {
namespace {

// The word limits include the command word itself, so "get speed" fits limits of 2 and 2. snprintf
// cuts a long name to its array and terminates it.
CommandEntry Cmd(const char *name, int id, int minWords, int maxWords, const char *help = "", Color color = 0xFF)
{
    CommandEntry e;
    snprintf(e.name, sizeof e.name, "%s", name);
    e.id = id;
    e.minWords = minWords;
    e.maxWords = maxWords;
    snprintf(e.help, sizeof e.help, "%s", help);
    e.helpColor = color;
    return e;
}

TEST(CommandTable, SortedByteOrderWithFullAndDuplicateResults)
{
    // The order of the adds matters: the duplicate comes while one of the five places is still
    // free, so -2 can't be mistaken for the full table's -1.
    CommandTable t(5);
    EXPECT_EQ(t.Add(Cmd("set", 1, 1, 3)), 0);
    EXPECT_EQ(t.Add(Cmd("get", 2, 2, 2)), 0);
    EXPECT_EQ(t.Add(Cmd("Set", 3, 1, 1)), 0);
    EXPECT_EQ(t.Add(Cmd("help", 4, 1, 1)), 0);
    EXPECT_EQ(t.Add(Cmd("set", 9, 1, 1)), -2) << "duplicate";
    EXPECT_EQ(t.Add(Cmd("a", 5, 1, 1)), 0);
    EXPECT_EQ(t.Add(Cmd("zz", 6, 1, 1)), -1) << "full";
    std::vector<std::string> names;
    for (int i = 0; i < t.Count(); ++i)
        names.push_back(t.At(i).name);
    EXPECT_EQ(names, (std::vector<std::string>{"Set", "a", "get", "help", "set"}));

    // A miss gives the complement of the index where the name would be inserted. "se" belongs
    // before "set" at 4, so Find returns ~4, which is -5. Even a miss at the front stays negative
    // (~0 is -1) and differs from a hit at 0.
    const struct {
        const char *name;
        int expected;
    } finds[] = {
        {"Set", 0}, {"set", 4}, {"get", 2},
        {"se", ~4}, {"sets", ~5}, {"A", ~0}, {"b", ~2}, {"", ~0},
    };
    for (const auto &f : finds)
        EXPECT_EQ(t.Find(f.name), f.expected) << f.name;

    CommandEntry longName = Cmd("x", 7, 1, 1);
    std::memset(longName.name, 'n', sizeof longName.name);  // no terminator
    CommandTable u(2);
    EXPECT_EQ(u.Add(longName), 0);
    EXPECT_EQ(std::string(u.At(0).name), std::string(19, 'n'));
}

TEST(SplitWords, CountsEveryWordKeepsFifteen)
{
    // The count runs on past the fifteen stored words, so a caller can still detect too many
    // parameters. A word of 59 characters fits and one of 60 sets tooLong, wherever it stands in
    // the line.
    const struct {
        std::string line;
        int count;
        bool tooLong;
        std::string first, fifteenth;
    } cases[] = {
        {"", 0, false, "", ""},
        {"   \t ", 0, false, "", ""},
        {"set  a\t1 ", 3, false, "set", ""},
        {"a b c d e f g h i j k l m n o", 15, false, "a", "o"},
        {"a b c d e f g h i j k l m n o p", 16, false, "a", "o"},
        {"a b c d e f g h i j k l m n o p q r", 18, false, "a", "o"},
        {std::string(59, 'w') + " x", 2, false, std::string(59, 'w'), ""},
        {"x " + std::string(60, 'w'), 2, true, "x", ""},
    };
    for (const auto &c : cases) {
        CommandWords w;
        SplitWords(c.line.c_str(), &w);
        EXPECT_EQ(w.count, c.count) << c.line;
        EXPECT_EQ(w.tooLong, c.tooLong) << c.line;
        EXPECT_EQ(w.word[0], c.first) << c.line;
        EXPECT_EQ(w.word[14], c.fifteenth) << c.line;
    }
}

class Recorder : public CommandRunner {
public:
    std::vector<int> ran;
    int hashLines = 0;
    void RunCommand(std::int32_t id) override { ran.push_back(id); }
    void OnHashLine() override { ++hashLines; }
};

class InterpreterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so screen_ must stay declared above display_, which
    // is built from it.
    InterpreterTest() : screen_(100, 8, 12, 0xFFFFFF, 80), display_(screen_), interp_(10)
    {
        screen_.UpdateLayout(5 + 640 + 5, 5 + 600 + 1);
        // The table sorts these to get 0, help 1, set 2, the indexes PrintHelp takes below. The
        // limit of 16 for set exceeds the fifteen words kept, so accepting it depends on the
        // count.
        interp_.Table().Add(Cmd("get", 1, 2, 2, "get <name>", 0x008000));
        interp_.Table().Add(Cmd("set", 2, 3, 16, "set <name> <value>...", 0x800000));
        interp_.Table().Add(Cmd("help", 3, 1, 1, "this text", 0x000080));
        interp_.SetHelpFooter("Esc clears the line");
    }
    TextScreen screen_;
    ScreenDisplay display_;
    CommandInterpreter interp_;
    Recorder runner_;
};

TEST_F(InterpreterTest, RunsAcceptedCommandsAndReportsTheOthersInRed)
{
    const int red = screen_.NearestColor(255);
    const struct {
        const char *line;
        int ran;                  // id, or 0: none
        const char *error;        // the red line, or null
        const char *helpName;     // the help line that follows, or null
    } cases[] = {
        {"get speed", 1, nullptr, nullptr},
        {"set a 1 2 3 4 5 6 7 8 9 10 11 12 13 14", 2, nullptr, nullptr},  // 16 words
        {"set a 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", 0, "Extra parameters", "set"},
        {"get", 0, "Missing parameters", "get"},
        {"get a b", 0, "Extra parameters", "get"},
        {"ge x", 0, "Not recognizied command 'ge'", nullptr},
        {"GET x", 0, "Not recognizied command 'GET'", nullptr},
        {"   ", 0, nullptr, nullptr},
        {"# get x", 0, nullptr, nullptr},
        {"#", 0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // The ids start afresh for each line, while hashLines adds up over the whole table for the
        // check after the loop.
        runner_.ran.clear();
        const std::int32_t linesBefore = screen_.LinesUsed();
        interp_.Execute(c.line, display_, runner_);
        if (c.ran) {
            ASSERT_EQ(runner_.ran, std::vector<int>{c.ran}) << c.line;
        } else {
            EXPECT_TRUE(runner_.ran.empty()) << c.line;
        }
        if (!c.error) {
            EXPECT_EQ(screen_.LinesUsed(), linesBefore) << c.line << ": nothing printed";
            continue;
        }
        // Lines are numbered from 0, so the old count is the index of the first new line.
        const std::int32_t errorLine = linesBefore;
        EXPECT_EQ(LineAt(screen_, errorLine), c.error);
        EXPECT_EQ(screen_.Attr(0, errorLine) & 15, red) << c.line;
        if (c.helpName) {
            // Column 0 is blank, and comparing three characters suffices only because both
            // expected names have three letters.
            EXPECT_EQ(LineAt(screen_, errorLine + 1).substr(1, 3), c.helpName) << c.line;
            EXPECT_EQ(screen_.LinesUsed(), errorLine + 2) << c.line << ": one help line, no footer";
        }
    }
    EXPECT_EQ(runner_.hashLines, 2) << "lines beginning with '#' never reach the table";
}

TEST_F(InterpreterTest, LongWordsAreRefused)
{
    // Sixty letters make the shortest refused word. Two words suit get, so only the length can
    // stop this line.
    const std::string line = "get " + std::string(64 - 4, 'v');
    interp_.Execute(line.c_str(), display_, runner_);
    EXPECT_TRUE(runner_.ran.empty());
    EXPECT_EQ(LineAt(screen_, screen_.LinesUsed() - 1), "Word too long");
}

// A help line: the name from column 1, the help from column 15.
std::string Help(const std::string &name, const std::string &help)
{
    // The name may have at most 14 characters, or the unsigned subtraction wraps. For "get", 1 + 3
    // + 11 blanks puts the help at column 15.
    return " " + name + std::string(14 - name.size(), ' ') + help;
}

TEST_F(InterpreterTest, HelpLinesAtColumnsOneAndFifteenWithTheFooterAfterTwoOrMore)
{
    interp_.PrintHelp(0, interp_.Table().Count(), display_);
    ASSERT_EQ(screen_.LinesUsed(), 1 + 3 + 1);
    EXPECT_EQ(LineAt(screen_, 1), Help("get", "get <name>"));
    EXPECT_EQ(LineAt(screen_, 2), Help("help", "this text"));
    EXPECT_EQ(LineAt(screen_, 3), Help("set", "set <name> <value>..."));
    EXPECT_EQ(LineAt(screen_, 4), " Esc clears the line");
    EXPECT_EQ(screen_.Attr(1, 1) & 15, screen_.NearestColor(0x008000));
    EXPECT_EQ(screen_.Attr(15, 3) & 15, screen_.NearestColor(0x800000));
    EXPECT_EQ(screen_.Attr(1, 4) & 15, screen_.NearestColor(0x640000));

    // The second argument is an end index, not a count: 1 to 2 prints entry 1 alone. Below, 99 is
    // cut to 3, which leaves entry 2.
    interp_.PrintHelp(1, 2, display_);
    EXPECT_EQ(screen_.LinesUsed(), 6) << "one entry: no footer";
    EXPECT_EQ(LineAt(screen_, 5), Help("help", "this text"));
    interp_.PrintHelp(2, 99, display_);
    EXPECT_EQ(screen_.LinesUsed(), 7) << "clamped to the table";
}

}  // namespace
}  // namespace tavi
