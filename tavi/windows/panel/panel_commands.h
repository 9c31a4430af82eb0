// The command table of the widget panel without its window: the entries
// that buttons and edit fields append (a callback and its argument each),
// the command index a window message names, the dispatch, and the focus
// cycle through the panel's edit fields.
#pragma once
#include <cstdint>
#include <vector>

namespace tavi {

// A panel command: the panel and the argument the entry was given.
using PanelCallback = void (*)(void *panel, std::intptr_t argument);

// Message numbers and control ids that name command-table entries.
constexpr std::uint32_t kFieldMessageFirst = 6024;  // Enter and Esc messages of the edit fields
constexpr std::uint32_t kFieldMessageLast = 9023;
constexpr std::uint32_t kButtonIdFirst = 1024;      // control ids of buttons, their press and release ids
constexpr std::uint32_t kScrollIdFirst = 9024;      // control ids of scrolling controls
// A press or release argument that asks for no command.
constexpr std::intptr_t kNoCommand = -1;

class PanelCommands {
public:
    struct Entry {
        PanelCallback callback = nullptr;  // null: the entry runs nothing
        std::intptr_t argument = 0;
    };

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    const Entry &At(std::int32_t i) const { return entries_[static_cast<std::size_t>(i)]; }
    // The entry being dispatched (callbacks read it to learn who fired).
    std::int32_t LastIndex() const { return last_; }

    // A button's three entries n (click), n + 1 (press), n + 2 (release);
    // press and release get no callback when their argument is kNoCommand.
    // Returns n: the button's control id is kButtonIdFirst + n.
    std::int32_t AddButton(PanelCallback callback, std::intptr_t click, std::intptr_t press, std::intptr_t release);
    // An edit field's two entries: n (Enter, with the callback) and n + 1
    // (Esc, none). Returns n: its messages are kFieldMessageFirst + n and + n + 1.
    std::int32_t AddEditField(PanelCallback callback, std::intptr_t argument);

    // Runs entry index when it exists (the last index is set first, the
    // callback called when there is one). False for an index outside.
    bool Dispatch(std::int32_t index, void *panel);

private:
    std::vector<Entry> entries_;
    std::int32_t last_ = -1;
};

// The command index a message names, -1 for none: a field message
// (6024..9023), WM_COMMAND (the whole wParam, so only notification code 0
// counts) or a scroll message from a child control with a non-zero id.
std::int32_t PanelCommandIndex(std::uint32_t message, std::uintptr_t wParam, std::int32_t childId);

// What the focus cycle needs to know of an edit field.
struct FocusField {
    bool enabled = true;
    bool writable = true;
    bool onPage = true;    // on the current page (or on every page)
    bool inClient = true;  // intersects the client rectangle
};

// The field the focus moves to from `current` (forward: the next, after the
// last the first; else the previous, before the first the last), skipping
// fields that cannot take it, each tried at most once. -1 when none can (or
// there is no current field).
std::int32_t NextFocusField(const std::vector<FocusField> &fields, std::int32_t current, bool forward);

}  // namespace tavi
