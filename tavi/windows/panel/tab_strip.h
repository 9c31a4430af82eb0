// The tab strip of the tabbed windows (PropPageBase) without a window: its
// tabs (two text lines and an enable flag each, at most 10), the current
// tab, the hit test of a point, and the strokes that draw the strip: a row
// of raised 3-D tabs over a page frame, the current tab 2 pixels taller,
// reaching 3 pixels further left and open towards the page.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/windows/draw/memory_bitmap.h"
#include "tavi/windows/draw/rect.h"

namespace tavi {

class TabStripState {
public:
    static constexpr int kMaxTabs = 10;
    static constexpr int kTextSize = 30;  // 29 characters and the NUL

    // The strip's rectangle (the page frame's corners) and the tab cells.
    TabStripState(const Rect &rect, std::int32_t tabWidth, std::int32_t tabHeight);

    const Rect &Bounds() const { return rect_; }
    void SetBounds(const Rect &r) { rect_ = r; }
    std::int32_t TabWidth() const { return tabWidth_; }
    std::int32_t TabHeight() const { return tabHeight_; }
    void SetTabWidth(std::int32_t w) { tabWidth_ = w; }
    int Count() const { return count_; }
    int Current() const { return current_; }

    // The new tab's index (enabled, empty texts), -1 when 10 exist.
    int AddTab(const char *line1, const char *line2);
    // Removes tab n, shifting the later ones down; the current tab stays
    // an existing tab. The new count, -1 when n is no tab.
    int RemoveTab(int n);
    // Copies at most 29 characters of each line (null: empty). False when
    // n is no tab.
    bool SetTabText(int n, const char *line1, const char *line2);
    const char *Line1(int n) const;
    const char *Line2(int n) const;
    bool Enabled(int n) const { return n >= 0 && n < count_ && enabled_[n]; }
    void Enable(int n, bool on)
    {
        if (n >= 0 && n < kMaxTabs)
            enabled_[n] = on;
    }
    // An enabled tab becomes current: n, else -1 (nothing changes).
    int SelectTab(int n);
    // The first enabled tab whose cell holds the point becomes current and
    // is returned; the current tab or no tab gives -1.
    int HitTab(std::int32_t x, std::int32_t y);
    // The left edge of tab n's cell.
    std::int32_t TabLeft(int n) const { return rect_.left + n * tabWidth_; }

private:
    Rect rect_;
    std::int32_t tabWidth_, tabHeight_;
    int count_ = 0;
    int current_ = 0;
    char line1_[kMaxTabs][kTextSize] = {};
    char line2_[kMaxTabs][kTextSize] = {};
    bool enabled_[kMaxTabs];
};

// One drawing step of a tab strip: a solid fill of (left, top) up to but
// excluding (right - 1, bottom - 1) as FillRectSolid covers it, or a
// polyline of 2 or 3 points drawn with a 1-pixel pen (each segment's end
// point excluded, as LineTo draws).
struct TabStripStroke {
    enum Kind { kFill, kLine } kind;
    Color color;
    Rect fill;
    std::int32_t points = 0;
    std::int32_t x[3] = {}, y[3] = {};
};

struct TabStripGeometry {
    std::int32_t left, top, right, bottom;
    std::int32_t tabWidth, tabHeight;
    std::int32_t count, current;
};

// The strokes of DrawTabStrip in drawing order: the tab row cleared in the
// background colour; the page frame's bottom and right edges and each tab's
// right edge in the dark colour; the page's left edge, the baseline and
// each tab's left and top edges in the light colour (every edge 2 pixels
// wide); last the baseline opened under the current tab.
std::vector<TabStripStroke> TabStripStrokes(const TabStripGeometry &g, Color dark, Color light, Color background);
// Draws them into a memory bitmap as the device context draws them.
void PaintTabStrip(MemoryBitmap *bm, const std::vector<TabStripStroke> &strokes);

}  // namespace tavi
