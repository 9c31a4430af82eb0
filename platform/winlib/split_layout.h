// The geometry of one static splitter: an area divided into two panes side
// by side (columns) or one above the other (rows), with a bar between them
// that the user drags. The first pane keeps the size it was given or
// dragged to as far as the area allows; the second takes the rest. Pure:
// the window side (split_drag.h) feeds it the mouse.
#pragma once

namespace winlib {

// A rectangle in a window's client coordinates (right and bottom outside).
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

enum class SplitAxis {
    kColumns,  // first pane left, bar, second pane right
    kRows,     // first pane above, bar, second pane below
};

class SplitLayout {
public:
    struct Panes {
        Box first, bar, second;
    };

    // firstSize: the first pane's width (columns) or height (rows); bar: the
    // bar's thickness; the minimum sizes the panes keep while the area is
    // large enough for them.
    SplitLayout(SplitAxis axis, int firstSize, int bar, int firstMin = 0, int secondMin = 0);

    Panes Layout(const Box &area) const;
    // Whether (x, y) lies on the bar.
    bool OnBar(const Box &area, int x, int y) const;
    // How far along the axis (x, y) lies behind the bar's start (where on
    // the bar it was grabbed).
    int GrabOffset(const Box &area, int x, int y) const;
    // The bar moved so that it starts at barStart (a client coordinate
    // along the axis): the first pane takes that size, kept within the
    // minimums and the area.
    void MoveBar(const Box &area, int barStart);

    SplitAxis Axis() const { return axis_; }
    int FirstSize() const { return first_; }
    int Bar() const { return bar_; }

private:
    int Start(const Box &b) const { return axis_ == SplitAxis::kColumns ? b.left : b.top; }
    int Extent(const Box &b) const;
    int Clamp(const Box &area, int size) const;

    SplitAxis axis_;
    int first_;
    int bar_;
    int firstMin_;
    int secondMin_;
};

}  // namespace winlib
