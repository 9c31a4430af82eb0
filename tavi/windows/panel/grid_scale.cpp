#include "tavi/windows/panel/grid_scale.h"

#include <cstdio>

namespace tavi {

int ComputeGridTicks(double minimum, double maximum, const Rect &inner, int spacing, AxisTick ticks[kGridMaxTicks])
{
    const int length = inner.right - inner.left;
    if (length <= 0)
        return 0;
    double pixelsPerUnit = 0;
    return ScaledAxisTicks(maximum, minimum, 0, length, spacing, kGridMaxTicks, ticks, &pixelsPerUnit);
}

std::vector<GridTickLine> GridTickLines(const AxisTick *ticks, int count, const Rect &inner, bool markerShown,
                                        std::int32_t markerX)
{
    std::vector<GridTickLine> lines;
    const std::int32_t length = inner.right - inner.left;
    for (int i = 0; i < count; ++i) {
        // Positions count from the maximum end.
        const std::int32_t x = inner.left + length - ticks[i].position;
        if (markerShown && (x == markerX || x == markerX + 1))
            continue;
        lines.push_back({x, inner.bottom - 1, i % kGridLongTickPeriod == 0 ? kGridLongTick : kGridShortTick});
    }
    return lines;
}

std::string GridMinimumLabel(double minimum, double scale)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lg", minimum * scale);
    return buf;
}

std::string GridMaximumLabel(double maximum, double scale, const char *unit)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lg%s", maximum * scale, unit ? unit : "");
    return buf;
}

}  // namespace tavi
