// The geometry of the record tab container and of the record window,
// without a window: the container's size and tab width for the session
// windows it holds, where its "X" and "+" buttons go, the points of the
// recording indicator, and the record window's rows.
#pragma once
#include <cstdint>

namespace tavi::recwin {

constexpr std::int32_t kTabHeight = 35;
constexpr std::int32_t kMinContainerWidth = 400;
constexpr std::int32_t kMinContainerHeight = 300;

struct TabLayout {
    std::int32_t width = kMinContainerWidth;    // the container's client size
    std::int32_t height = kMinContainerHeight;
    std::int32_t tabWidth = 100;
    std::int32_t stripLeft = 1, stripTop = 1, stripRight = 0, stripBottom = 0;
};

// maxRight and maxBottom: the largest right and bottom edge of the
// sessions' windows in the container's client coordinates. A container
// without tabs lays out as one with one tab.
TabLayout LayoutTabs(std::int32_t maxRight, std::int32_t maxBottom, int tabCount);

struct ButtonPlace {
    bool shown = false;
    std::int32_t x = 0, y = 0;
};
// The "X" button of the selected tab (two or more tabs) and the "+" button
// after the last tab (fewer than 8 tabs).
ButtonPlace CloseButtonPlace(const TabLayout &l, int tabCount, int selected);
ButtonPlace AddButtonPlace(const TabLayout &l, int tabCount);

// Point k (0..15) of the indicator's circle of radius 7 around (7, 7).
void IndicatorPoint(int k, std::int32_t *x, std::int32_t *y);
// The four circle points of the indicator at tick t: t, t+2, t+8, t+10.
void IndicatorQuad(std::uint32_t tick, std::int32_t xs[4], std::int32_t ys[4]);

// Record window rows: row k at x 111 + 220 (k mod 2), 180 wide, 17 high,
// 20 pixels per line from rowsTop.
struct RowPlace {
    std::int32_t left, top, right, bottom;
};
RowPlace VariableRowPlace(int k, std::int32_t rowsTop);
// The number of rows: the length of rvar_data, else of rvar_addr, else 16;
// at most 16 (lengths below 1 count as absent).
int VariableRowCount(std::int32_t rvarDataLength, std::int32_t rvarAddrLength);

// Sessions menu: command id base and its items.
constexpr int kSessionsMenuBase = 101000;
constexpr int kSessionsTabCommand = 100;
// The session of a command id (0..7), kSessionsTabCommand for the tab
// container, -1 for any other id.
int SessionsCommand(int id);
char SessionLetter(int session);

}  // namespace tavi::recwin
