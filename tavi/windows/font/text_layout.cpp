/*
 * Turns label flags, text lengths and cell sizes into pixel positions, without drawing anything.
 * PlanNumberText splits a text into digit runs and other runs, then hands the first kind to
 * PlanDigitGroups and the second to PlanText, which both answer in TextOp steps. FixedTextWidth
 * and PlanDigitGroups work out the separators independently, so a change to the grouping has to be
 * made in both.
 */
#include "tavi/windows/font/text_layout.h"

#include <algorithm>

namespace tavi {

FontAlignment AlignmentFromFlags(std::int32_t flags, std::int32_t cellHeight)
{
    FontAlignment a;
    // The centre value 6 contains the right bit 2, so the whole mask is compared first; testing
    // bit 2 first would turn centred labels into right-aligned ones. The vertical flags nest the
    // same way.
    if ((flags & kLabelCentre) == kLabelCentre)
        a.horizontal = HAlign::Centre;
    else if (flags & kLabelRight)
        a.horizontal = HAlign::Right;
    if ((flags & kLabelMiddle) == kLabelMiddle)
        a.verticalOffset = -(cellHeight / 2);
    else if (flags & kLabelBottom)
        a.verticalOffset = -cellHeight;
    return a;
}

std::int32_t FixedTextWidth(const char *text, std::int32_t length, std::int32_t cellWidth, bool numberFormat)
{
    if (length <= 0)
        return 0;
    std::int32_t w = length * cellWidth;
    if (numberFormat) {
        // A leading sign takes a cell but does not count towards a group: "-123" gives (4 - 2) / 3
        // = 0 separators, "-1234" gives 1 and "1234567" gives 2.
        const bool minus = text != nullptr && text[0] == '-';
        const std::int32_t separators = minus ? (length - 2) / 3 : (length - 1) / 3;
        w += kDigitSeparatorWidth * std::max(separators, 0);
    }
    return w;
}

std::vector<TextOp> PlanText(std::int32_t x, std::int32_t y, std::int32_t length, const FontAlignment &a,
                             std::int32_t cellWidth, bool rightToLeft)
{
    std::vector<TextOp> ops;
    if (length <= 0)
        return ops;
    if (a.horizontal == HAlign::Right)
        x -= length * cellWidth;
    else if (a.horizontal == HAlign::Centre)
        x -= (length * cellWidth) / 2;
    y += a.verticalOffset;
    if (!rightToLeft) {
        ops.push_back(TextOp{TextOp::Glyphs, x, y, 0, length});
        return ops;
    }
    // A glyph run is drawn left to right, so reversed text needs one op per character, each a cell
    // further left.
    for (std::int32_t i = 0; i < length; ++i, x -= cellWidth)
        ops.push_back(TextOp{TextOp::Glyphs, x, y, i, 1});
    return ops;
}

void PlanDigitGroups(const char *digits, std::int32_t length, std::int32_t textOffset, std::int32_t *x,
                     std::int32_t y, std::int32_t verticalOffset, std::int32_t cellWidth, std::int32_t cellHeight,
                     std::vector<TextOp> *ops)
{
    if (digits == nullptr || length <= 0)
        return;
    std::int32_t end = length;
    // Groups are cut from the right end, which leaves the short one at the left: "12345" gives
    // "345", a separator, then "12".
    std::int32_t start = std::max(end - 3, 0);
    for (;;) {
        ops->push_back(TextOp{TextOp::Glyphs, *x - cellWidth * (end - start), y + verticalOffset,
                              textOffset + start, end - start});
        if (start == 0)
            break;
        // For "-123" the group "123" is already planned when the sign is found. As end stays put,
        // the second op "-123" has the same right edge and covers the same digit cells.
        if (digits[start - 1] == '-') {
            // The sign joins this group: redraw the longer run at the same x.
            start = std::max(start - 3, 0);
            continue;
        }
        *x -= kDigitSeparatorWidth + cellWidth * (end - start);
        ops->push_back(TextOp{TextOp::Separator, *x, y - cellHeight, 0, 0});
        end = start;
        start = std::max(end - 3, 0);
    }
    *x -= cellWidth * (end - start);
}

static bool IsDigitRunChar(char c) { return (c >= '0' && c <= '9') || c == '-'; }

std::int32_t PlanNumberText(const char *text, std::int32_t length, std::int32_t x, std::int32_t y,
                            const FontAlignment &a, std::int32_t cellWidth, std::int32_t cellHeight,
                            std::vector<TextOp> *ops)
{
    if (text == nullptr)
        return x;
    std::int32_t pos = 0;
    const FontAlignment groups{HAlign::Right, -cellHeight};
    while (pos < length) {
        std::int32_t run = pos;
        while (run < length && IsDigitRunChar(text[run]))
            ++run;
        if (run > pos) {
            const std::int32_t n = run - pos;
            // Digits are planned from their right edge, so x moves past the run first; gx is a
            // copy because PlanDigitGroups moves its x back to the left edge.
            x += FixedTextWidth(text + pos, n, cellWidth, true);
            std::int32_t gx = x;
            PlanDigitGroups(text + pos, n, pos, &gx, y + cellHeight, groups.verticalOffset, cellWidth, cellHeight,
                            ops);
        }
        pos = run;
        while (run < length && !IsDigitRunChar(text[run]))
            ++run;
        if (run > pos) {
            const std::int32_t n = run - pos;
            for (TextOp op : PlanText(x, y, n, a, cellWidth, false)) {
                // PlanText counts from the start of the run, while the op has to index the whole
                // text.
                op.start += pos;
                ops->push_back(op);
            }
            x += cellWidth * n;
        }
        pos = run;
    }
    return x;
}

Rect LabelRect(std::int32_t x, std::int32_t y, std::int32_t flags, std::int32_t w, std::int32_t h)
{
    Rect r{x, y, x + w, y + h};
    if ((flags & kLabelCentre) == kLabelCentre) {
        // With x = 10 and w = 5 this gives 8 to 13, so the full width is kept.
        r.left = x - w / 2;
        r.right = x + w - w / 2;
    } else if (flags & kLabelRight) {
        r.left = x - w;
        r.right = x;
    }
    if ((flags & kLabelMiddle) == kLabelMiddle) {
        r.top = y - h / 2;
        r.bottom = y + h / 2;
    } else if (flags & kLabelBottom) {
        r.top = y - h;
        r.bottom = y;
    }
    return r;
}

}  // namespace tavi
