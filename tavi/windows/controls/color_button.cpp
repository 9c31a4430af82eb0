/*
 * Colours a button: the constructor reads the brush's colour once, and WindowProc later puts it
 * and the text colour into the message's DC and returns the brush, which must therefore outlive
 * the button.
 */
#include "tavi/windows/controls/color_button.h"

#include "platform/winlib/gdi.h"
#include "platform/winlib/messages.h"

namespace tavi {

CButtonColor::CButtonColor(HBRUSH brush, COLORREF textColor)
    : background_(kUnreadableBrushColor), textColor_(textColor), brush_(brush)
{
    LOGBRUSH lb{};
    // A null or unreadable brush leaves background_ at red.
    if (brush && GetObjectA(brush, sizeof lb, &lb) == sizeof lb)
        background_ = lb.lbColor;
}

LRESULT CButtonColor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == winlib::kReflectedCtlColor) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, winlib::PlainColor(textColor_));
        SetBkColor(dc, winlib::PlainColor(background_));
        return reinterpret_cast<LRESULT>(brush_);
    }
    return Button::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
