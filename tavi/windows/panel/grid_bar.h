// A progress bar with a tick scale (ProgBarGrid): the bar of ProgBar with
// nice ticks of its range rising from the inner bottom edge and the
// minimum and maximum written left and right of it. A plain object held
// and deleted by its owner window.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/panel/grid_scale.h"

namespace tavi {

class textFont;

class ProgBarGrid : public ProgBar {
public:
    static constexpr COLORREF kTickColor = 0x646464;
    static constexpr COLORREF kLabelColor = 0x646464;

    // font null: the shared glyph font. The labels' background is the bar's
    // rest colour.
    ProgBarGrid(HWND owner, const Rect &rect, std::int32_t frameWidth, COLORREF restColor, COLORREF fillColor,
                std::int32_t tickSpacing, textFont *font);

    void DrawScale(HDC dc) override;
    void SetRect(const Rect &rect, COLORREF eraseColor) override;
    void SetRange(std::int32_t minimum, std::int32_t maximum) override;
    // The ticks of the range over the inner width; a visible bar redraws
    // its scale.
    void ComputeTicks();

    int TickCount() const { return tickCount_; }
    const AxisTick &Tick(int i) const { return ticks_[i]; }
    // The bar and its labels.
    const Rect &OuterRect() const { return outer_; }
    void SetUnit(const char *unit);
    double labelScale = 1.0;
    COLORREF tickColor = kTickColor;
    COLORREF labelColor = kLabelColor;
    COLORREF labelBackground;

private:
    void DrawLabel(HDC dc, const char *text, int x, int y);

    HWND owner_;
    std::int32_t spacing_;
    int tickCount_ = 0;
    AxisTick ticks_[kGridMaxTicks] = {};
    Rect outer_;
    char unit_[16] = {};
    textFont *font_;
};

}  // namespace tavi
