// The drawn edit field of the code-built windows (TextButton): the logic of
// TextField drawn into its owner's client area with a textFont, the
// clipboard through the system's, and the effects of each call carried out
// on the owner (invalidate, move the caret, post the Enter or Esc message).
// The field never creates a window; its owner creates, places and destroys
// the caret and deletes the field.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "tavi/windows/controls/text_field.h"

namespace tavi {

class textFont;

// The system clipboard as an edit field uses it: reads are cut to what a
// field holds.
class SystemTextClipboard : public TextClipboard {
public:
    explicit SystemTextClipboard(HWND owner) : owner_(owner) {}
    bool ReadText(std::string *text) override;
    void WriteText(const std::string &text) override;

private:
    HWND owner_;
};

class TextButton : public TextField {
public:
    static constexpr std::int32_t kNoPage = -100;

    // font null: the shared glyph font.
    TextButton(HWND owner, COLORREF textColor, UINT enterMessage, UINT escMessage, COLORREF background,
               textFont *font);
    virtual ~TextButton() = default;

    // Input (1 when used); each carries out its effects on the owner.
    virtual int OnClick(std::int32_t x, std::int32_t y);
    virtual int OnKey(int key, bool extended, bool shift);
    virtual void SetPopupList(void *list) {}
    void SelectWord(std::int32_t x, std::int32_t y);
    void ExtendSelection(std::int32_t x, std::int32_t y);
    int TakeFocus();
    void CaretToEnd();
    // Back to the normal background and invalidated (no erase).
    void Redraw();
    // Moves the caret to the field's caret place.
    void UpdateCaret() const;

    void Draw(HDC dc, bool full);
    void DrawFrame(HDC dc);
    // Moves the top left to (x, y), fills what the field no longer covers
    // with eraseColor, draws it at the new place when draw is set.
    void MoveTo(HDC dc, std::int32_t x, std::int32_t y, COLORREF eraseColor, bool draw);

    HWND Owner() const { return owner_; }
    textFont *Font() const { return font_; }
    std::int32_t page = kNoPage;

private:
    void ApplyEffects();

    HWND owner_;
    textFont *font_;
    SystemTextClipboard clipboard_;
};

}  // namespace tavi
