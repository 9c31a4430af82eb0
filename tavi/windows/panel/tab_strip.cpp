#include "tavi/windows/panel/tab_strip.h"

#include <algorithm>

#include "tavi/core/text/text.h"
#include "tavi/windows/draw/frame_draw.h"

namespace tavi {

TabStripState::TabStripState(const Rect &rect, std::int32_t tabWidth, std::int32_t tabHeight)
    : rect_(rect), tabWidth_(tabWidth), tabHeight_(tabHeight)
{
    std::fill(std::begin(enabled_), std::end(enabled_), true);
}

int TabStripState::AddTab(const char *line1, const char *line2)
{
    if (count_ >= kMaxTabs)
        return -1;
    const int n = count_++;
    enabled_[n] = true;
    SetTabText(n, line1, line2);
    return n;
}

int TabStripState::RemoveTab(int n)
{
    if (n < 0 || n >= count_)
        return -1;
    for (int i = n; i + 1 < count_; ++i) {
        CopyText(line1_[i], kTextSize, line1_[i + 1]);
        CopyText(line2_[i], kTextSize, line2_[i + 1]);
        enabled_[i] = enabled_[i + 1];
    }
    --count_;
    line1_[count_][0] = line2_[count_][0] = '\0';
    enabled_[count_] = true;
    // A current tab past the end would name no tab.
    if (current_ >= count_)
        current_ = std::max(count_ - 1, 0);
    return count_;
}

bool TabStripState::SetTabText(int n, const char *line1, const char *line2)
{
    if (n < 0 || n >= count_)
        return false;
    CopyText(line1_[n], kTextSize, line1);
    CopyText(line2_[n], kTextSize, line2);
    return true;
}

const char *TabStripState::Line1(int n) const { return n >= 0 && n < count_ ? line1_[n] : ""; }
const char *TabStripState::Line2(int n) const { return n >= 0 && n < count_ ? line2_[n] : ""; }

int TabStripState::SelectTab(int n)
{
    if (!Enabled(n))
        return -1;
    current_ = n;
    return n;
}

int TabStripState::HitTab(std::int32_t x, std::int32_t y)
{
    if (y < rect_.top || y >= rect_.top + tabHeight_)
        return -1;
    for (int k = 0; k < count_; ++k) {
        if (x < TabLeft(k) || x >= TabLeft(k) + tabWidth_ || !enabled_[k])
            continue;
        if (k == current_)
            return -1;
        current_ = k;
        return k;
    }
    return -1;
}

namespace {

TabStripStroke Fill(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, Color c)
{
    TabStripStroke s{TabStripStroke::kFill, c, Rect{l, t, r, b}};
    return s;
}

TabStripStroke Polyline(Color c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                        std::int32_t y2, bool third = true)
{
    TabStripStroke s{TabStripStroke::kLine, c, Rect{}};
    s.points = third ? 3 : 2;
    s.x[0] = x0, s.y[0] = y0, s.x[1] = x1, s.y[1] = y1, s.x[2] = x2, s.y[2] = y2;
    return s;
}

}  // namespace

std::vector<TabStripStroke> TabStripStrokes(const TabStripGeometry &g, Color dark, Color light, Color background)
{
    std::vector<TabStripStroke> s;
    const std::int32_t base = g.top + g.tabHeight;
    const std::int32_t w = g.tabWidth;
    s.push_back(Fill(g.left, g.top, g.right + 1, base + 1, background));
    for (int i = 0; i < 2; ++i)
        s.push_back(Polyline(dark, g.left + i, g.bottom - i, g.right - i, g.bottom - i, g.right - i, base + i));
    for (int k = 0; k < g.count; ++k) {
        const std::int32_t t = k == g.current ? g.top : g.top + 2;
        for (int j = 0; j < 2; ++j) {
            const std::int32_t x = g.left + (k + 1) * w - 2 - j;
            s.push_back(Polyline(dark, x, base + j, x, t + j, 0, 0, false));
        }
    }
    for (int i = 0; i < 2; ++i)
        s.push_back(Polyline(light, g.left + i, g.bottom - i, g.left + i, base + i, g.right - i + 1, base + i));
    for (int k = 0; k < g.count; ++k) {
        const std::int32_t o = g.left + k * w;
        const bool current = k == g.current;
        const std::int32_t r = current ? std::max(o - 3, g.left) : o;
        const std::int32_t t = current ? g.top : g.top + 2;
        for (int j = 0; j < 2; ++j)
            s.push_back(Polyline(light, r + j, base - j, r + j, t + j, o + w - j - 1, t + j));
    }
    const std::int32_t c = g.left + g.current * w;
    s.push_back(Fill(std::max(g.left + 2, c - 1), base, c + w - 2, base + 3, background));
    return s;
}

void PaintTabStrip(MemoryBitmap *bm, const std::vector<TabStripStroke> &strokes)
{
    for (const TabStripStroke &s : strokes) {
        if (s.kind == TabStripStroke::kFill) {
            FillRectSolid(bm, s.fill.left, s.fill.top, s.fill.right, s.fill.bottom, PlainColor(s.color));
            continue;
        }
        for (std::int32_t p = 1; p < s.points; ++p)
            DrawLine(bm, s.x[p - 1], s.y[p - 1], s.x[p], s.y[p], PlainColor(s.color));
    }
}

}  // namespace tavi
