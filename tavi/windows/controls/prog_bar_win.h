// Drawn frames and progress bars on a window's client area (STRECT,
// ProgBar), the small top-most progress window (WinProgBar) and the
// owner-drawn bitmap button (DrCButton).
//
// STRECT and ProgBar are plain objects held in their owner's object list
// and deleted by it. WinProgBar is deleted by its owner (its destructor
// destroys the window). DrCButton is deleted by its owner; its window goes
// with its parent.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/windows/controls/gui_obj.h"
#include "tavi/windows/controls/prog_bar.h"
#include "tavi/windows/draw/rect.h"

namespace tavi {

class STRECT : public GuiObj {
public:
    static constexpr COLORREF kDark = 0x02A0A0A0;
    static constexpr COLORREF kLight = 0x02FFFFFF;

    STRECT(const Rect &rect, std::int32_t frameWidth, bool visible);
    void Draw(HDC dc) override;
    // Hidden: only the rectangle is stored. Visible: the old frame is drawn
    // over in eraseColor, the rectangle stored and, with redraw, the frame
    // drawn at the new place.
    void Resize(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                COLORREF eraseColor, bool redraw);
    const Rect &Bounds() const { return rect_; }
    std::int32_t FrameWidth() const { return frameWidth_; }
    bool Visible() const { return visible_; }

protected:
    void DrawFrame(HDC dc);
    Rect rect_;
    std::int32_t frameWidth_;
    bool visible_;
};

class ProgBar : public STRECT {
public:
    ProgBar(HWND owner, const Rect &rect, std::int32_t frameWidth, COLORREF restColor, COLORREF fillColor);

    void Draw(HDC dc) override;
    virtual void DrawScale(HDC dc) {}
    virtual void SetRect(const Rect &rect, COLORREF eraseColor);
    virtual void SetRange(std::int32_t minimum, std::int32_t maximum);
    // Repaints only the band between the old and the new fill position;
    // returns the previous value.
    virtual std::int32_t SetValue(std::int32_t value);

    void Repaint();
    void SetBarColor(COLORREF color, bool invalidate);
    void SetMarker(std::int32_t value);
    void ShowMarker(bool on) { geometry_.ShowMarker(on); }
    void Show(int showCommand, bool erase);

    const ProgBarGeometry &Geometry() const { return geometry_; }
    COLORREF RestColor() const { return restColor_; }
    COLORREF FillColor() const { return fillColor_; }

private:
    HWND owner_;
    ProgBarGeometry geometry_;
    COLORREF restColor_, fillColor_;
};

// The arguments of a progress window, in one record.
struct WinProgBarArgs {
    RECT rect;
    const char *title;
    std::int32_t maximum;
    COLORREF restColor, windowColor, fillColor;
    std::uint32_t minimumMilliseconds;
    HFONT font;  // null: no progress text
};

class WinProgBar : public winlib::FrameWindow {
public:
    // Creates and shows the window (top-most, disabled: it takes no input).
    explicit WinProgBar(const WinProgBarArgs &args);
    ~WinProgBar() override;
    // Skips values that come faster than the minimum interval, but always
    // shows the maximum.
    void Update(std::int32_t value);
    ProgBar *Bar() const { return bar_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawProgressText(HDC dc);

    ProgBar *bar_ = nullptr;
    RECT client_{};
    COLORREF windowColor_;
    std::int32_t maximum_;
    HFONT font_;
    ProgressThrottle throttle_;
    std::int32_t value_ = 0;
};

// An owner-drawn bitmap push button that reports a press as WM_COMMAND with
// its command id and the release as command id + 1 to its owner.
class DrCButton : public winlib::Button {
public:
    // With imageDC (and disabledImageDC) the images are the caller's;
    // otherwise bitmapResource is loaded from the library's resources and
    // its disabled look is made from it.
    DrCButton(HWND owner, UINT commandId, int bitmapResource, int x, int y, UINT controlId, HDC imageDC,
              HDC disabledImageDC);
    ~DrCButton() override;
    // Stores the state (drawn pressed while not 0) and redraws.
    void SetState(int state);
    int State() const { return state_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::int32_t page = GuiObj::kNoPage;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void LoadImage(int bitmapResource);
    void DrawItem(const DRAWITEMSTRUCT &item);

    HWND owner_;
    UINT commandId_;
    HDC image_ = nullptr, disabled_ = nullptr;
    bool ownsImages_ = false;
    HBITMAP imageBitmap_ = nullptr, disabledBitmap_ = nullptr;
    HGDIOBJ oldImage_ = nullptr, oldDisabled_ = nullptr;
    int width_ = 16, height_ = 16;
    int state_ = 0;
};

}  // namespace tavi
