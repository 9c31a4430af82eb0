// The EtherCAT adapter window under Wine over our stand-in capture library
// (12 adapters): at most 10 offered, the one clicked written into the
// settings record cut and terminated to its fields, and the error line when
// the library is missing (build/artifacts/etcsetup.bmp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavi/core/settings/comm_settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/ecat/etc_setup_dlg.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi::ecat {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// The class the first controller object registers.
void RegisterClassOnce()
{
    // The class stays registered between tests, and registering the same name again in the same
    // module would fail, so SetUp can call this before each test.
    WNDCLASSA probe;
    if (GetClassInfoA(LibraryInstance(), EtcSetUpDlg::kClassName, &probe))
        return;
    WNDCLASSA cls = {};
    cls.hInstance = LibraryInstance();
    // Static because the class goes on being used after this function has returned.
    static HBRUSH brush = nullptr;
    RegisterSystemWindowClass(cls, ClassBackground::Solid(0xCDC8EB, &brush), EtcSetUpDlg::kClassName, DefWindowProcA,
                              IDI_APPLICATION, IDC_IBEAM, CS_GLOBALCLASS | CS_DBLCLKS);
}

// Carries the list through EnumChildWindows, which hands its callback a single LPARAM.
struct Radios {
    std::vector<HWND> buttons;
};

BOOL CALLBACK CollectButton(HWND child, LPARAM data)
{
    char cls[16];
    GetClassNameA(child, cls, sizeof cls);
    // Push buttons, check boxes and radio buttons share the window class "Button", so any of them
    // would be counted. The return value TRUE keeps the enumeration going.
    if (_stricmp(cls, "Button") == 0)
        reinterpret_cast<Radios *>(data)->buttons.push_back(child);
    return TRUE;
}

// The tests take a button's place in this list as its adapter's number, so radios[9] has to be
// adapter 9.
std::vector<HWND> RadioButtons(HWND w)
{
    Radios r;
    EnumChildWindows(w, CollectButton, reinterpret_cast<LPARAM>(&r));
    return r.buttons;
}

// Whether this run has a capture library (its test entry decides).
bool HaveLibrary()
{
    HMODULE m = LoadLibraryA("wpcap.dll");
    // Gives back the reference this probe took; afterwards the handle only tells whether loading
    // worked.
    if (m)
        FreeLibrary(m);
    return m != nullptr;
}

// The record plays the owner's settings: the window gets pointers to two of its fields and writes
// the clicked adapter straight into them. The slot is the owner's handle variable, set when the
// window opens and cleared when it closes.
class EtcSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterClassOnce();
        std::memset(&record, 0x55, sizeof record);  // no terminator anywhere
        // Only the first byte of each text field becomes zero and the rest keeps 0x55. A text
        // written later without its terminator would therefore run on and give a wrong length.
        CopyText("", record.ecatAdapter);
        CopyText("", record.ecatDescription);
    }
    void TearDown() override
    {
        if (slot && IsWindow(slot))
            DestroyWindow(slot);
        // The environment belongs to the whole process, so the variable would otherwise still give
        // long names in the tests that follow.
        SetEnvironmentVariableA("TAVI_WPCAP_LONG_NAMES", nullptr);
    }
    static void CopyText(const char *text, char *field) { std::strcpy(field, text); }
    void Open() { OpenEtcSetUpDlg(record.ecatAdapter, record.ecatDescription, &slot, nullptr, nullptr); }

    CommSettings record;
    HWND slot = nullptr;
};

TEST_F(EtcSetupTest, OffersTenOfTwelveAdaptersAndTakesTheOneClicked)
{
    if (!HaveLibrary())
        GTEST_SKIP() << "run without a capture library";
    // Set before opening, because the button to check is chosen then. The adapter name is still
    // empty at that point, so the match has to come from the description.
    CopyText("Simulated EtherCAT adapter 2", record.ecatDescription);
    Open();
    ASSERT_NE(slot, nullptr);
    char title[40];
    GetWindowTextA(slot, title, sizeof title);
    EXPECT_STREQ(title, "EtherCat set up");
    const std::vector<HWND> radios = RadioButtons(slot);
    ASSERT_EQ(radios.size(), 10u) << "the first 10 of 12";
    char text[80];
    GetWindowTextA(radios[9], text, sizeof text);
    EXPECT_STREQ(text, "Simulated EtherCAT adapter 9");
    EXPECT_EQ(SendMessageA(radios[2], BM_GETCHECK, 0, 0), BST_CHECKED) << "the record's adapter";
    EXPECT_EQ(SendMessageA(radios[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
    RECT rc;
    GetClientRect(slot, &rc);
    EXPECT_EQ(rc.right, 700);
    // Buttons stand 20 apart from y = 10 and are 15 high: the tenth starts at 190 and ends at 205,
    // which makes the client area 210 high.
    EXPECT_EQ(rc.bottom, 10 + 20 * 9 + 15 + 5) << "to the last button's bottom + 5";

    // SendMessageA returns after the click has been handled, so the record can be read on the next
    // line without pumping messages.
    SendMessageA(radios[3], BM_CLICK, 0, 0);
    EXPECT_STREQ(record.ecatDescription, "Simulated EtherCAT adapter 3");
    EXPECT_STREQ(record.ecatAdapter, "\\Device\\NPF_{TAVI-SIM-3}");
    EXPECT_EQ(SendMessageA(radios[2], BM_GETCHECK, 0, 0), BST_UNCHECKED);

    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(slot, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "etcsetup.bmp"));
    EXPECT_EQ(shot.Pixel(650, 5), COLORREF(0xCDC8EB)) << "background above the first button";
    int dark = 0;  // the first button's text
    for (int y = 10; y < 25; ++y)
        for (int x = 30; x < 200; ++x)
            dark += (shot.Pixel(x, y) & 0xFFFFFF) == 0;
    // A low bound and not an exact count, because the number of black pixels depends on how the
    // font is drawn.
    EXPECT_GT(dark, 20);

    // Opening again brings the same window back.
    const HWND first = slot;
    Open();
    EXPECT_EQ(slot, first);
    SendMessageA(slot, WM_CLOSE, 0, 0);
    EXPECT_EQ(slot, nullptr) << "closing clears the owner's slot";
}

TEST_F(EtcSetupTest, LongNamesAreCutToTheRecordsFields)
{
    if (!HaveLibrary())
        GTEST_SKIP() << "run without a capture library";
    // Has to come before Open, which makes the buttons from the adapters' names.
    SetEnvironmentVariableA("TAVI_WPCAP_LONG_NAMES", "1");
    Open();
    ASSERT_NE(slot, nullptr);
    const std::vector<HWND> radios = RadioButtons(slot);
    ASSERT_GE(radios.size(), 2u);
    SendMessageA(radios[1], BM_CLICK, 0, 0);
    // 249 characters and the terminator take 250 bytes. Both fields are measured because one click
    // writes both.
    EXPECT_EQ(std::strlen(record.ecatAdapter), 249u);
    EXPECT_EQ(std::strlen(record.ecatDescription), 249u);
    EXPECT_EQ(std::string(record.ecatDescription, 28), "Simulated EtherCAT adapter 1");
    // The name ends the field before the description's: the description is
    // whole, and the field before the name is untouched.
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(&record)[107], 0x55);
}

TEST_F(EtcSetupTest, MissingLibraryShowsTheErrorLine)
{
    // Skips in the opposite case to the other tests here, so it takes one run with the library and
    // one without to cover them all.
    if (HaveLibrary())
        GTEST_SKIP() << "run with a capture library";
    Open();
    ASSERT_NE(slot, nullptr);
    // The window opens even without the library, with a static text in place of the buttons.
    EXPECT_TRUE(RadioButtons(slot).empty());
    HWND line = FindWindowExA(slot, nullptr, "Static", nullptr);
    ASSERT_NE(line, nullptr);
    char text[120];
    GetWindowTextA(line, text, sizeof text);
    EXPECT_STREQ(text, "Error! fail to load wpcap.dll  (probably need to install wincap)");
    EXPECT_STREQ(record.ecatAdapter, "") << "the record unchanged";
}

}  // namespace
}  // namespace tavi::ecat
