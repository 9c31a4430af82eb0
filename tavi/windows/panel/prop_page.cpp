#include "tavi/windows/panel/prop_page.h"

#include <cstring>

#include "platform/winlib/gdi.h"

namespace tavi {

void DrawTabStrip(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                  std::int32_t tabWidth, std::int32_t tabHeight, std::int32_t tabCount, std::int32_t currentTab,
                  COLORREF dark, COLORREF light, COLORREF background)
{
    if (!dc)
        return;
    const TabStripGeometry g{left, top, right, bottom, tabWidth, tabHeight, tabCount, currentTab};
    for (const TabStripStroke &s : TabStripStrokes(g, dark, light, background)) {
        if (s.kind == TabStripStroke::kFill) {
            winlib::FillSolid(dc, s.fill.left, s.fill.top, s.fill.right, s.fill.bottom, s.color);
            continue;
        }
        winlib::Pen pen(winlib::MakePen(s.color));
        winlib::SelectObjectScope sel(dc, pen.Get());
        MoveToEx(dc, s.x[0], s.y[0], nullptr);
        for (std::int32_t p = 1; p < s.points; ++p)
            LineTo(dc, s.x[p], s.y[p]);
    }
}

PropPageBase::PropPageBase(HWND owner, const Rect &rect, std::int32_t tabWidth, std::int32_t tabHeight,
                           COLORREF background)
    : owner_(owner), state_(rect, tabWidth, tabHeight), background_(background)
{
}

void PropPageBase::DrawTexts(HDC dc, int tab)
{
    const bool current = tab == state_.Current();
    const int x = state_.TabLeft(tab) + 3;
    const int y = state_.Bounds().top + (current ? 3 : 5);
    SetTextColor(dc, winlib::PlainColor(state_.Enabled(tab) ? enabledTextColor : disabledTextColor));
    SetBkColor(dc, winlib::PlainColor(background_));
    // The current tab's texts twice, one pixel apart: bold.
    for (int pass = 0; pass < (current ? 2 : 1); ++pass) {
        const char *l1 = state_.Line1(tab), *l2 = state_.Line2(tab);
        TextOutA(dc, x + pass, y, l1, static_cast<int>(std::strlen(l1)));
        TextOutA(dc, x + pass, y + 15, l2, static_cast<int>(std::strlen(l2)));
    }
}

void PropPageBase::Draw(HDC dc, int tab, bool withFrame)
{
    if (!dc)
        return;
    const Rect &r = state_.Bounds();
    if (withFrame)
        DrawTabStrip(dc, r.left, r.top, r.right, r.bottom, state_.TabWidth(), state_.TabHeight(), state_.Count(),
                     state_.Current(), kDark, kLight, background_);
    winlib::SelectObjectScope font(dc, font_);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, OPAQUE);
    if (tab >= 0) {
        if (tab < state_.Count())
            DrawTexts(dc, tab);
        return;
    }
    for (int k = 0; k < state_.Count(); ++k)
        DrawTexts(dc, k);
}

void PropPageBase::Redraw()
{
    if (!owner_)
        return;
    winlib::ClientDC dc(owner_);
    Draw(dc.Get(), -1, true);
}

int PropPageBase::HitTab(std::int32_t x, std::int32_t y)
{
    const int n = state_.HitTab(x, y);
    if (n >= 0)
        Redraw();
    return n;
}

int PropPageBase::SelectTab(int n)
{
    const int r = state_.SelectTab(n);
    if (r >= 0)
        Redraw();
    return r;
}

void PropPageBase::MoveTo(HDC dc, const Rect &rect, bool redraw)
{
    const Rect &old = state_.Bounds();
    if (dc)
        winlib::FillSolid(dc, old.left, old.top, old.right + 2, old.bottom + 2, background_);
    state_.SetBounds(rect);
    if (redraw)
        Draw(dc, -1, true);
}

}  // namespace tavi
