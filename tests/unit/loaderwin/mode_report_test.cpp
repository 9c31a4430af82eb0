// What a loader window takes of its slave's mode reports, the label it
// shows, and the enabling of its buttons and choices by mode.
#include <gtest/gtest.h>

#include <set>

#include "tavi/tools/loaderwin/loader_choices.h"
#include "tavi/tools/loaderwin/mode_report.h"

using namespace tavi::loader;

namespace {

TEST(ModeReportFilter, RepeatsAreDroppedAndBusyHoldsOffTheNext)
{
    ModeReportFilter f;
    EXPECT_EQ(f.Mode(), 8);
    EXPECT_TRUE(f.Offer(2, 2, 0, 0));
    EXPECT_EQ(f.Mode(), 2);
    EXPECT_TRUE(f.Busy());
    EXPECT_FALSE(f.Offer(4, 0x42, 0, 0));   // the window has not taken the last one
    EXPECT_EQ(f.Mode(), 2);
    f.Done();
    EXPECT_FALSE(f.Offer(2, 2, 0, 0));      // the same report again: drawn once
    EXPECT_TRUE(f.Offer(4, 0x42, 0, 0));
    f.Done();
    EXPECT_TRUE(f.Offer(4, 0x42, 0, 1));    // another core type is another report
    // A refresh is taken even while busy, and twice in a row.
    EXPECT_TRUE(f.Offer(8, -1, 0, 1));
    EXPECT_TRUE(f.Offer(8, -1, 0, 1));
    EXPECT_EQ(f.Mode(), 8);
    // A report that could not be posted: the next equal one is shown.
    f.Done();
    EXPECT_TRUE(f.Offer(1, 0, 104, 1));
    f.Done(true);
    EXPECT_TRUE(f.Offer(1, 0, 104, 1));
}

TEST(ModeLabel, TextsAndPorts)
{
    EXPECT_EQ(BootPortText(10, 0x4C), " (PORT A)");
    EXPECT_EQ(BootPortText(12, 0x9C), " (PORT F)");
    EXPECT_EQ(BootPortText(9, 0x4C), "");
    EXPECT_EQ(MakeModeLabel(4, 0x4C, 0, 10, 12).text, "Boot Mode  (PORT A)");
    EXPECT_EQ(MakeModeLabel(2, 0x02, 0, 0, 1).text, "Normal mode ");
    const ModeLabel error = MakeModeLabel(1, 0, 104, 0, 1);
    EXPECT_FALSE(error.text.empty());
    EXPECT_EQ(error.colour, 0x0000FFu);
    EXPECT_EQ(MakeModeLabel(8, -1, 0, 0, 1).text, "");
}

// The commands of a control table enabled in a mode.
std::set<int> Enabled(const ChoiceControl *table, std::size_t n, int mode, bool bootAccess, bool appl)
{
    std::set<int> out;
    for (std::size_t i = 0; i < n; ++i)
        if (EnabledByMode(ControlMask(table[i], bootAccess, appl), mode))
            out.insert(table[i].command);
    return out;
}

TEST(LoaderChoices, MaskTable)
{
    struct Row {
        const char *window;
        const ChoiceControl *table;
        std::size_t n;
        int mode;
        bool bootAccess, appl;
        std::set<int> enabled;
    };
    const Row rows[] = {
        // DSP: Load in boot mode only, Verify in normal and boot, BDP only with boot access.
        {"mbdp error", kMbdpControls, 4, 1, false, false, {6034}},
        {"mbdp normal", kMbdpControls, 4, 2, false, false, {6033, 6034}},
        {"mbdp boot", kMbdpControls, 4, 4, false, false, {6032, 6033, 6034}},
        {"mbdp refresh", kMbdpControls, 4, 8, false, false, {6034}},
        {"mbdp boot, access", kMbdpControls, 4, 4, true, false, {6032, 6033, 6034, 6035}},
        {"mbdp normal, access", kMbdpControls, 4, 2, true, false, {6033, 6034, 6035}},
        // FPGA: the application board only for slaves that have one.
        {"altera boot", kAlteraControls, 5, 4, false, false, {6032, 6033, 6035}},
        {"altera boot, appl", kAlteraControls, 5, 4, false, true, {6032, 6033, 6034, 6035}},
        {"altera normal, access", kAlteraControls, 5, 2, true, false, {6033, 6035, 6036}},
        {"altera error", kAlteraControls, 5, 1, false, false, {6035}},
        // Program language: Load works in normal mode too.
        {"mcp normal", kMcpControls, 6, 2, false, false, {6032, 6033, 6034, 6035, 6036, 6037}},
        {"mcp error", kMcpControls, 6, 1, false, false, {6032, 6033, 6037}},
        // The window's own buttons.
        {"base boot", kBaseButtons, 4, 4, false, false, {6024, 6025, 6026, 6027}},
        {"base normal", kBaseButtons, 4, 2, false, false, {6024, 6026, 6027}},
        {"base error", kBaseButtons, 4, 1, false, false, {6026, 6027}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Enabled(r.table, r.n, r.mode, r.bootAccess, r.appl), r.enabled) << r.window;
    EXPECT_EQ(MbdpKind(0), 0);
    EXPECT_EQ(MbdpKind(1), 1);
    EXPECT_EQ(AlteraKind(0), 2);
    EXPECT_EQ(AlteraKind(1), 3);
    EXPECT_EQ(AlteraKind(2), 5);
}

}  // namespace
