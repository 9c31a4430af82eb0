// The graph window of a frequency response view: draws the view's plots in
// one display mode (Bode gain or phase, Nyquist, Nichols) into a memory
// bitmap of the screen's size and copies that to the window; value tips,
// plot selection by click, the slope line with its 0 dB crossing, the
// context menu, zoom and pan in Nyquist, and the tip windows.
//
// The owner view keeps the plot array (SetPlots) and is told of a
// selection (UM_GRAPH_SELECT, wParam the plot or -1) and of a phase shift
// chosen in the menu (UM_GRAPH_PHASE_SHIFT, wParam +-360 or +-180, read it
// as a signed int); characters and Delete go on to it. A child window of
// the view, deleted by its owner.
#pragma once
#include <windows.h>

#include <memory>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "platform/winlib/gdi.h"
#include "tavi/tools/axis/axis_tick.h"
#include "tavi/tools/freqplot/freq_plot.h"
#include "tavi/tools/graph/graph_geometry.h"
#include "tavi/tools/graph/graph_tips.h"
#include "tavi/tools/graph/stip.h"

namespace tavi {

class DrCButton;

constexpr UINT UM_GRAPH_SELECT = 13125;
constexpr UINT UM_GRAPH_PHASE_SHIFT = 13127;

class GraphBode : public winlib::FrameWindow {
public:
    static constexpr int kMaxTicks = 100;

    explicit GraphBode(HWND view);
    ~GraphBode() override;

    // Child window of parent (class "tercl" when registered) at rect.
    HWND Create(HWND parent, const RECT &rect, UINT id = 0);

    // The view's plot array (kept by the view) and its count.
    void SetPlots(FreqPlot *plots, int count);
    void SetPlotCount(int n);
    void SelectPlot(int n);
    int SelectedPlot() const { return selected_; }
    const int *DrawOrder() const { return order_; }

    void SetRange(double min, double max, bool redraw);
    void SetYRange(double min, double max, bool force);
    // 1 when the kind changed (the y range is then reset; leaving Nyquist
    // ends zoom and move mode).
    int SetAxisKind(int kind);
    void ValueRange(int quantity, double *min, double *max) const;
    void Plot(int mode, double fmin, double fmax);
    void SetFrequencyUnit(int unit) { unit_ = unit; }
    void SetZeroDbCross(bool on) { zeroDbCross_ = on; }
    void SetPointsFlag(bool on) { points_ = on; }
    // Entering full screen: rect, or maximised without one; leaving: back
    // into the saved parent and place.
    void ToggleFullScreen(const RECT *rect);
    bool FullScreen() const { return fullScreen_; }

    // Interaction.
    int FindNearestPoint(int x, int y, int *point, int *plot) const;
    void ShowPointTip(int x, int y);
    void HideMarker();
    void Click(int x, int y);
    void ShowSlopeLine(int x, int y);
    void ShowContextMenu(POINT client);
    // The context menu of the current state (the caller destroys it).
    HMENU BuildContextMenu() const;
    void CloseTips();
    void RecreateTips();
    void UpdateZoomButtons();

    const GraphScale &Scale() const { return scale_; }
    int Mode() const { return mode_; }
    int AxisKind() const { return axisKind_; }
    int SlopeIndex() const { return slopeIndex_; }
    int PinnedTips() const { return currentTip_; }
    STIP *Tip(int slot) const { return slot >= 0 && slot < kTipSlots ? tips_[slot].get() : nullptr; }
    STIP *CrossingTip() const { return crossingTip_.get(); }
    bool Zoomed() const { return zoomed_; }
    bool MoveMode() const { return moveMode_; }
    const ZoomRanges &Zoom() const { return zoom_; }
    PixelRect ZoomRect() const { return zoomRect_; }
    bool HasSlopeLine() const { return slopeDrawn_; }
    PixelLine SlopeLine() const { return slopeLine_; }
    double CrossingFrequencyHz() const { return crossingHz_; }
    HWND Button(int i) const;
    HDC MemoryContext() const { return memory_.Get(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool EnsureBitmap();
    void ReadClientSize();
    void ComputeFrequencyTicks();
    void ComputeValueTicks();
    void DrawGrid(bool show, bool clear);
    void DrawXGrid(HDC dc);
    void DrawXLabels(HDC dc);
    void DrawYGridAndLabels(HDC dc);
    void DrawPlot(int index, int quantity, double fmin, double fmax, bool combined);
    void CopyToWindow(HDC dc);
    void RestoreArea(HDC dc, int left, int top, int right, int bottom);
    void DrawMarker(HDC dc);
    void DrawSlopeLine(HDC dc);
    void InvertRect(const PixelRect &r);
    void ClearZoomRect();
    void HideCrossingTip();
    void OnCommand(UINT id, HWND control);
    void PinTip();
    void TipClosed(HWND tip);
    void PlaceButtons();
    void MakeButtons();
    POINT ScreenOrigin() const;

    HWND view_;
    FreqPlot *plots_ = nullptr;
    int count_ = 0;
    int order_[kGraphMaxPlots] = {};
    int selected_ = -1;
    int mode_ = kModeGain;
    double fmin_ = 10, fmax_ = 10000;
    int axisKind_ = kAxisFrequency;
    bool combined_ = false;
    GraphScale scale_;
    AxisTick xTicks_[kMaxTicks];
    AxisTick yTicks_[kMaxTicks];
    int xTickCount_ = 0, yTickCount_ = 0;
    double zeroRow_ = 0;
    int unit_ = 0;
    bool points_ = true;
    bool zeroDbCross_ = false;
    COLORREF background_ = 0xFFFAF5;

    // Drawing surface (the font first: it stays selected into the memory
    // context, which must go before it).
    winlib::Font font_;
    winlib::MemoryDC memory_;
    int bitmapWidth_ = 0, bitmapHeight_ = 0;

    // Full screen.
    bool fullScreen_ = false;
    HWND savedParent_ = nullptr;
    WINDOWPLACEMENT savedPlacement_{};

    // Interaction.
    std::unique_ptr<STIP> tips_[kTipSlots];
    std::unique_ptr<STIP> crossingTip_;
    int currentTip_ = 0;
    int markerX_ = -1, markerY_ = -1;
    double lastTipFrequency_ = -1;
    int lastTipPlot_ = -1, lastTipPoint_ = -1;
    int slopeIndex_ = kDefaultSlope;
    bool slopeDrawn_ = false;
    PixelLine slopeLine_{};
    double crossingHz_ = 0;
    bool zoomed_ = false;
    ZoomRanges zoom_{};
    PixelRect zoomRect_;
    bool dragging_ = false;
    POINT dragStart_{}, lastMouse_{};
    bool moveMode_ = false;
    std::unique_ptr<DrCButton> buttons_[3];
    winlib::MemoryDC images_[3], disabledImages_[3];
    winlib::ToolTip toolTip_;
};

}  // namespace tavi
