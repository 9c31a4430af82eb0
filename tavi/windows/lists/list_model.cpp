/*
 * Keeps a list's entries, selection and scroll position as plain data, so that a window only has
 * to ask what to draw. Texts and colours sit in two parallel vectors that have to change together,
 * index for index. Key moves go through Select or Scroll, which keep the top within the entries;
 * At and EntryAtRow do the range checks that other methods build on. The visible rows and
 * characters come from outside and start at 1.
 */
#include "tavi/windows/lists/list_model.h"

#include <algorithm>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

ListModel::ListModel(std::int32_t capacity, std::int32_t entryWidth)
    : capacity_(std::max(capacity, 0)), entryWidth_(std::max(entryWidth, 2))
{
}

void ListModel::InsertAt(std::int32_t n, const char *text)
{
    if (n < 0 || n >= capacity_)
        return;
    std::string t(text ? text : "");
    if (t.size() > static_cast<std::size_t>(entryWidth_ - 1))
        t.resize(static_cast<std::size_t>(entryWidth_ - 1));
    // The text is already cut, so two long texts alike over the stored width count as equal. With
    // capacity 3 and a, b, c, inserting b at 0 gives b, a, c; inserting d at 0 gives d, a, b.
    const auto same = std::find(texts_.begin(), texts_.end(), t);
    if (same != texts_.end()) {
        colors_.erase(colors_.begin() + (same - texts_.begin()));
        texts_.erase(same);
    } else if (Count() >= capacity_) {
        texts_.pop_back();
        colors_.pop_back();
    }
    n = std::min(n, Count());
    texts_.insert(texts_.begin() + n, t);
    colors_.insert(colors_.begin() + n, 0);
}

bool ListModel::AddItem(const char *text, Color color, bool grow)
{
    if (Count() >= capacity_) {
        if (!grow)
            return false;
        capacity_ = Count() + 1;
    }
    std::string t(text ? text : "");
    if (t.size() > static_cast<std::size_t>(entryWidth_ - 1))
        t.resize(static_cast<std::size_t>(entryWidth_ - 1));
    texts_.push_back(t);
    colors_.push_back(color);
    return true;
}

const char *ListModel::At(std::int32_t n) const
{
    return n >= 0 && n < Count() ? texts_[static_cast<std::size_t>(n)].c_str() : nullptr;
}

Color ListModel::ColorAt(std::int32_t n) const
{
    return n >= 0 && n < Count() ? colors_[static_cast<std::size_t>(n)] : 0;
}

std::int32_t ListModel::GetAt(std::int32_t n, char *buffer, std::size_t size) const
{
    const char *t = At(n);
    CopyText(buffer, size, t);
    return t ? n : -1;
}

std::int32_t ListModel::GetFirstWordAt(std::int32_t n, char *buffer, std::size_t size) const
{
    const std::int32_t r = GetAt(n, buffer, size);
    // With size 0 the buffer holds no terminated text to search.
    if (size > 0)
        if (char *blank = std::strchr(buffer, ' '))
            *blank = 0;
    return r;
}

bool ListModel::RemoveAt(std::int32_t n)
{
    if (!At(n))
        return false;
    texts_.erase(texts_.begin() + n);
    colors_.erase(colors_.begin() + n);
    // When the selected entry goes, its index stays and the next entry is selected; at the end it
    // moves up one, to -1 in an empty list. With 10 entries, 4 rows and top 6, a removal pulls the
    // top to 5, so no blank row opens.
    ClampSelection();
    top_ = std::max(0, std::min(top_, Count() - visibleRows_));
    return true;
}

void ListModel::Clear()
{
    texts_.clear();
    colors_.clear();
    selection_ = -1;
    top_ = 0;
    firstChar_ = 0;
}

void ListModel::SetCapacity(std::int32_t n)
{
    capacity_ = std::max(n, 0);
    if (Count() > capacity_) {
        texts_.resize(static_cast<std::size_t>(capacity_));
        colors_.resize(static_cast<std::size_t>(capacity_));
        ClampSelection();
    }
}

void ListModel::ClampSelection()
{
    if (selection_ >= Count())
        selection_ = Count() - 1;
}

void ListModel::SetVisibleRows(std::int32_t rows) { visibleRows_ = std::max(rows, 1); }

void ListModel::SetSelection(std::int32_t n)
{
    selection_ = At(n) ? n : 0;
    top_ = 0;
}

std::int32_t ListModel::TrySelect(std::int32_t n)
{
    if (!At(n))
        return -1;
    SetSelection(n);
    return 0;
}

std::int32_t ListModel::SelectText(const char *text)
{
    for (std::int32_t i = 0; i < Count(); ++i)
        if (texts_[static_cast<std::size_t>(i)] == (text ? text : "")) {
            SetSelection(i);
            return i;
        }
    return -1;
}

void ListModel::Select(std::int32_t n)
{
    if (n < 0 || n >= Count()) {
        selection_ = -1;
        return;
    }
    // Set before scrolling, because Scroll clamps the selection to the new rows. With 5 rows and
    // top 0, entry 7 scrolls by 3 and lands in the last row.
    selection_ = n;
    if (n >= top_ + visibleRows_)
        Scroll(n - top_ - visibleRows_ + 1, true);
    else if (n < top_)
        top_ = n;
}

bool ListModel::Scroll(std::int32_t n, bool keepSelection)
{
    if (n == 0)
        return false;
    const std::int32_t old = top_;
    // With 10 entries and 4 rows the top ends at 6. PageDown from top 5 moves it there and holds
    // the selection within 6 to 9; the next one cannot move it and selects entry 9. If the view
    // moves without a selection, the top entry is selected.
    top_ = std::max(0, std::min(top_ + n, std::max(Count() - visibleRows_, 0)));
    if (keepSelection && Count() > 0) {
        if (top_ == old)
            selection_ = n < 0 ? 0 : Count() - 1;
        else
            selection_ = std::clamp(selection_, top_, std::min(top_ + visibleRows_, Count()) - 1);
    }
    return top_ != old;
}

std::int32_t ListModel::EntryAtRow(std::int32_t row) const
{
    if (row < 0 || row >= visibleRows_ || top_ + row >= Count())
        return -1;
    return top_ + row;
}

void ListModel::Up()
{
    if (selection_ >= 0)
        Select(selection_ - 1);
}

void ListModel::Down()
{
    if (selection_ < Count() - 1)
        Select(selection_ + 1);
}

// Measures the visible rows only, so the horizontal range changes as the list scrolls.
std::int32_t ListModel::LongestShown() const
{
    std::int32_t longest = 0;
    for (std::int32_t row = 0; EntryAtRow(row) >= 0; ++row)
        longest = std::max(longest, static_cast<std::int32_t>(texts_[static_cast<std::size_t>(top_ + row)].size()));
    return longest;
}

std::int32_t ListModel::ShownChars(std::int32_t n) const
{
    const char *t = At(n);
    if (!t)
        return 0;
    const auto len = static_cast<std::int32_t>(std::strlen(t));
    // A 20-character entry shown from character 15 on gives 5.
    return std::clamp(len - firstChar_, 0, visibleChars_);
}

void ListModel::CharRight()
{
    // With a longest entry of 30 and 20 visible characters this stops at 10; SetFirstChar goes up
    // to 29.
    if (firstChar_ + visibleChars_ < LongestShown())
        ++firstChar_;
}

void ListModel::CharLeft()
{
    if (firstChar_ > 0)
        --firstChar_;
}

void ListModel::SetFirstChar(std::int32_t n) { firstChar_ = std::clamp(n, 0, std::max(LongestShown() - 1, 0)); }

// Repeated calls cycle: from entry 0 the selection is cleared, and the next call takes the last
// row in view.
void ListModel::UpFromNone()
{
    if (selection_ >= 0)
        Up();
    else if (Count() > 0)
        Select(std::min(top_ + visibleRows_, Count()) - 1);
}

}  // namespace tavi
