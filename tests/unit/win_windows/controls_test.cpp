// Progress bars drawn on a device context, the progress window's update
// rule, the bitmap button's press and release commands (a double-click is a
// second press) and its owner-drawn picture reached through reflection.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "tavi/windows/controls/prog_bar_win.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// COLORREF keeps red in the low byte and blue in the high one, so kFill is green. kBack differs
// from both bar colours, so a pixel Draw left alone is told apart from one it painted.
constexpr COLORREF kRest = 0xFFFFFF, kFill = 0x00C000, kBack = 0x303030;

// The expected colours come from the bar's own geometry, so this checks that Draw agrees with
// Geometry(), not that the geometry's numbers are right.
TEST(ProgBar, DrawsFillRestAndMarkerWhereTheGeometrySays)
{
    // In the last case 0 lies half way through -50..50 and the marker's 25 three quarters through.
    const struct {
        std::int32_t min, max, value;
        bool marker;
        std::int32_t markerValue;
    } cases[] = {
        {0, 100, 50, false, 0},
        {0, 100, 150, false, 0},   // above the range: full
        {10, 10, 5, true, 10},     // the range becomes 10..11, the value its minimum
        {-50, 50, 0, true, 25},
    };
    for (const auto &c : cases) {
        ProgBar bar(nullptr, Rect{10, 10, 110, 30}, -1, kRest, kFill);
        bar.SetRange(c.min, c.max);
        bar.SetValue(c.value);
        if (c.marker) {
            bar.ShowMarker(true);
            bar.SetMarker(c.markerValue);
        }
        Dib dib(130, 40);
        dib.Clear(kBack);
        bar.Draw(dib.dc());
        const ProgBarGeometry &g = bar.Geometry();
        const Rect &in = g.Inner();
        // The middle row stays clear of the frame's top and bottom edges.
        const int y = (in.top + in.bottom) / 2;
        for (int x = in.left; x < in.right; ++x) {
            // FillPosition() is exclusive: the pixel at that x already has the rest colour. The
            // marker is two pixels wide and covers whichever colour lies beneath it.
            COLORREF want = x < g.FillPosition() ? kFill : kRest;
            if (c.marker && x >= g.MarkerX() && x < g.MarkerX() + 2)
                want = 0xC800C8;
            ASSERT_EQ(dib.Pixel(x, y), want) << "x " << x << " value " << c.value;
        }
        EXPECT_EQ(dib.Pixel(in.left - 2, y), kBack) << "outside the frame";
    }
}

TEST(WinProgBar, SkipsFastUpdatesButAlwaysShowsTheMaximum)
{
    WinProgBarArgs args{{50, 50, 350, 150}, "progress", 200, kRest, 0xE0E0E0, kFill, 100000, nullptr};
    WinProgBar w(args);
    ASSERT_NE(w.GetHwnd(), nullptr);
    EXPECT_EQ(GetWindowLongA(w.GetHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    EXPECT_FALSE(IsWindowEnabled(w.GetHwnd())) << "takes no input";
    // The order matters: 20 is dropped and leaves the value at 0, so the 200 that follows can only
    // show through the rule for the maximum.
    w.Update(20);
    EXPECT_EQ(w.Bar()->Geometry().Value(), 0) << "too soon";
    w.Update(200);
    EXPECT_EQ(w.Bar()->Geometry().Value(), 200) << "the maximum always shows";
}

// Owner window that records the button's commands in order of arrival.
class CommandLog : public winlib::Window {
public:
    std::vector<WPARAM> commands;

protected:
    // The whole wParam is compared. A notification from control 77 carries 77 in its low word, so
    // it can't equal 500 or 501.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The button's own notifications (its control id) are not counted.
        if (message == WM_COMMAND && (wParam == 500 || wParam == 501))
            commands.push_back(wParam);
        return DefWindowProc(message, wParam, lParam);
    }
};

TEST(DrCButton, PressAndReleaseCommandsAndItsPicture)
{
    CommandLog owner;
    ASSERT_NE(owner.Create(0, nullptr, "owner", WS_POPUP, 0, 0, 100, 100), nullptr);
    // A 10 x 8 image: a blue square on grey.
    HDC screen = GetDC(nullptr);
    HDC image = CreateCompatibleDC(screen);
    // Made from the screen DC, because a fresh memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would lose the colours.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 10, 8);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(image, bmp);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            SetPixel(image, x, y, (x >= 3 && x < 7 && y >= 2 && y < 6) ? 0xFF0000 : 0xC0C0C0);
    {
        // The inner block destroys the button before the image DC it was given is deleted. Its
        // size is the 10 x 8 image plus one pixel on each side.
        DrCButton b(owner.GetHwnd(), 500, 0, 20, 30, 77, image, image);
        EXPECT_EQ(b.Width(), 12);
        EXPECT_EQ(b.Height(), 10);
        // Windows sends a double-click as down, up, double-click, up; the second press never
        // arrives as WM_LBUTTONDOWN.
        for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
            SendMessageA(b.GetHwnd(), m, m == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(3, 3));
        ReleaseCapture();
        // Commands that were posted rather than sent reach the owner only here, so this must
        // precede the comparison.
        Pump();
        EXPECT_EQ(owner.commands, (std::vector<WPARAM>{500, 501, 500, 501}));

        // The parent reflects WM_DRAWITEM to the button, which draws its
        // image one pixel in with a light top-left edge.
        Dib dib(12, 10);
        dib.Clear(kBack);
        // itemState stays 0 for both drawings, so the pressed look below comes from SetState
        // alone.
        DRAWITEMSTRUCT di{};
        di.CtlType = ODT_BUTTON;
        di.CtlID = 77;
        di.hwndItem = b.GetHwnd();
        di.hDC = dib.dc();
        di.rcItem = RECT{0, 0, 12, 10};
        EXPECT_NE(SendMessageA(owner.GetHwnd(), WM_DRAWITEM, 77, reinterpret_cast<LPARAM>(&di)), 0);
        EXPECT_EQ(dib.Pixel(0, 5), 0xFAFAFAu) << "left edge";
        EXPECT_EQ(dib.Pixel(11, 5), 0x000000u) << "right edge";
        // Pixel 5,4 less the offset is image pixel 4,3, inside the blue square (x 3 to 6, y 2 to
        // 5).
        EXPECT_EQ(dib.Pixel(1 + 4, 1 + 3), 0xFF0000u) << "the image, offset by one";
        EXPECT_EQ(dib.Pixel(1 + 1, 1 + 1), 0xC0C0C0u);
        b.SetState(1);
        dib.Clear(kBack);
        SendMessageA(owner.GetHwnd(), WM_DRAWITEM, 77, reinterpret_cast<LPARAM>(&di));
        EXPECT_EQ(dib.Pixel(0, 5), 0x000000u) << "pressed: dark left edge";
        EXPECT_EQ(dib.Pixel(2 + 4, 2 + 3), 0xFF0000u) << "pressed: offset by two";
    }
    // The bitmap must be out of the DC before DeleteObject, which fails on a selected bitmap.
    SelectObject(image, old);
    DeleteObject(bmp);
    DeleteDC(image);
}

}  // namespace
}  // namespace tavi
