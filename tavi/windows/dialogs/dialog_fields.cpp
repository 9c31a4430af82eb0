/*
 * Routes clicks, characters and extended keys to at most one focused field, held as an index that
 * is -1 when there is none. Focus moves by offering fields a click and noting which accepts it, so
 * the fields themselves decide whether they can take it. The left Shift state gathered by KeyDown
 * and KeyUp goes along with each key sent to a field.
 */
#include "tavi/windows/dialogs/dialog_fields.h"

#include "tavi/core/text/text.h"
#include "tavi/windows/input/key_data.h"

namespace tavi {

// The range is tested first, so index 40 gives 1 whatever taken says.
int ColorButtonSlotCheck(int index, bool taken)
{
    if (index < 0 || index >= kDialogColorButtons)
        return 1;
    return taken ? 2 : 0;
}

std::string ToolTipText(const char *text)
{
    char buf[kToolTipMaxLength + 1];
    CopyText(buf, sizeof buf, text);
    return buf;
}

bool DialogFields::Add(TextField *field)
{
    if (field == nullptr || count_ >= kDialogMaxFields)
        return false;
    fields_[count_++] = field;
    return true;
}

int DialogFields::FocusFieldAt(std::int32_t x, std::int32_t y)
{
    focused_ = -1;
    for (int i = 0; i < count_; ++i)
        if (fields_[i]->OnClick(x, y))
            focused_ = i;
    return focused_;
}

bool DialogFields::DispatchChar(int character, TextClipboard *clipboard)
{
    if (focused_ < 0)
        return false;
    return fields_[focused_]->OnKey(character, false, shift_, clipboard) != 0;
}

void DialogFields::DispatchKey(std::int32_t scanCode, TextClipboard *clipboard)
{
    if (focused_ < 0)
        return;
    if (fields_[focused_]->OnKey(scanCode, true, shift_, clipboard))
        return;
    const int from = focused_;
    // A click outside the field makes it drop its focus; if no other field accepts below, none
    // stays focused.
    fields_[from]->OnClick(-1, -1);
    focused_ = -1;
    int step = 0;
    if (scanCode == kScanDown)
        step = 1;
    else if (scanCode == kScanUp)
        step = -1;
    if (step == 0)
        return;
    int i = from;
    for (int tries = 0; tries < count_; ++tries) {
        // Adding count_ keeps the dividend from going negative: with 3 fields, Up from 0 gives (0
        // - 1 + 3) % 3 = 2. The starting field comes last, so it can get its focus back.
        i = (i + step + count_) % count_;
        TextField *f = fields_[i];
        if (f->OnClick(f->Bounds().left + f->VisibleColumns() * f->CellWidth(), f->Bounds().top + f->CellHeight())) {
            focused_ = i;
            return;
        }
    }
}

void DialogFields::KeyDown(std::uint32_t keyData)
{
    if (keyData == kLeftShiftDown)
        shift_ = true;
}

void DialogFields::KeyUp(std::uint32_t keyData)
{
    // Windows sets bits 30 and 31 in a key-up message, so the top byte is masked off before
    // comparing.
    if ((keyData & 0xFFFFFFu) == kLeftShiftDown)
        shift_ = false;
}

void DialogFields::LoseFocus()
{
    FocusFieldAt(-1, -1);
    shift_ = false;
}

DialogFields::Cursor DialogFields::CursorAt(std::int32_t x, std::int32_t y) const
{
    for (int i = 0; i < count_; ++i) {
        const Rect &r = fields_[i]->Bounds();
        // All four edges count as outside. The first field containing the point decides, while in
        // FocusFieldAt the last taker wins.
        if (x > r.left && x < r.right && y > r.top && y < r.bottom)
            return fields_[i]->Enabled() ? Cursor::IBeam : Cursor::Arrow;
    }
    return Cursor::Arrow;
}

void DialogFields::CaretPoint(std::int32_t *x, std::int32_t *y) const
{
    if (focused_ < 0) {
        *x = *y = kCaretParked;
        return;
    }
    fields_[focused_]->CaretPoint(x, y);
}

}  // namespace tavi
