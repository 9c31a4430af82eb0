// The logic of a drawn one-line edit field (TextButton): text of at most 119
// characters, horizontal scrolling, caret column, selection, word selection,
// edit colours, Enter and Esc, clipboard copy, cut and paste, and number
// conversion. The window that owns the field draws it and carries out the
// effects that each call reports (invalidate, move the caret, post the Enter
// or Esc message); nothing here needs a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/windows/draw/rect.h"

namespace tavi {

// The clipboard as an edit field uses it (text only).
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // False when the clipboard can't be opened or holds no text.
    virtual bool ReadText(std::string *text) = 0;
    virtual void WriteText(const std::string &text) = 0;
};

// What the owner must do after a call; cleared at the start of every call
// that changes the field.
struct FieldEffects {
    bool invalidate = false;   // invalidate the field's rectangle (right and bottom included), no erase
    bool caretMoved = false;   // put the caret at CaretPoint()
    bool postEnter = false;    // post the Enter message to the owner (wParam 0, lParam 0)
    bool postEsc = false;      // post the Esc message to the owner
};

class TextField {
public:
    static constexpr std::int32_t kCapacity = 120;  // text bytes with the terminator
    static constexpr std::int32_t kMaxLength = kCapacity - 1;
    static constexpr Color kFrameDark = 0x02A0A0A0;
    static constexpr Color kFrameLight = 0x02FFFFFF;
    static constexpr Color kDisabledText = 0x02808080;
    static constexpr Color kDisabledBackground = 0xC8C8C8;

    // Cell sizes below 1 (a proportional font has cell width 0) are taken as
    // the 8 x 12 cells of the shared glyph font, which draws the field then.
    TextField(std::int32_t cellWidth, std::int32_t cellHeight, Color textColor, Color background,
              std::int32_t enterMessage, std::int32_t escMessage);

    // ---- placement and look
    // n = (width - 11) / cell width whole cells (at least 2, so that one
    // column is always visible); visible columns n - 1; the right edge is
    // moved to left + n x cell width + 10.
    void Place(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, bool visible);
    // Moves the top left corner to (x, y); returns the old rectangle so the
    // owner can fill what the new one no longer covers (ExposedArea).
    Rect MoveTo(std::int32_t x, std::int32_t y);
    const Rect &Bounds() const { return rect_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    std::int32_t CellWidth() const { return cellWidth_; }
    std::int32_t CellHeight() const { return cellHeight_; }
    std::int32_t VisibleColumns() const { return visibleColumns_; }
    // Where the owner puts its caret: (left + 4 + caret column x cell width,
    // top + cell height + 1).
    void CaretPoint(std::int32_t *x, std::int32_t *y) const;

    // ---- text
    const char *Text() const { return text_; }
    const char *SavedText() const { return saved_; }
    std::int32_t Length() const;
    void SetText(const char *text);
    void SetLong(long value);
    void SetDouble(double value);
    // The text's value: with hex, the text without its blanks read as hex;
    // otherwise as decimal. 0 when the text holds no number; values beyond
    // 32 bits are clamped (decimal) or cut to their low 32 bits (hex).
    std::int32_t GetLong(bool hex) const;
    // Owners call this after changing text, colours or flags: back to the
    // normal background, invalidate.
    void Redraw();

    // ---- input (each returns 1 when used, 0 otherwise, as the owner expects)
    int OnClick(std::int32_t x, std::int32_t y);
    int OnKey(int key, bool extended, bool shift, TextClipboard *clipboard);
    void SelectWord(std::int32_t x, std::int32_t y);
    void ExtendSelection(std::int32_t x, std::int32_t y);
    // A click at the end of the visible columns.
    int TakeFocus();
    void CaretToEnd(bool ownerHasFocus);

    const FieldEffects &Effects() const { return effects_; }

    // ---- state
    std::int32_t FirstVisible() const { return firstVisible_; }
    std::int32_t CaretColumn() const { return caretColumn_; }
    std::int32_t SelectionStart() const { return selStart_; }
    std::int32_t SelectionEnd() const { return selEnd_; }
    bool HasFocus() const { return focus_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }
    bool Locked() const { return locked_; }
    void SetLocked(bool on) { locked_ = on; }
    bool DigitGrouping() const { return digitGrouping_; }
    void SetDigitGrouping(bool on) { digitGrouping_ = on; }
    std::int32_t EnterMessage() const { return enterMessage_; }
    std::int32_t EscMessage() const { return escMessage_; }

    // Colours: current, saved and edit text colours; edit, current and
    // normal backgrounds (all as given at construction).
    Color TextColor() const { return textColor_; }
    Color Background() const { return currentBackground_; }
    void SetEditColors(Color text, Color background)
    {
        editTextColor_ = text;
        editBackground_ = background;
    }
    void SetNormalColors(Color text, Color background)
    {
        textColor_ = savedTextColor_ = text;
        currentBackground_ = normalBackground_ = background;
    }
    // The colours a drawing uses (grey when disabled).
    Color DrawTextColor() const { return enabled_ ? textColor_ : kDisabledText; }
    Color DrawBackground() const { return enabled_ ? currentBackground_ : kDisabledBackground; }

    // ---- drawing layout
    // Characters drawn: from FirstVisible(), at most VisibleColumns() of them.
    std::int32_t DrawnCount() const;
    // Is character i of the text inside the selection (drawn inverted)?
    bool InSelection(std::int32_t i) const;
    // The scroll marks: text hidden on the left / on the right.
    bool ShowsLeftMark() const { return firstVisible_ != 0; }
    bool ShowsRightMark() const { return Length() > visibleColumns_; }
    // Digit-group dots: for each, the x of the dot's upper pixel (the dot is
    // (x, top + cell height) and (x - 1, top + cell height + 1)) and whether
    // it lies in the selection. Empty without digit grouping.
    struct Dot {
        std::int32_t x;
        bool selected;
    };
    std::vector<Dot> DigitDots() const;

private:
    void BeginEdit();
    void Collapse(bool shift);
    void DeleteSelection();
    void CopySelection(TextClipboard *clipboard);
    void Paste(TextClipboard *clipboard);
    void Insert(std::int32_t pos, const char *s, std::int32_t n);
    void Erase(std::int32_t from, std::int32_t to);
    std::int32_t CaretPos() const;
    std::int32_t PointToPos(std::int32_t x) const;
    bool Inside(std::int32_t x, std::int32_t y) const;

    std::int32_t cellWidth_, cellHeight_;
    std::int32_t firstVisible_ = 0;
    std::int32_t selStart_ = 0, selEnd_ = 0;
    bool wordSelected_ = false;
    Rect rect_;
    bool visible_ = false;
    std::int32_t visibleColumns_ = 7;
    std::int32_t caretColumn_ = 0;
    char text_[kCapacity] = {};
    char saved_[kCapacity] = {};
    std::int32_t enterMessage_, escMessage_;
    bool focus_ = false;
    bool digitGrouping_ = false;
    Color textColor_, savedTextColor_, editTextColor_;
    Color editBackground_, currentBackground_, normalBackground_;
    bool enabled_ = true;
    bool locked_ = false;
    FieldEffects effects_;
};

// Removes the leading zeros of a printed exponent ("1e+005" -> "1e+5",
// "1.5e+012" -> "1.5e+12", "2e-07" -> "2e-7"), in place.
void TrimExponentZeros(char *text);

}  // namespace tavi
