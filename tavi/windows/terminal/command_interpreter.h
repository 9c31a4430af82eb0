// The interpreter of a command terminal (TermCom without its window): splits
// an entered line into words, finds the command, checks its word count and
// runs it, or prints why not; prints help lines.
#pragma once
#include <cstdint>

#include "tavi/windows/terminal/command_table.h"
#include "tavi/windows/terminal/terminal_display.h"

namespace tavi {

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // A command whose word count was accepted; its words are in Words().
    virtual void RunCommand(std::int32_t id) {}
    // An entered line that begins with '#'.
    virtual void OnHashLine() {}
};

class CommandInterpreter {
public:
    static constexpr Color kErrorColor = 255;
    static constexpr Color kFooterColor = 0x640000;
    static constexpr std::int32_t kNameColumn = 1;
    static constexpr std::int32_t kHelpColumn = 15;
    static constexpr std::int32_t kFooterSize = 200;

    explicit CommandInterpreter(std::int32_t capacity) : table_(capacity) {}

    CommandTable &Table() { return table_; }
    const CommandTable &Table() const { return table_; }
    const CommandWords &Words() const { return words_; }
    // Printed after a list of two or more help lines.
    void SetHelpFooter(const char *text);
    const char *HelpFooter() const { return footer_; }

    void Execute(const char *line, TerminalDisplay &display, CommandRunner &runner);
    // The help lines of entries start .. end-1 (clamped to the table).
    void PrintHelp(std::int32_t start, std::int32_t end, TerminalDisplay &display);

private:
    void Error(const char *text, TerminalDisplay &display);

    CommandTable table_;
    CommandWords words_;
    char footer_[kFooterSize] = {};
};

}  // namespace tavi
