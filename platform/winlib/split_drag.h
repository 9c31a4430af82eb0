// Dragging the bars of static splitters whose bars are parts of a parent
// window's client area, between its child panes (split_layout.h). The
// parent passes its mouse messages through SplitDrag::Handle; while a bar
// is dragged the mouse is captured, and after every move the parent lays
// its panes out anew.
#pragma once
#include <windows.h>

#include "platform/winlib/split_layout.h"

namespace winlib {

// What the parent tells of its splitters (outer ones before the ones
// inside their panes).
class SplitterOwner {
public:
    virtual ~SplitterOwner() = default;
    virtual int SplitCount() const = 0;
    virtual SplitLayout &SplitAt(int index) = 0;
    // The area split index divides now, in client coordinates.
    virtual Box SplitArea(int index) const = 0;
    // A bar moved: lay the panes out again.
    virtual void OnSplitMoved() = 0;
};

class SplitDrag {
public:
    explicit SplitDrag(SplitterOwner &owner) : owner_(owner) {}

    // True when the message was the splitter's (*result then holds the
    // answer): WM_SETCURSOR over a bar, and WM_LBUTTONDOWN on a bar with
    // the WM_MOUSEMOVE and WM_LBUTTONUP that follow it.
    bool Handle(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
    bool Dragging() const { return dragging_ >= 0; }

private:
    int HitSplit(int x, int y) const;
    void MoveTo(int x, int y);

    SplitterOwner &owner_;
    int dragging_ = -1;
    int grab_ = 0;
};

}  // namespace winlib
