/*
 * Turns keys, pasted text and ring lines into changes of the edit line and repaints of the
 * screen's last line, which holds the prompt. A key that edits the line changes edit_ first, then
 * the text is redrawn, SyncCaret sets the caret column and the display places the caret; the caret
 * steps come last because they read the new position. Output meant to stand above the prompt drops
 * or overwrites the prompt line, then prints prompt and edit text anew below it.
 */
#include "tavi/windows/terminal/terminal_core.h"

#include <cstdio>
#include <string>

#include "tavi/core/text/text.h"

namespace tavi {

TerminalCore::TerminalCore(TerminalDisplay &display, TerminalHooks &hooks, std::int32_t ringSize)
    : display_(display), hooks_(hooks), ring_(ringSize, display.Screen().Columns())
{
    SetDefaultPrompt();
}

void TerminalCore::SetPrompt(const char *text, Color color, std::int32_t inputColumn)
{
    CopyText(prompt_, sizeof prompt_, text);
    promptColor_ = color;
    inputColumn_ = inputColumn < 0 ? 0 : inputColumn;
}

void TerminalCore::SetDefaultPrompt() { SetPrompt("\xAF", kPromptColor, kDefaultInputColumn); }

void TerminalCore::SyncCaret() { display_.Screen().SetCaretColumn(inputColumn_ + edit_.Pos()); }

void TerminalCore::RedrawEdit(Color color)
{
    display_.Print(edit_.Text(), inputColumn_, color, display_.Screen().Background(), false, 0);
}

// After a removal the text is one character shorter, so the redraw alone would leave the old last
// character standing. With the input at column 2 and an old length of 5, the blank goes to column
// 2 + 5 - 1 = 6.
void TerminalCore::EraseOldLastCell(std::int32_t oldLength)
{
    RedrawEdit(kPromptColor);
    display_.Print(" ", inputColumn_ + oldLength - 1, kPromptColor, display_.Screen().Background(), false, 0);
}

void TerminalCore::ShowHistoryEntry(const char *entry)
{
    // Resetting first blanks the line, so a shorter entry leaves no tail of a longer one.
    ResetInputLine();
    edit_.Set(entry);
    RedrawEdit(kPromptColor);
    SyncCaret();
    display_.PlaceCaret();
}

void TerminalCore::OnChar(unsigned char c)
{
    switch (c) {
    case 9:
        hooks_.OnTab();
        return;
    case 18: {  // Ctrl+R
        const std::int32_t i = history_.Search(edit_.Text());
        if (i < 0)
            return;
        // No reset is needed here: the entry begins with the typed text, so it is at least as long
        // and covers it. An empty edit line matches the newest entry.
        edit_.Set(history_.Entry(i));
        RedrawEdit(kPromptColor);
        SyncCaret();
        display_.PlaceCaret();
        return;
    }
    case 27:
        ResetInputLine();
        history_.StopBrowsing();
        return;
    case 8: {
        const std::int32_t old = edit_.Length();
        if (!edit_.Backspace())
            return;
        EraseOldLastCell(old);
        SyncCaret();
        display_.PlaceCaret();
        return;
    }
    case 13:
        Enter();
        return;
    case 22:
        hooks_.PasteClipboard();
        return;
    default:
        break;
    }
    if (c < 32) {
        hooks_.OnControlChar(c);
        return;
    }
    if (edit_.Type(c, display_.Screen().InsertMode()))
        RedrawEdit(kPromptColor);
    SyncCaret();
    display_.PlaceCaret();
}

void TerminalCore::Enter()
{
    RedrawEdit(kExecutedColor);
    // The line as entered: a command may change or empty the edit line.
    char entered[EditLine::kCapacity];
    CopyText(entered, sizeof entered, edit_.Text());
    // ClearScreen raises clears_, so a changed count after the command means the prompt is already
    // drawn and no second one may follow.
    const std::int32_t clearsBefore = clears_;
    hooks_.ExecuteLine();
    // The line joins the history only after it has run, so a command that looks at the history
    // does not find itself there yet.
    history_.Add(entered);
    edit_.Clear();
    history_.StopBrowsing();
    if (clears_ != clearsBefore) {
        // The command cleared the screen: its first line is the prompt.
        SyncCaret();
        display_.PlaceCaret();
        return;
    }
    ShowPrompt(false);
}

void TerminalCore::OnSpecialKey(int scanCode)
{
    switch (scanCode) {
    case 0x47:
        edit_.Home();
        break;
    case 0x4F:
        edit_.End();
        break;
    case 0x4B:
        edit_.Left();
        break;
    case 0x4D:
        edit_.Right();
        break;
    case 0x48:
        if (const char *e = history_.Up())
            ShowHistoryEntry(e);
        return;
    case 0x50:
        if (const char *e = history_.Down())
            ShowHistoryEntry(e);
        return;
    case 0x53: {
        const std::int32_t old = edit_.Length();
        if (edit_.Delete())
            EraseOldLastCell(old);
        break;
    }
    default:
        return;
    }
    SyncCaret();
    display_.PlaceCaret();
}

void TerminalCore::Paste(const char *text, std::size_t size)
{
    if (!text)
        return;
    unsigned char scratch[EditLine::kMaxLength];
    std::size_t n = 0;
    for (; n < size && n < sizeof scratch && text[n]; ++n)
        scratch[n] = static_cast<unsigned char>(text[n]);
    for (std::size_t i = 0; i < n; ++i)
        OnChar(scratch[i]);
}

void TerminalCore::ResetInputLine()
{
    display_.ReplaceLastLine(prompt_, promptColor_);
    edit_.Clear();
    SyncCaret();
    display_.PlaceCaret();
}

void TerminalCore::ClearScreen()
{
    ++clears_;
    display_.Clear();
    edit_.Clear();
    display_.Print(prompt_, 0, promptColor_, display_.Screen().Background(), false, 0);
    SyncCaret();
    display_.PlaceCaret();
}

void TerminalCore::ShowPrompt(bool fresh)
{
    display_.Print(prompt_, 0, promptColor_, display_.Screen().Background(), true, 0);
    if (fresh) {
        // SyncCaret would add the edit caret's position, so the bare prompt sets the column
        // directly; edit_ itself is not changed.
        display_.Screen().SetCaretColumn(inputColumn_);
    } else {
        RedrawEdit(kPromptColor);
        edit_.End();
        SyncCaret();
    }
    display_.PlaceCaret();
}

void TerminalCore::PrintMessage(const char *text, Color color, std::int32_t kind)
{
    const Color bg = display_.Screen().Background();
    // The message takes over the prompt's own line, emptied first so that nothing of the typed
    // text shows beyond it, and the prompt moves to a new line below.
    display_.ReplaceLastLine("", 0);
    display_.Print(KindPrefix(kind), 0, kPrefixColor, bg, false, 0);
    display_.Print(text, inputColumn_, color, bg, false, 0);
    display_.Print(prompt_, 0, promptColor_, bg, true, 0);
    RedrawEdit(kPromptColor);
    SyncCaret();
    display_.PlaceCaret();
}

bool TerminalCore::PostLine(const char *text, Color color, std::int32_t kind)
{
    // NearestColor only reads the palette, which never changes after the
    // screen is made: safe from any thread.
    const int index = display_.Screen().NearestColor(color);
    return ring_.Post(text, static_cast<std::uint8_t>(index), kind);
}

bool TerminalCore::PostLine(const char *text, Color color, Color background, std::int32_t kind)
{
    // Both indices are cut to 4 bits to share one byte: text 4 on background 1 gives 4 | 1 << 4 =
    // 0x14.
    const int index = display_.Screen().NearestColor(color) & 15;
    const int behind = display_.Screen().NearestColor(background) & 15;
    return ring_.Post(text, static_cast<std::uint8_t>(index | behind << 4), kind);
}

std::string TerminalCore::LostText(std::int32_t lost)
{
    char text[64];
    std::snprintf(text, sizeof text, "   ---- Lost %ld messages----", static_cast<long>(lost));
    return text;
}

bool TerminalCore::FlushRing()
{
    std::int32_t lost = 0;
    const std::vector<LineRing::Line> lines = ring_.Take(&lost);
    if (lines.empty() && lost == 0)
        return false;
    TextScreen &screen = display_.Screen();
    const Color bg = screen.Background();
    // The prompt line is dropped only once there is something to show, and the new lines take its
    // place. edit_ is not touched, so its text can be printed again below them.
    screen.DropLastLine();
    const auto prefixAttr = static_cast<std::uint8_t>(screen.NearestColor(kPrefixColor));
    for (const LineRing::Line &l : lines)
        display_.AppendLine(KindPrefix(l.kind), l.text.c_str(), prefixAttr, l.color);
    display_.ScrollToEnd();
    if (lost > 0)
        display_.Print(LostText(lost).c_str(), inputColumn_, kErrorColor, bg, true, kLostThrottle);
    display_.Print(prompt_, 0, promptColor_, bg, true, kPromptThrottle);
    display_.Print(edit_.Text(), inputColumn_, kPromptColor, bg, false, -1);
    SyncCaret();
    display_.PlaceCaret();
    return true;
}

CaretPlace TerminalCore::CaretPlacement(const TextScreen &screen, std::int32_t caretHeight)
{
    CaretPlace p;
    std::int32_t row = screen.LinesUsed() - screen.TopLine();
    if (row > screen.VisibleRows())
        row += 2;
    p.y = row * screen.CellHeight() + screen.MarginsRef().top - caretHeight;
    const std::int32_t col = screen.CaretColumn();
    if (col < screen.FirstColumn() || col >= screen.FirstColumn() + screen.VisibleColumns())
        p.x = -screen.CellWidth();
    else
        p.x = screen.ColumnX(col);
    return p;
}

}  // namespace tavi
