// Tick marks and labels of graph axes and scaled progress bars: 1-2-5 steps,
// phase steps (15, 30, 45, 90 degrees and doublings), linear and
// logarithmic tick lists with "%g" labels.
//
// Positions are pixels counted from the far (maximum) end of the axis:
// axis length - offset from the minimum, plus the caller's pixel offset.
// A range whose maximum is not above its minimum, or whose span is lost in
// the precision of its values, has no ticks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

enum AxisTickKind : int16_t {
    kTickMinor = 0,     // other ticks of a decade, no label
    kTickOrdinary = 1,
    kTickMajor = 2,     // the origin (or a multiple of 360 degrees from it); first tick of a decade
};

struct AxisTick {
    double value;
    int16_t labelX;    // label column of y-axis ticks, set by the graph
    int16_t position;
    int16_t kind;      // AxisTickKind
    char label[26];
    int32_t labelLength;
    int32_t reserved;  // keeps the record 48 bytes on every target
};
static_assert(sizeof(AxisTick) == 48, "AxisTick is 48 bytes");
static_assert(offsetof(AxisTick, position) == 10 && offsetof(AxisTick, label) == 14 &&
                  offsetof(AxisTick, labelLength) == 40,
              "AxisTick layout");

// Smallest 1-2-5 step whose spacing on the axis is wider than minSpacing
// pixels; 0 for none.
double NiceTickStep(double max, double min, int minSpacing, int length);
// Nice step for spans up to 60, else 10, 15, 30, 45, 90, 180, 360, ...
// (doubling as far as any span needs): the first not narrower than
// minSpacing pixels; 0 for none.
double PhaseTickStep(double max, double min, int minSpacing, int length);
// First tick: the multiple of step from origin at or above min. Gives the
// pixels per unit and the first tick's position.
double AxisStart(double max, double min, double step, int length, double origin, double *pixelsPerUnit,
                 int *firstPosition);
// Linear ticks from min to max; kind 2 at the origin (with phase, also at
// every multiple of 360 from it). An origin so far from a narrow range that
// steps from it cannot be told apart is replaced by 0 (and then marks no
// tick as kind 2). Returns the tick count (at most mostTicks).
int LinearAxisTicks(double max, double min, int offset, int length, int minSpacing, int mostTicks, AxisTick *ticks,
                    double *pixelsPerUnit, double origin, bool phase);
// LinearAxisTicks with origin 0 and no phase rule.
int ScaledAxisTicks(double max, double min, int offset, int length, int minSpacing, int mostTicks, AxisTick *ticks,
                    double *pixelsPerUnit);
// Logarithmic ticks: 1..10 times each power of ten inside [min, max], the
// first of each decade kind 2 and labelled. When they do not all fit in
// mostTicks, only decade ticks are listed (every few decades if need be).
// pixelsPerDecade is 0 for a range that has no logarithmic scale (min <= 0).
int LogAxisTicks(double max, double min, int length, int mostTicks, AxisTick *ticks, double *pixelsPerDecade);

}  // namespace tavi
