// The Bode view (BodeView): a widget panel that owns 40 frequency response
// plots with their frequency range and shows them in two graph windows in
// one of seven display modes; its left column holds the mode buttons, the
// display switches and the frequency unit, the range fields lie under the
// graphs. The frequency analyzer is built on it.
#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "tavi/tools/graph/graph_bode.h"
#include "tavi/tools/sweep/plot_set.h"
#include "tavi/windows/panel/base_wnd.h"

namespace tavi {

class BodeView : public baseWnd {
public:
    static constexpr int kModes = 7;
    static constexpr int kLeftColumn = 80, kBottomMargin = 25, kMaxGraphSize = 800;

    // ownerSlot (may be null) is cleared when the window closes or goes.
    BodeView(COLORREF background, BodeView **ownerSlot);
    ~BodeView() override;

    HWND Create(const char *title, DWORD style, const RECT &rect, HWND parent = nullptr);

    virtual void Layout();
    virtual void UpdateButtons() {}
    virtual void SetDisplayMode(int mode);
    // The range fields read into the range (an unedited field keeps its
    // exact value), clamped, written back; graphs and plots follow.
    virtual void ApplyRange();
    virtual void SelectPlot(int n);

    void Redraw();
    // The plot count and selection to both graphs, then Redraw.
    void SyncGraphs();
    void ClearInfinitePoints();
    void DeletePlot();
    virtual void DeleteAllPlots();
    void ShiftSelectedPhase(double degrees);
    void PlaceGraphs();

    sweep::PlotSet &Plots() { return plots_; }
    int DisplayMode() const { return mode_; }
    GraphBode *UpperGraph() const { return upper_.get(); }
    GraphBode *LowerGraph() const { return lower_.get(); }
    TextButton *RangeField(int i) const { return Field(rangeField_ + i); }

    BOOL DestroyWindow() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFunctionKey(LPARAM keyData) override;

    // A field that shows a number: the number stays exact until the text
    // is edited.
    void ShowNumber(TextButton *field, double value);
    // The field's number: value unchanged when the text is the one shown,
    // else the text read (false when it is no number: value unchanged).
    bool ReadNumber(const TextButton *field, double *value) const;
    // The range fields from the range.
    void ShowRange();
    // The graphs' range and the plots' ranges from the range.
    void RangeToGraphs();

    int top_ = 1;
    int leftBottom_ = 0;   // bottom of the left column's controls
    sweep::PlotSet plots_;

private:
    static void OnModeButton(void *panel, std::intptr_t mode);
    static void OnRangeField(void *panel, std::intptr_t);
    static void OnPointsButton(void *panel, std::intptr_t);
    static void OnTwoWinButton(void *panel, std::intptr_t);
    static void OnOdbCutButton(void *panel, std::intptr_t);
    static void OnUnitButton(void *panel, std::intptr_t unit);
    static void OnFullScreen(void *panel, std::intptr_t);
    void SetCaption();

    BodeView **ownerSlot_;
    std::unique_ptr<GraphBode> upper_, lower_;
    int mode_ = 1;
    bool twoWin_ = true;
    int unit_ = 0;
    int rangeField_ = -1;
    winlib::Button *modeButtons_[kModes] = {};
    winlib::Button *pointsBox_ = nullptr, *twoWinBox_ = nullptr, *odbBox_ = nullptr;
    STRW *stepLabel_ = nullptr, *unitLabel_ = nullptr;
    int lowerWidth_ = 0;
    std::map<const TextButton *, std::string> shown_;
};

}  // namespace tavi
