// A real text window driven by its messages: the cells it draws (after
// writes, scrolls and a mouse selection) are what the memory renderer draws
// from the same screen model; Ctrl+C puts the selection on the clipboard;
// keys reach the right hooks; placement goes through a "sav" file.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/winlib/clipboard.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/textscreen/text_screen_render.h"
#include "tavi/windows/textscreen/text_window.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;

constexpr COLORREF kBlack = 0x000000;

// Records what reaches the subclass hooks.
class ProbeText : public TextWindow {
public:
    ProbeText() : TextWindow(20, 8, 12, kBlack, 40, winlib::Lifetime::DeletedByOwner) {}
    std::vector<std::string> calls;

protected:
    void CreateCaret(bool) override {}
    int PlaceCaret() override { return 0; }
    void OnSpecialKey(int scan) override { calls.push_back("special " + std::to_string(scan)); }
    void OnChar(int c) override { calls.push_back("char " + std::to_string(c)); }
    void OnFunctionKey(LPARAM key) override { calls.push_back("function " + std::to_string(key)); }
    void OnKeyUp() override {}
    void ExecuteLine() override {}
    void OnResize() override {}
    void OnFocus() override {}
};

LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

class TextWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(SharedGlyphFont(), nullptr);
        w_ = new ProbeText;
        // 10 rows of 12 pixels and 30 columns of 8 pixels, with the margins.
        ASSERT_NE(w_->Create(0, TextWindow::ClassName(), "text", WS_POPUP, 10, 10, 300, 200), nullptr);
        SizeClientTo(w_->GetHwnd(), 5 + 240 + 5, 5 + 120 + 1, true);
    }
    void TearDown() override { delete w_; }
    // Picture of the window against the model's own rendering; with an
    // artifact name also the window as it stands on the screen, saved.
    void ExpectPicture(const char *what, const char *artifact = nullptr)
    {
        RECT rc;
        GetClientRect(w_->GetHwnd(), &rc);
        Dib dib(rc.right, rc.bottom);
        ASSERT_TRUE(testing_support::PrintClient(w_->GetHwnd(), &dib));
        MemoryBitmap bm(rc.right, rc.bottom, kBlack);
        RenderScreen(&bm, GlyphSet::Builtin(), w_->Screen());
        EXPECT_EQ(dib.Differences(bm, 0, 0, rc.right, rc.bottom, what), 0) << what;
        last_ = std::make_unique<Dib>(rc.right, rc.bottom);
        if (artifact) {
            ASSERT_TRUE(testing_support::ScreenClient(w_->GetHwnd(), last_.get()));
            EXPECT_EQ(last_->Differences(bm, 0, 0, rc.right, rc.bottom, "on the screen"), 0) << what;
            EXPECT_TRUE(testing_support::SaveArtifact(*last_, artifact));
        } else {
            testing_support::PrintClient(w_->GetHwnd(), last_.get());
        }
    }
    ProbeText *w_ = nullptr;
    std::unique_ptr<Dib> last_;
};

TEST_F(TextWindowTest, CellsAfterWritesScrollsAndSelectionAreDrawnAsTheModelSays)
{
    const TextScreen &s = w_->Screen();
    ASSERT_EQ(s.VisibleRows(), 10);
    ASSERT_EQ(s.VisibleColumns(), 30);
    w_->Print("green on black", 0, 0x00FF00, kBlack, false, 0);
    w_->Print("red", 2, 0x0000FF, 0xFFFFFF, true, 0);
    w_->Print("\xe0\xe1 blue on silver", 0, 0xFF0000, 0xC0C0C0, true, 0);
    ExpectPicture("three lines");

    for (int i = 0; i < 12; ++i)
        w_->Print(("line " + std::to_string(i)).c_str(), 0, 0xFFFFFF, kBlack, true, 0);
    EXPECT_EQ(s.TopLine(), s.LinesUsed() - 10) << "the view follows the end";
    SendMessageA(w_->GetHwnd(), WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(s.TopLine(), s.LinesUsed() - 11);
    SendMessageA(w_->GetHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(s.TopLine(), s.LinesUsed() - 14) << "three lines per wheel step";
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    GetScrollInfo(w_->GetHwnd(), SB_VERT, &si);
    EXPECT_EQ(si.nPos, s.TopLine()) << "the scroll bar follows";
    ExpectPicture("scrolled back");
    ASSERT_EQ(s.TopLine(), 1);

    // Drag from the second cell of the first visible row ("  red") to the
    // fifth cell of the next row: the cells between show swapped colours.
    SendMessageA(w_->GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, Point(5 + 8 + 2, 5 + 2));
    SendMessageA(w_->GetHwnd(), WM_MOUSEMOVE, MK_LBUTTON, Point(5 + 4 * 8 + 2, 5 + 12 + 2));
    SendMessageA(w_->GetHwnd(), WM_LBUTTONUP, 0, Point(5 + 4 * 8 + 2, 5 + 12 + 2));
    EXPECT_TRUE(s.Selected(1, 1));
    EXPECT_TRUE(s.Selected(4, 2));
    EXPECT_FALSE(s.Selected(5, 2));
    ExpectPicture("selection", "text_window.bmp");
    // Known places of the screenshot: the margin is the background; a selected
    // blank of the blue-on-silver line has blue paper; a blank beyond the
    // selection keeps black paper.
    EXPECT_EQ(last_->Pixel(1, 1), kBlack);
    EXPECT_EQ(last_->Pixel(5 + 2 * 8 + 3, 5 + 12 + 6), 0xFF0000u) << "selected blank";
    EXPECT_EQ(last_->Pixel(5 + 20 * 8 + 3, 5 + 12 + 6), kBlack) << "unselected blank";

    SendMessageA(w_->GetHwnd(), WM_CHAR, 3, 0);
    std::string copied;
    ASSERT_TRUE(winlib::ReadClipboardText(nullptr, &copied, 1000));
    EXPECT_EQ(copied, " red" + std::string(33, ' ') + "\r\n\xe0\xe1 bl");
}

// The left button held below the text: the window keeps posting itself
// mouse moves, one line of scrolling each, until the last line is in view,
// and the selection follows to it.
TEST_F(TextWindowTest, ButtonHeldBelowTheTextScrollsToTheEnd)
{
    const TextScreen &s = w_->Screen();
    for (int i = 0; i < 19; ++i)
        w_->Print(("row " + std::to_string(i)).c_str(), 0, 0xFFFFFF, kBlack, true, 0);
    ASSERT_EQ(s.LinesUsed(), 20);
    for (int i = 0; i < 3; ++i)
        SendMessageA(w_->GetHwnd(), WM_VSCROLL, SB_PAGEUP, 0);
    ASSERT_EQ(s.TopLine(), 0);
    const int rows = s.VisibleRows();

    SendMessageA(w_->GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, Point(5 + 2, 5 + 12 + 2));
    const LPARAM below = Point(5 + 2, 5 + rows * 12);  // the bottom margin
    SendMessageA(w_->GetHwnd(), WM_MOUSEMOVE, MK_LBUTTON, below);
    EXPECT_EQ(s.TopLine(), 1) << "one line per mouse message";
    for (int i = 0; i < 50 && s.TopLine() < s.LinesUsed() - rows; ++i)
        testing_support::Pump();
    EXPECT_EQ(s.TopLine(), s.LinesUsed() - rows) << "scrolled on to the end";
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, w_->GetHwnd(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) << "and stopped there";
    SendMessageA(w_->GetHwnd(), WM_LBUTTONUP, 0, below);
    EXPECT_TRUE(s.Selected(0, 1));
    EXPECT_TRUE(s.Selected(0, s.LinesUsed() - 1)) << "the selection reaches the last line";
}

TEST_F(TextWindowTest, KeysReachTheirHooks)
{
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char *expected;  // null: no hook call
    } cases[] = {
        {WM_KEYDOWN, VK_F5, 0x3F0001, "function 4128769"},
        {WM_KEYDOWN, VK_F5, 0x403F0001, nullptr},  // auto-repeat
        {WM_KEYDOWN, VK_F10, 0x440001, nullptr},
        {WM_KEYDOWN, VK_HOME, 0x01470001, "special 71"},
        {WM_KEYDOWN, VK_INSERT, 0x01520001, nullptr},  // toggles insert mode
        {WM_KEYDOWN, 'A', 0x1E0001, nullptr},
        {WM_CHAR, 'a', 0x1E0001, "char 97"},
    };
    for (const auto &c : cases) {
        w_->calls.clear();
        SendMessageA(w_->GetHwnd(), c.message, c.wParam, c.lParam);
        if (c.expected) {
            ASSERT_EQ(w_->calls.size(), 1u) << c.expected;
            EXPECT_EQ(w_->calls[0], c.expected);
        } else {
            EXPECT_TRUE(w_->calls.empty()) << std::hex << c.lParam;
        }
    }
    EXPECT_FALSE(w_->Screen().InsertMode()) << "Insert toggled it off";
}

// ---- placement in a settings file

std::string SavPath(const char *name)
{
    char folder[kSettingSize] = {};
    ReadSetting("Environment", "RVX_SAV", folder);
    return std::string(folder) + name;
}

TEST(BaseWinSettings, PlacementAndNumberRoundTripThroughTheSavFile)
{
    const char *name = "tavi_test_basewin.sav";
    DeleteFileA(SavPath(name).c_str());
    BaseWin *a = new BaseWin(winlib::Lifetime::DeletedByOwner);
    ASSERT_NE(a->Create(0, nullptr, "a", WS_OVERLAPPEDWINDOW, 40, 50, 300, 200), nullptr);
    a->windowNumber = 7;
    ASSERT_TRUE(a->SaveSettingsFile(name));
    delete a;
    HANDLE f = CreateFileA(SavPath(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << "written into the RVX_SAV folder";
    EXPECT_EQ(GetFileSize(f, nullptr), 48u);
    CloseHandle(f);

    BaseWin b(winlib::Lifetime::DeletedByOwner);
    ASSERT_NE(b.Create(0, nullptr, "b", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100), nullptr);
    ASSERT_TRUE(b.LoadSettingsFile(name));
    EXPECT_EQ(b.windowNumber, 7);
    b.ApplyPlacement(true);
    RECT rc;
    GetWindowRect(b.GetHwnd(), &rc);
    EXPECT_EQ(rc.left, 40);
    EXPECT_EQ(rc.top, 50);
    EXPECT_EQ(rc.right - rc.left, 300);
    EXPECT_EQ(rc.bottom - rc.top, 200);
    EXPECT_FALSE(IsWindowVisible(b.GetHwnd())) << "kept hidden as asked";
    DeleteFileA(SavPath(name).c_str());
}

TEST(BaseWinSettings, MissingShortOrDamagedFilesKeepTheDefaults)
{
    const char *name = "tavi_test_basewin_bad.sav";
    const struct {
        const char *what;
        std::vector<std::uint8_t> data;  // empty with missing: no file
        bool missing;
    } cases[] = {
        {"missing", {}, true},
        {"short", std::vector<std::uint8_t>(47, 0), false},
        {"length field 43", [] {
             std::vector<std::uint8_t> d(48, 0);
             d[0] = 43;
             return d;
         }(), false},
    };
    for (const auto &c : cases) {
        DeleteFileA(SavPath(name).c_str());
        if (!c.missing) {
            HANDLE f = CreateFileA(SavPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD w = 0;
            WriteFile(f, c.data.data(), static_cast<DWORD>(c.data.size()), &w, nullptr);
            CloseHandle(f);
        }
        BaseWin b(winlib::Lifetime::DeletedByOwner);
        EXPECT_FALSE(b.LoadSettingsFile(name)) << c.what;
        EXPECT_EQ(b.windowNumber, -1) << c.what;
        EXPECT_EQ(b.placement.length, 44) << c.what;
    }
    DeleteFileA(SavPath(name).c_str());
}

}  // namespace
}  // namespace tavi
