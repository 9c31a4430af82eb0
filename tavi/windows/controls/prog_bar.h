// Geometry of a drawn progress bar (ProgBar on its 3-D frame) and the
// throttle and text of the small progress window (WinProgBar). The windows
// fill the rectangles computed here; nothing here needs a window.
#pragma once
#include <cstdint>
#include <string>

#include "tavi/windows/draw/rect.h"

namespace tavi {

// Frame widths are kept within -10 .. 10 (positive raised, negative sunken,
// 0 etched).
std::int32_t ClampFrameWidth(std::int32_t w);

class ProgBarGeometry {
public:
    static constexpr Color kMarkerColor = 0xC800C8;

    ProgBarGeometry(const Rect &outer, std::int32_t frameWidth);

    // A band to repaint after SetValue: [from, to) in x across the inner
    // height, in the fill or the rest colour; `marker` when the marker lies
    // inside it and must be drawn again.
    struct Band {
        bool any = false;
        bool fill = false;
        std::int32_t from = 0, to = 0;
        bool marker = false;
    };

    // The range becomes minimum .. at least minimum + 1; the value the minimum.
    void SetRange(std::int32_t minimum, std::int32_t maximum);
    // Clamps v into the range and stores it; returns the previous value and,
    // in *band, what to repaint (nothing when the fill position is unchanged).
    std::int32_t SetValue(std::int32_t v, Band *band);
    void SetRect(const Rect &outer);
    // Stores the marker value; returns true when the marker is shown and its
    // x changed (the strip between the old and new x, +2, must be redrawn).
    bool SetMarker(std::int32_t value, std::int32_t *oldX);
    void ShowMarker(bool on);

    const Rect &Outer() const { return outer_; }
    const Rect &Inner() const { return inner_; }
    std::int32_t FrameWidth() const { return frameWidth_; }
    std::int32_t Minimum() const { return minimum_; }
    std::int32_t Maximum() const { return maximum_; }
    std::int32_t Value() const { return value_; }
    double Scale() const { return scale_; }
    std::int32_t FillPosition() const { return fillPos_; }
    bool MarkerShown() const { return markerShown_; }
    std::int32_t MarkerX() const { return markerX_; }

    // What to invalidate (no erase): after a fill colour change the filled
    // part, left .. fill position + 1; after a marker move the strip between
    // the old and the new x, 2 pixels wider.
    Rect FilledInvalidRect() const
    {
        return Rect{outer_.left, outer_.top, fillPos_ + 1, outer_.bottom};
    }
    static Rect MarkerStrip(std::int32_t oldX, std::int32_t newX, const Rect &inner)
    {
        return Rect{oldX < newX ? oldX : newX, inner.top, (oldX < newX ? newX : oldX) + 2, inner.bottom};
    }

    // The parts a full drawing fills (right and bottom excluded): the filled
    // part, the rest, and the 2-pixel marker band (empty when not shown or
    // outside the inner rectangle).
    Rect FilledPart() const;
    Rect RestPart() const;
    Rect MarkerPart() const;

private:
    void ComputeInner();
    std::int32_t XOf(std::int32_t value) const;

    Rect outer_;
    std::int32_t frameWidth_;
    Rect inner_;
    std::int32_t minimum_ = 0, maximum_ = 100, value_ = 0;
    double scale_ = 0;
    std::int32_t fillPos_ = 0;
    bool markerShown_ = false;
    std::int32_t markerValue_ = 0, markerX_ = 0;
};

// When the progress window redraws: always for the maximum, otherwise only
// when at least the minimum interval has passed since the last redraw (tick
// counts wrap around).
class ProgressThrottle {
public:
    ProgressThrottle(std::uint32_t minimumMs, std::uint32_t nowMs) : minimumMs_(minimumMs), last_(nowMs) {}
    bool Due(std::int32_t value, std::int32_t maximum, std::uint32_t nowMs);

private:
    std::uint32_t minimumMs_;
    std::uint32_t last_;
};

// Percent of the maximum, truncated; a maximum of 0 or less counts as done
// (100) so that no division by zero can happen.
std::int32_t ProgressPercent(std::int32_t value, std::int32_t maximum);
// The progress window's text: "Complate %ld from %ld( %ld%%)".
std::string ProgressText(std::int32_t value, std::int32_t maximum);
// The bar's rectangle in a progress window's client area.
inline Rect ProgressBarRect(const Rect &client) { return Rect{10, 10, client.right - 10, 40}; }

}  // namespace tavi
