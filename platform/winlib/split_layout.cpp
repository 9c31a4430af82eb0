#include "platform/winlib/split_layout.h"

namespace winlib {

SplitLayout::SplitLayout(SplitAxis axis, int firstSize, int bar, int firstMin, int secondMin)
    : axis_(axis),
      first_(firstSize < 0 ? 0 : firstSize),
      bar_(bar < 0 ? 0 : bar),
      firstMin_(firstMin < 0 ? 0 : firstMin),
      secondMin_(secondMin < 0 ? 0 : secondMin)
{
}

int SplitLayout::Extent(const Box &b) const
{
    const int e = axis_ == SplitAxis::kColumns ? b.right - b.left : b.bottom - b.top;
    return e < 0 ? 0 : e;
}

// The first pane's size in this area: at least its minimum, at most what
// leaves the bar and the second pane's minimum inside. When the area is too
// small for both minimums the second pane gives way first; the bar never
// leaves the area.
int SplitLayout::Clamp(const Box &area, int size) const
{
    int room = Extent(area) - bar_;
    if (room < 0)
        room = 0;
    const int low = firstMin_ < room ? firstMin_ : room;
    const int high = room - secondMin_ > low ? room - secondMin_ : low;
    if (size < low)
        return low;
    return size > high ? high : size;
}

SplitLayout::Panes SplitLayout::Layout(const Box &area) const
{
    const int first = Clamp(area, first_);
    const int extent = Extent(area);
    const int bar = first + bar_ > extent ? extent - first : bar_;
    Panes p;
    p.first = p.bar = p.second = area;
    if (axis_ == SplitAxis::kColumns) {
        p.first.right = area.left + first;
        p.bar.left = p.first.right;
        p.bar.right = p.bar.left + bar;
        p.second.left = p.bar.right;
        if (p.second.right < p.second.left)
            p.second.right = p.second.left;
    } else {
        p.first.bottom = area.top + first;
        p.bar.top = p.first.bottom;
        p.bar.bottom = p.bar.top + bar;
        p.second.top = p.bar.bottom;
        if (p.second.bottom < p.second.top)
            p.second.bottom = p.second.top;
    }
    return p;
}

bool SplitLayout::OnBar(const Box &area, int x, int y) const
{
    const Box b = Layout(area).bar;
    return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
}

int SplitLayout::GrabOffset(const Box &area, int x, int y) const
{
    const Box b = Layout(area).bar;
    return (axis_ == SplitAxis::kColumns ? x : y) - Start(b);
}

void SplitLayout::MoveBar(const Box &area, int barStart) { first_ = Clamp(area, barStart - Start(area)); }

}  // namespace winlib
