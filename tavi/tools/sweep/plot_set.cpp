/*
 * Keeps the plots in use packed at the front of a fixed array, so count is both the number in use
 * and the next free index. Each change to the array also repairs the selected and current indices,
 * which the sweep and the view rely on. A run opens its plot with NewPlot, adds points through
 * Current, and drops the plot again if nothing usable was measured.
 */
#include "tavi/tools/sweep/plot_set.h"

namespace tavi::sweep {

int PlotSet::NewPlot()
{
    if (count > 0 && current == count - 1 && plots[current].Count() == 0) {
        // An empty last plot is reused as it is.
    } else if (count < kMaxPlots) {
        current = count;
    } else {
        // Ascending order matters: each plot is copied down before its own place is overwritten.
        for (int i = 1; i < kMaxPlots; ++i)
            plots[i - 1].CopyFrom(plots[i]);
        current = kMaxPlots - 1;
    }
    plots[current].Clear();
    count = current + 1;
    selected = current;
    return current;
}

bool PlotSet::DeleteSelected()
{
    if (!Valid(selected))
        return false;
    const int s = selected;
    for (int i = s + 1; i < count; ++i)
        plots[i - 1].CopyFrom(plots[i]);
    --count;
    plots[count].Clear();
    // Example: with 5 plots, selected 2 and current 4, plots 3 and 4 move to 2 and 3, so current
    // becomes 3 and selected stays on the plot that moved into place 2.
    if (current > s)
        --current;
    else if (current == s)
        current = count > 0 ? count - 1 : 0;
    // Deleting the only plot gives selected -1, which is the "none" value.
    if (selected >= count)
        selected = count - 1;
    return true;
}

void PlotSet::DeleteAll()
{
    for (int i = 0; i < count; ++i)
        plots[i].Clear();
    count = 0;
    selected = -1;
    current = 0;
    runCounter = 0;
}

void PlotSet::DropLast()
{
    if (count <= 0)
        return;
    --count;
    plots[count].Clear();
    if (current >= count)
        current = count > 0 ? count - 1 : 0;
    if (selected >= count)
        selected = count - 1;
}

bool PlotSet::ClearInfinitePoints(double fmin, double fmax)
{
    bool removed = false;
    for (int i = 0; i < count; ++i) {
        const size_t before = plots[i].Count();
        plots[i].RemoveZeroGainPoints();
        removed |= plots[i].Count() != before;
        plots[i].RecomputeRanges(fmin, fmax);
    }
    return removed;
}

bool PlotSet::ShiftSelectedPhase(double degrees, double fmin, double fmax)
{
    if (!Valid(selected))
        return false;
    plots[selected].ShiftPhase(degrees);
    plots[selected].RecomputeRanges(fmin, fmax);
    return true;
}

void PlotSet::RecomputeRanges(double fmin, double fmax)
{
    for (int i = 0; i < count; ++i)
        plots[i].RecomputeRanges(fmin, fmax);
}

int PlotSet::ApplyRange()
{
    // ClampRange corrects the three members in place, so the plots are recomputed over the
    // corrected range.
    const int changed = ClampRange(&fmin, &fmax, &step);
    RecomputeRanges(fmin, fmax);
    return changed;
}

void PlotSet::ShowAll()
{
    for (int i = 0; i < count; ++i)
        plots[i].visible[0] = 1;
}

}  // namespace tavi::sweep
