// A small tip window of a graph: up to 15 coloured text lines on a
// background, a frame that shows whether it has the focus, dragged with the
// left button. Esc, or a close request without wParam, tells the owner graph
// (UM_TIP_CLOSED with the tip's window), which closes it. Deleted by its
// owner (the graph).
#pragma once
#include <windows.h>

#include "platform/winlib/frame.h"
#include "tavi/tools/graph/graph_tips.h"

namespace tavi {

constexpr UINT UM_TIP_CLOSED = 9024;

class STIP : public winlib::MiniFrameWindow {
public:
    STIP(HWND graph, COLORREF background);
    ~STIP() override;

    // Popup with a border, owned by the graph's window, hidden.
    HWND Create();
    // The length used; -1 when 15 lines exist.
    int AddLine(const char *text, int x, int y, COLORREF colour) { return lines_.AddLine(text, x, y, colour); }
    TipLines &Lines() { return lines_; }
    const TipLines &Lines() const { return lines_; }
    void SetBackground(COLORREF c) { background_ = c; }
    COLORREF Background() const { return background_; }
    // Draws into dc (null: the window's own): the background when fill,
    // the border, then the lines.
    void Paint(HDC dc, bool fill);
    // A 1-pixel frame, black while the tip has the focus, else in the
    // background colour.
    void DrawBorder(HDC dc);
    bool HasFocus() const { return focus_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND graph_;
    COLORREF background_;
    TipLines lines_;
    bool focus_ = false;
    bool drag_ = false;
    POINT dragStart_{};
};

}  // namespace tavi
