/*
 * Keeps the state of a one-line edit field as a fixed text buffer, a scroll offset
 * (firstVisible_), a caret column counted from that offset and a selection. The caret's text
 * position is the sum of offset and column, so code that moves the caret past an edge changes the
 * offset instead. Input methods clear effects_, change the state and record there what the owner
 * must do; the caller reads the record afterwards. The current background doubles as the mark of a
 * running edit: BeginEdit sets it and keeps the old text for Esc, while Enter, Esc and Redraw set
 * it back.
 */
#include "tavi/windows/controls/text_field.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/windows/input/key_data.h"

namespace tavi {

// The edit and normal colours start out equal. Until they are set apart, BeginEdit sees no change
// of background and takes no copy of the text, and Esc restores none.
TextField::TextField(std::int32_t cellWidth, std::int32_t cellHeight, Color textColor, Color background,
                     std::int32_t enterMessage, std::int32_t escMessage)
    : cellWidth_(cellWidth > 0 ? cellWidth : 8),
      cellHeight_(cellHeight > 0 ? cellHeight : 12),
      enterMessage_(enterMessage),
      escMessage_(escMessage),
      textColor_(textColor),
      savedTextColor_(textColor),
      editTextColor_(textColor),
      editBackground_(background),
      currentBackground_(background),
      normalBackground_(background)
{
}

// ---- placement

void TextField::Place(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, bool visible)
{
    effects_ = FieldEffects{};
    // With 8-pixel cells, left 10 and right 121, (111 - 11) / 8 gives n = 12: 11 visible columns
    // and a right edge moved to 10 + 96 + 10 = 116.
    const std::int32_t n = std::max((right - left - 11) / cellWidth_, 2);
    visibleColumns_ = n - 1;
    rect_ = Rect{left, top, left + n * cellWidth_ + 10, bottom};
    visible_ = visible;
    // A narrower field may have fewer columns than the caret's old one.
    caretColumn_ = std::min(caretColumn_, visibleColumns_);
    if (focus_)
        effects_.caretMoved = true;
}

Rect TextField::MoveTo(std::int32_t x, std::int32_t y)
{
    effects_ = FieldEffects{};
    const Rect old = rect_;
    rect_ = Rect{x, y, x + (old.right - old.left), y + (old.bottom - old.top)};
    if (focus_)
        effects_.caretMoved = true;
    return old;
}

void TextField::CaretPoint(std::int32_t *x, std::int32_t *y) const
{
    *x = rect_.left + 4 + caretColumn_ * cellWidth_;
    *y = rect_.top + cellHeight_ + 1;
}

// ---- text

std::int32_t TextField::Length() const
{
    return static_cast<std::int32_t>(BoundedLength(text_, sizeof text_));
}

// The sum is cut to the text length, because the offset can lie past the end once the text has
// become shorter.
std::int32_t TextField::CaretPos() const { return std::min(firstVisible_ + caretColumn_, Length()); }

void TextField::SetText(const char *text)
{
    CopyText(text_, sizeof text_, text);
    // The new text is also what Esc goes back to.
    CopyText(saved_, sizeof saved_, text_);
    firstVisible_ = 0;
    const std::int32_t len = Length();
    selStart_ = std::min(selStart_, len);
    selEnd_ = std::min(selEnd_, len);
    // The view is back at the start, so the column is also the text position. A caret in column 9
    // goes to column 2 when the new text is "12". Nothing is invalidated here; that takes a call
    // of Redraw.
    caretColumn_ = std::min(caretColumn_, std::min(len, visibleColumns_));
}

void TextField::SetLong(long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    SetText(buf);
}

void TrimExponentZeros(char *text)
{
    char *e = std::strpbrk(text, "eE");
    if (e == nullptr)
        return;
    char *digits = e + 1;
    if (*digits == '+' || *digits == '-')
        ++digits;
    char *first = digits;
    // Stops at the last digit, so an exponent of "000" keeps one zero.
    while (*first == '0' && first[1] >= '0' && first[1] <= '9')
        ++first;
    // Source and target overlap, hence memmove; the extra byte is the terminator.
    if (first != digits)
        std::memmove(digits, first, std::strlen(first) + 1);
}

void TextField::SetDouble(double value)
{
    char buf[64];
    // %g keeps six significant digits, so 1234567 is shown as "1.23457e+6" after trimming, and
    // GetLong reads only the 1 back from it.
    std::snprintf(buf, sizeof buf, "%g", value);
    TrimExponentZeros(buf);
    SetText(buf);
}

std::int32_t TextField::GetLong(bool hex) const
{
    char buf[kCapacity];
    if (hex) {
        // Blanks are dropped so that grouped digits read as one number: "FF 10" becomes FF10,
        // which is 65296.
        std::int32_t n = 0;
        for (const char *p = text_; *p && n < kCapacity - 1; ++p)
            if (*p != ' ')
                buf[n++] = *p;
        buf[n] = '\0';
        errno = 0;
        char *end = nullptr;
        const unsigned long long v = std::strtoull(buf, &end, 16);
        if (end == buf)
            return 0;
        // "-1" and other signed forms wrap as an unsigned read does
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFull));
    }
    CopyText(buf, sizeof buf, text_);
    char *end = nullptr;
    const long long v = std::strtoll(buf, &end, 10);
    if (end == buf)
        return 0;
    // strtoll already stops at the 64-bit limits, and this narrows the result further:
    // "3000000000" gives 2147483647. Reading ends at the first character that is no digit, so
    // "12abc" gives 12.
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void TextField::Redraw()
{
    effects_ = FieldEffects{};
    currentBackground_ = normalBackground_;
    effects_.invalidate = true;
}

// ---- editing helpers

void TextField::Insert(std::int32_t pos, const char *s, std::int32_t n)
{
    const std::int32_t len = Length();
    // Cuts the insertion to the free room, so with 118 characters in the field only one more goes
    // in. A caller that moves the caret must count the characters really inserted, as Paste does.
    n = std::min(n, kMaxLength - len);
    if (n <= 0)
        return;
    pos = std::clamp(pos, 0, len);
    // Moves the tail together with its terminator, which is the extra byte.
    std::memmove(text_ + pos + n, text_ + pos, static_cast<std::size_t>(len - pos + 1));
    std::memcpy(text_ + pos, s, static_cast<std::size_t>(n));
}

void TextField::Erase(std::int32_t from, std::int32_t to)
{
    const std::int32_t len = Length();
    // Clamping makes an erase at or past the end harmless to the buffer: both ends become len and
    // only the terminator is copied onto itself. Delete with the caret at the end relies on this.
    from = std::clamp(from, 0, len);
    to = std::clamp(to, from, len);
    std::memmove(text_ + from, text_ + to, static_cast<std::size_t>(len - to + 1));
}

// Must run before the text changes, because it copies the text that Esc restores.
void TextField::BeginEdit()
{
    if (textColor_ != editTextColor_) {
        savedTextColor_ = textColor_;
        textColor_ = editTextColor_;
    }
    // The copy is made only on the way into the edit look. Later keys find the background already
    // changed and leave the copy alone, so Esc undoes the whole edit and not just the last key.
    if (currentBackground_ != editBackground_) {
        currentBackground_ = editBackground_;
        CopyText(saved_, sizeof saved_, text_);
        effects_.invalidate = true;
    }
}

// Must run before the caret moves. With Shift and nothing selected it anchors selStart_ at the old
// caret position, and the caller sets selEnd_ after the move: Shift+Right at position 3 gives 3 to
// 4. A selection that already exists keeps its anchor. Without Shift the selection becomes empty.
void TextField::Collapse(bool shift)
{
    if (!shift)
        selStart_ = selEnd_;
    else if (selStart_ == selEnd_)
        selStart_ = CaretPos();
}

void TextField::DeleteSelection()
{
    std::int32_t start = std::min(selStart_, selEnd_);
    std::int32_t end = std::max(selStart_, selEnd_);
    if (start == end)
        return;
    const std::int32_t len = Length();
    // Backspace shortens the text without adjusting the selection, so its ends can lie past the
    // text. Then there is nothing to erase and the selection is just emptied.
    if (start >= len) {
        selStart_ = selEnd_ = start;
        return;
    }
    end = std::min(end, len);
    Erase(start, end);
    selStart_ = selEnd_ = start;
    caretColumn_ = start - firstVisible_;
    if (caretColumn_ < 0) {
        firstVisible_ = 0;
        caretColumn_ = 0;
    }
}

void TextField::CopySelection(TextClipboard *clipboard)
{
    const std::int32_t len = Length();
    const std::int32_t start = std::min(std::min(selStart_, selEnd_), len);
    const std::int32_t end = std::min(std::max(selStart_, selEnd_), len);
    // An empty selection leaves the clipboard as it was.
    if (start == end || clipboard == nullptr)
        return;
    clipboard->WriteText(std::string(text_ + start, static_cast<std::size_t>(end - start)));
}

void TextField::Paste(TextClipboard *clipboard)
{
    std::string clip;
    // The clipboard is read before the selection is deleted, so a failed read loses no text.
    if (clipboard == nullptr || !clipboard->ReadText(&clip))
        return;
    DeleteSelection();
    const std::size_t nul = clip.find('\0');
    // The field's text ends at its first null byte. Bytes after one would count for the caret
    // without being part of the text.
    if (nul != std::string::npos)
        clip.resize(nul);
    // Measured after the deletion, so the replaced characters make room: a full field with 10
    // selected takes 10 new ones.
    const std::int32_t room = kMaxLength - Length();
    const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(clip.size(), static_cast<std::size_t>(room)));
    Insert(CaretPos(), clip.data(), n);
    caretColumn_ += n;
    // Scrolls by the overshoot. With 7 visible columns, a caret in column 5 and 6 pasted
    // characters, column 11 becomes column 7 and the offset grows by 4.
    if (caretColumn_ > visibleColumns_) {
        firstVisible_ += caretColumn_ - visibleColumns_;
        caretColumn_ = visibleColumns_;
    }
    effects_.invalidate = true;
}

// ---- input

bool TextField::Inside(std::int32_t x, std::int32_t y) const
{
    return x > rect_.left && x < rect_.right && y > rect_.top && y < rect_.bottom;
}

std::int32_t TextField::PointToPos(std::int32_t x) const
{
    // With left 10, 8-pixel cells and offset 3, x = 41 gives 26 / 8 = 3, plus 3, so position 6.
    // The result can exceed the text length, which callers have to check.
    return std::max((x - rect_.left - 5) / cellWidth_, 0) + firstVisible_;
}

int TextField::OnClick(std::int32_t x, std::int32_t y)
{
    effects_ = FieldEffects{};
    if (!enabled_ || locked_)
        return 0;
    // A click elsewhere takes the focus away. Owners therefore pass clicks to all their fields, or
    // use a point such as (-1, -1) to drop the focus on purpose.
    if (!Inside(x, y)) {
        focus_ = false;
        if (selStart_ != selEnd_)
            effects_.invalidate = true;
        selStart_ = selEnd_;
        return 0;
    }
    wordSelected_ = false;
    focus_ = true;
    // The caret can't go beyond the text or the last visible column. The outer max covers an
    // offset past the end of the text.
    const std::int32_t limit = std::max(std::min(Length() - firstVisible_, visibleColumns_), 0);
    caretColumn_ = std::clamp((x - rect_.left - 5) / cellWidth_, 0, limit);
    effects_.caretMoved = true;
    if (selStart_ != selEnd_)
        effects_.invalidate = true;
    // Sets the anchor from which ExtendSelection drags selEnd_.
    selStart_ = selEnd_ = firstVisible_ + caretColumn_;
    return 1;
}

int TextField::TakeFocus()
{
    // Place puts the right edge a further cell and 10 pixels to the right, so x is inside; y is
    // inside when the field is taller than one cell. A disabled or locked field refuses, as with a
    // real click.
    return OnClick(rect_.left + visibleColumns_ * cellWidth_, rect_.top + cellHeight_);
}

void TextField::CaretToEnd(bool ownerHasFocus)
{
    // effects_ is not cleared in this method: OnKey calls it for Esc after setting postEsc, which
    // would be lost.
    if (!focus_ || !ownerHasFocus)
        return;
    const std::int32_t len = Length();
    // Brings a text that became shorter back into view. With 10 characters, 7 columns and offset
    // 12, the offset becomes 3 and the caret goes to column 7, position 10.
    if (firstVisible_ > len)
        firstVisible_ = std::max(len - visibleColumns_, 0);
    caretColumn_ = std::min(len - firstVisible_, visibleColumns_);
    effects_.caretMoved = true;
}

void TextField::SelectWord(std::int32_t x, std::int32_t y)
{
    effects_ = FieldEffects{};
    if (!(y > rect_.top && y < rect_.bottom && x > rect_.left))
        return;
    const std::int32_t p = PointToPos(x);
    const std::int32_t len = Length();
    // A double click behind the text selects all of it.
    if (p >= len) {
        selStart_ = 0;
        selEnd_ = len;
    } else if (!IsWordChar(text_[p])) {
        selStart_ = selEnd_ = p;
    } else {
        std::int32_t first = p, last = p;
        while (first > 0 && IsWordChar(text_[first - 1]))
            --first;
        while (last + 1 < len && IsWordChar(text_[last + 1]))
            ++last;
        selStart_ = first;
        // selEnd_ is one past the last selected character. If positions 3 to 6 are word characters
        // and p is 4, the selection is 3 to 7.
        selEnd_ = last + 1;
    }
    effects_.invalidate = true;
    // Keeps mouse moves with the button still down from changing the selected word; the next click
    // inside the field allows dragging again.
    wordSelected_ = true;
}

void TextField::ExtendSelection(std::int32_t x, std::int32_t y)
{
    effects_ = FieldEffects{};
    if (!Inside(x, y) || wordSelected_)
        return;
    const std::int32_t p = std::min(PointToPos(x), Length());
    if (p == selEnd_)
        return;
    effects_.invalidate = true;
    selEnd_ = p;
}

// With extended set, key is a scan code, otherwise a character code. A result of 0 leaves the key
// to the owner.
int TextField::OnKey(int key, bool extended, bool shift, TextClipboard *clipboard)
{
    effects_ = FieldEffects{};
    if (!enabled_ || locked_)
        return 0;
    const std::int32_t len = Length();
    if (extended) {
        switch (key) {
        case kScanHome:
            Collapse(shift);
            if (firstVisible_ != 0) {
                firstVisible_ = 0;
                effects_.invalidate = true;
            }
            caretColumn_ = 0;
            break;
        case kScanLeft:
            Collapse(shift);
            if (caretColumn_ > 0) {
                --caretColumn_;
            } else {
                caretColumn_ = 0;
                if (firstVisible_ != 0) {
                    --firstVisible_;
                    effects_.invalidate = true;
                }
            }
            break;
        case kScanRight:
            Collapse(shift);
            // The caret may stand behind the last character, at position len, but no further.
            if (firstVisible_ + caretColumn_ + 1 <= len) {
                if (caretColumn_ + 1 > visibleColumns_) {
                    ++firstVisible_;
                    effects_.invalidate = true;
                } else {
                    ++caretColumn_;
                }
            }
            break;
        case kScanEnd:
            Collapse(shift);
            caretColumn_ = std::min(len, visibleColumns_);
            // Compared before the offset is assigned, so a repaint is requested only when the view
            // scrolls. With 20 characters and 7 columns the offset becomes 13.
            if (firstVisible_ != std::max(len - visibleColumns_, 0))
                effects_.invalidate = true;
            firstVisible_ = std::max(len - visibleColumns_, 0);
            if (shift) {
                selEnd_ = CaretPos();
                effects_.invalidate = true;
            }
            effects_.caretMoved = true;
            return 1;
        case kScanDelete:
            BeginEdit();
            if (selStart_ == selEnd_)
                Erase(CaretPos(), CaretPos() + 1);
            else
                DeleteSelection();
            effects_.invalidate = true;
            effects_.caretMoved = true;
            return 1;
        default:
            return 0;
        }
        // Home, Left and Right end here: the caret has moved, so its new position becomes the
        // moving end of the selection.
        if (shift) {
            selEnd_ = CaretPos();
            effects_.invalidate = true;
        }
        effects_.caretMoved = true;
        return 1;
    }

    switch (key) {
    case 3:  // Ctrl+C
        CopySelection(clipboard);
        break;
    case 8: {  // Backspace
        BeginEdit();
        if (CaretPos() == 0)
            break;
        // At the left edge with text hidden before it, the view first scrolls back by half its
        // width so that the user sees what is erased. With 7 columns and offset 10, it goes back 3
        // to offset 7, column 3, and the character at position 9 is erased.
        if (caretColumn_ == 0) {
            const std::int32_t back = std::min(firstVisible_, std::max(visibleColumns_ / 2, 1));
            firstVisible_ -= back;
            caretColumn_ += back;
        }
        --caretColumn_;
        Erase(CaretPos(), CaretPos() + 1);
        effects_.invalidate = true;
        break;
    }
    case 13:  // Enter
        // The accepted text becomes the one Esc returns to.
        CopyText(saved_, sizeof saved_, text_);
        effects_.postEnter = true;
        effects_.invalidate = true;
        currentBackground_ = normalBackground_;
        return 1;
    case 22:  // Ctrl+V
        BeginEdit();
        Paste(clipboard);
        break;
    case 24:  // Ctrl+X
        // Checked before BeginEdit, so the key starts no edit when there is nothing to cut.
        if (selStart_ == selEnd_)
            return 0;
        BeginEdit();
        CopySelection(clipboard);
        DeleteSelection();
        effects_.invalidate = true;
        break;
    case 27:  // Esc
        textColor_ = savedTextColor_;
        effects_.postEsc = true;
        // The old text comes back only if an edit is running, which shows only when the edit and
        // normal backgrounds differ. The background must therefore be reset after this test.
        if (currentBackground_ == editBackground_ && editBackground_ != normalBackground_)
            CopyText(text_, sizeof text_, saved_);
        selStart_ = selEnd_;
        effects_.invalidate = true;
        CaretToEnd(true);
        currentBackground_ = normalBackground_;
        break;
    default:
        if (key < 32 || key > 127)
            return 0;
        BeginEdit();
        if (Length() >= kMaxLength)
            return 1;
        DeleteSelection();
        {
            const char c = static_cast<char>(key);
            Insert(CaretPos(), &c, 1);
        }
        // In the last column the view scrolls by one and the caret stays where it is.
        if (caretColumn_ + 1 > visibleColumns_)
            ++firstVisible_;
        else
            ++caretColumn_;
        effects_.invalidate = true;
        break;
    }
    effects_.caretMoved = true;
    return 1;
}

// ---- drawing layout

std::int32_t TextField::DrawnCount() const
{
    return std::clamp(Length() - firstVisible_, 0, visibleColumns_);
}

bool TextField::InSelection(std::int32_t i) const
{
    // The ends may be in either order, since a drag can go left; the higher one is not included.
    return i >= std::min(selStart_, selEnd_) && i < std::max(selStart_, selEnd_);
}

std::vector<TextField::Dot> TextField::DigitDots() const
{
    std::vector<Dot> dots;
    if (!digitGrouping_)
        return dots;
    const std::int32_t end = firstVisible_ + DrawnCount();
    // Groups are counted from the end of the whole text, including what is hidden on the right.
    // "1234567" in full view gives 7 % 3 = 1, so dots go before positions 1 and 4.
    std::int32_t r = (Length() - firstVisible_) % 3;
    // A remainder of 0 would put a dot before the first drawn character.
    if (r <= 0)
        r = 3;
    for (std::int32_t p = firstVisible_ + r; p < end; p += 3) {
        // A dot needs a digit before it: "-123456" gets none after the sign, only the one before
        // position 4.
        const char before = text_[p - 1];
        if (before < '0' || before > '9')
            continue;
        dots.push_back(Dot{rect_.left + 5 + (p - firstVisible_) * cellWidth_, InSelection(p)});
    }
    return dots;
}

}  // namespace tavi
