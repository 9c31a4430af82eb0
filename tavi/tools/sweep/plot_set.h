// The 40 frequency response plots of an analysis view: how many are in use
// (the count both graphs show), the selected one, the plot the sweep writes
// into, the run counter, the view's frequency range, and the operations on
// them.
#pragma once
#include "tavi/tools/freqplot/freq_plot.h"
#include "tavi/tools/sweep/sweep_math.h"

namespace tavi::sweep {

constexpr int kMaxPlots = 40;

class PlotSet {
public:
    FreqPlot plots[kMaxPlots];
    int count = 0;      // plots in use
    int selected = -1;  // -1 none
    int current = 0;    // the plot the sweep adds its points to
    int runCounter = 0;
    // Frequency range (Hz) and the sweep's step (decades).
    double fmin = kDefaultFmin, fmax = kDefaultFmax, step = kDefaultStep;

    // The range clamps (ClampRange), then every plot's ranges over the
    // range; the bits of the corrected values.
    int ApplyRange();

    bool Valid(int n) const { return n >= 0 && n < count; }
    FreqPlot &Current() { return plots[current]; }

    // The plot a new run writes into: the current one when it is the last
    // in use and still empty; else the next free one; with all 40 in use
    // plots 1..39 move down one place and the last is reused. The plot is
    // cleared, becomes current, the count ends with it and it is selected.
    int NewPlot();
    // The selected plot goes, the later ones move down one place; the
    // current plot index follows its plot (or the last plot when the
    // current one went). Nothing without a valid selection.
    bool DeleteSelected();
    // Every plot in use cleared, count, current and run counter 0.
    void DeleteAll();
    // The last plot dropped (an empty run).
    void DropLast();
    // Zero-gain points removed from every plot in use; ranges recomputed.
    // True when a point went.
    bool ClearInfinitePoints(double fmin, double fmax);
    // The selected plot's phase shifted; ranges recomputed.
    bool ShiftSelectedPhase(double degrees, double fmin, double fmax);
    void RecomputeRanges(double fmin, double fmax);
    // First visibility flag of every plot in use set.
    void ShowAll();
};

}  // namespace tavi::sweep
