// The terminal's keys, prompt line, history, paste and ring flush on a screen
// model, read back from its cells.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tavi/windows/terminal/terminal_core.h"
#include "tests/unit/terminal/screen_text.h"

namespace tavi {
namespace {

constexpr Color kWhite = 0xFFFFFF;

// Logs the terminal's callbacks as text, so that a test can compare their order and arguments in
// one step. The core pointer has to be set before any key is sent, because ExecuteLine and
// PasteClipboard call back into the terminal.
class Hooks : public TerminalHooks {
public:
    TerminalCore *core = nullptr;
    std::vector<std::string> calls;
    std::string clipboard;
    void OnTab() override { calls.push_back("tab"); }
    void OnControlChar(int c) override { calls.push_back("ctrl " + std::to_string(c)); }
    void ExecuteLine() override
    {
        // The entered text is still in the edit line while this hook runs; it is emptied
        // afterwards, which is why the {ENTER} rows below see an empty line but a filled "exec"
        // entry.
        calls.push_back(std::string("exec ") + core->Edit().Text());
        if (std::string(core->Edit().Text()) == "clw")
            core->ClearScreen();
    }
    // The size is passed along, so a NUL inside the clipboard text reaches Paste.
    void PasteClipboard() override { core->Paste(clipboard.data(), clipboard.size()); }
};

class TerminalCoreTest : public ::testing::Test {
protected:
    TerminalCoreTest() : screen_(300, 8, 12, kWhite, 80), display_(screen_)
    {
        screen_.MarginsRef().top = 2;
        // With cells of 8 by 12 pixels, 640 / 8 gives the 80 columns and 240 / 12 the 20 rows; the
        // other terms are the space around the text.
        screen_.UpdateLayout(5 + 640 + 5, 2 + 240 + 1);  // 20 rows, 80 columns
        core_ = std::make_unique<TerminalCore>(display_, hooks_);
        hooks_.core = core_.get();
        core_->ResetInputLine();
    }
    // Types a script: characters as typed, and {NAME} for a key.
    void Keys(const std::string &script)
    {
        // These names go to OnChar as control codes. A Ctrl letter is its code minus 64: 'R' is
        // 82, so ^R is 18.
        static const std::map<std::string, int> chars = {
            {"BS", 8}, {"TAB", 9}, {"ENTER", 13}, {"ESC", 27}, {"^R", 18}, {"^V", 22}, {"^A", 1},
        };
        // These codes go to OnSpecialKey, a separate path, because as characters they would be
        // letters: 0x4B is LEFT here but 'K' in OnChar.
        static const std::map<std::string, int> special = {
            {"HOME", 0x47}, {"END", 0x4F}, {"LEFT", 0x4B}, {"RIGHT", 0x4D},
            {"UP", 0x48},   {"DOWN", 0x50}, {"DEL", 0x53}, {"TABSCAN", 0x0F},
        };
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (script[i] != '{') {
                core_->OnChar(static_cast<unsigned char>(script[i]));
                continue;
            }
            // A script must close its braces and use a name from the two tables or INS; at()
            // throws on an unknown name.
            const std::size_t end = script.find('}', i);
            const std::string name = script.substr(i + 1, end - i - 1);
            // Leaves i on the closing brace, and the loop's ++i then steps past it.
            i = end;
            if (name == "INS")
                screen_.ToggleInsertMode();
            else if (chars.count(name))
                core_->OnChar(static_cast<unsigned char>(chars.at(name)));
            else
                core_->OnSpecialKey(special.at(name));
        }
    }
    // Counts upward from the last used line: 0 is the prompt line, 1 the line above it.
    std::string Last(int fromEnd = 0) const { return LineAt(screen_, screen_.LinesUsed() - 1 - fromEnd); }
    int FgAt(int column, int fromEnd = 0) const
    {
        // The low four bits of a cell's attribute hold the foreground as a palette index, which is
        // why the tests compare it with NearestColor and not with an RGB value.
        return screen_.Attr(column, screen_.LinesUsed() - 1 - fromEnd) & 15;
    }

    // The order of these members matters: display_ is built on screen_, and core_ uses display_
    // and hooks_, so core_ comes last and is destroyed first.
    TextScreen screen_;
    ScreenDisplay display_;
    Hooks hooks_;
    std::unique_ptr<TerminalCore> core_;
};

TEST_F(TerminalCoreTest, KeysTable)
{
    // Input starts at column 2, so the caret stands at 2 plus the position in the text: 5 after
    // "abc". With no text the line reads back as the prompt character alone, because LineAt strips
    // trailing blanks.
    const std::string p = "\xAF ";  // the prompt and the blank before the input column
    // The history rows build on "alpha", "beta 1", "gamma": three UPs reach "alpha" and DOWN
    // returns to "beta 1". ^R completes the typed start from the history, takes the newest entry
    // when nothing is typed, and leaves "zz" alone because no entry matches. In the {INS} row
    // typing overwrites, so "xyz" replaces "ab" from the start and runs on past its end.
    const struct {
        const char *keys;
        const char *edit;
        int caret;
        std::string promptLine;
        std::vector<std::string> calls;
    } cases[] = {
        {"abc", "abc", 5, p + "abc", {}},
        {"abc{LEFT}{LEFT}x", "axbc", 4, p + "axbc", {}},
        {"abcd{BS}", "abc", 5, p + "abc", {}},
        {"abcd{LEFT}{LEFT}{BS}", "acd", 3, p + "acd", {}},
        {"{BS}", "", 2, "\xAF", {}},
        {"abcd{HOME}{DEL}", "bcd", 2, p + "bcd", {}},
        {"abcd{END}{DEL}", "abcd", 6, p + "abcd", {}},
        {"abc{HOME}{RIGHT}{END}{LEFT}", "abc", 4, p + "abc", {}},
        {"{INS}ab{HOME}xyz", "xyz", 5, p + "xyz", {}},
        {"{UP}", "gamma", 7, p + "gamma", {}},
        {"{UP}{UP}{UP}{DOWN}", "beta 1", 8, p + "beta 1", {}},
        {"xyz{DOWN}", "xyz", 5, p + "xyz", {}},
        {"ga{^R}", "gamma", 7, p + "gamma", {}},
        {"be{^R}", "beta 1", 8, p + "beta 1", {}},
        {"{^R}", "gamma", 7, p + "gamma", {}},
        {"zz{^R}", "zz", 4, p + "zz", {}},
        {"abc{ESC}", "", 2, "\xAF", {}},
        {"a{TAB}{^A}{TABSCAN}", "a", 3, p + "a", {"tab", "ctrl 1"}},
        {"run{ENTER}", "", 2, "\xAF", {"exec run"}},
        {"{ENTER}", "", 2, "\xAF", {"exec "}},
    };
    for (const auto &c : cases) {
        // A fresh terminal with a history of three lines.
        core_ = std::make_unique<TerminalCore>(display_, hooks_);
        // The assignment above destroyed the previous terminal, so the hooks must point to the new
        // one before the first key.
        hooks_.core = core_.get();
        hooks_.calls.clear();
        screen_.Clear();
        // Insert mode belongs to the screen, which all rows share; without this the {INS} row
        // would leave the rows after it in overwrite mode.
        if (!screen_.InsertMode())
            screen_.ToggleInsertMode();
        for (const char *l : {"alpha", "beta 1", "gamma"})
            core_->History().Add(l);
        core_->ResetInputLine();
        Keys(c.keys);
        EXPECT_STREQ(core_->Edit().Text(), c.edit) << c.keys;
        EXPECT_EQ(screen_.CaretColumn(), c.caret) << c.keys;
        EXPECT_EQ(Last(), c.promptLine) << c.keys;
        EXPECT_EQ(hooks_.calls, c.calls) << c.keys;
        EXPECT_EQ(FgAt(0), screen_.NearestColor(TerminalCore::kPromptColor)) << c.keys;
        if (c.edit[0]) {
            EXPECT_EQ(FgAt(2), screen_.NearestColor(TerminalCore::kPromptColor)) << c.keys;
        }
    }
}

TEST_F(TerminalCoreTest, EnterRunsTheLineTurnsItBlackAndKeepsItInTheHistory)
{
    Keys("get a{ENTER}");
    EXPECT_EQ(hooks_.calls, std::vector<std::string>{"exec get a"});
    EXPECT_EQ(Last(1), "\xAF get a");
    EXPECT_EQ(FgAt(2, 1), screen_.NearestColor(TerminalCore::kExecutedColor)) << "the entered line turns black";
    EXPECT_EQ(Last(), "\xAF");
    // Index 49 is the newest entry and lower ones are older. Position 50 is one past the newest,
    // where browsing starts again after a line was entered.
    EXPECT_STREQ(core_->History().Entry(49), "get a");
    EXPECT_EQ(core_->History().Position(), 50);

    Keys("get a{ENTER}{ENTER}   {ENTER}");
    EXPECT_STREQ(core_->History().Entry(49), "   ") << "blanks are stored, the repeat and the empty line not";
    EXPECT_STREQ(core_->History().Entry(48), "get a");
    EXPECT_STREQ(core_->History().Entry(47), "");

    // A command that clears the screen: the prompt stands alone in line 0 and
    // the line still enters the history.
    Keys("clw{ENTER}");
    EXPECT_EQ(screen_.LinesUsed(), 1);
    EXPECT_EQ(Last(), "\xAF");
    EXPECT_EQ(screen_.CaretColumn(), 2);
    EXPECT_STREQ(core_->History().Entry(49), "clw");
}

TEST_F(TerminalCoreTest, PasteFeedsTheClipboardAsTypedAtMost64Characters)
{
    hooks_.clipboard = "ab\rcd";
    Keys("{^V}");
    // The CR inside the pasted text works like the Enter key: "ab" is run, and "cd" lands on the
    // new prompt line.
    EXPECT_EQ(hooks_.calls, std::vector<std::string>{"exec ab"});
    EXPECT_STREQ(core_->Edit().Text(), "cd");

    hooks_.calls.clear();
    Keys("{ESC}");
    hooks_.clipboard = std::string(80, 'x');
    Keys("{^V}");
    EXPECT_EQ(core_->Edit().Length(), 64);

    Keys("{ESC}");
    // The explicit length keeps the NUL and the four letters after it. The 'z' also ends the \xFC
    // escape; a letter from a to f in its place would be read as a further hex digit.
    hooks_.clipboard = std::string("\xE9\xFCz\0tail", 8);  // 8-bit letters, then a NUL
    Keys("{^V}");
    EXPECT_STREQ(core_->Edit().Text(), "\xE9\xFCz") << "inserted as typed; the NUL ends the text";
    EXPECT_TRUE(hooks_.calls.empty());
    core_->Paste("abc", 2);  // a block without terminator is read to its size only
    EXPECT_STREQ(core_->Edit().Text(), "\xE9\xFCzab");
}

TEST_F(TerminalCoreTest, PrintMessageStandsAboveThePromptAndTheTypingStays)
{
    Keys("abc{LEFT}");
    core_->PrintMessage("hello", 0x008000, 1);
    core_->PrintMessage("plain", 0x0000FF, 0);
    // Kind 1 puts the \xAE mark before the text and kind 0 two blanks, so the message text starts
    // at column 2 either way, in line with the input.
    EXPECT_EQ(Last(2), "\xAE hello");
    EXPECT_EQ(Last(1), "  plain");
    EXPECT_EQ(Last(), "\xAF abc");
    // Colors have red in the low byte, as in a Windows COLORREF: 0xFF0000 is blue and 0x0000FF is
    // red.
    EXPECT_EQ(FgAt(0, 2), screen_.NearestColor(0xFF0000)) << "blue prefix";
    EXPECT_EQ(FgAt(2, 2), screen_.NearestColor(0x008000));
    EXPECT_EQ(FgAt(2, 1), screen_.NearestColor(0x0000FF));
    EXPECT_EQ(screen_.CaretColumn(), 4) << "the caret stays where it was";
}

TEST_F(TerminalCoreTest, FlushShowsTheNewestLinesThenTheLostCountThenThePrompt)
{
    // Has to come before the posts, because Resize drops the lines that wait.
    core_->Ring().Resize(200);
    core_->PrintMessage("first", 0x008000, 0);
    Keys("typed");
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(core_->PostLine(("line " + std::to_string(i)).c_str(), 0x008000, i % 2));
    const std::int32_t before = screen_.LinesUsed();
    ASSERT_TRUE(core_->FlushRing());
    // The old prompt line is taken away (-1), then come the 200 kept lines, the lost line and the
    // new prompt (+2).
    EXPECT_EQ(screen_.LinesUsed(), before - 1 + 200 + 2);
    EXPECT_EQ(Last(202), "  first") << "the line before the old prompt";
    EXPECT_EQ(Last(201), "  line 50");
    EXPECT_EQ(Last(200), "\xAE line 51");
    EXPECT_EQ(Last(2), "\xAE line 249");
    EXPECT_EQ(FgAt(0, 2), screen_.NearestColor(0xFF0000));
    EXPECT_EQ(FgAt(2, 2), screen_.NearestColor(0x008000));
    EXPECT_EQ(Last(1), "     ---- Lost 50 messages----");
    EXPECT_EQ(FgAt(2, 1), screen_.NearestColor(255)) << "red at the input column";
    EXPECT_EQ(Last(), "\xAF typed");
    EXPECT_EQ(screen_.CaretColumn(), 7);
    EXPECT_EQ(screen_.TopLine(), screen_.LinesUsed() - screen_.VisibleRows()) << "the end is in view";

    EXPECT_FALSE(core_->FlushRing()) << "nothing waits";
    ASSERT_TRUE(core_->PostLine("one more", 0x008000, 0));
    ASSERT_TRUE(core_->FlushRing());
    EXPECT_EQ(Last(1), "  one more") << "no lost line this time";
}

TEST_F(TerminalCoreTest, FlushOntoAFullScreenRingKeepsTheOlderLines)
{
    // The screen holds ten lines in all. Twelve old lines and the prompt leave "old 3" to "old 11"
    // plus the prompt; the flush replaces the prompt by three lines and a new prompt, which pushes
    // out just "old 3" to "old 5".
    TextScreen small(10, 8, 12, kWhite, 40);
    small.MarginsRef().top = 2;
    small.UpdateLayout(5 + 320 + 5, 2 + 120 + 1);
    ScreenDisplay display(small);
    TerminalCore core(display, hooks_);
    for (int i = 0; i < 12; ++i)
        small.Print(("old " + std::to_string(i)).c_str(), 0, 0, kWhite, true, 0);
    core.ShowPrompt(true);
    ASSERT_EQ(small.LinesUsed(), 10);
    for (const char *l : {"r1", "r2", "r3"})
        core.PostLine(l, 0x0000FF, 0);
    core.FlushRing();
    std::vector<std::string> lines;
    for (int i = 0; i < small.LinesUsed(); ++i)
        lines.push_back(LineAt(small, i));
    EXPECT_EQ(lines, (std::vector<std::string>{"old 6", "old 7", "old 8", "old 9", "old 10", "old 11", "  r1",
                                               "  r2", "  r3", "\xAF"}));
}

TEST(TerminalCaret, PlacedOnTheBottomOfTheCaretCellOrHidden)
{
    TextScreen s(100, 8, 12, kWhite, 80);
    s.MarginsRef().top = 2;
    s.UpdateLayout(5 + 160 + 5, 2 + 120 + 1);  // 10 rows, 20 columns
    ASSERT_EQ(s.VisibleColumns(), 20);
    for (int i = 0; i < 3; ++i)
        s.Print("x", 0, 0, kWhite, true, 0);  // 4 lines
    // x is the left margin plus 8 per column; y is the bottom of the caret's cell less the caret
    // height, here the fourth line at 4 * 12 + 2. The view shows columns 0 to 19, so column 20
    // gets x = -8, a full cell left of the window.
    const struct {
        int caret, height, x, y;
    } cases[] = {
        {2, 5, 5 + 16, 4 * 12 + 2 - 5},
        {2, 12, 5 + 16, 4 * 12 + 2 - 12},
        {19, 5, 5 + 19 * 8, 4 * 12 + 2 - 5},
        {20, 5, -8, 4 * 12 + 2 - 5},  // right of the view
    };
    for (const auto &c : cases) {
        s.SetCaretColumn(c.caret);
        const CaretPlace p = TerminalCore::CaretPlacement(s, c.height);
        EXPECT_EQ(p.x, c.x) << c.caret;
        EXPECT_EQ(p.y, c.y) << c.caret;
    }
    for (int i = 0; i < 20; ++i)
        s.Print("x", 0, 0, kWhite, true, 0);
    s.ScrollVertical(ScrollCode::LineUp);
    s.SetCaretColumn(2);
    // 24 lines in 10 rows, scrolled up by one, put the caret's line just below the view. The
    // expected y lies two cells lower than that line's own bottom at 11 * 12 + 2.
    EXPECT_EQ(TerminalCore::CaretPlacement(s, 5).y, (11 + 2) * 12 + 2 - 5) << "below the text area";
    s.ScrollHorizontal(ScrollCode::LineDown);
    s.ScrollHorizontal(ScrollCode::LineDown);
    s.ScrollHorizontal(ScrollCode::LineDown);
    EXPECT_EQ(TerminalCore::CaretPlacement(s, 5).x, -8) << "left of the view";
}

}  // namespace
}  // namespace tavi
