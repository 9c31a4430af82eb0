// The EtherCAT test terminal under Wine, on a master whose poll runs in a
// thread of its own over a chain of three simulated slaves: typed commands
// reach the bus, refused lengths send nothing, the master's lines from both
// threads are shown, and the clock view fills (build/artifacts/etcwin.bmp).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tavi/windows/ecat/clock_view.h"
#include "tavi/windows/ecat/etc_win.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/ecat/ecat_chain.h"
#include "tests/unit/terminal/screen_text.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi::ecat {
namespace {

using ecat_test::ChainIo;
using ecat_test::SlaveChain;
using testing_support::Dib;
using testing_support::Pump;

// Runs a terminal window and its master against three simulated slaves, with ChainIo taking the
// place of a network adapter. Typed characters go to the window as messages, the command runs on
// the test's thread, and the reader thread handles incoming frames by calling Poll over and over.
// Lines printed outside a command wait in a ring until the window gets its flush timer message,
// which the tests send themselves. Slaves are set up through io->With, since the reader is running
// at the same time.
class EtcWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(SharedGlyphFont(), nullptr);
        chain = std::make_unique<SlaveChain>(3);
        io = std::make_unique<ChainIo>(*chain);
        // The sink comes before the master, which is made over it, and the window is given both.
        // It links the two sides: the master prints into it and it knows the window.
        sink = std::make_shared<EtcTerminalSink>();
        master = std::make_shared<EcatMaster>(*sink);
        master->SetFrameIo(io.get());
        EcatTiming t;
        // Answers depend on the reader thread getting its turn, so the long least wait keeps a
        // busy machine from turning a late answer into a failed test.
        t.minAnswerWaitMs = 3000;
        master->SetTiming(t);
        // Set before the thread starts; otherwise the reader could find it false and end at once.
        run = true;
        reader = std::thread([this] {
            uint8_t buffer[300];
            while (run.load())
                master->Poll(buffer, nullptr);
        });
        win = MakeEtcWin(sink, master, true);
        ASSERT_NE(win, nullptr);
        h = win->GetHwnd();
        // Start comes after the reader and the window, because its answers are picked up by Poll
        // and its lines need a window to be shown in.
        ASSERT_EQ(master->Start(), 0);
        Flush();
    }
    void TearDown() override
    {
        // h is null when the test has already seen the window go.
        if (h && IsWindow(h))
            DestroyWindow(h);  // the window object goes with it
        // Without this the reader would loop for ever and the join below would never return.
        run = false;
        master->Stop();
        reader.join();
    }
    // SendMessageA returns once the character is handled, so after the "\r" the command has been
    // carried out and its effects can be checked. The unsigned char keeps characters above 127
    // from becoming negative values in the WPARAM.
    void Type(const std::string &text)
    {
        for (unsigned char c : text)
            SendMessageA(h, WM_CHAR, c, 1);
    }
    // Shows what the other threads printed.
    void Flush() { SendMessageA(h, WM_TIMER, Terminal::kFlushTimer, 0); }
    // Searches from the newest line up and returns -1 when nothing matches. A text still on the
    // screen from an earlier command is found too, so tests that repeat a command clear the screen
    // between rounds.
    int Find(const std::string &part) const
    {
        const TextScreen &s = win->Screen();
        for (int l = s.LinesUsed() - 1; l >= 0; --l)
            if (LineAt(s, l).find(part) != std::string::npos)
                return l;
        return -1;
    }
    bool Shows(const std::string &part) { return Find(part) >= 0; }
    // Waits until a line of another thread is shown.
    bool WaitFor(const std::string &part)
    {
        // Flushes before each look, as a line from another thread stays in the ring until then and
        // waiting alone would not bring it up.
        return test_wait::WaitUntil([&] {
            Flush();
            return Shows(part);
        });
    }
    std::string All() const
    {
        std::string t;
        for (int l = 0; l < win->Screen().LinesUsed(); ++l)
            t += LineAt(win->Screen(), l) + "\n";
        return t;
    }
    // The low four bits of an attribute are the text colour and the bits above them the
    // background. Attr takes the column first, this function the line.
    int ColourOf(int line, int column) const { return win->Screen().Attr(column, line) & 15; }

    // Members are destroyed in reverse order, so the master is let go before the frame io and the
    // chain it works on.
    std::unique_ptr<SlaveChain> chain;
    std::unique_ptr<ChainIo> io;
    std::shared_ptr<EtcTerminalSink> sink;
    std::shared_ptr<EcatMaster> master;
    std::thread reader;
    std::atomic<bool> run{false};
    // Not owned here: the object is deleted along with its window, so the pointer must not be used
    // after that.
    EtcWin *win = nullptr;
    HWND h = nullptr;
};

TEST_F(EtcWinTest, MadeWithTitleMenuAndTheStartUpLines)
{
    char title[64];
    GetWindowTextA(h, title, sizeof title);
    EXPECT_STREQ(title, "Etercat ver 1.11");
    HMENU bar = GetMenu(h);
    ASSERT_NE(bar, nullptr);
    HMENU options = GetSubMenu(bar, 0);
    char text[80];
    GetMenuStringA(options, EtcWin::kMenuClockView, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Show distrbuted clock information(F2)");
    // GetMenuState returns several flags at once, so the check mark is masked out. At the start
    // clock synchronisation is ticked and the clock view is not.
    EXPECT_EQ(GetMenuState(options, EtcWin::kMenuClockSync, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_EQ(GetMenuState(options, EtcWin::kMenuClockView, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // Printed by the start-up on this thread outside a command: through the ring.
    EXPECT_TRUE(Shows("Found 3 slaves,   try=1, expectedNumSend=2"));
    // The user's close only hides it.
    SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(EtcWinTest, HelpListsEveryCommand)
{
    Type("help\r");
    const char *helps[] = {"Clear screen", "Test network and number of slaves", "configure all phisical addr",
                           "geti, offs_addr, len,  slave", "epromread , slave startAddr numBytes",
                           "setfrmw(copy slave to slaves),  offs_addr, len", "Init distrebuted clock"};
    for (const char *help : helps)
        EXPECT_TRUE(Shows(help)) << help;
    const int l = Find("Clear sync meneger");
    ASSERT_GE(l, 0);
    EXPECT_EQ(LineAt(win->Screen(), l), " clrs          Clear sync meneger");
    // Column 0 of a help line is a space, so column 1 is the first letter of the command's name.
    // NearestColor is needed because the screen stores a palette index and not the colour itself.
    EXPECT_EQ(win->Screen().Attr(1, l) & 15, win->NearestColor(0x640000));
}

TEST_F(EtcWinTest, CommandsCallTheMastersOperations)
{
    Type("set 1 0x1000 1 2 3\r");
    EXPECT_EQ(chain->Slave(1).mem[0x1000], 1);
    EXPECT_EQ(chain->Slave(1).mem[0x1002], 3);
    EXPECT_EQ(chain->Slave(0).mem[0x1000], 0) << "only slave 1";

    // setb names no slave and writes to all three. The check is on the second byte, 8 at 0x1101,
    // which also shows that the bytes go to consecutive addresses.
    Type("setb 0x1100 7 8\r");
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(chain->Slave(s).mem[0x1101], 8) << s;

    Type("seti 2 0x1200 9\r");
    EXPECT_EQ(chain->Slave(2).mem[0x1200], 9);

    // The answer is printed by the poll's thread.
    Type("get 0x1000 3 1\r");
    ASSERT_TRUE(WaitFor("slave=1"));
    EXPECT_TRUE(WaitFor("10000021: 01 02 03")) << All();

    Type("diagnostic\r");
    EXPECT_TRUE(Shows("Detect 3 slaves ok")) << "shown at once, in the command's order";
    // A smaller line number is higher on the screen, so the result stands below the typed command.
    EXPECT_LT(Find("diagnostic"), Find("Detect 3 slaves ok"));

    // Only the first two bytes are set. The other six expected below are the simulated slave's own
    // content, which rises by 7 from 0x0f to 0x32.
    io->With([](SlaveChain &c) {
        c.Slave(1).eeprom[0] = 0x5A;
        c.Slave(1).eeprom[1] = 0xA5;
    });
    Type("epromread 1 0 8\r");
    EXPECT_TRUE(Shows("eprom start address=0000, read 8 bytes form 8 requested"));
    EXPECT_TRUE(Shows("5a a5 0f 16 1d 24 2b 32")) << All();

    Type("clw\r");
    // One line is left after clearing, the one being typed on.
    EXPECT_EQ(win->Screen().LinesUsed(), 1);
}

TEST_F(EtcWinTest, LengthsThatLeaveNoRoomInAFrameAreRefused)
{
    // Four different reasons: a length above the limit, a negative one, the same limit for geti,
    // and an end slave before the start slave.
    const char *lines[] = {"get 0x1000 1374", "get 0x1000 -3", "geti 0 2000 0", "get 0 4 5 2"};
    for (const char *line : lines) {
        // Forgets the frames sent so far, so that the loop below looks only at what went out from
        // this command on.
        io->ClearSent();
        Type(std::string(line) + "\r");
        const int l = Find("out of range");
        ASSERT_GE(l, 0) << line;
        EXPECT_EQ(ColourOf(l, 0), win->NearestColor(255)) << line;
        for (const auto &f : io->Sent())
            EXPECT_NE(f.size() > 16 ? f[17] : 0, 0x81) << line << ": no terminal read went out";
        // Find looks through all the lines, so without clearing, this refusal would also satisfy
        // the next round.
        Type("clw\r");
    }
}

TEST_F(EtcWinTest, ClockViewFillsAndShowsFailures)
{
    // Puts a 32-bit counter into each slave's memory at 0x1770, low byte first: 1000, 1010 and
    // 1020. The values stay below 65536, so the two upper bytes are zero. Slave 2 gets 0x3FC,
    // stored as FC 03 00 00.
    io->With([](SlaveChain &c) {
        for (int s = 0; s < 3; ++s) {
            uint8_t *m = c.Slave(s).mem + 0x1770;
            const uint32_t v = 1000 + 10 * s;
            m[0] = v & 0xFF, m[1] = (v >> 8) & 0xFF, m[2] = 0, m[3] = 0;
        }
    });
    // The lParam is that of a real key press: scan code 0x3C for F2 in bits 16 to 23 and a repeat
    // count of 1.
    SendMessageA(h, WM_KEYDOWN, VK_F2, 0x3C0001);
    ASSERT_TRUE(win->ClockViewOn());
    EXPECT_EQ(win->Screen().MarginsRef().top, ClockViewHeight() + 23) << "text below the view";
    EXPECT_EQ(GetMenuState(GetSubMenu(GetMenu(h), 0), EtcWin::kMenuClockView, MF_BYCOMMAND) & MF_CHECKED,
              UINT(MF_CHECKED));
    // The ticks are called directly, so the test does not depend on a timer. The checks look at
    // the state after the tenth tick and not at which tick reads which row.
    for (int i = 0; i < 10; ++i)
        win->OnClockTick();
    EXPECT_STREQ(win->Clocks().Text(0, 0), "1000");
    EXPECT_STREQ(win->Clocks().Text(2, 0), "1020");
    EXPECT_STREQ(win->Clocks().Text(2, 1), "20");
    // Compared with the master's own figure, since the delay is a measured value and no constant
    // could be expected.
    EXPECT_STREQ(win->Clocks().Text(1, 6), std::to_string(master->ClockDelay(1)).c_str());
    // The system time differs from run to run, so two weaker checks are made: a text is there, and
    // it is not the failure mark.
    EXPECT_NE(win->Clocks().Text(1, 3)[0], '\0') << "system time";
    EXPECT_NE(std::string(win->Clocks().Text(1, 3)), "---");

    // F4 takes the present differences as references. The counters stand still, so slave 2 goes
    // from 1020 - 1000 = 20 to 20 - 20 = 0.
    SendMessageA(h, WM_KEYDOWN, VK_F4, 0x3E0001);
    for (int i = 0; i < 10; ++i)
        win->OnClockTick();
    EXPECT_STREQ(win->Clocks().Text(2, 1), "0") << "differences from the reset on";

    RECT rc;
    GetClientRect(h, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "etcwin.bmp"));
    // Counts the pixels of exactly one colour in a rectangle whose right and bottom edges are not
    // included.
    auto count = [&](int x0, int y0, int x1, int y1, COLORREF c) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += shot.Pixel(x, y) == c;
        return n;
    };
    EXPECT_EQ(shot.Pixel(50, 10), COLORREF(0xCDC8EB)) << "background left of the slave numbers";
    EXPECT_EQ(shot.Pixel(100, 10), COLORREF(0)) << "first column line";
    EXPECT_EQ(shot.Pixel(180, 10), COLORREF(0)) << "second column line";
    // The y limits here are those of ClockRowTop: row 0 goes from 20 to 38 and row 1 from 38 to
    // 60.
    EXPECT_GT(count(60, 20, 99, 38, 0x640000), 0) << "\"fclk\" title";
    EXPECT_GT(count(10, 38, 99, 60, 0x8C0000), 0) << "\"fclk diff\" title";
    EXPECT_GT(count(105, 20, 180, 38, 0x640000), 0) << "slave 0's counter";
    EXPECT_EQ(count(420, 20, 480, 38, 0x640000), 0) << "no fourth slave";

    // A bus that no longer answers: "---" in the rows read.
    io->With([](SlaveChain &c) { c.deaf = true; });
    for (int i = 0; i < 10; ++i)
        win->OnClockTick();
    EXPECT_STREQ(win->Clocks().Text(1, 0), "---");
    EXPECT_STREQ(win->Clocks().Text(1, 5), "---");

    // The menu command switches the view off again, as F2 switched it on, and the text's top
    // margin goes back to 2.
    SendMessageA(h, WM_COMMAND, EtcWin::kMenuClockView, 0);
    EXPECT_FALSE(win->ClockViewOn());
    EXPECT_EQ(win->Screen().MarginsRef().top, 2);
}

// The link test's lines stand on the terminal's highlight background,
// also when they come through the print ring from another thread.
TEST_F(EtcWinTest, HighlightedLinesKeepTheirBackgroundThroughTheRing)
{
    // The chain is cut behind slave 1, so slave 2 is the one reported as broken while slave 0
    // still answers.
    io->With([](SlaveChain &c) { c.breakAfter = 1; });
    std::thread other([this] { master->TestLink(); });
    // Joining before any flush works because the other thread leaves its lines in the ring and
    // does not wait for the window.
    other.join();
    ASSERT_TRUE(WaitFor("slave 2 link broken")) << All();
    const int yellow = win->NearestColor(EtcWin::kHighlight);
    for (const char *text : {"Seems that link is broken...", "slave 0 ok", "slave 2 link broken"}) {
        const int l = Find(text);
        ASSERT_GE(l, 0) << text;
        // The shift leaves the background part of the attribute. Column 4 is inside the text, so
        // the colour is taken from a written cell.
        EXPECT_EQ(win->Screen().Attr(4, l) >> 4, yellow) << text;
    }
    EXPECT_EQ(ColourOf(Find("slave 2 link broken"), 4), win->NearestColor(255));
    EXPECT_EQ(ColourOf(Find("slave 0 ok"), 4), win->NearestColor(0xC80000));
    EXPECT_EQ(win->Screen().Attr(4, Find("Found 3 slaves")) >> 4, 0) << "other lines on the screen's own";

    // On the screen: the row of "slave 0 ok" shows the highlight colour.
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT rc;
    GetClientRect(h, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "etcwin_highlight.bmp"));
    const TextScreen &s = win->Screen();
    // Turns the line's number into a pixel row: the top margin plus its distance from the first
    // visible line times the cell height. The result is negative when the line has scrolled off
    // the top, which the next check catches.
    const int row = s.MarginsRef().top + (Find("slave 0 ok") - s.TopLine()) * s.CellHeight();
    ASSERT_GE(row, 0);
    ASSERT_LT(row + s.CellHeight(), int(rc.bottom)) << "the line is in view";
    int highlighted = 0;
    for (int y = row; y < row + s.CellHeight(); ++y)
        for (int x = 0; x < rc.right; ++x)
            highlighted += shot.Pixel(x, y) == (s.PaletteColor(yellow) & 0xFFFFFF);
    EXPECT_GT(highlighted, 0) << "build/artifacts/etcwin_highlight.bmp";
}

// The medium closes from another thread: the window goes when its own
// thread gets to it, and the master's later lines go nowhere.
TEST_F(EtcWinTest, ClosedFromAnotherThreadOnItsOwnThread)
{
    std::thread closer([this] { sink->CloseWindow(); });
    closer.join();
    // Windows lets only the thread that created a window destroy it, so the close has to be handed
    // over and the window is still there after the join.
    EXPECT_TRUE(IsWindow(h)) << "not destroyed from the other thread";
    // This thread must pump its messages while it waits; without that the handed-over close would
    // never be handled.
    ASSERT_TRUE(test_wait::WaitUntil([&] {
        Pump();
        return !IsWindow(h);
    }));
    EXPECT_EQ(sink->Window(), nullptr);
    // Tells TearDown that there is no window left, since Windows may give the old handle to
    // another window.
    h = nullptr;
    // Printing is tried from this thread and from another one, as the two take different ways to
    // the screen. There is no result to compare: the test passes if both calls return.
    master->Print(kColourError, "after the window");
    std::thread late([this] { master->Print(kColourError, "from the poll's side"); });
    late.join();
}

}  // namespace
}  // namespace tavi::ecat
