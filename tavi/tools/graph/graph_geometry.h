// The arithmetic of a graph window: value ranges of the plots, the mapping of
// values to client pixels, the nearest point under the mouse, the slope line
// and its 0 dB crossing, and the Nyquist zoom and pan. Nothing here needs a
// window; the graph window (graph_bode.h) draws what is computed here.
//
// Every double that becomes a pixel goes through ClampPixel: infinities, NaN
// and far off-screen values never reach an integer conversion.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/tools/freqplot/freq_plot.h"

namespace tavi {

// Display modes of a graph.
enum GraphMode : int {
    kModeGain = 0,
    kModeGainDb = 1,
    kModePhase = 2,
    kModePhaseDeg = 3,
    kModeNyquist = 4,
    kModePhaseAndGain = 5,
    kModeNichols = 6,
};
constexpr int kGraphModeCount = 7;

// Quantities of a point: 0 gain, 1 dB, 2 radians, 3 degrees.
enum GraphQuantity : int { kQuantityGain = 0, kQuantityDb = 1, kQuantityRad = 2, kQuantityDeg = 3 };

// Axis kinds.
enum GraphAxisKind : int { kAxisFrequency = 0, kAxisNyquist = 1, kAxisNichols = 2 };

// Plots a graph holds at most.
constexpr int kGraphMaxPlots = 40;
// Pixel coordinates are kept within +-kPixelLimit: far beyond any screen,
// far inside the range of the 32-bit (and GDI's) integers.
constexpr int32_t kPixelLimit = 1000000;

// Truncation toward zero of a pixel coordinate, clamped to +-kPixelLimit;
// NaN gives kPixelLimit (off every screen).
int32_t ClampPixel(double v);

// The value of a quantity at a point.
double PointValue(const ONEFREQ &p, int quantity);

// Whether a plot takes part in a graph drawing display mode `mode`: its
// first visibility flag, and in the lower graph's mode (3) both.
bool PlotShownInMode(const FreqPlot &plot, int mode);

// The smallest minimum and largest maximum of a quantity's ranges over the
// plots that are visible (the lower-graph flags for the Nyquist and Nichols
// axis kinds) and have points; -10..10 when none. For dB with zeroDbCross
// the result covers at least -5..5. Ranges that are not finite are skipped.
void GraphValueRange(const FreqPlot *plots, int count, int quantity, int axisKind, bool zeroDbCross, double *min,
                     double *max);

// A y range from min..max: a span below 1e-9 becomes min-1..max+1; then 8 %
// of the span is added on both sides (not on a Nyquist axis). Values that are
// not finite give -10..10.
void YRangeWithMargin(double min, double max, bool nyquist, double *outMin, double *outMax);

// The Nyquist axes for a largest gain: -1.1 g .. 1.1 g (-1.1..1.1 for a gain
// that is not a positive finite number).
double NyquistHalfRange(double maxGain);
// A Nichols phase range widened to include -210..-150.
void NicholsPhaseRange(double *min, double *max);

// Scales of a graph's axes: client size, value ranges and pixels per unit
// (per decade on a logarithmic x axis).
struct GraphScale {
    int32_t width = 0, height = 0;
    bool logX = true;
    double xMin = 10, xMax = 10000, xPerUnit = 0;
    double yMin = 0, yMax = 0, yPerUnit = 0;
};

// The pixel of a value pair: x = width - trunc(width - (u - xmin) ppu) with u
// = log10 of x on a logarithmic axis, y = height - trunc((y - ymin) ppu).
// False for a pair that cannot be placed (not finite, or x <= 0 on a
// logarithmic axis); far values are clamped.
bool MapToPixel(const GraphScale &s, double x, double y, int32_t *px, int32_t *py);
// The x and y values of a display quantity at a point (Nyquist: gain cos and
// gain sin of the phase; Nichols: degrees and dB; else frequency and the
// quantity).
void PointCoordinates(const ONEFREQ &p, int axisKind, int quantity, double *x, double *y);

// The nearest drawn point to (x, y): within r = trunc(width x 0.02) pixels
// in both directions and with the smallest squared distance below r^2 (the
// earlier one on a tie), over the shown plots in draw order and their
// points; the first pixel pairs in every mode but 3, the second pairs in
// modes 3 and 5. Returns 0 none, 1 found in a first pair, 2 in a second
// pair; *plot and *point name it.
int FindNearestPoint(const FreqPlot *plots, const int *drawOrder, int count, int mode, int32_t width, int32_t x,
                     int32_t y, int *plot, int *point);

// Slopes of the slope line: index 0..12 gives index x 20 - 160 dB/decade.
constexpr int kSlopeCount = 13;
constexpr int kDefaultSlope = 7;
inline double SlopeDbPerDecade(int index) { return index * 20.0 - 160.0; }

// Pixel slope of a dB/decade slope: -(s x y pixels per dB / x pixels per
// decade); 0 when either scale is not a positive finite number.
double PixelSlope(double dbPerDecade, double yPerUnit, double xPerDecade);

struct PixelLine {
    int32_t x0, y0, x1, y1;
};
// The ends of the line through (x, y) with pixel slope k: of the crossings
// with the left edge, the right edge and (k not 0) the top and the bottom,
// in that order, the first two inside the client rectangle (edges
// included), ordered by x. False when fewer than two lie inside.
bool SlopeLineEnds(double x, double y, double k, int32_t width, int32_t height, PixelLine *line);

// Where the line through (x, y) with pixel slope k meets the row zeroRow,
// as a frequency: 10^(log10 xmin + x0 / pixels per decade). False for a
// horizontal line, a scale that is not positive or a result that is not a
// positive finite number.
bool CrossingFrequency(double x, double y, double k, double zeroRow, double xMin, double xPerDecade,
                       double *x0, double *frequency);

// Normalised rectangle of a drag from (x0, y0) to (x1, y1): left <= right,
// top <= bottom.
struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};
PixelRect DragRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

struct ZoomRanges {
    double xMin, xMax, yMax, yMin;
};
// Largest screen size x pixels per unit a zoom may reach.
constexpr double kZoomLimit = 4e8;
// Whether another zoom is allowed: screen width x x pixels per unit and
// screen height x y pixels per unit both below kZoomLimit.
bool ZoomAllowed(const GraphScale &s, int32_t screenWidth, int32_t screenHeight);
// The value ranges of a rectangle on a linear graph: x = left / ppu + xmin ..
// right / ppu + xmin; y max from the top row, y min from the bottom row.
ZoomRanges RectToRanges(const GraphScale &s, const PixelRect &r);
// The ranges moved with the mouse by (dx, dy) pixels: x by -dx / ppu, y by
// +dy / ppu. A scale that is not positive leaves them as they are.
ZoomRanges PanRanges(const ZoomRanges &z, const GraphScale &s, int32_t dx, int32_t dy);

}  // namespace tavi
