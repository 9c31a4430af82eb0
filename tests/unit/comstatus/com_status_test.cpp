// The status and statistics windows on a fake controller under Wine: what
// they show from its counters and settings, how repeated notices coalesce,
// the commands their buttons, menus and keys run, what closing does to the
// controller (also when it let go of the window first), the history pane,
// the rates while another thread counts, and their pictures.
#include "tavi/windows/comstatus/com_status.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/dialogs/base_dlg.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/comstatus/tool_window_support.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// Runs the status and statistics windows against one fake controller and checks what they show and
// which commands come back. A test sets a counter, level or setting in the fake and then posts or
// sends a notice; the window answers by fetching the value through the fake's methods and drawing
// it. Commands and handled notices are kept in vectors, and the attach and detach calls keep the
// window's handle, so closing can be checked from the controller's side. The counters are atomic
// because the statistics test raises them on a second thread while the window reads them.
class FakeController : public ComStatusSource {
public:
    CommSettings settings = DefaultCommSettings();
    std::intptr_t handle = -1;
    bool remoteNet = false;
    std::atomic<uint64_t> status[64] = {};
    std::atomic<uint64_t> traffic[23] = {};
    std::atomic<uint64_t> tx{0}, rx{0};
    int32_t levels[32] = {};
    HistoryView history;
    std::vector<StatusCommand> commands;
    std::vector<std::pair<UINT, int>> handled;
    HWND statusWindow = nullptr;
    HWND trafficWindow = nullptr;
    bool letGo = false;   // DetachStatusWindow answers false
    // No window is placed here by these tests, so -1 means that no position has been handed over
    // yet.
    POINT lastPosition{-1, -1};
    int detached = 0;
    int envFills = 0;
    std::vector<UINT> envCommands;

    // The menu is emptied first, or a second fill would leave two entries. Deleting moves the rest
    // up, so position 0 is the one to delete each time.
    void FillEnvMenu(HMENU menu) override
    {
        ++envFills;
        while (GetMenuItemCount(menu) > 0)
            DeleteMenu(menu, 0, MF_BYPOSITION);
        // The id is wider than 16 bits, but WM_COMMAND carries only its low word: 101026 - 65536 =
        // 35490. RunEnvCommand therefore compares with LOWORD.
        AppendMenuA(menu, MF_STRING, 101026, "e:\\cfg\\system.rvx");
    }
    // The answer tells the window whether the id belonged to the environment list.
    bool RunEnvCommand(UINT id) override
    {
        envCommands.push_back(id);
        return id == LOWORD(101026);
    }

    CommSettings StatusSettings() const override { return settings; }
    std::intptr_t StatusMediumHandle() const override { return handle; }
    int32_t OpenedBaudRate() const override { return BaudRateOf(settings.baudIndex); }
    bool RemoteNetOpen() const override { return remoteNet; }
    bool LocalNetOpen() const override { return false; }
    // A code outside the array counts as 0 instead of reading past its end.
    uint64_t StatusCount(int code) const override { return code >= 0 && code < 64 ? status[code].load() : 0; }
    uint64_t TrafficCount(int index) const override { return index >= 0 && index < 23 ? traffic[index].load() : 0; }
    void ByteTotals(uint64_t *t, uint64_t *r, uint64_t *f) const override
    {
        *t = tx.load();
        *r = rx.load();
        *f = 0;
    }
    void StatusQueueLevels(int32_t (&out)[32]) const override { std::copy(levels, levels + 32, out); }
    int32_t DatabaseErrorCount() const override { return 2; }
    int32_t VersionErrors() const override { return 0; }
    HistoryView HistoryState() const override { return history; }
    void ConfigurationText(char *out, std::size_t size) const override { CopyText(out, size, "cnf"); }
    HFONT StatusLabelFont() const override { return testing_support::ControllerLabelFont(); }
    // Besides being logged, a reset really clears the status counters, so a window that reads them
    // afterwards gets zeros. The traffic counters are left alone.
    int RunStatusCommand(StatusCommand c) override
    {
        commands.push_back(c);
        if (c == StatusCommand::ResetStatistics)
            for (auto &s : status)
                s.store(0);
        return 0;
    }
    hisDlg *OpenHistoryConfig(HWND, const RECT &) override { return nullptr; }
    void AttachStatusWindow(HWND w) override { statusWindow = w; }
    // Calls are counted even when refused. The position is stored and true returned only for the
    // attached window and only while letGo is off; a window that gets false must not go on to open
    // the line.
    bool DetachStatusWindow(HWND w, POINT at) override
    {
        ++detached;
        if (letGo || statusWindow != w)
            return false;
        statusWindow = nullptr;
        lastPosition = at;
        return true;
    }
    void SetStatusMinimised(bool) override {}
    // Keeps the message together with its code, so notices can be counted per code.
    void StatusNoticeHandled(UINT m, int code) override { handled.emplace_back(m, code); }
    void AttachTrafficWindow(HWND w) override { trafficWindow = w; }
    void DetachTrafficWindow(HWND) override { trafficWindow = nullptr; }
    void TrafficNoticeHandled(int) override {}

    // Tells whether a command was run at all, not how often or in which order.
    bool Ran(StatusCommand c) const { return std::find(commands.begin(), commands.end(), c) != commands.end(); }
};

class StatusWindow : public ::testing::Test {
protected:
    // The settings must be in place before the window is made, since its first display is checked.
    // The closing test expects the position 30, 40 back.
    void SetUp() override
    {
        testing_support::RegisterToolWindowClass();
        fake_.settings.medium = kMediumSerial;
        fake_.settings.comOn = 1;
        fake_.settings.comPort = 7;
        fake_.settings.baudIndex = 8;
        fake_.handle = 0x40;
        h_ = MakeStatusWindow(fake_, POINT{30, 40});
        ASSERT_NE(h_, nullptr);
        w_ = static_cast<COMST *>(winlib::Window::FromHandle(h_));
        ASSERT_NE(w_, nullptr);
        ScreenPaint();
    }
    void TearDown() override
    {
        testing_support::CloseLeftOpen(h_);
    }
    // RDW_UPDATENOW paints before the call returns; Pump then deals with what is still queued, so
    // a test starts with a settled window.
    void ScreenPaint()
    {
        RedrawWindow(h_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
    }
    void Click(int id) { SendMessageA(w_->Button(id), BM_CLICK, 0, 0); }

    FakeController fake_;
    HWND h_ = nullptr;
    COMST *w_ = nullptr;
};

TEST_F(StatusWindow, ShowsSettingsCountersAndQueueLevels)
{
    EXPECT_EQ(testing_support::WindowTitle(h_), "(tavi) Com status,V8.373,Olvantrix");
    EXPECT_EQ(fake_.statusWindow, h_);
    // The blanks belong to the drawn text, and the comparison is exact.
    EXPECT_EQ(w_->ValueText(6), "ON ");
    EXPECT_EQ(w_->ValueText(1), "RS232  ");
    EXPECT_EQ(w_->ValueText(2), "7        ");
    EXPECT_EQ(w_->ValueText(3), "115200     ");
    EXPECT_FALSE(IsWindowEnabled(w_->Button(1029))) << "Open com while the line is open";
    EXPECT_TRUE(IsWindowEnabled(w_->Button(1028)));
    EXPECT_EQ(w_->ValueText(13), "2 ") << "the database's load errors";
    EXPECT_EQ(w_->ValueColour(13), kStatusRed);

    fake_.status[3] = 17;
    fake_.status[21] = 4;
    fake_.levels[9] = 255;
    // The notice carries only the code; the window fetches the count itself, so the count must be
    // set before the message is handled. Code 3 appears as value 10 and code 21 as value 35.
    PostMessageA(h_, UM_COUNTER_CHANGED, 3, 0);
    PostMessageA(h_, UM_COUNTER_CHANGED, 21, 0);
    PostMessageA(h_, UM_QUEUE_CHANGED, 0, 0);
    Pump();
    EXPECT_EQ(w_->ValueText(10), "17 ");
    EXPECT_EQ(w_->ValueColour(10), kStatusRed);
    EXPECT_EQ(w_->ValueText(35), "4 ");
    EXPECT_EQ(w_->ValueColour(35), kStatusAmber);
    // The levels are fetched as one array, so a notice posted with 0 also brings level 9 up to
    // date.
    EXPECT_EQ(w_->DrawnQueueLevel(9), 255);
    EXPECT_EQ(w_->DrawnQueueLevel(8), 0);

    // Buttons in their column, menus grayed without sockets.
    RECT rc;
    GetWindowRect(w_->Button(1035), &rc);
    POINT p{rc.left, rc.top};
    // GetWindowRect gives screen coordinates; the expected 240 and 79 are relative to the client
    // area.
    ScreenToClient(h_, &p);
    EXPECT_EQ(p.x, 240);
    EXPECT_EQ(p.y, 79);
    for (UINT pos : {2u, 3u, 5u, 6u, 11u})
        EXPECT_TRUE(GetMenuState(w_->NetworkMenu(), pos, MF_BYPOSITION) & MF_GRAYED) << pos;
    EXPECT_FALSE(GetMenuState(w_->NetworkMenu(), 0, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(StatusWindow, RepeatedCounterNoticesAreDrawnOnce)
{
    fake_.status[3] = 5;
    // Drops what was recorded while the window was being made, so that only this test's notices
    // are counted.
    fake_.handled.clear();
    // Creating the window may have drawn counters already, so the checks count from here.
    const int before = w_->CounterDraws();
    PostMessageA(h_, UM_COUNTER_CHANGED, 3, 0);
    PostMessageA(h_, UM_COUNTER_CHANGED, 3, 0);
    Pump();
    EXPECT_EQ(w_->CounterDraws(), before + 1) << "the first of two for code 3 waits for the second";
    EXPECT_EQ(w_->ValueText(10), "5 ");
    PostMessageA(h_, UM_COUNTER_CHANGED, 3, 0);
    PostMessageA(h_, UM_COUNTER_CHANGED, 9, 0);
    Pump();
    // One draw from the pair above plus one each for codes 3 and 9 makes 3.
    EXPECT_EQ(w_->CounterDraws(), before + 3) << "a notice followed by another code draws at once";
    // After 50 skipped in a row the next one draws although another waits.
    for (int i = 0; i < 60; ++i)
        PostMessageA(h_, UM_COUNTER_CHANGED, 3, 0);
    Pump();
    // Of the 60 notices 50 are skipped and number 51 draws; numbers 52 to 59 are skipped again and
    // number 60 draws because none waits behind it. That makes 2 draws.
    EXPECT_EQ(w_->CounterDraws(), before + 3 + 2);
    int released = 0;
    for (const auto &h : fake_.handled)
        released += h.first == UM_COUNTER_CHANGED && h.second == 3;
    // 2 + 1 + 60 notices for code 3 make 63; the one for code 9 is not counted. Skipped notices
    // must be reported as handled as well as drawn ones.
    EXPECT_EQ(released, 63) << "every notice taken clears its pending flag";
}

TEST_F(StatusWindow, ButtonsMenusAndKeysRunTheControllersCommands)
{
    Click(1028);
    Click(1026);
    Click(1030);
    Click(1033);
    SendMessageA(h_, WM_COMMAND, 1531, 0);
    // Control characters count from Ctrl+A as 1, so B is 2 and R is 18.
    SendMessageA(h_, WM_CHAR, 2, 0);   // Ctrl+B
    SendMessageA(h_, WM_CHAR, 18, 0);  // Ctrl+R
    for (StatusCommand c : {StatusCommand::CloseCom, StatusCommand::OpenTraffic, StatusCommand::OpenSetup,
                            StatusCommand::StartHistory, StatusCommand::OpenNetExplorer,
                            StatusCommand::OpenBootLoader, StatusCommand::OpenRemoteNet})
        EXPECT_TRUE(fake_.Ran(c)) << int(c);
    // The environment list's menu: its items go to the controller, which
    // fills the menu anew; the others are not its.
    ASSERT_EQ(GetMenuItemCount(w_->EnvMenu()), 1);
    const int fills = fake_.envFills;
    SendMessageA(h_, WM_COMMAND, LOWORD(101026), 0);
    EXPECT_EQ(fake_.envCommands.back(), UINT(LOWORD(101026)));
    EXPECT_EQ(fake_.envFills, fills + 1);
    EXPECT_EQ(GetMenuItemCount(w_->EnvMenu()), 1);
    // A client item of a socket that does not exist does nothing.
    const std::size_t n = fake_.commands.size();
    SendMessageA(h_, WM_COMMAND, 3024, 0);
    SendMessageA(h_, WM_COMMAND, 4033, 0);
    EXPECT_EQ(fake_.commands.size(), n);

    // A changed medium names the rows anew and clears the counters.
    fake_.settings.medium = kMediumCan;
    fake_.status[3] = 9;
    // Only the fake's medium has changed so far; the window finds out when this notice makes it
    // read the settings again.
    SendMessageA(h_, UM_SETTINGS_CHANGED, 0, 0);
    Pump();
    EXPECT_STREQ(w_->Label(8).text, "SW Over run:");
    EXPECT_TRUE(fake_.Ran(StatusCommand::ResetStatistics));
    EXPECT_EQ(w_->ValueText(3), "1000K");
    fake_.remoteNet = true;
    SendMessageA(h_, UM_SETTINGS_CHANGED, 0, 0);
    // The medium is still CAN, so it is the Remote Net link that takes the row's name away.
    EXPECT_STREQ(w_->Label(8).text, "---");
}

TEST_F(StatusWindow, HistoryPaneFollowsTheLogger)
{
    EXPECT_EQ(w_->PaneColour(), kPaneIdle);
    EXPECT_FALSE(IsWindowEnabled(w_->Button(1031)));
    fake_.history.recorder = true;
    fake_.history.continuous = true;
    fake_.history.fileOpen = true;
    PostMessageA(h_, HistoryStateMessage(), 0, 0);
    Pump();
    EXPECT_EQ(w_->PaneColour(), kPaneFileOpen);
    EXPECT_TRUE(IsWindowEnabled(w_->Button(1031)));
    // 1033 starts the history, so it is off while a file is open.
    EXPECT_FALSE(IsWindowEnabled(w_->Button(1033)));
    // The fake still reports an open file, so the grey comes from this message and not from
    // another look at the logger's state.
    SendMessageA(h_, UM_HISTORY_PROGRESS, 40, 1);
    EXPECT_EQ(w_->PaneColour(), kPaneIdle) << "the final progress turns the pane grey";
}

TEST_F(StatusWindow, ClosingKeepsThePlaceAndOpensTheLine)
{
    SendMessageA(h_, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(h_));
    EXPECT_EQ(fake_.detached, 1);
    EXPECT_EQ(fake_.lastPosition.x, 30);
    EXPECT_EQ(fake_.lastPosition.y, 40);
    // The line is opened because the detach was answered with true; compare the next test.
    EXPECT_TRUE(fake_.Ran(StatusCommand::OpenCom));
}

TEST_F(StatusWindow, AWindowTheControllerLetGoOfLeavesItAlone)
{
    fake_.letGo = true;  // the controller is closing its windows
    // The window still closes: the refused detach only keeps it from running OpenCom.
    SendMessageA(h_, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(h_));
    EXPECT_FALSE(fake_.Ran(StatusCommand::OpenCom)) << "no line is opened on a controller going away";
}

TEST_F(StatusWindow, PictureShowsLiveCounters)
{
    fake_.status[3] = 123;
    fake_.levels[0] = 7;
    // The notices must be handled before the capture, or the picture would show the old values.
    PostMessageA(h_, UM_COUNTER_CHANGED, 3, 0);
    PostMessageA(h_, UM_QUEUE_CHANGED, 0, 0);
    Pump();
    RECT rc;
    GetClientRect(h_, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "comstatus.bmp"));
    EXPECT_EQ(shot.Pixel(200, 100), COMST::kBackground) << "inside the settings frame";
    auto ink = [&](int x0, int y0, int x1, int y1, COLORREF c) {
        return testing_support::Ink(shot, x0, y0, x1, y1, c);
    };
    // Rows are 12 pixels apart from y = 153, so row 8 starts at 153 + 96 = 249.
    const int noAnsY = 153 + 12 * 8;
    EXPECT_GT(ink(kStatusValueX, noAnsY, 200, noAnsY + 14, kStatusRed), 10) << "the red No ans count";
    // Colour 0 is black. The value was searched for in red, so its label is told apart by both
    // place and colour.
    EXPECT_GT(ink(16, noAnsY, 100, noAnsY + 14, 0), 10) << "its black label";
    EXPECT_GT(ink(18, 457, 43, 470, kQueueLevelColour), 3) << "queue level of slave 0";
    EXPECT_GT(ink(8, 120, 100, 136, 0), 10) << "the Status: label";
}

// ---- statistics window

class TrafficWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::RegisterToolWindowClass();
        h_ = MakeTrafficWindow(fake_);
        ASSERT_NE(h_, nullptr);
        w_ = static_cast<Traffic *>(winlib::Window::FromHandle(h_));
    }
    // The window is closed first, because closing is what detaches it; checked earlier, the handle
    // would still be set. The check also holds for a test that closed the window itself.
    void TearDown() override
    {
        testing_support::CloseLeftOpen(h_);
        EXPECT_EQ(fake_.trafficWindow, nullptr) << "the window lets go of the controller";
    }
    FakeController fake_;
    HWND h_ = nullptr;
    Traffic *w_ = nullptr;
};

TEST_F(TrafficWindow, RatesMoveWhileAnotherThreadCounts)
{
    EXPECT_EQ(testing_support::WindowTitle(h_), "(tavi) Statistics");
    RECT rc;
    GetClientRect(h_, &rc);
    EXPECT_EQ(rc.right, 200);
    EXPECT_EQ(rc.bottom, 470);
    std::atomic<bool> stop{false};
    // The thread uses stop and the fake by reference, so it must be joined before this test
    // returns.
    std::thread counter([&] {
        while (!stop.load()) {
            fake_.traffic[0] += 3;
            fake_.traffic[16] += 1;
            fake_.tx += 24;
            fake_.rx += 30;
            Sleep(1);
        }
    });
    // The result is kept and checked only after the join. An ASSERT here would return with the
    // thread still running, and destroying a joinable std::thread ends the whole process.
    const bool moved = test_wait::WaitUntil([&] {
        Pump();
        return w_->Rates().ReadRate() > 0 && w_->Rates().TxRate() > 0 && w_->Rates().RxRate() > 0;
    });
    stop = true;
    counter.join();
    EXPECT_TRUE(moved) << "the 500 ms timer computes the rates";

    // Taken after the thread has stopped, so the counters no longer change under the capture.
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "traffic.bmp"));
    auto ink = [&](int x0, int y0, int x1, int y1, COLORREF c) {
        return testing_support::Ink(shot, x0, y0, x1, y1, c);
    };
    EXPECT_GT(ink(90, 11, 190, 23, 0xFF0000), 5) << "the Read counter in blue";
    // In 0x00BBGGRR order 0x6464 is red and green at 0x64 each, and 0x6400 below is green alone.
    EXPECT_GT(ink(90, 345, 190, 357, 0x6464), 5) << "Tx total";
    EXPECT_GT(ink(90, 399, 190, 411, 0x6400), 5) << "the read rate in green";
    EXPECT_GT(ink(10, 9, 85, 23, 0), 5) << "the Read label";

    // Reset starts the counters from 0 again; Close closes.
    SendMessageA(h_, WM_COMMAND, Traffic::kResetId, 0);
    // Nothing counts any more, so the rate cannot rise again between the reset and this check.
    EXPECT_EQ(w_->Rates().ReadRate(), 0u);
    SendMessageA(h_, WM_COMMAND, Traffic::kCloseId, 0);
    Pump();
    EXPECT_FALSE(IsWindow(h_));
}

}  // namespace
}  // namespace tavi
