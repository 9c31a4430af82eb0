// What a terminal's logic needs of its text screen: the output calls of a
// text window (which draw what the screen model reports) and the caret.
// The window implements it over TextWindow; ScreenDisplay implements it over
// a bare TextScreen, for the terminal's logic without a window.
#pragma once
#include <cstdint>

#include "tavi/windows/textscreen/text_screen.h"

namespace tavi {

class TerminalDisplay {
public:
    virtual ~TerminalDisplay() = default;
    virtual TextScreen &Screen() = 0;
    virtual void Print(const char *text, std::int32_t column, Color fg, Color bg, bool newLine,
                       std::int32_t throttle) = 0;
    virtual void ReplaceLastLine(const char *text, Color color) = 0;
    virtual void AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr,
                            std::uint8_t textAttr) = 0;
    virtual void ScrollToEnd() = 0;
    virtual void Clear() = 0;
    // Moves the caret to the screen's caret column; 0 when none is shown.
    virtual int PlaceCaret() = 0;
};

// The display over a bare screen model: nothing is drawn.
class ScreenDisplay : public TerminalDisplay {
public:
    explicit ScreenDisplay(TextScreen &screen) : screen_(screen) {}
    TextScreen &Screen() override { return screen_; }
    void Print(const char *text, std::int32_t column, Color fg, Color bg, bool newLine,
               std::int32_t throttle) override
    {
        screen_.Print(text, column, fg, bg, newLine, throttle);
    }
    void ReplaceLastLine(const char *text, Color color) override { screen_.ReplaceLastLine(text, color); }
    void AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr, std::uint8_t textAttr) override
    {
        screen_.AppendLine(prefix, text, prefixAttr, textAttr);
    }
    void ScrollToEnd() override { screen_.ScrollToEnd(); }
    void Clear() override { screen_.Clear(); }
    int PlaceCaret() override { return 1; }

private:
    TextScreen &screen_;
};

}  // namespace tavi
