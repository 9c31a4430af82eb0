// The FFT progress window: a frame "FFT ver 1.0" with the sample count, the
// step estimate, a progress bar and "Run FFT", "Stop" and "Cancel"; a run
// keeps its thread busy and serves only the stop check and the window's
// paints. Deleted by its owner (the FFT request destroys it after the run).
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/tools/fft/fft.h"

namespace tavi {

class ProgBar;

class FFTwin : public winlib::FrameWindow, private FftMonitor {
public:
    static constexpr UINT kRunId = 1224;
    static constexpr UINT kStopId = 1225;
    static constexpr UINT kCancelId = 1226;
    static constexpr COLORREF kBarColor = 0x1078F5;

    FFTwin(HWND owner, int mode, COLORREF background);
    ~FFTwin() override;

    // Makes the window (class className, or the layer's own when that class
    // is not registered) with the given style; the caption becomes "FFT ver
    // 1.0" and the client area 440 x 210. Null on failure.
    HWND Create(const char *className, DWORD style);
    void SetSampleRange(int64_t first, int64_t last, int64_t available);
    // 0 done, 1 stopped with "Stop", -1 out of memory. x is not changed.
    int Run(const double *x, FftComplex *out, int64_t n);

    int64_t Estimate() const { return estimate_; }
    int64_t PowerOfTwo() const { return powerOfTwo_; }
    bool Running() const { return running_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Progress(int64_t stepsDone) override;
    bool StopRequested() override;
    void Paint(HDC dc);
    void DrawProgress(HDC dc);
    void SetRunning(bool running);

    HWND owner_;
    int mode_;
    COLORREF background_;
    winlib::Button run_, stop_, cancel_;
    std::unique_ptr<ProgBar> bar_;
    int64_t first_ = 0, last_ = 0, available_ = 0;
    int64_t powerOfTwo_ = 1, directSteps_ = 0, powerOfTwoSteps_ = 0, estimate_ = 0;
    int64_t stepsDone_ = 0;
    int lastPercent_ = -1;
    bool running_ = false;
};

// The FFT of the request: n samples of input into n bins of output, in a
// window shown when visible (brought to the front). The result: 0, 1 stopped,
// -1 no memory, -2 another FFT window exists, -20 the window could not be
// made.
int RunFftWindow(const double *input, FftComplex *output, int64_t n, bool visible);

}  // namespace tavi
