/*
 * Runs one blocking transform inside a small progress window and draws its state between blocks of
 * work. RunFftWindow claims a process-wide flag, builds the window, gives it the sample range and
 * calls Run, which hands the window itself to FftTransform as its monitor. The transform then
 * calls back: Progress records the steps and redraws when the percentage changes, while
 * StopRequested looks for a press on the stop button and lets a pending paint through.
 * SetSampleRange has to come before Run, because the percentage is measured against the estimate
 * it stores.
 */
#include "tavi/tools/fftwin/fft_win.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "platform/winlib/gdi.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/util/text_util.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/fftwin/fft_progress.h"
#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {

namespace {

constexpr int kClientWidth = 440;
constexpr int kClientHeight = 210;
// COLORREF holds blue in its high byte, so both text colours are blues: 100 here, 200 for the
// percentage.
constexpr COLORREF kTextColor = 0x640000;
constexpr COLORREF kPercentColor = 0xC80000;

// The one FFT window of the process: a second request while it exists is
// refused.
std::atomic<bool> g_fftWindowExists{false};

void DrawTextAt(HDC dc, int x, int y, const std::string &text, COLORREF colour)
{
    SetTextColor(dc, colour);
    TextOutA(dc, x, y, text.c_str(), int(text.size()));
}

}  // namespace

FFTwin::FFTwin(HWND owner, int mode, COLORREF background)
    : winlib::FrameWindow(winlib::Lifetime::DeletedByOwner), owner_(owner), mode_(mode), background_(background)
{
}

FFTwin::~FFTwin()
{
    // The destructor body runs before the members go, so the buttons and the bar still exist while
    // the window is destroyed.
    if (GetHwnd())
        DestroyWindow();
}

HWND FFTwin::Create(const char *className, DWORD style)
{
    WNDCLASSA probe;
    if (className && !GetClassInfoA(LibraryInstance(), className, &probe))
        className = nullptr;
    // Created without WS_VISIBLE whatever the caller asked, so the frame is not seen at its
    // provisional 200 x 200 size; it is shown at the end, once sized and filled.
    HWND hwnd = CreateFrame(className, "FFT ver 1.0", style & ~WS_VISIBLE, RECT{0, 0, 200, 200}, owner_);
    if (!hwnd)
        return nullptr;
    // Grows the wanted client area by the borders and caption of the styles the window really has.
    // The left and top edges may become negative, hence the differences below.
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    HFONT font = SharedArialFont();
    struct {
        winlib::Button *button;
        const char *text;
        int x;
        UINT id;
        DWORD style;
    } buttons[] = {
        {&run_, "Run FFT", 30, kRunId, WS_VISIBLE},
        {&stop_, "Stop", 170, kStopId, WS_VISIBLE | WS_DISABLED},
        {&cancel_, "Cancel", 310, kCancelId, 0},
    };
    for (auto &b : buttons) {
        if (!b.button->CreateButton(b.text, BS_PUSHBUTTON | b.style, RECT{b.x, 120, b.x + 100, 145}, hwnd, b.id))
            return nullptr;
        if (font)
            b.button->SetFont(font, false);
    }
    bar_.reset(new ProgBar(hwnd, Rect{10, 180, 435, 200}, -1, GetSysColor(COLOR_MENU), kBarColor));
    bar_->Show(SW_HIDE, false);
    if (style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return hwnd;
}

void FFTwin::SetSampleRange(int64_t first, int64_t last, int64_t available)
{
    first_ = first;
    last_ = last;
    available_ = available;
    // The range is half open, so last - first is the count. For 1000 samples the power is 1024,
    // the direct steps are 1000 * (3 * 1 + 3 * 4) = 15000 and those of the power 1024 * 10 =
    // 10240; the estimate takes the direct figure, since Run transforms the count as it is.
    powerOfTwo_ = FftPowerOfTwo(last - first);
    directSteps_ = FftSteps(last - first);
    powerOfTwoSteps_ = FftSteps(powerOfTwo_);
    stepsDone_ = 0;
    estimate_ = directSteps_;
    if (GetHwnd())
        InvalidateRect(nullptr, TRUE);
}

void FFTwin::SetRunning(bool running)
{
    running_ = running;
    EnableWindow(run_.GetHwnd(), !running);
    EnableWindow(cancel_.GetHwnd(), !running);
    // Stop has to be enabled during a run: a disabled window gets no mouse input, and
    // StopRequested looks for a button press queued for it.
    EnableWindow(stop_.GetHwnd(), running);
    if (bar_) {
        if (running)
            bar_->SetRange(0, 100);
        bar_->Show(running ? SW_SHOW : SW_HIDE, !running);
    }
}

int FFTwin::Run(const double *x, FftComplex *out, int64_t n)
{
    stepsDone_ = 0;
    // No percentage equals -1, so the first Progress call draws even at 0%.
    lastPercent_ = -1;
    SetRunning(true);
    const int r = FftTransform(x, out, n, this);
    SetRunning(false);
    // Clicks on "Cancel" made while the run kept the thread busy are dropped.
    MSG m;
    while (PeekMessageA(&m, cancel_.GetHwnd(), WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // Failures of the transform, a bad length included, all come out as -1.
    return r == kFftStopped ? 1 : r == kFftDone ? 0 : -1;
}

void FFTwin::Progress(int64_t stepsDone)
{
    stepsDone_ = stepsDone;
    const int percent = FftPercent(stepsDone, estimate_);
    // Limits drawing to changes of the whole percentage: with an estimate of 15000, steps 150 to
    // 299 all give 1% and draw once.
    if (percent == lastPercent_ || !GetHwnd())
        return;
    winlib::ClientDC dc(GetHwnd());
    DrawProgress(dc.Get());
}

bool FFTwin::StopRequested()
{
    // A press on "Stop" waiting in the queue (looked at, left there) stops
    // the run; otherwise a pending paint is done now, the only repainting
    // while the run keeps the thread busy.
    MSG m;
    if (stop_.GetHwnd() && PeekMessageA(&m, stop_.GetHwnd(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE))
        return true;
    // UpdateWindow sends WM_PAINT straight to the window procedure, so no message loop is needed
    // here.
    if (GetHwnd() && GetUpdateRect(GetHwnd(), nullptr, FALSE))
        UpdateWindow(GetHwnd());
    return false;
}

void FFTwin::DrawProgress(HDC dc)
{
    const int percent = FftPercent(stepsDone_, estimate_);
    HFONT font = SharedArialFont();
    winlib::SelectObjectScope sel(dc, font);
    // Opaque text paints over the previous digits without an erase, and the trailing blanks cover
    // what a longer text left behind.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, winlib::PlainColor(background_));
    DrawTextAt(dc, 270, 160, FormatString("%d%%   ", percent), kPercentColor);
    DrawTextAt(dc, 25, 160, FormatString("                steps: %lld", static_cast<long long>(stepsDone_)),
               kTextColor);
    if (bar_)
        bar_->SetValue(percent);
    // Set here rather than in Progress, so a full paint during the run also counts as having shown
    // this percentage.
    lastPercent_ = percent;
}

void FFTwin::Paint(HDC dc)
{
    RECT rc;
    GetClientRect(&rc);
    winlib::FillSolid(dc, 0, 0, rc.right + 1, rc.bottom + 1, background_);
    HFONT font = SharedArialFont();
    winlib::SelectObjectScope sel(dc, font);
    SetBkMode(dc, TRANSPARENT);
    textFont *numbers = SharedGlyphFont();
    const std::string samples = FormatString("     Samples: %lld       ", static_cast<long long>(last_ - first_));
    const std::string power = FormatString("Neer Power 2: %lld       ", static_cast<long long>(powerOfTwo_));
    if (numbers && numbers->Ok()) {
        numbers->DrawNumberText(dc, samples.c_str(), 220, 2);
        numbers->DrawNumberText(dc, power.c_str(), 220, 17);
    } else {
        DrawTextAt(dc, 220, 2, samples, kTextColor);
        DrawTextAt(dc, 220, 17, power, kTextColor);
    }
    DrawTextAt(dc, 25, 60, FormatString("Total steps: %lld", static_cast<long long>(estimate_)), kTextColor);
    if (bar_)
        bar_->Draw(dc);
    if (running_)
        DrawProgress(dc);
}

LRESULT FFTwin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        winlib::PaintDC dc(GetHwnd());
        Paint(dc.Get());
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased; Paint fills the whole client area itself, which avoids
        // flicker.
        return 1;
    case WM_CHAR:
        if (wParam == VK_ESCAPE)
            PostMessage(WM_CLOSE);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kCancelId)
            PostMessage(WM_CLOSE);
        return 0;
    case WM_CLOSE:
        // The window of a request goes when its run ends; a close request of
        // the user is then dropped with it.
        if (running_ || mode_ == 1)
            return 0;
        break;
    default:
        break;
    }
    return FrameWindow::WindowProc(message, wParam, lParam);
}

int RunFftWindow(const double *input, FftComplex *output, int64_t n, bool visible)
{
    // The exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together one gets through. The refused one leaves the flag set, as it belongs to the other.
    if (g_fftWindowExists.exchange(true))
        return -2;
    int result;
    {
        // The inner scope destroys the window before the flag is cleared below, so a new request
        // cannot start while the old window still exists.
        std::unique_ptr<FFTwin> win(new (std::nothrow) FFTwin(nullptr, 1, 0xEAE6E4));
        if (!win) {
            result = -1;
        } else if (!win->Create("bootdialog", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | (visible ? WS_VISIBLE : 0))) {
            result = -20;
        } else {
            if (visible) {
                BringWindowToTop(win->GetHwnd());
                SetForegroundWindow(win->GetHwnd());
                UpdateWindow(win->GetHwnd());
            }
            win->SetSampleRange(0, n, n);
            result = win->Run(input, output, n);
        }
    }
    g_fftWindowExists.store(false);
    return result;
}

}  // namespace tavi
