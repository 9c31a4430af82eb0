/*
 * Converts progress values into pixel positions and decides when and with what text progress is
 * shown. The range, the outer rectangle and the frame width determine the inner rectangle and the
 * scale, from which the fill and marker positions follow. These derived fields are cached, so a
 * change to the range or rectangle has to go through ComputeInner again. A value change only moves
 * the fill and reports the band that differs.
 */
#include "tavi/windows/controls/prog_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavi {

std::int32_t ClampFrameWidth(std::int32_t w) { return std::clamp(w, -10, 10); }

ProgBarGeometry::ProgBarGeometry(const Rect &outer, std::int32_t frameWidth)
    : outer_(outer), frameWidth_(ClampFrameWidth(frameWidth))
{
    ComputeInner();
}

void ProgBarGeometry::ComputeInner()
{
    const std::int32_t w = std::abs(frameWidth_);
    inner_ = Rect{outer_.left + w, outer_.top + w, outer_.right - w + 1, outer_.bottom - w + 2};
    const double span = static_cast<double>(maximum_) - static_cast<double>(minimum_);  // at least 1
    // The maximum lands on inner_.right, one past the last inner pixel. With outer 0 to 201, a
    // frame of 1 and the range 0 to 100, the scale is 2, value 50 lies at x 101 and value 100 at
    // 201.
    scale_ = (static_cast<double>(outer_.right) - 2.0 * w - outer_.left + 1.0) / span;
    fillPos_ = XOf(value_);
    if (markerShown_)
        markerX_ = XOf(markerValue_);
}

std::int32_t ProgBarGeometry::XOf(std::int32_t value) const
{
    // the integer part of the scaled offset, then the inner left edge
    const double offset = std::trunc((static_cast<double>(value) - minimum_) * scale_);
    // Marker values are not held to the range, so the sum is limited before the cast, which would
    // be undefined for a result outside 32 bits.
    return static_cast<std::int32_t>(std::clamp(offset + inner_.left, -2147483648.0, 2147483647.0));
}

void ProgBarGeometry::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    // Leaves room for minimum + 1 below, which would otherwise overflow; the span is then at least
    // 1 and can be divided by.
    if (minimum == INT32_MAX)
        minimum = INT32_MAX - 1;
    minimum_ = minimum;
    maximum_ = std::max(maximum, minimum + 1);
    value_ = minimum_;
    ComputeInner();
}

std::int32_t ProgBarGeometry::SetValue(std::int32_t v, Band *band)
{
    const std::int32_t old = value_;
    value_ = std::clamp(v, minimum_, maximum_);
    const std::int32_t x = XOf(value_);
    Band b;
    if (x > fillPos_) {
        // Starts at the old fill column, because RestPart also covers that one. Going from x 101
        // to 121 gives the band 101 to 122, right excluded.
        b = Band{true, true, fillPos_, std::min(inner_.right, x + 1), false};
    } else if (x < fillPos_) {
        // up to the old end only, never past the inner rectangle
        b = Band{true, false, x, std::min(inner_.right, fillPos_ + 1), false};
    }
    // The marker is two pixels wide, so one at 100 also covers 101 and touches a band that starts
    // there.
    if (b.any && markerShown_)
        b.marker = markerX_ + 2 > b.from && markerX_ < b.to;
    fillPos_ = x;
    if (band)
        *band = b;
    return old;
}

void ProgBarGeometry::SetRect(const Rect &outer)
{
    outer_ = outer;
    ComputeInner();
}

bool ProgBarGeometry::SetMarker(std::int32_t value, std::int32_t *oldX)
{
    markerValue_ = value;
    // While hidden, only the value is kept and *oldX stays untouched; ShowMarker works out the x
    // later.
    if (!markerShown_)
        return false;
    const std::int32_t x = XOf(value);
    if (oldX)
        *oldX = markerX_;
    const bool moved = x != markerX_;
    markerX_ = x;
    return moved;
}

void ProgBarGeometry::ShowMarker(bool on)
{
    markerShown_ = on;
    if (on)
        markerX_ = XOf(markerValue_);
}

Rect ProgBarGeometry::FilledPart() const
{
    return Rect{inner_.left, inner_.top, std::min(fillPos_ + 1, inner_.right), inner_.bottom};
}

Rect ProgBarGeometry::RestPart() const { return Rect{fillPos_, inner_.top, inner_.right, inner_.bottom}; }

Rect ProgBarGeometry::MarkerPart() const
{
    if (!markerShown_ || markerX_ < inner_.left || markerX_ >= inner_.right)
        return Rect{};
    return Rect{markerX_, inner_.top, markerX_ + 2, inner_.bottom};
}

bool ProgressThrottle::Due(std::int32_t value, std::int32_t maximum, std::uint32_t nowMs)
{
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // A refused call leaves last_ alone, so frequent calls cannot postpone the next redraw.
    if (nowMs - last_ < minimumMs_ && value != maximum)
        return false;
    last_ = nowMs;
    return true;
}

std::int32_t ProgressPercent(std::int32_t value, std::int32_t maximum)
{
    if (maximum <= 0)
        return 100;
    // Computed in double so that value * 100 cannot overflow; 1 of 3 gives 33.
    const double p = static_cast<double>(value) * (100.0 / maximum);
    return static_cast<std::int32_t>(std::clamp(p, -2147483648.0, 2147483647.0));
}

std::string ProgressText(std::int32_t value, std::int32_t maximum)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "Complate %ld from %ld( %ld%%)", static_cast<long>(value),
                  static_cast<long>(maximum), static_cast<long>(ProgressPercent(value, maximum)));
    return buf;
}

}  // namespace tavi
