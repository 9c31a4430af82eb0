/*
 * Cuts the old rectangle around its intersection with the new one, so that only uncovered pixels
 * are returned, without overlap.
 */
#include "tavi/windows/draw/exposed_area.h"

#include <algorithm>

namespace tavi {

std::vector<Rect> ExposedArea(const Rect &o, const Rect &n)
{
    std::vector<Rect> out;
    if (o.left > o.right || o.top > o.bottom)
        return out;
    const Rect i{std::max(o.left, n.left), std::max(o.top, n.top), std::min(o.right, n.right),
                 std::min(o.bottom, n.bottom)};
    if (i.left > i.right || i.top > i.bottom) {
        out.push_back(o);
        return out;
    }
    // Top and bottom strips take the full width, side strips only the intersection's rows. Moving
    // 0,0..9,9 to 5,5..14,14 leaves 0,0..9,4 and 0,5..4,9.
    if (o.top < i.top)
        out.push_back(Rect{o.left, o.top, o.right, i.top - 1});
    if (o.bottom > i.bottom)
        out.push_back(Rect{o.left, i.bottom + 1, o.right, o.bottom});
    if (o.left < i.left)
        out.push_back(Rect{o.left, i.top, i.left - 1, i.bottom});
    if (o.right > i.right)
        out.push_back(Rect{i.right + 1, i.top, o.right, i.bottom});
    return out;
}

}  // namespace tavi
