/*
 * Computes positions, sizes and menu commands for the record windows from plain numbers, without
 * touching a window. LayoutTabs comes first for the tab strip: the close and add buttons are
 * placed from the tab width and strip origin it gives.
 */
#include "tavi/tools/recwin/rec_layout.h"

#include <algorithm>
#include <cmath>

#include "tavi/tools/recwin/rec_files.h"

namespace tavi::recwin {

TabLayout LayoutTabs(std::int32_t maxRight, std::int32_t maxBottom, int tabCount)
{
    TabLayout l;
    const int count = std::max(1, tabCount);
    l.width = std::max(maxRight, kMinContainerWidth);
    l.height = std::max(maxBottom, kMinContainerHeight);
    // Room for the add button is kept back while a tab can still be added. At width 600, 3 tabs
    // get 574 / 3 = 191, cut to 100; 8 tabs get 75 each, and the strip ends at 626 + 10 = 636.
    const std::int32_t room = count < kUserSessions ? l.width - 26 : l.width;
    l.tabWidth = std::clamp<std::int32_t>(room / count, 70, 100);
    l.stripLeft = 1;
    l.stripTop = 1;
    l.stripRight = std::max(l.width, 26 + count * l.tabWidth) + 10;
    l.stripBottom = l.height;
    l.width = l.stripRight;
    return l;
}

ButtonPlace CloseButtonPlace(const TabLayout &l, int tabCount, int selected)
{
    ButtonPlace b;
    if (tabCount < 2 || selected < 0 || selected >= tabCount)
        return b;
    b.shown = true;
    // Measured back from the right edge of the selected tab: tab 1 at width 100 gives 1 + 200 - 22
    // = 179.
    b.x = l.stripLeft + (selected + 1) * l.tabWidth - 22;
    b.y = l.stripTop + 2;
    return b;
}

ButtonPlace AddButtonPlace(const TabLayout &l, int tabCount)
{
    ButtonPlace b;
    if (tabCount >= kUserSessions)
        return b;
    b.shown = true;
    b.x = l.stripLeft + tabCount * l.tabWidth + 5;
    b.y = l.stripTop + 7;
    return b;
}

void IndicatorPoint(int k, std::int32_t *x, std::int32_t *y)
{
    const double pi = 3.14159265358979323846;
    const double a = (k & 15) * pi / 8;
    *x = 7 - static_cast<std::int32_t>(std::trunc(-7 * std::cos(a)));
    *y = 7 - static_cast<std::int32_t>(std::trunc(-7 * std::sin(a)));
}

void IndicatorQuad(std::uint32_t tick, std::int32_t xs[4], std::int32_t ys[4])
{
    const int t = static_cast<int>(tick % 16);
    // In sixteenths of a turn these are two points and their opposites, so the quad passes through
    // the centre and turns with the tick.
    const int offsets[4] = {0, 2, 8, 10};
    for (int i = 0; i < 4; ++i)
        IndicatorPoint(t + offsets[i], &xs[i], &ys[i]);
}

RowPlace VariableRowPlace(int k, std::int32_t rowsTop)
{
    RowPlace r;
    // Two columns, filled row by row: k = 5 gives left 331 and top rowsTop + 40.
    r.left = 111 + 220 * (k % 2);
    r.top = rowsTop + 20 * (k / 2);
    r.right = r.left + 180;
    r.bottom = r.top + 17;
    return r;
}

int VariableRowCount(std::int32_t rvarDataLength, std::int32_t rvarAddrLength)
{
    // A positive data length goes before the address length, and a length of 20 is cut to 16.
    std::int32_t n = kMaxRows;
    if (rvarDataLength > 0)
        n = rvarDataLength;
    else if (rvarAddrLength > 0)
        n = rvarAddrLength;
    return std::min<std::int32_t>(n, kMaxRows);
}

int SessionsCommand(int id)
{
    const int n = id - kSessionsMenuBase;
    if (n == kSessionsTabCommand)
        return n;
    if (n >= 0 && n < kUserSessions)
        return n;
    return -1;
}

char SessionLetter(int session) { return static_cast<char>('A' + session); }

}  // namespace tavi::recwin
