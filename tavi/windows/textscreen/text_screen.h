// The cell model of a text screen (TextWindow, STextWindow): a ring of lines
// of coloured character cells with its view (top line, first visible column),
// layout, scrolling, repaint throttling, mouse selection and the text of a
// clipboard copy. The window maps its messages onto these calls and draws the
// cells that they report; nothing here needs a window.
//
// A cell is a character and an attribute: foreground palette index in the
// low four bits, background index in the high four. The selection is kept as
// one range of cells in reading order beside the cells, so a selected cell is
// drawn with the two indexes swapped (DisplayAttr) while its own attribute
// stays as written: text printed in the background colour is never taken for
// selected text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "tavi/windows/draw/rect.h"

namespace tavi {

struct ScrollInfo {
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t page = 0;
    std::int32_t pos = 0;
};

// What the window must draw after an output call.
struct ScreenPaint {
    bool allRows = false;       // repaint every visible line
    bool lastLine = false;      // draw the last line at visible row lastLineRow
    std::int32_t lastLineRow = 0;
    bool placeCaret = false;    // place the caret and refresh the scroll bars
};

// Scroll-bar request codes, as the window's scroll messages carry them.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Thumb, Other };

struct CellHit {
    std::int32_t column = -1;  // -1: no cell (the row holds no line)
    std::int32_t row = 0;      // counted from the oldest line of the ring
    bool scrolled = false;     // the point lay outside and the view moved
};

class TextScreen {
public:
    static constexpr std::int32_t kMaxColumns = 300;
    static constexpr std::int32_t kMinColumns = 3;  // the CR LF cells and one more
    static constexpr int kPaletteSize = 16;

    struct Margins {
        std::int32_t left = 5, right = 5, top = 5, bottom = 1;
    };

    // lines: slots of the ring (0 or less, or memory that can't be had, gives
    // a screen without ring that stores and draws nothing); columns: cells
    // per line, cut to kMaxColumns and raised to kMinColumns; the background
    // becomes palette entry 0. Every cell starts as NUL of attribute 2.
    TextScreen(std::int32_t lines, std::int32_t cellWidth, std::int32_t cellHeight, Color background,
               std::int32_t columns);

    // ---- palette
    Color PaletteColor(int index) const { return palette_[index & 15]; }
    Color Background() const { return palette_[0]; }
    // Index of the nearest palette entry by squared distance of the colour
    // bytes; ties go to the lower index (so the background wins).
    int NearestColor(Color c) const;
    // The glyph shown for a character: 0xE0..0xFA use glyphs 0x80..0x9A.
    static unsigned char GlyphFor(unsigned char c)
    {
        return (c >= 0xE0 && c <= 0xFA) ? static_cast<unsigned char>(c - 0x60) : c;
    }

    // ---- ring and cells
    bool HasRing() const { return ringSize_ > 0; }
    std::int32_t Columns() const { return columns_; }
    std::int32_t RingSize() const { return ringSize_; }
    std::int32_t LinesUsed() const { return linesUsed_; }
    std::int32_t RingStart() const { return ringStart_; }
    // Cells of line `line` counted from the oldest (0 .. LinesUsed()-1);
    // outside: NUL and 0.
    char Char(std::int32_t column, std::int32_t line) const;
    std::uint8_t Attr(std::int32_t column, std::int32_t line) const;
    bool Selected(std::int32_t column, std::int32_t line) const;
    // The attribute to draw with: swapped nibbles when selected.
    std::uint8_t DisplayAttr(std::int32_t column, std::int32_t line) const;
    // The text of a line, `columns` characters (NUL cells included).
    std::string LineText(std::int32_t line) const;

    // ---- view and layout
    Margins &MarginsRef() { return margins_; }
    const Margins &MarginsRef() const { return margins_; }
    std::int32_t CellWidth() const { return cellWidth_; }
    std::int32_t CellHeight() const { return cellHeight_; }
    std::int32_t TopLine() const { return topLine_; }
    std::int32_t FirstColumn() const { return firstColumn_; }
    std::int32_t VisibleRows() const { return visibleRows_; }
    std::int32_t VisibleColumns() const { return visibleColumns_; }
    std::int32_t TextAreaWidth() const { return textWidth_; }
    std::int32_t TextAreaHeight() const { return textHeight_; }
    // Recomputes the text area and the visible rows and columns from the
    // client size. Returns true when the view moved and must be repainted.
    bool UpdateLayout(std::int32_t clientWidth, std::int32_t clientHeight);
    // A new client size (WM_SIZE): the layout is recomputed and, when the
    // end of the text would no longer fill the view, the top line is pulled
    // back so that the last line is the lowest visible row. The whole view
    // is repainted afterwards.
    void Resize(std::int32_t clientWidth, std::int32_t clientHeight);
    // The part of the client area that holds whole cells, bounded by both
    // the old and the new client size: after a resize only what lies
    // outside it (the margins) needs erasing. Right and bottom excluded.
    Rect WholeCellArea(std::int32_t oldWidth, std::int32_t oldHeight, std::int32_t newWidth,
                       std::int32_t newHeight) const;
    ScrollInfo VerticalScroll() const;
    ScrollInfo HorizontalScroll() const;
    // Pixel position of a cell's top left corner for visible row r.
    std::int32_t RowY(std::int32_t visibleRow) const { return margins_.top + visibleRow * cellHeight_; }
    std::int32_t ColumnX(std::int32_t column) const
    {
        return margins_.left + (column - firstColumn_) * cellWidth_;
    }

    // ---- output
    // Writes text into the last line from `column` (a negative column counts
    // as 0; nothing is written at or beyond the line end) with the attribute
    // fg + 16 * bg; with newLine a new last line is opened first (the oldest
    // is dropped when the ring is full). throttle: 0 draws at once, t lets t
    // calls go by between full repaints, -1 repaints on every call.
    ScreenPaint PutText(const char *text, std::int32_t column, int fg, int bg, bool newLine, std::int32_t throttle);
    // PutText with colours turned into palette indexes.
    ScreenPaint Print(const char *text, std::int32_t column, Color fg, Color bg, bool newLine, std::int32_t throttle);
    // Clears the last line and prints text from column 0 in `color` on the
    // background.
    ScreenPaint ReplaceLastLine(const char *text, Color color);
    // A new last line: prefix, one blank, text; the rest NUL cells of
    // attribute 1 (no CR LF cells). Not drawn; the view is not moved.
    void AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr, std::uint8_t textAttr);
    // Takes the last line off the screen (a terminal's prompt line, before
    // it puts lines above it): on a full ring the ring start moves back by
    // one, so that the last line's slot is the next one reused; otherwise
    // the lines used go down by one; the only line is cleared instead.
    // Not drawn.
    void DropLastLine();
    // Empties the screen: one cleared line, view at the top.
    void Clear();
    // Fills a ring line (counted from the oldest) with blanks of attribute 1
    // and puts CR and LF of attribute 0 into its last two cells.
    void ClearLine(std::int32_t line);
    // Scrolls so that the last line is the lowest visible row.
    void ScrollToEnd();

    // ---- scrolling (each returns true when the view moved)
    bool ScrollVertical(ScrollCode code, std::int32_t thumb = 0);
    bool ScrollHorizontal(ScrollCode code, std::int32_t thumb = 0);  // LineUp = left, LineDown = right
    // At most 3 lines per wheel message: a negative delta toward the end, a
    // positive one toward the start.
    bool Wheel(std::int32_t delta);

    // ---- input line state kept for the subclasses
    bool InsertMode() const { return insertMode_; }
    void ToggleInsertMode() { insertMode_ = !insertMode_; }
    std::int32_t CaretColumn() const { return caretColumn_; }
    void SetCaretColumn(std::int32_t c) { caretColumn_ = c < 0 ? 0 : (c >= columns_ ? columns_ - 1 : c); }

    // ---- repaint counter
    std::int32_t RepaintCounter() const { return repaintCounter_; }

    // ---- mouse selection
    bool SelectionAllowed() const { return selectionAllowed_; }
    void SetSelectionAllowed(bool on) { selectionAllowed_ = on; }
    bool InTextArea(std::int32_t x, std::int32_t y) const;
    // The cell under a point. A point outside the text area scrolls the view
    // one step toward it (hit.scrolled) and takes the nearest visible cell.
    CellHit CellAtPoint(std::int32_t x, std::int32_t y);
    // Left button down: clears the selection and anchors a new one on the
    // cell under the point. Returns true when cells changed their look.
    bool ButtonDown(std::int32_t x, std::int32_t y);
    // Mouse moved with the left button held: extends the selection to the
    // cell under the point. Ignored when the button went down outside the
    // text area or selection is not allowed.
    struct DragResult {
        bool changed = false;   // cells changed their look
        bool scrolled = false;  // the view moved; keep scrolling while held
    };
    DragResult Drag(std::int32_t x, std::int32_t y);
    void DoubleClick() { doubleClick_ = true; }
    // Left button up: ends a drag; after a double-click selects the word
    // under the button-down cell. Returns true when cells changed their look.
    bool ButtonUp();
    bool ButtonOutside() const { return buttonOutside_; }
    // Clears the selection. Returns true when cells changed their look.
    bool ClearSelection();
    // The text a Ctrl+C puts on the clipboard: the selected characters in
    // reading order, CR LF where the selection leaves a run of selected cells,
    // no final CR LF; at most columns x lines characters. Empty: nothing to
    // copy (the clipboard stays as it was).
    std::string CopySelection() const;

    // ---- selection state, for drawing and tests
    struct Position {
        std::int32_t column = 0, row = 0;
    };
    Position Anchor() const { return anchor_; }
    Position End() const { return end_; }

private:
    std::int32_t Slot(std::int32_t line) const { return (ringStart_ + line) % ringSize_; }
    char *Chars(std::int32_t line);
    std::uint8_t *Attrs(std::int32_t line);
    const char *Chars(std::int32_t line) const;
    const std::uint8_t *Attrs(std::int32_t line) const;
    bool AdvanceRing();  // returns true when the oldest line was dropped
    bool Repaint(std::int32_t throttle);  // counts a call, true when due
    void SetRange(std::int64_t a, std::int64_t b);
    std::int64_t Linear(const Position &p) const
    {
        return static_cast<std::int64_t>(p.row) * columns_ + p.column;
    }

    Color palette_[kPaletteSize];
    std::int32_t columns_;
    std::int32_t ringSize_ = 0;
    std::unique_ptr<std::uint8_t[]> block_;  // per slot: columns chars, then columns attributes
    std::int32_t linesUsed_ = 1;
    std::int32_t ringStart_ = 0;
    std::int32_t topLine_ = 0;
    std::int32_t firstColumn_ = 0;
    std::int32_t cellWidth_, cellHeight_;
    std::int32_t visibleRows_ = 0, visibleColumns_ = 0;
    std::int32_t textWidth_ = 0, textHeight_ = 0;
    Margins margins_;
    std::int32_t repaintCounter_ = 0;
    bool insertMode_ = true;
    std::int32_t caretColumn_ = 0;

    // selection
    bool selectionAllowed_ = true;
    bool buttonOutside_ = true;
    bool freshAnchor_ = false;
    bool doubleClick_ = false;
    std::int32_t direction_ = 0;
    Position anchor_, end_, down_;
    bool hasRange_ = false;           // some cells are shown selected
    std::int64_t rangeLo_ = 0, rangeHi_ = 0;  // inclusive, linear cell numbers
};

}  // namespace tavi
