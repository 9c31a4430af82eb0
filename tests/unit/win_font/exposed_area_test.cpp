// The uncovered part of a moved or resized rectangle must be exactly the old
// pixels outside the new rectangle, for every shape of overlap.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tavi/windows/draw/exposed_area.h"

namespace tavi {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Both edges count, so {10, 10, 20, 16} holds 11 x 7 = 77 pixels.
Pixels Inside(const Rect &r)  // right and bottom included
{
    Pixels p;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            p.insert({x, y});
    return p;
}

TEST(ExposedArea, CoversExactlyTheUncoveredPixels)
{
    const Rect old{10, 10, 20, 16};
    struct Case { const char *what; Rect moved; };
    const Case cases[] = {
        {"disjoint", {30, 30, 40, 36}},
        {"moved up-left (bottom-right corner inside)", {7, 8, 17, 14}},
        {"moved down-left (top-right corner inside)", {6, 13, 16, 19}},
        {"moved down-right (top-left corner inside)", {13, 12, 23, 18}},
        {"moved up-right (bottom-left corner inside)", {12, 5, 22, 11}},
        {"crossing without a corner inside", {13, 5, 15, 30}},
        {"shrunk inside the old one", {12, 11, 18, 14}},
        {"covering the old one", {0, 0, 40, 40}},
        {"same place", {10, 10, 20, 16}},
        {"touching on one edge", {20, 10, 30, 16}},
    };
    for (const Case &c : cases) {
        Pixels want = Inside(old);
        // Erasing a pixel that is not in the set does nothing, so the disjoint case keeps all 77.
        // The touching case shares column x = 20 and keeps 70.
        for (const auto &p : Inside(c.moved))
            want.erase(p);
        Pixels got;
        const auto rects = ExposedArea(old, c.moved);
        // A new rectangle strictly inside the old one leaves a strip on each side, hence the limit
        // of four.
        EXPECT_LE(rects.size(), 4u) << c.what;
        // insert reports false for a pixel already present, so overlapping strips fail here; the
        // set comparison below would not notice them, only missing or surplus pixels.
        for (const Rect &r : rects)
            for (const auto &p : Inside(r))
                EXPECT_TRUE(got.insert(p).second) << c.what << ": pixel filled twice";
        EXPECT_EQ(got, want) << c.what;
    }
}

}  // namespace
}  // namespace tavi
