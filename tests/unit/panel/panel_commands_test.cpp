/*
 * Checks how a window message reaches a control's callback and how the focus moves between fields.
 * PanelCommandIndex turns message, wParam and child id into an index, or -1, and Dispatch looks it
 * up in the table that AddButton and AddEditField have filled. Indices follow the order of the Add
 * calls, so a control added earlier shifts those after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/windows/panel/panel_commands.h"

namespace tavi {
namespace {

struct Log {
    std::vector<std::string> calls;
    PanelCommands *commands = nullptr;
};

void Record(void *panel, std::intptr_t argument)
{
    // The pointer given to Dispatch arrives here, so it must be a Log whose commands is set before
    // the first dispatch. LastIndex already names the running entry during the callback, which
    // lets one callback serve several entries.
    Log *log = static_cast<Log *>(panel);
    log->calls.push_back(std::to_string(log->commands->LastIndex()) + ":" + std::to_string(argument));
}

TEST(PanelCommands, ButtonsAndFieldsDispatchTheirEntries)
{
    PanelCommands t;
    Log log;
    log.commands = &t;
    EXPECT_EQ(t.AddButton(Record, 10, kNoCommand, kNoCommand), 0);
    // A button takes three entries (click, press, release) and an edit field two (Enter, Esc),
    // even where no command is wanted. The starts are therefore 0, 3, 6 and 8, and the count is 8
    // + 3 = 11.
    EXPECT_EQ(t.AddButton(Record, 20, 21, 22), 3);
    EXPECT_EQ(t.AddEditField(Record, 30), 6);
    EXPECT_EQ(t.AddButton(nullptr, 40, 41, 42), 8);
    ASSERT_EQ(t.Count(), 11);

    const struct {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::int32_t childId;
        bool dispatched;
        const char *call;  // null: none
    } cases[] = {
        {0x0111, 1024 + 0, 0, true, "0:10"},        // click of the first button
        {0x0111, 1024 + 1, 0, true, nullptr},       // its press: no command asked for
        {0x0111, 1024 + 2, 0, true, nullptr},
        {0x0111, 1024 + 4, 0, true, "4:21"},        // press of the second
        {0x0111, 1024 + 5, 0, true, "5:22"},        // its release
        {6024 + 6, 0, 0, true, "6:30"},             // Enter in the field
        {6024 + 7, 0, 0, true, nullptr},            // its Esc has no callback
        {0x0111, 1024 + 8, 0, true, nullptr},       // a button without callback
        {0x0111, 1024 + 11, 0, false, nullptr},     // past the table
        {0x0111, (1u << 16) | 1024, 0, false, nullptr},  // a notification code other than 0
        {0x0111, 100, 0, false, nullptr},           // an id below the buttons'
        {6024 + 11, 0, 0, false, nullptr},
        {0x0114, 0, 9024 + 3, true, "3:20"},        // a scrolling control
        {0x0115, 0, 0, false, nullptr},             // the panel's own bar
        {0x0115, 0, 5, false, nullptr},
    };
    for (const auto &c : cases) {
        log.calls.clear();
        const std::int32_t index = PanelCommandIndex(c.message, c.wParam, c.childId);
        // True means that the index lies in the table, whether or not a callback ran; -1 and 11
        // both give false.
        EXPECT_EQ(t.Dispatch(index, &log), c.dispatched) << c.message << " " << c.wParam;
        if (c.call) {
            EXPECT_EQ(log.calls, std::vector<std::string>{c.call}) << c.message << " " << c.wParam;
        } else {
            EXPECT_TRUE(log.calls.empty()) << c.message << " " << c.wParam;
        }
    }
    EXPECT_EQ(PanelCommandIndex(9023, 0, 0), 9023 - 6024);
    EXPECT_EQ(PanelCommandIndex(9024, 0, 0), -1);
}

TEST(PanelFocus, CycleSkipsFieldsThatCannotTakeTheFocus)
{
    FocusField ok;
    FocusField disabled;
    disabled.enabled = false;
    FocusField readOnly;
    readOnly.writable = false;
    FocusField otherPage;
    otherPage.onPage = false;
    FocusField outside;
    outside.inClient = false;
    // Fields 0, 2 and 5 can take the focus. Going forward from 5 passes 6, which is outside, and
    // wraps to 0. A current index outside 0 .. 6 gives -1.
    const std::vector<FocusField> fields = {ok, disabled, ok, readOnly, otherPage, ok, outside};
    const struct {
        int current;
        bool forward;
        int expected;
    } cases[] = {
        {0, true, 2}, {2, true, 5}, {5, true, 0},    // wraps after the last
        {0, false, 5}, {5, false, 2}, {2, false, 0},  // and before the first
        {-1, true, -1}, {7, true, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NextFocusField(fields, c.current, c.forward), c.expected) << c.current << " " << c.forward;

    EXPECT_EQ(NextFocusField({ok}, 0, true), 0) << "a single field keeps the focus";
    EXPECT_EQ(NextFocusField({ok, disabled}, 0, true), 0);
    EXPECT_EQ(NextFocusField({disabled, disabled}, 0, true), -1) << "none can take it";
}

}  // namespace
}  // namespace tavi
