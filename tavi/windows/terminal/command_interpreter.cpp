/*
 * Takes an entered line through splitting, lookup and word count check; the first step that fails
 * prints its message and ends the line. The split words stay in words_, where the runner can read
 * them while RunCommand runs. A '#' line leaves before the split, so words_ then still holds the
 * words of an earlier line.
 */
#include "tavi/windows/terminal/command_interpreter.h"

#include <algorithm>
#include <cstdio>

#include "tavi/core/text/text.h"

namespace tavi {

void CommandInterpreter::SetHelpFooter(const char *text) { CopyText(footer_, sizeof footer_, text); }

void CommandInterpreter::Error(const char *text, TerminalDisplay &display)
{
    display.Print(text, 0, kErrorColor, display.Screen().Background(), true, 0);
}

void CommandInterpreter::Execute(const char *line, TerminalDisplay &display, CommandRunner &runner)
{
    if (line && line[0] == '#') {
        runner.OnHashLine();
        return;
    }
    SplitWords(line, &words_);
    if (words_.count == 0)
        return;
    // Must come before the lookup: an overlong word is stored cut to 59 characters, and the cut
    // form could match or be passed on as a parameter.
    if (words_.tooLong) {
        Error("Word too long", display);
        return;
    }
    const std::int32_t i = table_.Find(words_.word[0]);
    if (i < 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Not recognizied command '%s'", words_.word[0]);
        Error(text, display);
        return;
    }
    const CommandEntry &e = table_.At(i);
    if (words_.count > e.maxWords || words_.count < e.minWords) {
        Error(words_.count > e.maxWords ? "Extra parameters" : "Missing parameters", display);
        // A range of one entry prints the help of this command alone, without the footer.
        PrintHelp(i, i + 1, display);
        return;
    }
    runner.RunCommand(e.id);
}

void CommandInterpreter::PrintHelp(std::int32_t start, std::int32_t end, TerminalDisplay &display)
{
    start = std::max(start, 0);
    end = std::min(end, table_.Count());
    if (start >= end)
        return;
    // A single entry is printed with throttle -1, a list with 20; the footer that ends a list uses
    // -1 again.
    const std::int32_t throttle = end - start < 2 ? -1 : 20;
    const Color bg = display.Screen().Background();
    for (std::int32_t i = start; i < end; ++i) {
        const CommandEntry &e = table_.At(i);
        display.Print(e.name, kNameColumn, e.helpColor, bg, true, throttle);
        display.Print(e.help, kHelpColumn, e.helpColor, bg, false, throttle);
    }
    if (end - start >= 2)
        display.Print(footer_, kNameColumn, kFooterColor, bg, true, -1);
}

}  // namespace tavi
