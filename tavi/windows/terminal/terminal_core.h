// The logic of a command terminal without its window: the prompt line at the
// bottom of a text screen with its edit line, the typed and the extended
// keys, the history, paste, the message ring and its flush onto the screen,
// and the caret's place. Terminal (the window) owns one and feeds it its
// messages; everything but PostLine runs in the window's thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavi/windows/terminal/edit_line.h"
#include "tavi/windows/terminal/line_ring.h"
#include "tavi/windows/terminal/terminal_display.h"
#include "tavi/windows/terminal/terminal_history.h"

namespace tavi {

// What the terminal hands on to its owner class.
class TerminalHooks {
public:
    virtual ~TerminalHooks() = default;
    virtual void OnTab() {}
    virtual void OnControlChar(int character) {}
    virtual void ExecuteLine() {}
    virtual void PasteClipboard() {}
};

struct CaretPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class TerminalCore {
public:
    static constexpr Color kPromptColor = 0x02640000;    // navy, also the edit text
    static constexpr Color kExecutedColor = 0x02000000;  // an entered line turns black
    static constexpr Color kPrefixColor = 0xFF0000;      // blue line prefixes
    static constexpr Color kErrorColor = 255;            // red
    static constexpr std::int32_t kDefaultInputColumn = 2;
    static constexpr std::int32_t kPromptSize = 16;
    static constexpr std::int32_t kDefaultRingSize = 50;
    // Throttles of the flush: the lost-lines line, the prompt, the final repaint.
    static constexpr std::int32_t kLostThrottle = 20000;
    static constexpr std::int32_t kPromptThrottle = 10;

    TerminalCore(TerminalDisplay &display, TerminalHooks &hooks, std::int32_t ringSize = kDefaultRingSize);

    EditLine &Edit() { return edit_; }
    const EditLine &Edit() const { return edit_; }
    TerminalHistory &History() { return history_; }
    const TerminalHistory &History() const { return history_; }
    LineRing &Ring() { return ring_; }

    // ---- the prompt
    const char *Prompt() const { return prompt_; }
    Color PromptColor() const { return promptColor_; }
    std::int32_t InputColumn() const { return inputColumn_; }
    void SetPrompt(const char *text, Color color, std::int32_t inputColumn);
    // The prompt 0xAF in navy, the input at column 2.
    void SetDefaultPrompt();

    // ---- keys (window thread)
    void OnChar(unsigned char c);
    // An extended key by scan code: Home, End, Left, Right, Up, Down, Delete.
    void OnSpecialKey(int scanCode);
    // Clipboard text fed as typed: at most 64 characters, up to the first NUL
    // or size bytes; a CR runs the line typed so far. Bytes above 0x7F are
    // inserted as typed ones are.
    void Paste(const char *text, std::size_t size);

    // ---- screen (window thread)
    // The last line becomes the bare prompt; the edit line is emptied.
    void ResetInputLine();
    // Empties the screen and shows the bare prompt in its first line.
    void ClearScreen();
    // Opens a prompt line; fresh: bare, else with the edit text.
    void ShowPrompt(bool fresh);
    // A line above the prompt line; what was being typed stays.
    void PrintMessage(const char *text, Color color, std::int32_t kind);
    // Shows the lines waiting in the ring above the prompt line, then the
    // lost-lines line when lines were lost. False when none were waiting.
    bool FlushRing();
    // Puts the caret column where the edit line's caret is.
    void SyncCaret();
    // The text that reports lost lines.
    static std::string LostText(std::int32_t lost);
    // The prefix drawn at column 0 of a ring line of a kind.
    static const char *KindPrefix(std::int32_t kind) { return kind == 1 ? "\xAE" : " "; }

    // ---- any thread
    // Puts a line into the ring (cut to columns - 1 characters). True when
    // stored: the owner then makes the window thread flush the ring.
    bool PostLine(const char *text, Color color, std::int32_t kind);
    // The same on a background of its own (its nearest palette colour).
    bool PostLine(const char *text, Color color, Color background, std::int32_t kind);

    // The caret's pixel place (the top left of a caret caretHeight high that
    // sits on the bottom of the caret's cells), -cell width when the caret
    // column lies outside the visible columns.
    static CaretPlace CaretPlacement(const TextScreen &screen, std::int32_t caretHeight);

private:
    void RedrawEdit(Color color);
    void Enter();
    void ShowHistoryEntry(const char *entry);
    void EraseOldLastCell(std::int32_t oldLength);

    TerminalDisplay &display_;
    TerminalHooks &hooks_;
    EditLine edit_;
    TerminalHistory history_;
    LineRing ring_;
    char prompt_[kPromptSize] = {};
    Color promptColor_ = kPromptColor;
    std::int32_t inputColumn_ = kDefaultInputColumn;
    std::int32_t clears_ = 0;  // screens cleared, to tell whether a command did
};

}  // namespace tavi
