// Keyboard and mouse routing of a code-built dialog (BaseDLG) to its drawn
// edit fields: which field has the focus, Up and Down moving it with wrap
// around, clicks choosing it, and the left Shift state that extends
// selections. The dialog window calls these and carries out the fields'
// effects; nothing here needs a window.
#pragma once
#include <cstdint>
#include <string>

#include "tavi/windows/controls/text_field.h"

namespace tavi {

// Fixed list sizes of a dialog.
constexpr int kDialogMaxLabels = 30;
constexpr int kDialogMaxFields = 30;
constexpr int kDialogMaxObjects = 20;
constexpr int kDialogColorButtons = 40;
// Longest tool tip text (without the terminator).
constexpr std::size_t kToolTipMaxLength = 79;
// Where the caret is parked when no field has the focus.
constexpr std::int32_t kCaretParked = -10;

// Result of DLG_BGCOLOR::AddColorButton's slot check: 0 free, 1 index out of
// range (negative as well as above 39), 2 slot taken.
int ColorButtonSlotCheck(int index, bool taken);

// A tool tip text cut to kToolTipMaxLength characters.
std::string ToolTipText(const char *text);

class DialogFields {
public:
    // Adds a field (not owned); false when the list is full.
    bool Add(TextField *field);
    int Count() const { return count_; }
    TextField *Field(int i) const { return (i >= 0 && i < count_) ? fields_[i] : nullptr; }
    int Focused() const { return focused_; }

    // Every field is offered the click (fields outside the point drop their
    // focus); the last one that takes it becomes the focused field. Returns
    // the focused index (-1: none; the caret is then parked).
    int FocusFieldAt(std::int32_t x, std::int32_t y);

    // A typed character: to the focused field. Returns true when a field
    // used it (otherwise the dialog's own OnChar gets it).
    bool DispatchChar(int character, TextClipboard *clipboard);

    // An extended key: to the focused field; when it did not use the key, the
    // field drops its focus and Down (Up) offers the focus to the next
    // (previous) fields in turn, wrapping around, at most once each. The
    // dialog's OnKey follows in every case.
    void DispatchKey(std::int32_t scanCode, TextClipboard *clipboard);

    // The left Shift key: its first key-down sets the state, its key-up
    // clears it; losing the keyboard focus clears it too, so a Shift let go
    // in another window does not stick.
    void KeyDown(std::uint32_t keyData);
    void KeyUp(std::uint32_t keyData);
    void LoseFocus();
    bool Shift() const { return shift_; }

    // The mouse cursor over a point: the I-beam inside an enabled field,
    // the arrow elsewhere.
    enum class Cursor { Arrow, IBeam };
    Cursor CursorAt(std::int32_t x, std::int32_t y) const;

    // Caret place of the focused field, or (-10, -10).
    void CaretPoint(std::int32_t *x, std::int32_t *y) const;

private:
    TextField *fields_[kDialogMaxFields] = {};
    int count_ = 0;
    int focused_ = -1;
    bool shift_ = false;
};

}  // namespace tavi
