#include "tavi/windows/panel/grid_bar.h"

#include <cstring>
#include <string>

#include "platform/winlib/gdi.h"
#include "tavi/core/text/text.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {

ProgBarGrid::ProgBarGrid(HWND owner, const Rect &rect, std::int32_t frameWidth, COLORREF restColor,
                         COLORREF fillColor, std::int32_t tickSpacing, textFont *font)
    : ProgBar(owner, rect, frameWidth, restColor, fillColor),
      labelBackground(restColor),
      owner_(owner),
      spacing_(tickSpacing),
      outer_(rect),
      font_(font ? font : SharedGlyphFont())
{
    tickCount_ = ComputeGridTicks(Geometry().Minimum(), Geometry().Maximum(), Geometry().Inner(), spacing_, ticks_);
}

void ProgBarGrid::SetUnit(const char *unit) { CopyText(unit_, sizeof unit_, unit); }

void ProgBarGrid::ComputeTicks()
{
    tickCount_ = ComputeGridTicks(Geometry().Minimum(), Geometry().Maximum(), Geometry().Inner(), spacing_, ticks_);
    if (Visible() && owner_) {
        winlib::ClientDC dc(owner_);
        DrawScale(dc.Get());
    }
}

void ProgBarGrid::DrawLabel(HDC dc, const char *text, int x, int y)
{
    const auto *arial = dynamic_cast<textFontArial *>(font_);
    winlib::SelectObjectScope font(dc, arial ? arial->FontHandle() : nullptr);
    SetTextColor(dc, winlib::PlainColor(labelColor));
    SetBkColor(dc, winlib::PlainColor(labelBackground));
    SetBkMode(dc, OPAQUE);
    font_->SetAlignment(0);
    font_->DrawText(dc, x, y, text, static_cast<int>(std::strlen(text)), false);
}

void ProgBarGrid::DrawScale(HDC dc)
{
    if (!dc || !Visible())
        return;
    const ProgBarGeometry &g = Geometry();
    for (const GridTickLine &t : GridTickLines(ticks_, tickCount_, g.Inner(), g.MarkerShown(), g.MarkerX()))
        winlib::Line(dc, t.x, t.bottom, t.x, t.bottom - t.length, tickColor);
    outer_ = rect_;
    if (tickCount_ == 0 || !font_)
        return;
    const std::string low = GridMinimumLabel(g.Minimum(), labelScale);
    const std::string high = GridMaximumLabel(g.Maximum(), labelScale, unit_);
    const int lowWidth = font_->TextWidth(low.c_str(), static_cast<std::int32_t>(low.size()), false);
    const int highWidth = font_->TextWidth(high.c_str(), static_cast<std::int32_t>(high.size()), false);
    const int y = rect_.top + (rect_.bottom - rect_.top - font_->CellHeight()) / 2;
    DrawLabel(dc, low.c_str(), rect_.left - 2 - lowWidth, y);
    DrawLabel(dc, high.c_str(), rect_.right + 2, y);
    outer_.left -= lowWidth + 2;
    outer_.right += highWidth + 2;
}

void ProgBarGrid::SetRect(const Rect &rect, COLORREF eraseColor)
{
    if (owner_) {
        RECT o{outer_.left, outer_.top, outer_.right + 1, outer_.bottom + 1};
        InvalidateRect(owner_, &o, TRUE);
        const Rect &in = Geometry().Inner();
        RECT i{in.left, in.top, in.right, in.bottom};
        ValidateRect(owner_, &i);
    }
    ProgBar::SetRect(rect, eraseColor);
    outer_ = rect;
    ComputeTicks();
}

void ProgBarGrid::SetRange(std::int32_t minimum, std::int32_t maximum)
{
    if (owner_) {
        RECT o{outer_.left, outer_.top, outer_.right + 1, outer_.bottom + 1};
        InvalidateRect(owner_, &o, TRUE);
    }
    tickCount_ = 0;
    ProgBar::SetRange(minimum, maximum);
    ComputeTicks();
}

}  // namespace tavi
