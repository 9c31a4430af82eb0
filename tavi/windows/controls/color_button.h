// Child buttons drawn by the dialogs: CButtonColor, a push, check or radio
// button with its own text and background colours (it answers the colour
// message its parent reflects to it). Deleted by its owner (the dialog that
// holds it); its window goes with its parent.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/winlib/controls.h"

namespace tavi {

class CButtonColor : public winlib::Button {
public:
    static constexpr COLORREF kUnreadableBrushColor = 255;  // red

    // brush: the background (not owned); its colour is read once.
    CButtonColor(HBRUSH brush, COLORREF textColor);
    COLORREF Background() const { return background_; }
    COLORREF TextColor() const { return textColor_; }
    std::int32_t page = -100;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF background_;
    COLORREF textColor_;
    HBRUSH brush_;
};

}  // namespace tavi
