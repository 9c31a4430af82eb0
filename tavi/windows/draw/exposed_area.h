// The part of a widget's old rectangle that its new rectangle no longer
// covers: what must be filled with the background when a label, edit field
// or frame moves or shrinks.
#pragma once
#include <vector>

#include "tavi/windows/draw/rect.h"

namespace tavi {

// Both rectangles, and the result, count their right and bottom edges as
// inside. Returns at most four disjoint rectangles covering exactly the
// pixels of oldRect outside newRect (the whole old rectangle when the two
// don't meet; nothing when the new one covers the old one). Every shape of
// overlap is handled, also a new rectangle that crosses the old one without
// a corner inside it, or one that lies wholly inside it.
// A result rectangle r is filled with FillRectSolid(r.left, r.top,
// r.right + 2, r.bottom + 2) (frame_draw.h), which covers exactly its pixels.
std::vector<Rect> ExposedArea(const Rect &oldRect, const Rect &newRect);

}  // namespace tavi
