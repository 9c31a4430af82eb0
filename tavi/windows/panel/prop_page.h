// The drawn tab strip of the tabbed windows (PropPageBase): the tabs of
// TabStripState drawn into the owner's client area with two text lines
// each, in the font the owner sets. A plain object held and deleted by its
// owner.
#pragma once
#include <windows.h>

#include "tavi/windows/controls/gui_obj.h"
#include "tavi/windows/panel/tab_strip.h"

namespace tavi {

// Draws the strip's outline (TabStripStrokes) into a device context.
void DrawTabStrip(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                  std::int32_t tabWidth, std::int32_t tabHeight, std::int32_t tabCount, std::int32_t currentTab,
                  COLORREF dark, COLORREF light, COLORREF background);

class PropPageBase : public GuiObj {
public:
    static constexpr COLORREF kDark = 0xA0A0A0;
    static constexpr COLORREF kLight = 0xFFFFFF;
    static constexpr COLORREF kDisabledText = 0xC0C0C0;

    PropPageBase(HWND owner, const Rect &rect, std::int32_t tabWidth, std::int32_t tabHeight, COLORREF background);

    // The outline (with frame) and the texts of tab (or of all tabs for a
    // negative tab).
    virtual void Draw(HDC dc, int tab, bool withFrame);
    void Draw(HDC dc) override { Draw(dc, -1, true); }

    int AddTab(const char *line1 = "", const char *line2 = "") { return state_.AddTab(line1, line2); }
    int RemoveTab(int n) { return state_.RemoveTab(n); }
    bool SetTabText(int n, const char *line1, const char *line2) { return state_.SetTabText(n, line1, line2); }
    // A hit or a selection makes the tab current and redraws the strip.
    int HitTab(std::int32_t x, std::int32_t y);
    int SelectTab(int n);
    // Erases the old strip in the background colour and takes the new
    // rectangle (drawn there with redraw).
    void MoveTo(HDC dc, const Rect &rect, bool redraw);

    TabStripState &State() { return state_; }
    const TabStripState &State() const { return state_; }
    void SetFont(HFONT font) { font_ = font; }
    COLORREF Background() const { return background_; }
    COLORREF enabledTextColor = 0;
    COLORREF disabledTextColor = kDisabledText;

private:
    void Redraw();
    void DrawTexts(HDC dc, int tab);

    HWND owner_;
    TabStripState state_;
    COLORREF background_;
    HFONT font_ = nullptr;  // the owner's
};

}  // namespace tavi
