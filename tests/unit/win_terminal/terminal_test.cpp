/*
 * Drives real terminal windows through Windows messages and checks what they leave on the text
 * screen, in the history and in the client area's pixels. A small terminal subclass supplies a
 * command table and logs each command it runs, so a test can compare typed keys with their effect.
 * Keys are sent synchronously, so a test may inspect the screen as soon as a helper returns.
 * Posted lines go through a ring first and reach the screen when a flush message or a posted
 * message is handled. Those tests therefore have to pump or flush before they count lines.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/winlib/clipboard.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/terminal/terminal.h"
#include "tavi/windows/textscreen/text_screen_render.h"
#include "tests/unit/terminal/screen_text.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

constexpr COLORREF kWhite = 0xFFFFFF;

// A command terminal with three commands that records what it ran.
class ProbeTerm : public TermCom {
public:
    explicit ProbeTerm(std::int32_t lines = 200)
        : TermCom(kWhite, lines, 80, 10, winlib::Lifetime::DeletedByOwner)
    {
        // The two numbers after the id bound the word count, and the command word itself counts.
        // So "echo" alone is accepted with 1 word, while "clw extra" has 2 words against a maximum
        // of 1 and is refused.
        AddCommand(Entry("echo", 1, 1, 16, "echo <words>", 0x008000));
        AddCommand(Entry("clw", 2, 1, 1, "clear the window", 0x800000));
        AddCommand(Entry("help", 3, 1, 1, "list the commands", 0x000080));
        SetHelpFooter("Up and Down browse the history");
    }
    static CommandEntry Entry(const char *name, int id, int minWords, int maxWords, const char *help, COLORREF c)
    {
        CommandEntry e;
        // snprintf cuts a text that is too long for the entry's array and still terminates it.
        std::snprintf(e.name, sizeof e.name, "%s", name);
        std::snprintf(e.help, sizeof e.help, "%s", help);
        e.id = id;
        e.minWords = minWords;
        e.maxWords = maxWords;
        e.helpColor = c;
        return e;
    }
    std::vector<std::string> ran;  // "id word1 word2 ..."
    int setups = 0;

protected:
    void OnSetup() override { ++setups; }
    void RunCommand(std::int32_t id) override
    {
        std::string r = std::to_string(id);
        // Word 0 is the command itself, so the parameters start at 1: "echo one two" is logged as
        // "1 one two". The count is checked against kKept as well, which keeps the index within
        // the words that are stored.
        for (int i = 1; i < Words().count && i < CommandWords::kKept; ++i)
            r += std::string(" ") + Words().word[i];
        ran.push_back(r);
        if (id == 2)
            ClearScreen();
        if (id == 3)
            PrintHelp(0, Commands().Count());
    }
};

// Key data of an extended key (the arrows, Home, End, Delete).
LPARAM Extended(int scan) { return (static_cast<LPARAM>(scan) << 16) | 1 | (1 << 24); }

class TerminalWindowTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests can use t_ and h_
    // without checking them. The rectangle matters later: the settings test expects its left edge
    // 20 and its width 700 - 20 = 680 back from the file.
    void SetUp() override
    {
        ASSERT_NE(SharedGlyphFont(), nullptr);
        t_ = std::make_unique<ProbeTerm>();
        ASSERT_NE(t_->Create("terminal", WS_OVERLAPPEDWINDOW, RECT{20, 20, 700, 420}), nullptr);
        h_ = t_->GetHwnd();
    }
    void Type(const std::string &text)
    {
        // The unsigned char keeps bytes from 0x80 up from being sign-extended into a negative
        // WPARAM. A "\r" in the text acts as Enter and runs the line.
        for (unsigned char c : text)
            SendMessageA(h_, WM_CHAR, c, 1);
    }
    // The message goes straight to the window procedure, so no WM_CHAR is made from it. For Up,
    // scan code 0x48 gives the key data 0x01480001: repeat count 1, the scan code in bits 16 to
    // 23, and the extended bit 24.
    void Key(int vk, int scan) { SendMessageA(h_, WM_KEYDOWN, vk, Extended(scan)); }
    // Counts back from the last used line: 0 is normally the prompt, 1 the line just above it. The
    // argument must stay below LinesUsed(), or the row becomes negative.
    std::string Last(int fromEnd = 0) const
    {
        return LineAt(t_->Screen(), t_->Screen().LinesUsed() - 1 - fromEnd);
    }
    int FgAt(int column, int fromEnd = 0) const
    {
        // The foreground colour index is in the low four bits of the attribute; the mask drops the
        // rest.
        return t_->Screen().Attr(column, t_->Screen().LinesUsed() - 1 - fromEnd) & 15;
    }
    std::unique_ptr<ProbeTerm> t_;
    HWND h_ = nullptr;
};

TEST_F(TerminalWindowTest, MadeWithScrollBarsAndABarePrompt)
{
    const LONG style = GetWindowLongA(h_, GWL_STYLE);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & WS_HSCROLL);
    EXPECT_EQ(t_->setups, 1);
    EXPECT_EQ(t_->Screen().LinesUsed(), 1);
    EXPECT_EQ(Last(), "\xAF");
    EXPECT_EQ(FgAt(0), 15) << "the prompt in navy";
    // The mark takes column 0 and a blank column 1, so input starts at column 2.
    EXPECT_EQ(t_->Screen().CaretColumn(), 2);
}

TEST_F(TerminalWindowTest, TypedKeysRunTheCommandTable)
{
    Type("echo one two\r");
    ASSERT_EQ(t_->ran, std::vector<std::string>{"1 one two"});
    EXPECT_EQ(Last(1), "\xAF echo one two");
    EXPECT_EQ(FgAt(2, 1), 13) << "the entered line turned black";
    EXPECT_EQ(Last(), "\xAF");

    Type("ech x\r");
    EXPECT_EQ(Last(1), "Not recognizied command 'ech'");
    EXPECT_EQ(FgAt(0, 1), 1) << "in red";

    // Up twice recalls "echo one two"; Left, Delete, Home and a typed
    // character edit it; Enter runs the edited line.
    Key(VK_UP, 0x48);
    // A line that matched no command is still kept in the history, so the first Up brings back
    // "ech x" and the second the line before it.
    EXPECT_EQ(Last(), "\xAF ech x");
    Key(VK_UP, 0x48);
    EXPECT_EQ(Last(), "\xAF echo one two");
    // The recalled line has its caret at the end. Left moves it onto the final "o", Delete removes
    // that letter, and End followed by "o" puts it back.
    Key(VK_LEFT, 0x4B);
    Key(VK_DELETE, 0x53);
    Key(VK_END, 0x4F);
    Type("o");
    Key(VK_HOME, 0x47);
    Key(VK_RIGHT, 0x4D);
    // Home goes to the first input column, 2, not onto the prompt mark; Right then gives 3.
    EXPECT_EQ(t_->Screen().CaretColumn(), 3);
    Type("\r");
    EXPECT_EQ(t_->ran.back(), "1 one two") << "\"echo one tw\" + \"o\"";

    Type("echo\r");
    EXPECT_EQ(t_->ran.back(), "1");
    Type("clw extra\r");
    // Three lines are at the bottom now: the complaint, the help line of the refused command, and
    // the new prompt. Hence 2 back for the complaint and 1 back for the help.
    EXPECT_EQ(Last(2), "Extra parameters");
    EXPECT_EQ(LineAt(t_->Screen(), t_->Screen().LinesUsed() - 2).substr(0, 4), " clw");

    Type("help\r");
    EXPECT_EQ(Last(1), " Up and Down browse the history") << "the footer after the help lines";
    EXPECT_EQ(Last(), "\xAF");

    Type("clw\r");
    EXPECT_EQ(t_->Screen().LinesUsed(), 1) << "one prompt line after clearing";
    EXPECT_EQ(Last(), "\xAF");
    // Entry 49 is the newest history line, and older ones have lower indexes. Clearing the screen
    // leaves the history alone.
    EXPECT_STREQ(t_->Core().History().Entry(49), "clw");

    // Insert toggles overwrite: typing replaces.
    Type("abc");
    SendMessageA(h_, WM_KEYDOWN, VK_INSERT, Extended(0x52));
    Key(VK_HOME, 0x47);
    Type("xy");
    // "xy" replaces "ab" and leaves "c"; in insert mode the line would read "xyabc".
    EXPECT_EQ(Last(), "\xAF xyc");
    Type("\x1b");
    EXPECT_EQ(Last(), "\xAF");
}

TEST_F(TerminalWindowTest, PasteRunsUpToTheReturnAndKeepsTheRest)
{
    ASSERT_TRUE(winlib::WriteClipboardText(h_, "echo ab\rcd"));
    // Character 22 is Ctrl+V. The "\r" inside the pasted text runs "echo ab", and "cd" stays in
    // the edit line after the new prompt.
    SendMessageA(h_, WM_CHAR, 22, 1);
    EXPECT_EQ(t_->ran, std::vector<std::string>{"1 ab"});
    EXPECT_STREQ(t_->Core().Edit().Text(), "cd");
    EXPECT_EQ(Last(), "\xAF cd");
}

// Four threads post 1000 lines each in timer mode while the window's thread
// flushes the ring; every line reaches the screen whole and in its thread's
// order, or is counted lost.
struct PostJob {
    Terminal *term;
    int thread;
};

// Runs on a poster thread and touches the terminal only through PostLine. Numbers rise from 0 to
// 999 within a thread, which is what lets CountLines detect a repeated or reordered line.
DWORD WINAPI PostLines(void *arg)
{
    const PostJob *job = static_cast<const PostJob *>(arg);
    char text[64];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(text, sizeof text, "thread %d line %04d end", job->thread, i);
        job->term->PostLine(text, job->thread == 0 ? 0x0000FF : 0x008000, 1);
        if (i % 10 == 9)
            Sleep(1);  // let flushes fall between the posts
    }
    return 0;
}

struct Tally {
    long shown = 0, lost = 0;
    bool ok = true;
    std::string problem;
};

Tally CountLines(const TextScreen &s)
{
    Tally t;
    std::map<int, int> last;
    for (std::int32_t l = 0; l < s.LinesUsed(); ++l) {
        const std::string text = LineAt(s, l);
        int th = -1, i = -1;
        long n = 0;
        // Room for the 7 characters that %7s may store, plus the terminator.
        char end[8] = {};
        if (std::sscanf(text.c_str(), "\xAE thread %d line %d %7s", &th, &i, end) == 3) {
            if (std::string(end) != "end" || (last.count(th) && last[th] >= i)) {
                t.ok = false;
                t.problem = text;
            }
            last[th] = i;
            ++t.shown;
        } else if (std::sscanf(text.c_str(), " ---- Lost %ld messages----", &n) == 1) {
            // Several flushes can each leave a report, so the losses are summed.
            t.lost += n;
        }
    }
    return t;
}

TEST(TerminalRing, FourThreadsPostingLoseNoLineUncounted)
{
    ASSERT_NE(SharedGlyphFont(), nullptr);
    // A screen long enough to keep every line.
    ProbeTerm t(4000 + 200);
    ASSERT_NE(t.Create("ring", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}), nullptr);
    t.SetRingMode(true, 10, 200);
    PostJob jobs[4];
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i) {
        jobs[i] = {&t, i};
        threads[i] = CreateThread(nullptr, 0, PostLines, &jobs[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    // The window's thread goes on handling its messages (the flush timer)
    // and flushes between them too, until the posters are done.
    const DWORD start = GetTickCount();
    // With wait-all set, the call needs all four threads ended and new input in the queue as well.
    // While the posters work it returns through its 2 ms timeout, and that keeps the body running.
    while (MsgWaitForMultipleObjects(4, threads, TRUE, 2, QS_ALLINPUT) != WAIT_OBJECT_0) {
        // The unsigned difference stays right even if the tick count wraps during the test.
        ASSERT_LT(GetTickCount() - start, 120000u) << "posters did not end";
        Pump();
        SendMessageA(t.GetHwnd(), WM_TIMER, Terminal::kFlushTimer, 0);
    }
    for (HANDLE h : threads)
        CloseHandle(h);
    // Lines posted after the loop's last flush are still in the ring; without this flush the total
    // could fall short of 4 * 1000.
    SendMessageA(t.GetHwnd(), WM_TIMER, Terminal::kFlushTimer, 0);
    const Tally tally = CountLines(t.Screen());
    EXPECT_TRUE(tally.ok) << tally.problem;
    EXPECT_EQ(tally.shown + tally.lost, 4000);
    EXPECT_EQ(LineAt(t.Screen(), t.Screen().LinesUsed() - 1), "\xAF") << "the prompt stays last";
}

// Posting mode: one message per line, but a window that gets to its messages
// late shows the ring's lines once each and reports the overwritten ones.
TEST(TerminalRing, PostingModeShowsNoLineTwice)
{
    ASSERT_NE(SharedGlyphFont(), nullptr);
    ProbeTerm t(400);
    ASSERT_NE(t.Create("posting", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}), nullptr);
    ASSERT_FALSE(t.TimerMode());
    for (int i = 0; i < 120; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "thread 9 line %04d end", i);
        t.PostLine(text, 0x008000, 1);
    }
    Pump();
    const Tally tally = CountLines(t.Screen());
    EXPECT_TRUE(tally.ok) << tally.problem;
    EXPECT_EQ(tally.shown, 50) << "the ring's 50 newest lines";
    EXPECT_EQ(tally.lost, 70);
    // The prompt is last and the lost-lines report is above it, so the newest posted line is third
    // from the end.
    EXPECT_EQ(LineAt(t.Screen(), t.Screen().LinesUsed() - 3), "\xAE thread 9 line 0119 end");
}

// The name is appended without a separator, so the folder setting has to end with one.
std::string SavPath(const char *name)
{
    char folder[kSettingSize] = {};
    ReadSetting("Environment", "RVX_SAV", folder);
    return std::string(folder) + name;
}

TEST_F(TerminalWindowTest, HistoryAndPlacementGoThroughTheSettingsFile)
{
    const char *name = "tavi_test_terminal.sav";
    DeleteFileA(SavPath(name).c_str());
    Type("echo 1\recho 2\r");
    ASSERT_TRUE(t_->SaveSettingsFile(name));
    // Share mode 0 makes this open fail if a handle to the file is still open, so it also checks
    // that saving closed the file.
    HANDLE f = CreateFileA(SavPath(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(f, nullptr), 3294u);
    CloseHandle(f);

    ProbeTerm back;
    // The different size and position here show that the rectangle checked below came from the
    // file.
    ASSERT_NE(back.Create("back", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 200}), nullptr);
    ASSERT_TRUE(back.LoadSettingsFile(name, false));
    EXPECT_STREQ(back.Core().History().Entry(49), "echo 2");
    EXPECT_STREQ(back.Core().History().Entry(48), "echo 1");
    EXPECT_FALSE(IsWindowVisible(back.GetHwnd())) << "kept hidden as asked";
    RECT rc;
    GetWindowRect(back.GetHwnd(), &rc);
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(rc.right - rc.left, 680);
    EXPECT_EQ(back.setups, 2) << "set up again after loading";
    SendMessageA(back.GetHwnd(), WM_KEYDOWN, VK_UP, Extended(0x48));
    EXPECT_STREQ(back.Core().Edit().Text(), "echo 2");

    DeleteFileA(SavPath(name).c_str());
    ProbeTerm missing;
    ASSERT_NE(missing.Create("missing", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 200}), nullptr);
    EXPECT_FALSE(missing.LoadSettingsFile(name, true));
    EXPECT_TRUE(IsWindowVisible(missing.GetHwnd())) << "a missing file only shows the window";
    EXPECT_STREQ(missing.Core().History().Entry(49), "");
}

TEST_F(TerminalWindowTest, CaretSitsUnderTheInputAndGrowsInOverwriteMode)
{
    ShowWindow(h_, SW_SHOW);
    SetFocus(h_);
    // If the system did not give the window the focus, the message is sent by hand so that the
    // terminal still sets up its caret.
    if (GetFocus() != h_)
        SendMessageA(h_, WM_SETFOCUS, 0, 0);
    ASSERT_TRUE(t_->HasFocusFlag());
    Type("abc");
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    // The left margin is 5 pixels and a cell is 8 wide. Two prompt columns and three typed letters
    // put the caret in column 5, at x = 45.
    EXPECT_EQ(caret.x, 5 + 5 * 8);
    EXPECT_EQ(caret.y, 1 * 12 + 2 - 5) << "a 5-pixel caret on the bottom of the first line";
    SendMessageA(h_, WM_KEYDOWN, VK_INSERT, Extended(0x52));
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.y, 1 * 12 + 2 - 12) << "a full cell in overwrite mode";
}

// Counts the pixels of a colour inside a cell of the picture.
int PixelsInCell(const Dib &d, int column, int row, COLORREF colour)
{
    int n = 0;
    for (int y = 2 + row * 12; y < 2 + (row + 1) * 12; ++y)
        for (int x = 5 + column * 8; x < 5 + (column + 1) * 8; ++x)
            n += d.Pixel(x, y) == colour;
    return n;
}

TEST_F(TerminalWindowTest, PictureOfPromptAndColouredLines)
{
    t_->PrintMessage("a line in green", 0x008000, 0);
    t_->PrintMessage("a message in red", 0x0000FF, 1);
    // The ring holds 3 lines, so five posts leave "posted 2" to "posted 4" and a report for the
    // two overwritten ones.
    t_->SetRingMode(true, 50, 3);
    for (int i = 0; i < 5; ++i)
        t_->PostLine(("posted " + std::to_string(i)).c_str(), 0x800000, 1);
    SendMessageA(h_, WM_TIMER, Terminal::kFlushTimer, 0);
    Type("echo typed");
    SizeClientTo(h_, 5 + 40 * 8 + 5, 2 + 8 * 12 + 1, true);

    RECT rc;
    GetClientRect(h_, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "terminal.bmp"));
    MemoryBitmap model(rc.right, rc.bottom, kWhite);
    RenderScreen(&model, GlyphSet::Builtin(), t_->Screen());
    // The window must match a fresh rendering of the same screen pixel for pixel. An error common
    // to both would pass here, which is why fixed cells and colours are probed below.
    EXPECT_EQ(shot.Differences(model, 0, 0, rc.right, rc.bottom, "terminal"), 0);

    // Rows from the top: green line, red message, three posted lines, the
    // lost-lines line, the prompt with the typed text.
    ASSERT_EQ(t_->Screen().LinesUsed(), 7);
    EXPECT_EQ(shot.Pixel(1, 1), kWhite) << "margin";
    EXPECT_GT(PixelsInCell(shot, 2, 0, 0x008000), 0) << "green text";
    EXPECT_GT(PixelsInCell(shot, 0, 1, 0xFF0000), 0) << "blue message mark";
    EXPECT_GT(PixelsInCell(shot, 2, 1, 0x0000FF), 0) << "red text";
    EXPECT_GT(PixelsInCell(shot, 2, 2, 0x800000), 0) << "navy posted line";
    EXPECT_GT(PixelsInCell(shot, 6, 5, 0x0000FF), 0) << "red lost-lines line";
    EXPECT_GT(PixelsInCell(shot, 0, 6, 0x800000), 0) << "navy prompt";
    EXPECT_GT(PixelsInCell(shot, 2, 6, 0x800000), 0) << "navy typed text";
    EXPECT_EQ(PixelsInCell(shot, 1, 6, 0x800000), 0) << "the blank between";
}

}  // namespace
}  // namespace tavi
