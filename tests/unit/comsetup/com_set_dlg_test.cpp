// The communication setup window on a fake controller under Wine: the
// record shown in its controls, a box edited by window messages and applied
// (corrected values written back), the rate list following the medium, the
// enables while a Remote Net link is open, "Apply" enabled only with
// something to apply, a refused local port, closing, and its picture.
#include "tavi/windows/comsetup/com_set_dlg.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/comstatus/tool_window_support.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// Makes a real setup window, works its controls through window messages and checks both what they
// show and what reaches the controller. FakeTarget plays the controller: it hands out one record,
// keeps the arguments of the calls it gets and answers 0. The fixture fills that record before the
// window is made, because the controls are expected to show it from the start. SendMessageA
// returns once the window has handled the message, so most results can be read on the next line.
// Changes made by the window's timer are awaited in a loop that calls Pump.
class FakeTarget : public ComSetupTarget {
public:
    CommSettings settings = DefaultCommSettings();
    // Just a number handed back to the window; 0x40 stands for an open medium.
    std::intptr_t handle = 0x40;
    bool remoteNet = false;
    std::vector<CommSettings> applied;
    std::vector<HWND> forgotten;
    bool ethernet = false;
    std::vector<CommSettings> reconnected;
    int disconnects = 0;

    // The flag is ignored, so either kind of window gets the same record.
    CommSettings SetupRecord(bool) const override { return settings; }
    std::intptr_t StatusMediumHandle() const override { return handle; }
    bool RemoteNetOpen() const override { return remoteNet; }
    bool EthernetSocketExists() const override { return ethernet; }
    bool EthernetConnected() const override { return false; }
    // The applied record also becomes the one SetupRecord returns. Without that the window would
    // go on seeing a difference and Apply could not go off again.
    int ApplySetup(const CommSettings &record, bool remote) override
    {
        applied.push_back(record);
        settings = record;
        return 0;
    }
    void ForgetSetupWindow(bool, HWND w) override { forgotten.push_back(w); }
    int ReconnectEthernetLink(const CommSettings &record) override
    {
        reconnected.push_back(record);
        return 0;
    }
    int DisconnectEthernetLink() override
    {
        ++disconnects;
        return 0;
    }
    HFONT StatusLabelFont() const override { return testing_support::ControllerLabelFont(); }
};

class SetupWindow : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs; it uses h_ alone, so a
    // null w_ does no harm there.
    void SetUp() override
    {
        testing_support::RegisterToolWindowClass();
        fake_.settings.medium = kMediumSerial;
        fake_.settings.comPort = 5;
        fake_.settings.baudIndex = 8;
        fake_.settings.retries = 3;
        fake_.settings.localPort = 4000;
        h_ = MakeComSetDlg(fake_, false);
        ASSERT_NE(h_, nullptr);
        w_ = static_cast<ComSetDlg *>(winlib::Window::FromHandle(h_));
        ASSERT_NE(w_, nullptr);
    }
    // Also runs after tests that closed the window themselves, when h_ no longer names a window.
    void TearDown() override
    {
        testing_support::CloseLeftOpen(h_);
    }
    // Text longer than 63 characters is cut; the zeroed buffer gives an empty string if nothing
    // could be read.
    std::string Text(UINT id) const
    {
        char t[64] = {};
        GetWindowTextA(w_->Control(id), t, sizeof t);
        return t;
    }
    // With no entry selected CB_GETCURSEL answers -1 and the result is an empty string.
    // CB_GETLBTEXT takes no buffer size, so an entry must fit in 64 bytes with its terminator.
    std::string ListText(UINT id) const
    {
        const HWND list = w_->Control(id);
        const LRESULT sel = SendMessageA(list, CB_GETCURSEL, 0, 0);
        char t[64] = {};
        if (sel >= 0)
            SendMessageA(list, CB_GETLBTEXT, WPARAM(sel), LPARAM(t));
        return t;
    }
    void SetBox(UINT id, const char *text) { SendMessageA(w_->Control(id), WM_SETTEXT, 0, LPARAM(text)); }
    void Click(UINT id) { SendMessageA(w_->Control(id), BM_CLICK, 0, 0); }
    bool Checked(UINT id) const { return SendMessageA(w_->Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    FakeTarget fake_;
    HWND h_ = nullptr;
    ComSetDlg *w_ = nullptr;
};

TEST_F(SetupWindow, ShowsTheRecordAndAppliesAnEditedBox)
{
    EXPECT_EQ(testing_support::WindowTitle(h_), "tavi Communication Setup");
    EXPECT_FALSE(IsWindowVisible(w_->Control(ComSetDlg::kUpdate))) << "the local window has no Upd";
    // The medium buttons have consecutive ids, so kMediumFirst plus the number of a medium is its
    // button; number 1 is the serial medium set in SetUp.
    EXPECT_TRUE(Checked(ComSetDlg::kMediumFirst + 1));
    EXPECT_EQ(ListText(ComSetDlg::kRateList), "115200");
    EXPECT_EQ(ListText(ComSetDlg::kPortList), "COM5  ");
    EXPECT_EQ(Text(ComSetDlg::kBoxFirst + kBoxRetries), "3");

    // Three kinds of correction: 200 retries are replaced by 8, a timeout of 0 is raised to 1 and
    // a pacing of 5000 is cut to 1000.
    SetBox(ComSetDlg::kBoxFirst + kBoxRetries, "200");
    SetBox(ComSetDlg::kBoxFirst + kBoxTimeout, "0");
    SetBox(ComSetDlg::kBoxFirst + kBoxPacing, "5000");
    // Apply changes state while messages are dispatched, so each round pumps before it looks. The
    // click below needs the button enabled.
    ASSERT_TRUE(test_wait::WaitUntil([&] {
        Pump();
        return IsWindowEnabled(w_->Control(ComSetDlg::kApply)) != FALSE;
    })) << "an edited box enables Apply";
    Click(ComSetDlg::kApply);
    ASSERT_EQ(fake_.applied.size(), 1u);
    EXPECT_EQ(fake_.applied[0].retries, 8);
    EXPECT_EQ(fake_.applied[0].answerTimeout, 1);
    EXPECT_EQ(fake_.applied[0].canPacing, 1000);
    EXPECT_EQ(Text(ComSetDlg::kBoxFirst + kBoxRetries), "8") << "the corrected retries are written back";
    EXPECT_EQ(Text(ComSetDlg::kBoxFirst + kBoxPacing), "1000");
    // Close has to be usable after an apply, since the window refuses WM_CLOSE while that button
    // is disabled.
    EXPECT_TRUE(IsWindowEnabled(w_->Control(ComSetDlg::kClose)));
    // Nothing left to apply: the timer disables Apply again.
    EXPECT_TRUE(test_wait::WaitUntil([&] {
        Pump();
        return !IsWindowEnabled(w_->Control(ComSetDlg::kApply));
    }));
}

TEST_F(SetupWindow, EthernetReconnectAndDisconnectReachTheController)
{
    // Serial: the buttons are off and do nothing.
    EXPECT_FALSE(IsWindowEnabled(w_->Control(ComSetDlg::kReconnect)));
    Click(ComSetDlg::kReconnect);
    EXPECT_TRUE(fake_.reconnected.empty());
    // The open window was filled from the serial record, so it is closed and a new one made from
    // the changed record. Both h_ and w_ must be replaced, or the helpers would talk to a window
    // that is gone.
    testing_support::CloseLeftOpen(h_);
    fake_.settings.medium = kMediumEthernet;
    fake_.settings.protocol = 1;
    fake_.settings.remotePort = 5000;
    // The Ethernet medium alone does not enable Reconnect; a socket must exist too.
    fake_.ethernet = true;
    h_ = MakeComSetDlg(fake_, false);
    ASSERT_NE(h_, nullptr);
    w_ = static_cast<ComSetDlg *>(winlib::Window::FromHandle(h_));
    ASSERT_TRUE(IsWindowEnabled(w_->Control(ComSetDlg::kReconnect)));
    SetBox(ComSetDlg::kBoxFirst + kBoxIp, "127.0.0.7");
    SetBox(ComSetDlg::kBoxFirst + kBoxRemotePort, "5001");
    // No Apply comes first: the click itself reads the boxes, so the record passed on holds the
    // typed address and port, while protocol 1 comes from the record.
    Click(ComSetDlg::kReconnect);
    ASSERT_EQ(fake_.reconnected.size(), 1u);
    EXPECT_STREQ(fake_.reconnected[0].ipAddress, "127.0.0.7");
    EXPECT_EQ(fake_.reconnected[0].remotePort, 5001);
    EXPECT_EQ(fake_.reconnected[0].protocol, 1);
    Click(ComSetDlg::kDisconnect);
    EXPECT_EQ(fake_.disconnects, 1);
}

TEST_F(SetupWindow, ListChoicesAndTheRateListOfTheMedium)
{
    Click(ComSetDlg::kMediumFirst + kMediumCan);
    EXPECT_EQ(w_->Record().medium, kMediumCan);
    EXPECT_EQ(ListText(ComSetDlg::kRateList), "1000K") << "the CAN rate of index 7";
    EXPECT_FALSE(IsWindowEnabled(w_->Control(ComSetDlg::kPortList)));
    EXPECT_TRUE(IsWindowEnabled(w_->Control(ComSetDlg::kBoxFirst + kBoxCanTx)));
    Click(ComSetDlg::kMediumFirst + kMediumRs485);
    // baudIndex kept its 8 while the CAN rates were listed, because CAN has an index of its own.
    EXPECT_EQ(ListText(ComSetDlg::kRateList), "115200");
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand. List entries
    // count from 0 and ports from 1: entry 11 is COM12.
    SendMessageA(w_->Control(ComSetDlg::kPortList), CB_SETCURSEL, 11, 0);
    SendMessageA(h_, WM_COMMAND, MAKEWPARAM(ComSetDlg::kPortList, CBN_SELCHANGE),
                 LPARAM(w_->Control(ComSetDlg::kPortList)));
    EXPECT_EQ(w_->Record().comPort, 12);
    SendMessageA(w_->Control(ComSetDlg::kRateList), CB_SETCURSEL, 3, 0);
    SendMessageA(h_, WM_COMMAND, MAKEWPARAM(ComSetDlg::kRateList, CBN_SELCHANGE),
                 LPARAM(w_->Control(ComSetDlg::kRateList)));
    // Unlike the port, the rate is stored as the list index itself, so entry 3 gives 3.
    EXPECT_EQ(w_->Record().baudIndex, 3);

    // With a Remote Net link the local line's controls are off.
    fake_.remoteNet = true;
    // Setting the flag in the fake tells the window nothing; this message makes it work out its
    // enables again.
    SendMessageA(h_, UM_SETTINGS_RELOAD, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(w_->Control(ComSetDlg::kMediumFirst)));
    EXPECT_FALSE(IsWindowEnabled(w_->Control(ComSetDlg::kRateList)));
    EXPECT_FALSE(IsWindowEnabled(w_->Control(ComSetDlg::kParityList)));

    // ">>" shows the switches below.
    Click(ComSetDlg::kMore);
    RECT rc;
    GetClientRect(h_, &rc);
    // The client area starts at 0, so bottom is its height: 605 with the switches shown, 485
    // without, 120 pixels apart.
    EXPECT_EQ(rc.bottom, 605);
    EXPECT_EQ(Text(ComSetDlg::kMore), "<<");
    Click(ComSetDlg::kMore);
    GetClientRect(h_, &rc);
    EXPECT_EQ(rc.bottom, 485);
}

// A bad port does not stop the apply: the controller still gets the record once, with the 4000
// from SetUp in place of the 70000 typed.
TEST_F(SetupWindow, ARefusedLocalPortLeavesTheRecordAsItWas)
{
    Click(ComSetDlg::kMediumFirst + kMediumEthernet);
    SetBox(ComSetDlg::kBoxFirst + kBoxLocalPort, "70000");
    Click(ComSetDlg::kApply);
    ASSERT_EQ(fake_.applied.size(), 1u);
    EXPECT_EQ(fake_.applied[0].localPort, 4000);
    EXPECT_EQ(Text(ComSetDlg::kBoxFirst + kBoxLocalPort), "4000") << "the box shows what the record kept";
}

TEST_F(SetupWindow, ClosingIsRefusedWhileCloseIsDisabledAndTellsTheController)
{
    EnableWindow(w_->Control(ComSetDlg::kClose), FALSE);
    SendMessageA(h_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(h_));
    EnableWindow(w_->Control(ComSetDlg::kClose), TRUE);

    RECT rc;
    GetClientRect(h_, &rc);
    Dib shot(rc.right, rc.bottom);
    // The picture must be taken before the window is closed further down.
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "comsetup.bmp"));
    EXPECT_EQ(shot.Pixel(125, 30), GetSysColor(COLOR_MENU)) << "the background between the frames";
    // A COLORREF is 0x00BBGGRR, so this is red 0x32, green 0x32, blue 0x64. A handful of pixels is
    // enough, so the exact glyph shapes do not matter.
    EXPECT_GT(testing_support::Ink(shot, 10, 7, 40, 20, 0x643232), 5) << "\"BPS:\"";

    SendMessageA(w_->Control(ComSetDlg::kClose), BM_CLICK, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(h_));
    ASSERT_EQ(fake_.forgotten.size(), 1u);
    // The window is gone by now; its handle is only compared as a value.
    EXPECT_EQ(fake_.forgotten[0], h_);
}

// "EtherCat..." opens the adapter window over this window's record (one at
// a time); it goes when the setup window goes.
TEST_F(SetupWindow, EtherCatOpensTheAdapterWindowThatGoesWithIt)
{
    WNDCLASSA probe;
    // Registering a class name twice fails, so the class is added only if it is not there yet. It
    // outlives this test, which is why its brush is static.
    if (!GetClassInfoA(LibraryInstance(), "ethrcatwin", &probe)) {
        WNDCLASSA cls{};
        cls.hInstance = LibraryInstance();
        static HBRUSH brush = nullptr;
        RegisterWindowClass(cls, ClassBackground::Solid(0xCDC8EB, &brush), "ethrcatwin", DefWindowProcA, 0, 0,
                            CS_GLOBALCLASS | CS_DBLCLKS);
    }
    Click(ComSetDlg::kMediumFirst + 4);
    ASSERT_TRUE(IsWindowEnabled(w_->Control(ComSetDlg::kEtherCat)));
    Click(ComSetDlg::kEtherCat);
    const HWND adapters = w_->EtherCatSetup();
    ASSERT_NE(adapters, nullptr);
    EXPECT_EQ(testing_support::WindowTitle(adapters), "EtherCat set up");
    Click(ComSetDlg::kEtherCat);
    EXPECT_EQ(w_->EtherCatSetup(), adapters) << "the open one again";

    SendMessageA(w_->Control(ComSetDlg::kClose), BM_CLICK, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindow(h_));
    // Only the setup window was closed by the test, so the adapter window must have been taken
    // down with it.
    EXPECT_FALSE(IsWindow(adapters));
}

}  // namespace
}  // namespace tavi
