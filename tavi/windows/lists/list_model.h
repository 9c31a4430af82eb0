// The entries of a drawn list (ListBox, ListCol) and its view without a
// window: a store of fixed-width text entries with a colour each, the
// selection, the top entry and the scrolling and key rules of the lists.
// Every index from outside is checked: an index that is no entry gives -1
// or changes nothing.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/windows/draw/rect.h"

namespace tavi {

class ListModel {
public:
    // capacity entries of entryWidth bytes (the NUL included, at least 2).
    ListModel(std::int32_t capacity, std::int32_t entryWidth);

    // ---- the store
    std::int32_t Count() const { return static_cast<std::int32_t>(texts_.size()); }
    std::int32_t Capacity() const { return capacity_; }
    std::int32_t EntryWidth() const { return entryWidth_; }
    // A history's insert: an equal entry is removed first, a full list drops
    // its last entry, and the text (cut to the entry width) is stored at n
    // (at the end when n lies beyond it). n outside 0..capacity-1: nothing.
    void InsertAt(std::int32_t n, const char *text);
    // Appends an entry in a colour; nothing when the list is full. With grow
    // a full list first takes one entry more.
    bool AddItem(const char *text, Color color, bool grow = false);
    // The entry's text, or null when n is no entry.
    const char *At(std::int32_t n) const;
    Color ColorAt(std::int32_t n) const;
    // Copies entry n (cut to size, always terminated); returns n, or -1
    // (buffer emptied) when n is no entry. FirstWordAt cuts at a blank.
    std::int32_t GetAt(std::int32_t n, char *buffer, std::size_t size) const;
    std::int32_t GetFirstWordAt(std::int32_t n, char *buffer, std::size_t size) const;
    // Removes entry n, keeping the selection within the entries. False when
    // n is no entry.
    bool RemoveAt(std::int32_t n);
    // No entries, no selection, view at the start (also the first character).
    void Clear();
    // The capacity; entries beyond it are dropped.
    void SetCapacity(std::int32_t n);

    // ---- selection and view
    std::int32_t Selection() const { return selection_; }  // -1: none
    std::int32_t Top() const { return top_; }
    std::int32_t VisibleRows() const { return visibleRows_; }
    void SetVisibleRows(std::int32_t rows);
    // Selection n (0 when n is no entry), view at the start.
    void SetSelection(std::int32_t n);
    // As SetSelection; -1 and no change when n is no entry.
    std::int32_t TrySelect(std::int32_t n);
    // Selects the first entry equal to the text: its index, else -1.
    std::int32_t SelectText(const char *text);
    // Selects n and scrolls it into view; n < 0 (or beyond the entries):
    // no selection.
    void Select(std::int32_t n);
    // Moves the top by n (within 0 .. count - visible rows). keepSelection:
    // when the top did not move the selection goes to the first (n < 0) or
    // last (n > 0) entry, else it is held within the visible rows. Returns
    // true when the top moved.
    bool Scroll(std::int32_t n, bool keepSelection);
    // The entry shown in a visible row, -1 when the row shows none.
    std::int32_t EntryAtRow(std::int32_t row) const;

    // ---- horizontal scrolling: the first character shown of every entry
    std::int32_t FirstChar() const { return firstChar_; }
    std::int32_t VisibleChars() const { return visibleChars_; }
    void SetVisibleChars(std::int32_t n) { visibleChars_ = std::max<std::int32_t>(n, 1); }
    // The length of the longest entry in the visible rows (what a paint
    // measures on its way; the horizontal bar's range).
    std::int32_t LongestShown() const;
    // The characters of entry n to draw from the first shown one: at most
    // the visible characters, none when the entry is shorter.
    std::int32_t ShownChars(std::int32_t n) const;
    // Line right (while the longest entry has characters beyond the view),
    // line left (down to 0), and the thumb's position (within the longest
    // entry).
    void CharRight();
    void CharLeft();
    void SetFirstChar(std::int32_t n);

    // ---- keys of a list
    void Up();            // from entry 0: no selection
    void Down();          // without a selection: entry 0
    // A completion list's Up: without a selection the last visible row.
    void UpFromNone();
    void PageUp() { Scroll(-visibleRows_, true); }
    void PageDown() { Scroll(visibleRows_, true); }

private:
    void ClampSelection();

    std::int32_t capacity_;
    std::int32_t entryWidth_;
    std::vector<std::string> texts_;
    std::vector<Color> colors_;
    std::int32_t selection_ = 0;
    std::int32_t top_ = 0;
    std::int32_t visibleRows_ = 1;
    std::int32_t firstChar_ = 0;
    std::int32_t visibleChars_ = 1;
};

}  // namespace tavi
