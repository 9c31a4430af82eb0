/*
 * Ties a text window to a TerminalCore: typed characters and special keys go to core_, which draws
 * through display_ and hands tabs, pastes and entered lines back through hooks_ to virtual
 * methods. A posted line takes another path: it waits in the core's ring until UM_TERMINAL_LINE or
 * the flush timer brings the window's thread to FlushRing. postTo_ and timerMode_ are atomic
 * because posting threads read them while the window's thread changes them.
 */
#include "tavi/windows/terminal/terminal.h"

#include <string>
#include <vector>

#include "platform/winlib/clipboard.h"
#include "tavi/core/util/settings.h"
#include "tavi/windows/terminal/terminal_settings.h"

namespace tavi {

// display_ and hooks_ are declared before core_ and so are built first; core_'s constructor
// already asks display_ for the screen's column count.
Terminal::Terminal(COLORREF background, std::int32_t lines, std::int32_t columns, winlib::Lifetime lifetime)
    : TextWindow(lines, 8, 12, background, columns, lifetime), display_(*this), hooks_(*this), core_(display_, hooks_)
{
    Screen().MarginsRef().top = 2;
}

HWND Terminal::Create(const char *title, DWORD style, const RECT &rect, HWND owner, DWORD exStyle)
{
    return CreateFrame(WindowClass(), title, style | WS_VSCROLL | WS_HSCROLL, rect, owner, nullptr, exStyle);
}

// OnSetup runs before the input line is drawn, so a prompt set in an override is the one that
// appears.
void Terminal::Setup()
{
    UpdateLayout(false);
    OnSetup();
    ResetInputLine();
}

void Terminal::PostLine(const char *text, COLORREF colour, std::int32_t kind)
{
    if (core_.PostLine(text, static_cast<Color>(colour), kind))
        LinePosted();
}

void Terminal::PostLine(const char *text, COLORREF colour, COLORREF background, std::int32_t kind)
{
    if (core_.PostLine(text, static_cast<Color>(colour), static_cast<Color>(background), kind))
        LinePosted();
}

void Terminal::LinePosted()
{
    // Outside the ring's lock.
    if (!timerMode_) {
        // The handle is loaded once, so the test and the call use the same value even if
        // WM_DESTROY clears postTo_ between them. With no window the line just stays in the ring.
        if (HWND h = postTo_.load())
            ::PostMessageA(h, UM_TERMINAL_LINE, 0, 0);
    }
}

void Terminal::SetRingMode(bool timerMode, UINT milliseconds, std::int32_t size)
{
    core_.Ring().Resize(size);
    timerMode_ = timerMode;
    if (!GetHwnd())
        return;
    if (timerMode)
        SetTimer(kFlushTimer, milliseconds ? milliseconds : 1);
    else
        KillTimer(kFlushTimer);
}

void Terminal::PrintMessage(const char *text, COLORREF colour, std::int32_t kind)
{
    core_.PrintMessage(text, static_cast<Color>(colour), kind);
}

void Terminal::ResetInputLine() { core_.ResetInputLine(); }

void Terminal::ClearScreen() { core_.ClearScreen(); }

void Terminal::FlushRing() { core_.FlushRing(); }

void Terminal::PasteClipboard()
{
    std::string text;
    if (winlib::ReadClipboardText(GetHwnd(), &text, EditLine::kMaxLength))
        core_.Paste(text.data(), text.size());
}

void Terminal::CreateCaret(bool destroyOld)
{
    if (destroyOld)
        ::DestroyCaret();
    // Insert mode has a flat caret 5 high, overwrite mode one as high as the cell. The height is
    // stored first because PlaceCaret needs it to find the caret's top.
    caretHeight_ = Screen().InsertMode() ? 5 : Screen().CellHeight();
    ::CreateCaret(GetHwnd(), nullptr, Screen().CellWidth(), caretHeight_);
    PlaceCaret();
    ::ShowCaret(GetHwnd());
}

int Terminal::PlaceCaret()
{
    if (!HasFocusFlag())
        return 0;
    const CaretPlace p = TerminalCore::CaretPlacement(Screen(), caretHeight_);
    if (IsWindowVisible(GetHwnd()))
        SetCaretPos(p.x, p.y);
    return 1;
}

bool Terminal::SaveSettings(HANDLE file)
{
    StorePlacement();
    std::vector<std::uint8_t> record;
    EncodeTerminalSettings(placement, core_.History(), &record);
    DWORD written = 0;
    return WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
           written == record.size();
}

bool Terminal::LoadSettings(HANDLE file, bool visible)
{
    std::vector<std::uint8_t> record(kTerminalSettingsSize);
    DWORD got = 0;
    // A failed read counts as 0 bytes. Placement and history are reported separately: with only
    // the history good, the window is merely shown or hidden and the result is still true.
    if (!ReadFile(file, record.data(), static_cast<DWORD>(record.size()), &got, nullptr))
        got = 0;
    const TerminalSettingsRead r = DecodeTerminalSettings(record.data(), got, &core_.History());
    if (r.placementOk) {
        placement = r.placement;
        if (!visible)
            placement.showCmd = SW_HIDE;
        ApplyPlacement(!visible);
    } else if (GetHwnd()) {
        ShowWindow(visible ? SW_SHOW : SW_HIDE);
    }
    // OnSetup may already have run when the window was made, so overrides must bear a second call.
    // A prompt they set here is replaced by SetDefaultPrompt, the hook to override for a lasting
    // one.
    OnSetup();
    SetDefaultPrompt();
    ResetInputLine();
    return r.placementOk || r.historyOk;
}

bool Terminal::LoadSettingsFile(const char *fileName, bool visible)
{
    HANDLE f = OpenSettingsFile(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        if (GetHwnd())
            ShowWindow(visible ? SW_SHOW : SW_HIDE);
        return false;
    }
    LoadSettings(f, visible);
    CloseHandle(f);
    return true;
}

LRESULT Terminal::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = TextWindow::WindowProc(message, wParam, lParam);
        if (r != -1) {
            postTo_ = GetHwnd();
            Setup();
        }
        return r;
    }
    case WM_DESTROY:
        // Cleared before the base class handles the message, so lines posted from here on send
        // nothing to the dying window.
        postTo_ = nullptr;
        KillTimer(kFlushTimer);
        return TextWindow::WindowProc(message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kFlushTimer)
            FlushRing();
        return 0;
    case UM_TERMINAL_LINE:
        // Whatever index a message names, the ring is shown from its oldest
        // waiting line on: lines overwritten before the window got to them
        // are reported as lost, and none is shown twice.
        FlushRing();
        return 0;
    default:
        return TextWindow::WindowProc(message, wParam, lParam);
    }
}

// ---- TermCom

TermCom::TermCom(COLORREF background, std::int32_t lines, std::int32_t columns, std::int32_t capacity,
                 winlib::Lifetime lifetime)
    : Terminal(background, lines, columns, lifetime), interpreter_(capacity), runner_(*this)
{
}

void TermCom::ExecuteLine() { interpreter_.Execute(Core().Edit().Text(), Display(), runner_); }

void TermCom::ShowHelp()
{
    PrintHelp(0, interpreter_.Table().Count());
    ShowPrompt(false);
    if (GetHwnd())
        SetFocus(GetHwnd());
}

}  // namespace tavi
