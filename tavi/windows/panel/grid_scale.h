// The tick scale of a progress bar (ProgBarGrid) without a window: nice
// ticks of the bar's value range over its inner width, the tick lines that
// rise from the inner bottom edge (long and short in turn, none under the
// marker line) and the texts of the minimum and maximum labels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/tools/axis/axis_tick.h"
#include "tavi/windows/draw/rect.h"

namespace tavi {

constexpr int kGridMaxTicks = 50;
constexpr std::int32_t kGridLongTick = 8;
constexpr std::int32_t kGridShortTick = 5;
constexpr int kGridLongTickPeriod = 2;

// The ticks of minimum .. maximum over the inner width with at least
// spacing pixels between them (ScaledAxisTicks); their count (0 for a
// range that gives none or an inner rectangle without width).
int ComputeGridTicks(double minimum, double maximum, const Rect &inner, int spacing,
                     AxisTick ticks[kGridMaxTicks]);

struct GridTickLine {
    std::int32_t x;       // column
    std::int32_t bottom;  // lowest pixel (inner bottom - 1)
    std::int32_t length;  // pixels upwards
};
// Where the ticks stand: the minimum at the inner left edge, the maximum at
// the inner right edge; ticks 0, 2, 4, ... long, the others short; a tick on
// the 2-pixel marker band is left out while the marker shows.
std::vector<GridTickLine> GridTickLines(const AxisTick *ticks, int count, const Rect &inner, bool markerShown,
                                        std::int32_t markerX);

// "%lg" of minimum x scale; "%lg%s" of maximum x scale and the unit.
std::string GridMinimumLabel(double minimum, double scale);
std::string GridMaximumLabel(double maximum, double scale, const char *unit);

}  // namespace tavi
