/*
 * Stores printed text in a ring of character cells and works out which part of it a window shows.
 * Text output clears the selection, opens or reuses a ring slot, writes characters and attributes,
 * then may move the view and report what to redraw. Lines are numbered from the oldest, so a
 * selection range kept while the ring turns would cover other text. Mouse calls turn points into
 * cells and then into linear cell numbers, which drawing and copying test. UpdateLayout has to run
 * before scrolling and hit tests, because the visible counts start at 0.
 */
#include "tavi/windows/textscreen/text_screen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tavi/windows/input/key_data.h"

namespace tavi {

namespace {

// Entries 1..15 of every text screen's palette (entry 0 is its background).
constexpr Color kFixedPalette[16] = {
    0,          0x020000FF, 0x0200FF00, 0x02FF0000, 0x02008080, 0x02800080, 0x02808000, 0x02808080,
    0x02C0C0C0, 0x0200FFFF, 0x02FF00FF, 0x02FFFF00, 0x02FFFFFF, 0x02000000, 0x02008000, 0x02800000,
};

// Exchanges foreground and background: 0x1F, foreground 15 on background 1, becomes 0xF1.
std::uint8_t Swap(std::uint8_t a) { return static_cast<std::uint8_t>((a >> 4) | (a << 4)); }

}  // namespace

// If no block is allocated, ringSize_ stays 0 and HasRing() keeps callers away from Slot(), which
// would divide by zero. The lower limits on columns and cell sizes keep later divisions and the
// columns_ - 2 in ClearLine valid.
TextScreen::TextScreen(std::int32_t lines, std::int32_t cellWidth, std::int32_t cellHeight, Color background,
                       std::int32_t columns)
    : columns_(std::clamp(columns, kMinColumns, kMaxColumns)),
      cellWidth_(std::max(cellWidth, 1)),
      cellHeight_(std::max(cellHeight, 1))
{
    for (int i = 0; i < kPaletteSize; ++i)
        palette_[i] = kFixedPalette[i];
    palette_[0] = background;
    if (lines > 0) {
        const std::size_t bytes = static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns_) * 2;
        block_.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (block_) {
            ringSize_ = lines;
            for (std::int32_t s = 0; s < lines; ++s) {
                std::uint8_t *p = block_.get() + static_cast<std::size_t>(s) * columns_ * 2;
                std::memset(p, 0, static_cast<std::size_t>(columns_));
                std::memset(p + columns_, 2, static_cast<std::size_t>(columns_));
            }
        }
    }
}

int TextScreen::NearestColor(Color c) const
{
    int best = 0;
    // Larger than the greatest distance between two colours, 3 * 255 * 255 = 195075, so entry 0 is
    // taken first and a later entry must be strictly nearer.
    long bestDistance = 1000000;
    for (int i = 0; i < kPaletteSize; ++i) {
        const long dr = static_cast<long>(RedOf(c)) - RedOf(palette_[i]);
        const long dg = static_cast<long>(GreenOf(c)) - GreenOf(palette_[i]);
        const long db = static_cast<long>(BlueOf(c)) - BlueOf(palette_[i]);
        const long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// ---- cells

char *TextScreen::Chars(std::int32_t line)
{
    return reinterpret_cast<char *>(block_.get() + static_cast<std::size_t>(Slot(line)) * columns_ * 2);
}
std::uint8_t *TextScreen::Attrs(std::int32_t line)
{
    return block_.get() + static_cast<std::size_t>(Slot(line)) * columns_ * 2 + columns_;
}
const char *TextScreen::Chars(std::int32_t line) const
{
    return reinterpret_cast<const char *>(block_.get() + static_cast<std::size_t>(Slot(line)) * columns_ * 2);
}
const std::uint8_t *TextScreen::Attrs(std::int32_t line) const
{
    return block_.get() + static_cast<std::size_t>(Slot(line)) * columns_ * 2 + columns_;
}

char TextScreen::Char(std::int32_t column, std::int32_t line) const
{
    // Returning NUL for a cell that doesn't exist lets the selection, word and copy code probe any
    // position without bounds checks of its own.
    if (!HasRing() || column < 0 || column >= columns_ || line < 0 || line >= linesUsed_)
        return 0;
    return Chars(line)[column];
}

std::uint8_t TextScreen::Attr(std::int32_t column, std::int32_t line) const
{
    if (!HasRing() || column < 0 || column >= columns_ || line < 0 || line >= linesUsed_)
        return 0;
    return Attrs(line)[column];
}

bool TextScreen::Selected(std::int32_t column, std::int32_t line) const
{
    // NUL cells inside the range don't count as selected, so the unused tail of an appended line
    // is not highlighted.
    if (!hasRange_ || Char(column, line) == 0)
        return false;
    const std::int64_t n = Linear(Position{column, line});
    return n >= rangeLo_ && n <= rangeHi_;
}

std::uint8_t TextScreen::DisplayAttr(std::int32_t column, std::int32_t line) const
{
    const std::uint8_t a = Attr(column, line);
    return Selected(column, line) ? Swap(a) : a;
}

std::string TextScreen::LineText(std::int32_t line) const
{
    if (!HasRing() || line < 0 || line >= linesUsed_)
        return std::string();
    // The explicit length keeps NUL cells; building from the pointer alone would stop at the first
    // one.
    return std::string(Chars(line), static_cast<std::size_t>(columns_));
}

void TextScreen::ClearLine(std::int32_t line)
{
    // Bounded by the ring size, not by linesUsed_, because Clear() also blanks slots that are not
    // in use yet.
    if (!HasRing() || line < 0 || line >= ringSize_)
        return;
    char *c = Chars(line);
    std::uint8_t *a = Attrs(line);
    std::memset(c, ' ', static_cast<std::size_t>(columns_ - 2));
    std::memset(a, 1, static_cast<std::size_t>(columns_ - 2));
    c[columns_ - 2] = '\r';
    c[columns_ - 1] = '\n';
    a[columns_ - 2] = 0;
    a[columns_ - 1] = 0;
}

bool TextScreen::AdvanceRing()
{
    ++linesUsed_;
    if (linesUsed_ <= ringSize_)
        return false;
    linesUsed_ = ringSize_;
    ringStart_ = (ringStart_ + 1) % ringSize_;
    return true;
}

// ---- layout

bool TextScreen::UpdateLayout(std::int32_t clientWidth, std::int32_t clientHeight)
{
    bool repaint = false;
    textWidth_ = std::max(clientWidth - margins_.left - margins_.right, 0);
    textHeight_ = std::max(clientHeight - margins_.top - margins_.bottom, 0);
    visibleRows_ = textHeight_ / cellHeight_;
    if (topLine_ < 0)
        topLine_ = 0;
    // Text that now fits the view with a row to spare needs no scrolling, so the top line goes
    // back by up to a page.
    if (topLine_ != 0 && linesUsed_ - 1 < visibleRows_) {
        topLine_ = std::max(topLine_ - visibleRows_, 0);
        repaint = true;
    }
    visibleColumns_ = std::min(textWidth_ / cellWidth_, columns_);
    // Keeps the view from running past the line end: with 80 columns, 50 of them visible, a first
    // column of 40 becomes 30.
    if (columns_ - visibleColumns_ < firstColumn_)
        firstColumn_ = columns_ - visibleColumns_;
    return repaint;
}

void TextScreen::Resize(std::int32_t clientWidth, std::int32_t clientHeight)
{
    UpdateLayout(clientWidth, clientHeight);
    topLine_ = std::max(std::min(topLine_, linesUsed_ - visibleRows_), 0);
}

Rect TextScreen::WholeCellArea(std::int32_t oldWidth, std::int32_t oldHeight, std::int32_t newWidth,
                               std::int32_t newHeight) const
{
    const std::int32_t right = margins_.left + cellWidth_ * visibleColumns_;
    const std::int32_t bottom = margins_.top + cellHeight_ * visibleRows_;
    return Rect{0, 0, std::min(right, std::min(oldWidth, newWidth)), std::min(bottom, std::min(oldHeight, newHeight))};
}

// The range ends at the last line, not at the last top line: a Windows scroll bar takes the page
// off itself, so its thumb stops at linesUsed_ - visibleRows_.
ScrollInfo TextScreen::VerticalScroll() const { return ScrollInfo{0, linesUsed_ - 1, visibleRows_, topLine_}; }

ScrollInfo TextScreen::HorizontalScroll() const
{
    return ScrollInfo{0, columns_ - 1, visibleColumns_, firstColumn_};
}

// ---- output

bool TextScreen::Repaint(std::int32_t throttle)
{
    ++repaintCounter_;
    // With a throttle of 2 the counter reaches 1 and 2 without a repaint, and the third call is
    // due and resets it.
    if (repaintCounter_ > throttle) {
        repaintCounter_ = 0;
        return true;
    }
    return false;
}

ScreenPaint TextScreen::PutText(const char *text, std::int32_t column, int fg, int bg, bool newLine,
                                std::int32_t throttle)
{
    ScreenPaint paint;
    if (!HasRing())
        return paint;
    // Must come before the ring moves, since the range is counted from the oldest line.
    ClearSelection();
    if (column < 0)
        column = 0;
    const std::size_t len = text ? std::strlen(text) : 0;
    // Text is cut at the line end: in 80 columns, column 78 leaves room for 2 characters, and
    // column 80 or more for none.
    const std::int32_t room = std::max(columns_ - column, 0);
    const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(len, static_cast<std::size_t>(room)));
    if (firstColumn_ != 0) {
        firstColumn_ = 0;
        paint.allRows = true;
    }
    bool wrapped = false;
    if (newLine) {
        wrapped = AdvanceRing();
        ClearLine(linesUsed_ - 1);
    }
    if (n > 0) {
        std::memcpy(Chars(linesUsed_ - 1) + column, text, static_cast<std::size_t>(n));
        std::memset(Attrs(linesUsed_ - 1) + column, (fg & 15) + 16 * (bg & 15), static_cast<std::size_t>(n));
    }
    // The last line lies below the view, so the view follows it. The cells are stored even when
    // the throttle holds the repaint back, so a later repaint shows them.
    if (linesUsed_ - topLine_ > visibleRows_) {
        topLine_ = linesUsed_ - visibleRows_;
        if (throttle == 0 || Repaint(throttle)) {
            paint.allRows = true;
            paint.placeCaret = true;
        }
        return paint;
    }
    bool repainted = false;
    if (wrapped) {
        if (topLine_ != 0 && linesUsed_ - topLine_ != visibleRows_) {
            --topLine_;  // scrolled back: the same text stays in view
        } else if (throttle == 0 || Repaint(throttle)) {
            paint.allRows = true;
            repainted = true;
        }
    }
    // This can be the second count in one call. If the first came due it reset the counter, and
    // repainted then makes sure that the caret is still placed.
    if (throttle == 0) {
        paint.lastLine = true;
        paint.lastLineRow = linesUsed_ - topLine_ - 1;
    } else if (Repaint(throttle)) {
        paint.allRows = true;
    } else if (!repainted) {
        return paint;
    }
    paint.placeCaret = true;
    return paint;
}

ScreenPaint TextScreen::Print(const char *text, std::int32_t column, Color fg, Color bg, bool newLine,
                              std::int32_t throttle)
{
    return PutText(text, column, NearestColor(fg), NearestColor(bg), newLine, throttle);
}

ScreenPaint TextScreen::ReplaceLastLine(const char *text, Color color)
{
    if (!HasRing())
        return ScreenPaint{};
    // Without this, a shorter text would leave the tail of the old line behind it.
    ClearLine(linesUsed_ - 1);
    return Print(text, 0, color, Background(), false, 0);
}

void TextScreen::AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr, std::uint8_t textAttr)
{
    if (!HasRing())
        return;
    ClearSelection();
    AdvanceRing();
    char *c = Chars(linesUsed_ - 1);
    std::uint8_t *a = Attrs(linesUsed_ - 1);
    // The slot may be a reused one, so its old characters have to go before the new text is laid
    // in.
    std::memset(c, 0, static_cast<std::size_t>(columns_));
    std::memset(a, 1, static_cast<std::size_t>(columns_));
    std::int32_t col = 0;
    for (const char *p = prefix; p && *p && col < columns_; ++p, ++col) {
        c[col] = *p;
        a[col] = prefixAttr;
    }
    // The separating blank is written even after a null or empty prefix, and is left out only when
    // the prefix fills the line.
    if (col < columns_) {
        c[col] = ' ';
        a[col] = textAttr;
        ++col;
    }
    for (const char *p = text; p && *p && col < columns_; ++p, ++col) {
        c[col] = *p;
        a[col] = textAttr;
    }
}

void TextScreen::DropLastLine()
{
    if (!HasRing())
        return;
    ClearSelection();
    if (linesUsed_ == ringSize_ && ringSize_ > 1)
        ringStart_ = (ringStart_ + ringSize_ - 1) % ringSize_;
    else if (linesUsed_ > 1)
        --linesUsed_;
    else
        ClearLine(0);  // the only line: it stays, empty
    if (topLine_ > linesUsed_ - 1)
        topLine_ = std::max(linesUsed_ - 1, 0);
}

void TextScreen::Clear()
{
    if (!HasRing())
        return;
    ClearSelection();
    topLine_ = 0;
    ringStart_ = 0;
    linesUsed_ = 1;
    repaintCounter_ = 0;
    const std::int32_t n = std::min(std::max(visibleRows_, 1), ringSize_);
    for (std::int32_t i = 0; i < n; ++i)
        ClearLine(i);
}

void TextScreen::ScrollToEnd() { topLine_ = std::max(linesUsed_ - visibleRows_, 0); }

// ---- scrolling

bool TextScreen::ScrollVertical(ScrollCode code, std::int32_t thumb)
{
    const std::int32_t old = topLine_;
    // The highest top line, or 0 when all lines fit the view.
    const std::int32_t last = std::max(linesUsed_ - visibleRows_, 0);
    switch (code) {
    case ScrollCode::LineUp:
        if (topLine_ > 0)
            --topLine_;
        break;
    case ScrollCode::LineDown:
        if (topLine_ < linesUsed_ - visibleRows_)
            ++topLine_;
        break;
    case ScrollCode::PageUp:
        topLine_ = std::max(topLine_ - visibleRows_, 0);
        break;
    case ScrollCode::PageDown:
        topLine_ = std::max(std::min(topLine_ + visibleRows_, linesUsed_ - visibleRows_), 0);
        break;
    case ScrollCode::Thumb:
        topLine_ = std::clamp(thumb, 0, std::max(last, 0));
        break;
    case ScrollCode::Other:
        break;
    }
    return topLine_ != old;
}

bool TextScreen::ScrollHorizontal(ScrollCode code, std::int32_t thumb)
{
    const std::int32_t old = firstColumn_;
    // Never negative, because UpdateLayout limits visibleColumns_ to columns_; the clamp below
    // depends on that.
    const std::int32_t last = columns_ - visibleColumns_;
    switch (code) {
    case ScrollCode::Thumb:
        firstColumn_ = std::clamp(thumb, 0, last);
        break;
    case ScrollCode::LineDown:  // line right
        if (firstColumn_ + 1 <= last)
            ++firstColumn_;
        break;
    case ScrollCode::LineUp:  // line left
        if (firstColumn_ - 1 >= 0)
            --firstColumn_;
        break;
    default:
        break;
    }
    return firstColumn_ != old;
}

bool TextScreen::Wheel(std::int32_t delta)
{
    const std::int32_t old = topLine_;
    if (delta < 0) {
        // Only the sign of delta counts. With 2 lines left below the view, the step is 2 instead
        // of 3.
        const std::int32_t remaining = linesUsed_ - visibleRows_ - topLine_;
        if (remaining > 0)
            topLine_ += std::min(remaining, 3);
    } else if (delta > 0) {
        topLine_ = std::max(topLine_ - 3, 0);
    }
    return topLine_ != old;
}

// ---- selection

bool TextScreen::InTextArea(std::int32_t x, std::int32_t y) const
{
    // The area includes a partly visible cell at the right or bottom edge, so a point inside it
    // can still make CellAtPoint scroll.
    return x >= margins_.left && x < margins_.left + textWidth_ && y >= margins_.top &&
           y < margins_.top + textHeight_;
}

CellHit TextScreen::CellAtPoint(std::int32_t x, std::int32_t y)
{
    CellHit hit;
    std::int32_t column;
    if (x < margins_.left) {
        // The scroll comes first, so that the column is taken from the view as it stands
        // afterwards.
        hit.scrolled |= ScrollHorizontal(ScrollCode::LineUp);
        column = firstColumn_;
    } else {
        column = (x - margins_.left) / cellWidth_ + firstColumn_;
        if (column > firstColumn_ + visibleColumns_ - 1) {
            hit.scrolled |= ScrollHorizontal(ScrollCode::LineDown);
            column = firstColumn_ + visibleColumns_ - 1;
        }
    }
    std::int32_t row;
    if (y < margins_.top) {
        hit.scrolled |= ScrollVertical(ScrollCode::LineUp);
        row = topLine_;
    } else {
        row = (y - margins_.top) / cellHeight_ + topLine_;
        if (row > topLine_ + visibleRows_ - 1) {
            hit.scrolled |= ScrollVertical(ScrollCode::LineDown);
            row = topLine_ + visibleRows_;
        }
    }
    hit.row = row;
    // The row is reported even when it holds no line; callers test the column for -1.
    hit.column = (row >= 0 && row < linesUsed_ && column >= 0 && column < columns_) ? column : -1;
    return hit;
}

void TextScreen::SetRange(std::int64_t a, std::int64_t b)
{
    hasRange_ = true;
    rangeLo_ = std::min(a, b);
    rangeHi_ = std::max(a, b);
}

bool TextScreen::ClearSelection()
{
    bool changed = false;
    if (hasRange_) {
        // Looks only as far as the first cell that was really shown selected; a range of NUL cells
        // alone changes nothing on screen.
        for (std::int64_t n = rangeLo_; n <= rangeHi_ && !changed; ++n)
            changed = Char(static_cast<std::int32_t>(n % columns_), static_cast<std::int32_t>(n / columns_)) != 0;
        hasRange_ = false;
    }
    anchor_ = end_;
    return changed;
}

bool TextScreen::ButtonDown(std::int32_t x, std::int32_t y)
{
    freshAnchor_ = false;
    const bool changed = ClearSelection();
    if (!InTextArea(x, y)) {
        down_ = Position{-1, -1};
        buttonOutside_ = true;
        return changed;
    }
    buttonOutside_ = false;
    const CellHit hit = CellAtPoint(x, y);
    down_ = Position{-1, -1};  // a double-click on no cell selects nothing
    if (hit.column >= 0) {
        anchor_ = end_ = down_ = Position{hit.column, hit.row};
        // Lets the first Drag select the anchor cell itself, although the pointer has not left it.
        freshAnchor_ = true;
        direction_ = 0;
    }
    return changed;
}

TextScreen::DragResult TextScreen::Drag(std::int32_t x, std::int32_t y)
{
    DragResult r;
    if (buttonOutside_ || !selectionAllowed_ || !HasRing())
        return r;
    const CellHit hit = CellAtPoint(x, y);
    r.scrolled = hit.scrolled;
    if (hit.column < 0)
        return r;
    const Position p{hit.column, hit.row};
    // Movement within the same cell changes nothing, so it asks for no redraw; scrolled is still
    // reported.
    if (!freshAnchor_ && p.column == end_.column && p.row == end_.row)
        return r;
    const std::int64_t before = Linear(end_);
    // The range runs from the fixed anchor to the current cell, both included, and SetRange orders
    // the two for a drag backwards.
    SetRange(Linear(anchor_), Linear(p));
    direction_ = Linear(p) > before ? 1 : (Linear(p) < before ? -1 : 0);
    end_ = p;
    freshAnchor_ = false;
    r.changed = true;
    return r;
}

bool TextScreen::ButtonUp()
{
    // Shuts out further drags until the next button press inside the text area.
    buttonOutside_ = true;
    if (!selectionAllowed_ || !doubleClick_)
        return false;
    doubleClick_ = false;
    bool changed = ClearSelection();
    const std::int32_t row = down_.row;
    std::int32_t first = down_.column;
    if (!IsWordChar(Char(first, row)))
        return changed;
    while (first > 0 && IsWordChar(Char(first - 1, row)))
        --first;
    std::int32_t last = down_.column;
    while (last + 1 < columns_ && IsWordChar(Char(last + 1, row)))
        ++last;
    anchor_ = Position{first, row};
    // The end position lies one past the word while the range stops on its last letter: a word in
    // columns 4 to 7 gives end 8 and range 4 to 7.
    end_ = Position{std::min(last + 1, columns_ - 1), row};
    SetRange(Linear(Position{first, row}), Linear(Position{last, row}));
    return true;
}

std::string TextScreen::CopySelection() const
{
    std::string out;
    if (!hasRange_ || !HasRing())
        return out;
    const std::size_t limit = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(ringSize_);
    bool inRun = false;
    for (std::int64_t n = rangeLo_; n <= rangeHi_ && out.size() < limit; ++n) {
        const char c = Char(static_cast<std::int32_t>(n % columns_), static_cast<std::int32_t>(n / columns_));
        // A run of NUL cells becomes one line break: appended lines "> dir" and "> cd", both
        // selected, are copied as two lines without their unused tails.
        if (c != 0) {
            out += c;
            inRun = true;
        } else if (inRun) {
            out += "\r\n";
            inRun = false;
        }
    }
    // A line break adds two characters at once and can overshoot the limit by one.
    if (out.size() > limit)
        out.resize(limit);
    // A result of just CR LF is kept, since the size must be above 2.
    if (out.size() > 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)
        out.resize(out.size() - 2);
    return out;
}

}  // namespace tavi
