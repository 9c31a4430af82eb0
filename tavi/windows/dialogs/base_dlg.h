// The code-built dialogs: BaseDLG (a mini frame that draws its labels, edit
// fields and frames itself, with an icon picture, tool tips, the caret of
// the focused field and keyboard and mouse routing to the fields), DLG
// (adds 20 push buttons) and DLG_BGCOLOR (adds a background brush and up to
// 40 coloured buttons).
//
// Closing: the close box or Esc posts UM_DIALOG_CLOSED to the owner with
// the dialog identifier in wParam (lParam 0); the dialog stays until the
// owner destroys it and deletes the object (Lifetime::DeletedByOwner).
// Without an owner the request is dropped and the dialog stays open.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "platform/winlib/messages.h"
#include "tavi/windows/controls/color_button.h"
#include "tavi/windows/controls/gui_obj.h"
#include "tavi/windows/controls/text_button.h"
#include "tavi/windows/dialogs/dialog_fields.h"
#include "tavi/windows/font/label.h"

namespace tavi {

// The owner's "dialog closed" message. The dialogs' owners are the
// library's own windows, so it is a private message of the library and, like
// the other private messages, lies in the WM_APP range (the block from
// kAppMessageFirst + 0x40 belongs to the window library) instead of at
// WM_USER + 2000, where a system control's own numbered messages may lie.
constexpr UINT UM_DIALOG_CLOSED = winlib::kAppMessageFirst + 0x40;

class BaseDLG : public winlib::MiniFrameWindow {
public:
    static constexpr int kIconX = 10, kIconY = 10, kIconSize = 32;

    BaseDLG(HWND owner, COLORREF background);
    ~BaseDLG() override;

    // The class of the dialogs (double-clicks on; they erase their own
    // background).
    static const char *ClassName();
    // Creates the frame (a null class: ClassName()), loads the icon bitmap
    // (iconResource, from the library's resources), makes the tool tip
    // control. Returns the window, null on failure.
    virtual HWND Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND parent,
                        DWORD exStyle = 0);

    // The lists, owned by the dialog. Each Add returns false (nothing
    // taken: the caller still owns the widget) when its list is full.
    bool AddLabel(STRW *label);
    bool AddField(TextButton *field);
    bool AddObject(GuiObj *object);
    int LabelCount() const { return labelCount_; }
    int FieldCount() const { return fieldCount_; }
    STRW *Label(int i) const { return i >= 0 && i < labelCount_ ? labels_[i] : nullptr; }
    TextButton *Field(int i) const { return i >= 0 && i < fieldCount_ ? fields_[i] : nullptr; }
    int FocusedField() const { return focused_; }

    HFONT DialogFont() const { return font_; }
    winlib::ToolTip &ToolTips() { return toolTip_; }
    COLORREF Background() const { return background_; }
    bool ShiftState() const { return shift_; }

    // Routing (also what the window procedure calls).
    void FocusFieldAt(std::int32_t x, std::int32_t y);
    void DispatchChar(int character);
    void DispatchKey(int scanCode);
    void UpdateCursor(std::int32_t x, std::int32_t y);

    std::int32_t dialogId = 0;
    int iconResource = 0;

protected:
    virtual void OnChar(int character) {}
    virtual void OnKey(int scanCode) {}
    virtual void OnFunctionKey(LPARAM keyData) {}
    virtual void Paint(HDC dc);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HWND owner_;

private:
    void PlaceCaret() const;

    winlib::ToolTip toolTip_;
    COLORREF background_;
    HFONT font_;
    HDC iconDC_ = nullptr;
    HBITMAP iconBitmap_ = nullptr;
    HGDIOBJ oldIcon_ = nullptr;
    STRW *labels_[kDialogMaxLabels] = {};
    int labelCount_ = 0;
    TextButton *fields_[kDialogMaxFields] = {};
    int fieldCount_ = 0;
    int focused_ = -1;
    GuiObj *objects_[kDialogMaxObjects] = {};
    int objectCount_ = 0;
    bool shift_ = false;
};

class DLG : public BaseDLG {
public:
    static constexpr int kButtons = 20;
    DLG(HWND owner, COLORREF background) : BaseDLG(owner, background) {}
    // The subclass creates the button windows it needs.
    winlib::Button buttons[kButtons];
};

class DLG_BGCOLOR : public BaseDLG {
public:
    DLG_BGCOLOR(HWND owner, COLORREF background);
    ~DLG_BGCOLOR() override;

    // 1 when index is outside 0..39, 2 when the slot is taken; otherwise
    // makes the button in that slot (its window with text, style, rectangle,
    // parent and id, in the dialog font) and returns 0.
    int AddColorButton(int index, COLORREF textColor, const char *text, DWORD style, const RECT &rect, HWND parent,
                       UINT controlId);
    CButtonColor *ColorButton(int index) const
    {
        return index >= 0 && index < kDialogColorButtons ? colorButtons_[index] : nullptr;
    }
    HBRUSH Brush() const { return brush_; }

private:
    HBRUSH brush_;
    CButtonColor *colorButtons_[kDialogColorButtons] = {};
};

}  // namespace tavi
