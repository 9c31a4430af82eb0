/*
 * Converts plot values to client pixels and client pixels back to values, and does the range,
 * search and line arithmetic that a graph needs around this. Value ranges are found and widened
 * first; from them the caller sets up a GraphScale, which MapToPixel applies to the pair that
 * PointCoordinates picks for the axis kind. FindNearestPoint searches the pixel pairs stored in
 * the points, so these must be up to date with the current scale before a search. The functions
 * keep no state, and those that return a success or found result write their outputs only when
 * they succeed.
 */
#include "tavi/tools/graph/graph_geometry.h"

#include <algorithm>
#include <cmath>

namespace tavi {

namespace {

// NaN fails the comparison with 0, and zero is refused too, so a value that passes can be a
// divisor or go into log10.
bool PositiveFinite(double v) { return v > 0 && std::isfinite(v); }

}  // namespace

int32_t ClampPixel(double v)
{
    // NaN compares false with both limits and would otherwise reach the cast, which is undefined
    // for it.
    if (std::isnan(v))
        return kPixelLimit;
    if (v >= kPixelLimit)
        return kPixelLimit;
    if (v <= -kPixelLimit)
        return -kPixelLimit;
    return static_cast<int32_t>(v);
}

double PointValue(const ONEFREQ &p, int quantity)
{
    switch (quantity) {
    case kQuantityGain:
        return p.gain;
    case kQuantityDb:
        return p.gainDb;
    case kQuantityRad:
        return p.phase;
    default:
        return p.phaseDeg;
    }
}

bool PlotShownInMode(const FreqPlot &plot, int mode) { return plot.IsVisible(mode == kModePhaseDeg); }

// Works from the ranges stored with each plot, not from its points, so those ranges must be
// current.
void GraphValueRange(const FreqPlot *plots, int count, int quantity, int axisKind, bool zeroDbCross, double *min,
                     double *max)
{
    const bool lower = axisKind == kAxisNyquist || axisKind == kAxisNichols;
    bool any = false;
    double lo = 0, hi = 0;
    for (int i = 0; plots && i < std::min(count, kGraphMaxPlots); ++i) {
        const FreqPlot &p = plots[i];
        if (!p.IsVisible(lower) || p.Count() == 0)
            continue;
        const double r[4][2] = {{p.ranges.minGain, p.ranges.maxGain},
                                {p.ranges.minDb, p.ranges.maxDb},
                                {p.ranges.minRad, p.ranges.maxRad},
                                {p.ranges.minDeg, p.ranges.maxDeg}};
        // An unknown quantity is clamped to the nearest valid row, so the table is never read out
        // of bounds.
        const int q = std::min(std::max(quantity, 0), 3);
        const double a = r[q][0], b = r[q][1];
        // One infinite bound, such as the dB value of a zero gain, drops the plot's whole range;
        // merging it would leave the axis without a usable scale.
        if (!std::isfinite(a) || !std::isfinite(b))
            continue;
        if (!any) {
            lo = a;
            hi = b;
            any = true;
        } else {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    }
    if (!any) {
        lo = -10;
        hi = 10;
    }
    // Applied after the fallback, so an empty graph keeps -10..10, while 3..40 dB becomes -5..40.
    if (quantity == kQuantityDb && zeroDbCross) {
        lo = std::min(lo, -5.0);
        hi = std::max(hi, 5.0);
    }
    *min = lo;
    *max = hi;
}

void YRangeWithMargin(double min, double max, bool nyquist, double *outMin, double *outMax)
{
    // The difference is tested as well because two finite ends such as -1e308 and 1e308 overflow
    // when subtracted.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min)) {
        *outMin = -10;
        *outMax = 10;
        return;
    }
    if (min > max)
        std::swap(min, max);
    // A constant curve has no span to scale by. A flat 0 becomes -1..1 here and -1.16..1.16 with
    // the margin.
    if (max - min < 1e-9) {
        min -= 1;
        max += 1;
    }
    const double margin = nyquist ? 0 : (max - min) * 0.08;
    *outMin = min - margin;
    *outMax = max + margin;
}

double NyquistHalfRange(double maxGain) { return 1.1 * (PositiveFinite(maxGain) ? maxGain : 1.0); }

void NicholsPhaseRange(double *min, double *max)
{
    *min = std::min(*min, -210.0);
    *max = std::max(*max, -150.0);
}

// Truncation acts on the distance from the right or bottom edge, not on the pixel itself. With
// width 800, xMin 10 and 800/3 pixels per decade, x = 100 gives u = 266.67, the distance 533.33 is
// cut to 533, and the pixel is 267.
bool MapToPixel(const GraphScale &s, double x, double y, int32_t *px, int32_t *py)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    double u;
    if (s.logX) {
        if (!(x > 0) || !(s.xMin > 0))
            return false;
        u = (std::log10(x) - std::log10(s.xMin)) * s.xPerUnit;
    } else {
        u = (x - s.xMin) * s.xPerUnit;
    }
    const double v = (y - s.yMin) * s.yPerUnit;
    if (!std::isfinite(u) || !std::isfinite(v))
        return false;
    *px = s.width - ClampPixel(s.width - u);
    *py = s.height - ClampPixel(v);
    return true;
}

// The Nyquist case needs the phase in radians for cos and sin, while Nichols uses the degrees
// field; both ignore the quantity.
void PointCoordinates(const ONEFREQ &p, int axisKind, int quantity, double *x, double *y)
{
    switch (axisKind) {
    case kAxisNyquist:
        *x = p.gain * std::cos(p.phase);
        *y = p.gain * std::sin(p.phase);
        break;
    case kAxisNichols:
        *x = p.phaseDeg;
        *y = p.gainDb;
        break;
    default:
        *x = p.frequency;
        *y = PointValue(p, quantity);
        break;
    }
}

int FindNearestPoint(const FreqPlot *plots, const int *drawOrder, int count, int mode, int32_t width, int32_t x,
                     int32_t y, int *plot, int *point)
{
    // A width of 800 gives r = 16. Below 50 pixels r is 0 and the box test rejects every point.
    const int64_t r = ClampPixel(width * 0.02);
    const bool first = mode != kModePhaseDeg;
    const bool second = mode == kModePhaseDeg || mode == kModePhaseAndGain;
    int found = 0;
    // Starting at r squared makes the search area a circle inside the box: with r = 16 an offset
    // of (12, 12) passes the box test, but its 288 is not below 256.
    int64_t best = r * r;
    for (int o = 0; plots && drawOrder && o < std::min(count, kGraphMaxPlots); ++o) {
        const int i = drawOrder[o];
        if (i < 0 || i >= count || !PlotShownInMode(plots[i], mode))
            continue;
        const FreqPlot &p = plots[i];
        for (size_t k = 0; k < p.Count(); ++k) {
            const ONEFREQ &q = p.Point(k);
            for (int pair = 1; pair <= 2; ++pair) {
                if ((pair == 1 && !first) || (pair == 2 && !second))
                    continue;
                const int64_t dx = int64_t(pair == 1 ? q.upperX : q.lowerX) - x;
                const int64_t dy = int64_t(pair == 1 ? q.upperY : q.lowerY) - y;
                if (dx <= -r || dx >= r || dy <= -r || dy >= r)
                    continue;
                const int64_t d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    found = pair;
                    *plot = i;
                    *point = int(k);
                }
            }
        }
    }
    return found;
}

double PixelSlope(double dbPerDecade, double yPerUnit, double xPerDecade)
{
    if (!PositiveFinite(yPerUnit) || !PositiveFinite(xPerDecade) || !std::isfinite(dbPerDecade))
        return 0;
    // The sign flips because pixel rows grow downwards: -20 dB/decade at 5 pixels per dB and 200
    // pixels per decade gives k = 0.5, a line falling to the right.
    const double k = -(dbPerDecade * yPerUnit / xPerDecade);
    return std::isfinite(k) ? k : 0;
}

bool SlopeLineEnds(double x, double y, double k, int32_t width, int32_t height, PixelLine *line)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(k) || width <= 0 || height <= 0)
        return false;
    double cx[4], cy[4];
    int n = 0;
    cx[n] = 0;
    cy[n++] = y - k * x;
    cx[n] = width;
    cy[n++] = y + k * (width - x);
    // A horizontal line does not cross the top or bottom at a single place, and k would divide by
    // zero.
    if (k != 0) {
        cx[n] = x - y / k;
        cy[n++] = 0;
        cx[n] = x + (height - y) / k;
        cy[n++] = height;
    }
    double ex[2], ey[2];
    int ends = 0;
    // For the point (400, 200) with k = 1 in an 800 x 400 client area, the left (row -200) and
    // right (row 600) crossings fall outside, so the ends are (200, 0) and (600, 400).
    for (int i = 0; i < n && ends < 2; ++i) {
        if (cx[i] >= 0 && cx[i] <= width && cy[i] >= 0 && cy[i] <= height) {
            ex[ends] = cx[i];
            ey[ends++] = cy[i];
        }
    }
    if (ends < 2)
        return false;
    const int a = ex[0] <= ex[1] ? 0 : 1;
    line->x0 = ClampPixel(ex[a]);
    line->y0 = ClampPixel(ey[a]);
    line->x1 = ClampPixel(ex[1 - a]);
    line->y1 = ClampPixel(ey[1 - a]);
    return true;
}

bool CrossingFrequency(double x, double y, double k, double zeroRow, double xMin, double xPerDecade,
                       double *x0, double *frequency)
{
    if (k == 0 || !std::isfinite(k) || !PositiveFinite(xPerDecade) || !PositiveFinite(xMin))
        return false;
    // The crossing may lie outside the window. With xMin 10, 200 pixels per decade, k = 0.5 and
    // the point (100, 50), zero row 150 is met at x = 300, which is 10^2.5 or about 316 Hz.
    const double cross = x + (zeroRow - y) / k;
    const double f = std::pow(10.0, std::log10(xMin) + cross / xPerDecade);
    if (!std::isfinite(cross) || !PositiveFinite(f))
        return false;
    *x0 = cross;
    *frequency = f;
    return true;
}

// A drag may run in any direction; one that does not move in x or in y gives a rectangle for which
// Empty() is true.
PixelRect DragRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    PixelRect r;
    r.left = std::min(x0, x1);
    r.right = std::max(x0, x1);
    r.top = std::min(y0, y1);
    r.bottom = std::max(y0, y1);
    return r;
}

bool ZoomAllowed(const GraphScale &s, int32_t screenWidth, int32_t screenHeight)
{
    return PositiveFinite(s.xPerUnit) && PositiveFinite(s.yPerUnit) && screenWidth * s.xPerUnit < kZoomLimit &&
           screenHeight * s.yPerUnit < kZoomLimit;
}

// Divides by both scales without testing them, so they must be nonzero; ZoomAllowed checks this.
// With xMin -1.1 and 200 pixels per unit, left = 110 gives -0.55.
ZoomRanges RectToRanges(const GraphScale &s, const PixelRect &r)
{
    ZoomRanges z;
    z.xMin = r.left / s.xPerUnit + s.xMin;
    z.xMax = r.right / s.xPerUnit + s.xMin;
    z.yMax = s.yMin + (s.height - r.top) / s.yPerUnit;
    z.yMin = s.yMin + (s.height - r.bottom) / s.yPerUnit;
    return z;
}

ZoomRanges PanRanges(const ZoomRanges &z, const GraphScale &s, int32_t dx, int32_t dy)
{
    if (!PositiveFinite(s.xPerUnit) || !PositiveFinite(s.yPerUnit))
        return z;
    ZoomRanges out = z;
    // Both ends of an axis move by the same amount, so the span and the scale stay. Dragging 20
    // pixels right at 200 pixels per unit lowers the x range by 0.1, and the content follows the
    // mouse.
    const double sx = -(dx / s.xPerUnit), sy = dy / s.yPerUnit;
    out.xMin += sx;
    out.xMax += sx;
    out.yMin += sy;
    out.yMax += sy;
    return out;
}

}  // namespace tavi
