// The library's text windows: BaseWin (a frame that keeps its placement in a
// settings file), ChnWin, TextWindow (a scrolling screen of coloured
// character cells over TextScreen, drawn with the shared glyph font, with
// mouse selection, clipboard copy, scroll bars, paging keys and the wheel)
// and STextWindow (read-only, no caret).
//
// Lifetime: a BaseWin deletes itself when its window is destroyed (the user
// closes frames) unless its creator passes Lifetime::DeletedByOwner.
// Everything runs in the thread that owns the window; it may be the GUI
// thread or a host thread with its own message loop.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/winlib/frame.h"
#include "tavi/windows/placement/window_placement.h"
#include "tavi/windows/textscreen/text_screen.h"

namespace tavi {

class textFont;

class BaseWin : public winlib::FrameWindow {
public:
    explicit BaseWin(winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);

    // Writes the settings record into an open file: the stored placement
    // (44 bytes), then the window number (4 bytes). False on a short write.
    virtual bool SaveSettings(HANDLE file);
    // Reads the same 48 bytes back. A short, damaged or foreign record is
    // refused (false) and the fields keep their values.
    virtual bool LoadSettings(HANDLE file);

    // Stores the window's present placement (GetWindowPlacement).
    void StorePlacement();
    // Applies the stored placement; hidden keeps the window hidden.
    void ApplyPlacement(bool hidden);
    // Stores the placement and writes the settings file `name` (a bare name
    // lies in the settings folder). False when it can't be written.
    bool SaveSettingsFile(const char *name);
    // Reads the settings file; false (defaults kept) when it is missing or
    // its record is refused.
    bool LoadSettingsFile(const char *name);

    std::int32_t windowNumber = -1;
    WindowPlacementRecord placement;
};

class ChnWin : public BaseWin {
public:
    using BaseWin::BaseWin;
};

class TextWindow : public ChnWin {
public:
    // lines: ring slots; cell size in pixels; background: palette entry 0;
    // columns: cells per line (at most 300).
    TextWindow(std::int32_t lines, std::int32_t charWidth, std::int32_t charHeight, COLORREF background,
               std::int32_t columns, winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);

    // The class of the text windows (double-clicks on, no background brush).
    static const char *ClassName();
    // The class this window is made with: ClassName() unless the subclass
    // chose its own (registered here, like ClassName(), when nobody has
    // registered it yet).
    const char *WindowClass() const;

    TextScreen &Screen() { return screen_; }
    const TextScreen &Screen() const { return screen_; }

    int PutText(const char *text, std::int32_t column, int foreground, int background, bool newLine,
                std::int32_t throttle);
    int Print(const char *text, std::int32_t column, COLORREF foreground, COLORREF background, bool newLine,
              std::int32_t throttle);
    void ReplaceLastLine(const char *text, COLORREF color);
    void AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr, std::uint8_t textAttr);
    void Clear();
    // Scroll-bar position to the top line; with count, repaints every
    // visible line (into dc, or a device context of its own when null).
    void Redraw(int count, HDC dc);
    void UpdateLayout(bool repaint);
    void ScrollToEnd();
    int NearestColor(COLORREF c) const { return screen_.NearestColor(c); }
    // Puts the selected text on the clipboard; false when there is none or
    // the clipboard can't be opened.
    bool CopySelection();
    void SetScrollBars(bool vertical, bool horizontal);
    bool HasFocusFlag() const { return focus_; }

protected:
    // Windows of their own class (the link terminals) name it before they
    // are created.
    void SetWindowClass(const char *name) { windowClass_ = name; }

    // Hooks for the subclasses.
    virtual void CreateCaret(bool destroyOld) = 0;
    virtual int PlaceCaret() = 0;
    virtual void OnSpecialKey(int scanCode) = 0;
    virtual void OnChar(int character) = 0;
    virtual void OnFunctionKey(LPARAM keyData) {}
    virtual void OnKeyUp() = 0;
    virtual void OnRightClick(LPARAM position) {}
    virtual void ExecuteLine() = 0;
    virtual void OnResize() = 0;
    virtual void OnFocus() = 0;
    virtual void ShowPrompt(bool fresh) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // One ring line (counted from the oldest) at pixel row y.
    void DrawLine(HDC dc, std::int32_t line, int y, std::int32_t firstColumn);
    void DrawRows(HDC dc);
    void Apply(const ScreenPaint &paint);

    textFont *font_;

private:
    void SetBars();
    void OnSize();

    TextScreen screen_;
    const char *windowClass_ = nullptr;
    bool focus_ = false;
    bool vbar_ = true, hbar_ = true;
    RECT lastClient_{};
};

// The read-only text screen: no caret, every hook empty.
class STextWindow : public TextWindow {
public:
    using TextWindow::TextWindow;

protected:
    void CreateCaret(bool) override {}
    int PlaceCaret() override { return 0; }
    void OnSpecialKey(int) override {}
    void OnChar(int) override {}
    void OnKeyUp() override {}
    void ExecuteLine() override {}
    void OnResize() override {}
    void OnFocus() override {}
};

}  // namespace tavi
