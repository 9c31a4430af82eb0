#include "tavi/tools/axis/axis_tick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

namespace {

// Exponents within which 1-2-5 steps are sought (doubles end about here).
constexpr int kLowestExponent = -320;
constexpr int kHighestExponent = 308;

// digit x 10^exponent, correctly rounded on every runtime: exact powers of
// ten up to 10^22 (then one correctly rounded product or quotient), else
// the decimal text read back.
double Decimal(int digit, int exponent)
{
    if (exponent >= -22 && exponent <= 22) {
        double p = 1;
        for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i)
            p *= 10;
        return exponent >= 0 ? digit * p : digit / p;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%de%d", digit, exponent);
    return std::strtod(text, nullptr);
}

// digit x 10^exponent with digit 1, 5 or 2; Next steps down 1 -> 0.5 -> 0.2 -> 0.1.
struct Step125 {
    int digit;
    int exponent;
    double Value() const
    {
        return Decimal(digit, exponent);
    }
    Step125 Next() const
    {
        if (digit == 1)
            return {5, exponent - 1};
        if (digit == 5)
            return {2, exponent};
        return {1, exponent};
    }
};

// A span that ticks can be laid on: max above min, and the span not lost in
// the precision of the values.
bool UsableSpan(double max, double min)
{
    const double span = max - min;
    if (!std::isfinite(max) || !std::isfinite(min) || !std::isfinite(span) || !(span > 0))
        return false;
    return span > 1e-290 && span >= 1e-9 * std::max(std::fabs(max), std::fabs(min));
}

int16_t ToInt16(double v)
{
    if (!(v == v))
        return 0;
    return int16_t(std::min(32767.0, std::max(-32768.0, v)));
}

int ToInt(double v)
{
    if (!(v == v))
        return 0;
    return int(std::min(2147483647.0, std::max(-2147483648.0, v)));
}

// "%g" with the exponent's leading zeros dropped ("1e-005" and "1e-05" both
// give "1e-5"), as every label of the graphs shows it.
void SetLabel(AxisTick &t, bool withText)
{
    std::memset(t.label, 0, sizeof t.label);
    if (withText) {
        char text[40];
        std::snprintf(text, sizeof text, "%g", t.value);
        char *e = std::strchr(text, 'e');
        if (e) {
            char *digits = e + 1;
            if (*digits == '+' || *digits == '-')
                ++digits;
            char *first = digits;
            while (first[0] == '0' && first[1] >= '0' && first[1] <= '9')
                ++first;
            std::memmove(digits, first, std::strlen(first) + 1);
        }
        CopyText(t.label, sizeof t.label, text);
    }
    t.labelLength = int32_t(std::strlen(t.label));
}

// Steps between the origin and the minimum beyond which the ticks are
// counted from 0.
constexpr double kFarOrigin = 1e12;

// d, a whole number of steps, is a multiple of 360 (up to rounding, which
// is measured against the step: on a phase axis a fraction of a degree wide
// only a tick at the origin itself is one).
bool MultipleOf360(double d, double step)
{
    const double r = std::fmod(std::fabs(d), 360.0);
    const double tolerance = 1e-6 * step;
    return r < tolerance || 360.0 - r < tolerance;
}

}  // namespace

double NiceTickStep(double max, double min, int minSpacing, int length)
{
    if (!UsableSpan(max, min) || minSpacing <= 0 || length <= 0)
        return 0;
    const double span = max - min;
    // Reference: the larger side of an axis that crosses zero, else the span.
    const double e = (max > 0 && min < 0) ? std::max(max, -min) : span;
    int exponent = int(std::ceil(std::log10(e)));
    exponent = std::min(std::max(exponent, kLowestExponent), kHighestExponent);
    Step125 h = {1, exponent};
    while (h.Value() > e && h.exponent > kLowestExponent)
        h = h.Next();
    const double g = span / length * minSpacing;
    if (g >= h.Value())
        return 0;
    while (h.exponent > kLowestExponent && h.Next().Value() > g)
        h = h.Next();
    return h.Value();
}

double PhaseTickStep(double max, double min, int minSpacing, int length)
{
    if (!UsableSpan(max, min) || minSpacing <= 0 || length <= 0)
        return 0;
    const double span = max - min;
    if (span <= 60)
        return NiceTickStep(max, min, minSpacing, length);
    const double g = span / length * minSpacing;
    static const double first[] = {10, 15, 30, 45, 90};
    double step = 10;
    // Doubling reaches any finite g within about 1020 rounds: a bound of
    // 100 would leave the step of a huge span far below one pixel's worth,
    // and the ticks of such an axis all at one place.
    for (int round = 0; round < 1100 && g > step; ++round)
        step = round + 1 < 5 ? first[round + 1] : step * 2;
    return step;
}

double AxisStart(double max, double min, double step, int length, double origin, double *pixelsPerUnit,
                 int *firstPosition)
{
    const double ppu = length / (max - min);
    const double first0 = origin + std::trunc((min - origin) / step) * step;
    // trunc rounds toward the origin: above the origin that may land below min.
    const double first = (min > origin && first0 < min) ? first0 + step : first0;
    if (pixelsPerUnit)
        *pixelsPerUnit = ppu;
    if (firstPosition)
        *firstPosition = ToInt(std::trunc(length - ppu * (first - min)));
    return first;
}

int LinearAxisTicks(double max, double min, int offset, int length, int minSpacing, int mostTicks, AxisTick *ticks,
                    double *pixelsPerUnit, double origin, bool phase)
{
    const double step =
        phase ? PhaseTickStep(max, min, minSpacing, length) : NiceTickStep(max, min, minSpacing, length);
    if (step == 0 || !std::isfinite(origin)) {
        const double ppu = length / (max - min);
        if (pixelsPerUnit)
            *pixelsPerUnit = std::isfinite(ppu) ? ppu : 0;
        return 0;
    }
    // Multiples of the step counted from an origin far outside a narrow
    // range (-180 beside a range of 1e-40) cannot be told apart in double
    // precision. Such an axis cannot show its origin: count its ticks
    // from 0 instead.
    const bool farOrigin = !(std::fabs((min - origin) / step) < kFarOrigin);
    if (farOrigin)
        origin = 0;
    double ppu;
    int firstPosition;
    const double first = AxisStart(max, min, step, length, origin, &ppu, &firstPosition);
    if (pixelsPerUnit)
        *pixelsPerUnit = ppu;
    if (firstPosition < 0 || !ticks)
        return 0;
    // Tick values as whole multiples of the step from the origin, so that
    // the origin itself is exact (no "1e-17" beside zero).
    const double j0 = std::round((first - origin) / step);
    int count = 0;
    for (int i = 0; count < mostTicks; ++i) {
        const double j = j0 + i;
        const double value = j == 0 ? origin : origin + j * step;
        const double relative = i == 0 ? firstPosition : std::ceil(length - ppu * (value - min));
        if (relative < 0)
            break;
        AxisTick &t = ticks[count++];
        t = AxisTick();
        t.value = value;
        t.position = ToInt16(offset + relative);
        t.kind = !farOrigin && (j == 0 || (phase && MultipleOf360(j * step, step))) ? kTickMajor : kTickOrdinary;
        SetLabel(t, true);
    }
    return count;
}

int ScaledAxisTicks(double max, double min, int offset, int length, int minSpacing, int mostTicks, AxisTick *ticks,
                    double *pixelsPerUnit)
{
    return LinearAxisTicks(max, min, offset, length, minSpacing, mostTicks, ticks, pixelsPerUnit, 0, false);
}

int LogAxisTicks(double max, double min, int length, int mostTicks, AxisTick *ticks, double *pixelsPerDecade)
{
    if (!(min > 0) || !std::isfinite(min) || !std::isfinite(max) || !(max > min) || length <= 0) {
        if (pixelsPerDecade)
            *pixelsPerDecade = 0;
        return 0;
    }
    const double d = std::log10(min), e = std::log10(max);
    const double ppd = length / (e - d);
    if (pixelsPerDecade)
        *pixelsPerDecade = std::isfinite(ppd) ? ppd : 0;
    if (!ticks || mostTicks <= 0 || !std::isfinite(ppd))
        return 0;
    const int kFirst = int(std::trunc(d)) - (d < 0 ? 1 : 0);
    const int kEnd = int(std::ceil(e));
    auto value = [](int k, int j) { return Decimal(j, k); };
    auto inside = [&](double v) { return min <= v && v <= max; };

    // Full list: j = 1..10 in every decade (a decade boundary appears twice).
    int full = 0;
    for (int k = kFirst; k < kEnd; ++k)
        for (int j = 1; j <= 10; ++j)
            full += inside(value(k, j)) ? 1 : 0;
    const bool thin = full > mostTicks;
    int decadeStride = 1;
    if (thin) {
        int decades = 0;
        for (int k = kFirst; k < kEnd; ++k)
            decades += inside(value(k, 1)) ? 1 : 0;
        decadeStride = std::max(1, (decades + mostTicks - 1) / mostTicks);
    }

    int count = 0, decadeIndex = 0;
    for (int k = kFirst; k < kEnd && count < mostTicks; ++k) {
        for (int j = 1; j <= (thin ? 1 : 10) && count < mostTicks; ++j) {
            const double v = value(k, j);
            if (!inside(v))
                continue;
            if (thin && decadeIndex++ % decadeStride != 0)
                continue;
            AxisTick &t = ticks[count++];
            t = AxisTick();
            t.value = v;
            t.position = ToInt16(std::trunc(length - (std::log10(v) - d) * ppd));
            t.kind = j == 1 ? kTickMajor : kTickMinor;
            SetLabel(t, j == 1);
        }
    }
    return count;
}

}  // namespace tavi
