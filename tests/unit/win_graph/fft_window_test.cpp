// The FFT window of fftrun: a long transform (a large prime length) shown
// with its progress and stopped by a click on "Stop", a second run refused
// while the window exists, and the host's arrays as they must be after.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#define TAVI_BUILD  // fftrun is linked in, not imported
#include "tavi.h"
#include "tavi/tools/fftwin/fft_win.h"
#include "tests/unit/common/wait_until.h"

namespace tavi {
namespace {

// A prime: the transform takes its longest way (a few seconds here).
constexpr int kPrimeLength = 2097143;

HWND FftWindow() { return FindWindowA(nullptr, "FFT ver 1.0"); }

// The progress bar shows progress once its first pixels carry its colour.
bool ProgressShown(HWND fft)
{
    HDC dc = GetDC(fft);
    if (!dc)
        return false;
    const COLORREF c = GetPixel(dc, 14, 190);
    ReleaseDC(fft, dc);
    return c == FFTwin::kBarColor;
}

TEST(FftWindow, StopEndsALongRun)
{
    std::vector<double> x(kPrimeLength);
    for (int t = 0; t < kPrimeLength; ++t)
        x[size_t(t)] = std::sin(0.001 * t) + (t % 7) * 0.125;
    const std::vector<double> copy = x;
    std::vector<double> magnitude(kPrimeLength, -7.0), phase(kPrimeLength, -7.0);

    std::atomic<int> secondRun{99};
    std::atomic<bool> clicked{false};
    std::thread user([&] {
        HWND fft = nullptr, stop = nullptr;
        if (!test_wait::WaitUntil([&] {
                fft = FftWindow();
                stop = fft ? GetDlgItem(fft, FFTwin::kStopId) : nullptr;
                return stop && IsWindowEnabled(stop);
            }, 120000))
            return;
        // One FFT window at a time.
        double one = 1, m, p;
        secondRun = fftrun(&one, 1, &m, &p, 0);
        if (!test_wait::WaitUntil([&] { return ProgressShown(fft); }, 120000))
            return;
        PostMessageA(stop, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageA(stop, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        clicked = true;
    });
    const int rc = fftrun(x.data(), kPrimeLength, magnitude.data(), phase.data(), 1);
    user.join();
    ASSERT_TRUE(clicked) << "the run ended before progress showed (result " << rc << ")";
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(secondRun.load(), -2);
    EXPECT_TRUE(x == copy);
    EXPECT_EQ(magnitude[0], -7.0);
    EXPECT_EQ(phase[kPrimeLength - 1], -7.0);
    EXPECT_EQ(FftWindow(), nullptr);

    // The next run goes through: 3 samples of 1 give 2 at bin 0.
    const double three[3] = {1, 1, 1};
    double m[3], p[3];
    ASSERT_EQ(fftrun(three, 3, m, p, 0), 0);
    EXPECT_NEAR(m[0], 2, 1e-15);
    EXPECT_NEAR(m[1], 0, 1e-15);
    EXPECT_EQ(p[0], 0);
}

TEST(FftWindow, WindowTextsAndEstimate)
{
    FFTwin win(nullptr, 1, 0xEAE6E4);
    ASSERT_TRUE(win.Create("bootdialog", WS_CAPTION | WS_SYSMENU));
    RECT rc;
    GetClientRect(win.GetHwnd(), &rc);
    EXPECT_EQ(rc.right, 440);
    EXPECT_EQ(rc.bottom, 210);
    char caption[32] = {};
    GetWindowTextA(win.GetHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, "FFT ver 1.0");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(win.GetHwnd(), FFTwin::kStopId)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(win.GetHwnd(), FFTwin::kCancelId)));
    struct Case {
        int64_t n, power, estimate;
    } cases[] = {{8, 8, 24}, {100, 128, 1000}, {7, 8, 42}, {12, 16, 48}, {1, 1, 0}};
    for (const Case &c : cases) {
        win.SetSampleRange(0, c.n, c.n);
        EXPECT_EQ(win.PowerOfTwo(), c.power) << c.n;
        EXPECT_EQ(win.Estimate(), c.estimate) << c.n;
    }
    // A run of 12 samples: a constant gives 2c at bin 0; the controls are
    // back as they were.
    std::vector<double> x(12, 0.5);
    std::vector<FftComplex> out(12);
    EXPECT_EQ(win.Run(x.data(), out.data(), 12), 0);
    EXPECT_NEAR(out[0].re, 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(out[5].re, out[5].im), 0, 1e-15);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(win.GetHwnd(), FFTwin::kRunId)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(win.GetHwnd(), FFTwin::kStopId)));
}

}  // namespace
}  // namespace tavi
