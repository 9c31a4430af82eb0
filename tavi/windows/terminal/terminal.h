// The command terminals: Terminal, a text screen with a prompt line at its
// bottom, an edit line of 64 characters, a history of 50 lines saved with
// the window, paste, and a message ring through which any thread shows
// coloured lines; TermCom, a Terminal that runs the entered lines through a
// sorted command table.
//
// Threads: PostLine may be called from any thread; everything else runs in
// the window's thread. Every thread that can call PostLine on a terminal must
// be stopped before the terminal object is deleted: the ring goes with it.
//
// Lifetime: a terminal the user closes deletes itself (the library's tool
// terminals); an owner that keeps one (a splitter pane, a test) passes
// Lifetime::DeletedByOwner. Its set-up (layout, OnSetup, the bare prompt)
// runs when its window is made, whichever way it is made.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "tavi/windows/terminal/command_interpreter.h"
#include "tavi/windows/terminal/terminal_core.h"
#include "tavi/windows/textscreen/text_window.h"

namespace tavi {

// Asks a terminal's window to show what waits in its ring.
constexpr UINT UM_TERMINAL_LINE = 1034;

class Terminal : public TextWindow {
public:
    // The flush timer of the timer mode.
    static constexpr UINT_PTR kFlushTimer = 1;

    Terminal(COLORREF background, std::int32_t lines, std::int32_t columns,
             winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);

    // A frame of its window class (WindowClass()) with both scroll bars added.
    HWND Create(const char *title, DWORD style, const RECT &rect, HWND owner = nullptr, DWORD exStyle = 0);
    using TextWindow::Create;

    // ---- any thread
    // Puts a line (kind 0 plain, 1 message) into the ring. In posting mode
    // the window is told at once; in timer mode it shows the ring's lines
    // every period. Lines beyond the ring's size drop the oldest waiting
    // ones and are reported as lost.
    void PostLine(const char *text, COLORREF colour, std::int32_t kind);
    // The same on a background of its own.
    void PostLine(const char *text, COLORREF colour, COLORREF background, std::int32_t kind);

    // ---- the window's thread
    // Replaces the ring (waiting lines are dropped): timer mode shows the
    // lines every `milliseconds`; posting mode at each line.
    void SetRingMode(bool timerMode, UINT milliseconds, std::int32_t size);
    bool TimerMode() const { return timerMode_; }
    void PrintMessage(const char *text, COLORREF colour, std::int32_t kind);
    void ResetInputLine();
    void ClearScreen();
    void PasteClipboard();
    void FlushRing();
    // Restores placement and history from a settings file; a missing file
    // only shows or hides the window. False when the file was missing.
    bool LoadSettingsFile(const char *fileName, bool visible = true);
    bool LoadSettings(HANDLE file, bool visible);
    // The placement and the history block: 3294 bytes.
    bool SaveSettings(HANDLE file) override;
    bool LoadSettings(HANDLE file) override { return LoadSettings(file, true); }

    TerminalCore &Core() { return core_; }
    const TerminalCore &Core() const { return core_; }

protected:
    // Hooks for the terminals built on this one.
    virtual void OnSetup() {}
    virtual void SetDefaultPrompt() { core_.SetDefaultPrompt(); }
    virtual void OnControlChar(int character) {}
    virtual void OnTab() {}
    // Every typed character in raw mode, which no terminal of the library
    // switches on.
    virtual void OnRawChar(int character) {}

    void CreateCaret(bool destroyOld) override;
    int PlaceCaret() override;
    void OnSpecialKey(int scanCode) override { core_.OnSpecialKey(scanCode); }
    void OnChar(int character) override { core_.OnChar(static_cast<unsigned char>(character)); }
    void OnKeyUp() override {}
    void ExecuteLine() override {}
    void OnResize() override {}
    void OnFocus() override {}
    void ShowPrompt(bool fresh) override { core_.ShowPrompt(fresh); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The screen as the terminal's logic sees it.
    TerminalDisplay &Display() { return display_; }

private:
    // A line went into the ring: in posting mode the window is told.
    void LinePosted();
    class ScreenOps : public TerminalDisplay {
    public:
        explicit ScreenOps(Terminal &t) : t_(t) {}
        TextScreen &Screen() override { return t_.Screen(); }
        void Print(const char *text, std::int32_t column, Color fg, Color bg, bool newLine,
                   std::int32_t throttle) override
        {
            t_.Print(text, column, fg, bg, newLine, throttle);
        }
        void ReplaceLastLine(const char *text, Color color) override { t_.ReplaceLastLine(text, color); }
        void AppendLine(const char *prefix, const char *text, std::uint8_t prefixAttr,
                        std::uint8_t textAttr) override
        {
            t_.AppendLine(prefix, text, prefixAttr, textAttr);
        }
        void ScrollToEnd() override { t_.ScrollToEnd(); }
        void Clear() override { t_.Clear(); }
        int PlaceCaret() override { return t_.PlaceCaret(); }

    private:
        Terminal &t_;
    };
    class HookOps : public TerminalHooks {
    public:
        explicit HookOps(Terminal &t) : t_(t) {}
        void OnTab() override { t_.OnTab(); }
        void OnControlChar(int c) override { t_.OnControlChar(c); }
        void ExecuteLine() override { t_.ExecuteLine(); }
        void PasteClipboard() override { t_.PasteClipboard(); }

    private:
        Terminal &t_;
    };

    void Setup();

    ScreenOps display_;
    HookOps hooks_;
    TerminalCore core_;
    std::atomic<HWND> postTo_{nullptr};  // the window PostLine tells, while it exists
    std::atomic<bool> timerMode_{false};
    std::int32_t caretHeight_ = 5;
};

class TermCom : public Terminal {
public:
    TermCom(COLORREF background, std::int32_t lines, std::int32_t columns, std::int32_t capacity,
            winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);

    // 0, -1 when the table is full, -2 when the name is there.
    std::int32_t AddCommand(const CommandEntry &entry) { return interpreter_.Table().Add(entry); }
    std::int32_t FindCommand(const char *name) const { return interpreter_.Table().Find(name); }
    void PrintHelp(std::int32_t start, std::int32_t end) { interpreter_.PrintHelp(start, end, Display()); }
    // Every help line, a fresh prompt, and the keyboard focus.
    void ShowHelp();
    void SetHelpFooter(const char *text) { interpreter_.SetHelpFooter(text); }

    // The words of the line being run (word 0 is the command's name).
    const CommandWords &Words() const { return interpreter_.Words(); }
    const CommandTable &Commands() const { return interpreter_.Table(); }

protected:
    virtual void RunCommand(std::int32_t id) {}
    virtual void OnHashLine() {}
    void ExecuteLine() override;

private:
    class Runner : public CommandRunner {
    public:
        explicit Runner(TermCom &t) : t_(t) {}
        void RunCommand(std::int32_t id) override { t_.RunCommand(id); }
        void OnHashLine() override { t_.OnHashLine(); }

    private:
        TermCom &t_;
    };

    CommandInterpreter interpreter_;
    Runner runner_;
};

}  // namespace tavi
