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
    // The box edges along the axis.
    int Box::*low = axis_ == SplitAxis::kColumns ? &Box::left : &Box::top;
    int Box::*high = axis_ == SplitAxis::kColumns ? &Box::right : &Box::bottom;
    Panes p;
    p.first = p.bar = p.second = area;
    p.first.*high = area.*low + first;
    p.bar.*low = p.first.*high;
    p.bar.*high = p.bar.*low + bar;
    p.second.*low = p.bar.*high;
    if (p.second.*high < p.second.*low)
        p.second.*high = p.second.*low;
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
