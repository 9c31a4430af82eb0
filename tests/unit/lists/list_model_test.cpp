/*
 * Drives the list model without a window: entries with a colour, a selection, the top row in view
 * and the first character in view. The tests fill a model through AddItem or InsertAt, set the
 * visible rows or characters where they matter, and read the state back. The rules behind the
 * checks are that the selection is an entry or -1, that moving it pulls the top row along, and
 * that texts are cut to the entry width or to the caller's buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/windows/lists/list_model.h"

namespace tavi {
namespace {

std::vector<std::string> Entries(const ListModel &m)
{
    std::vector<std::string> v;
    for (int i = 0; i < m.Count(); ++i)
        v.push_back(m.At(i));
    return v;
}

TEST(ListModel, HistoryInsertNewestOnTopNoDuplicatesOldestDropped)
{
    // The width of 8 includes the terminating null, so "longer than eight" keeps 7 characters, the
    // last one a blank.
    ListModel m(3, 8);
    const struct {
        int n;
        const char *text;
        std::vector<std::string> after;
    } steps[] = {
        {0, "a", {"a"}},
        {0, "b", {"b", "a"}},
        {0, "c", {"c", "b", "a"}},
        {0, "d", {"d", "c", "b"}},          // full: the last one goes
        {0, "b", {"b", "d", "c"}},          // the old copy goes, nothing else
        {3, "x", {"b", "d", "c"}},          // outside the capacity
        {-1, "x", {"b", "d", "c"}},
        {0, "longer than eight", {"longer ", "b", "d"}},  // cut to the entry width
        {2, "e", {"longer ", "b", "e"}},
    };
    // One model goes through all the steps, so each row starts from the list the row before left.
    for (const auto &s : steps) {
        m.InsertAt(s.n, s.text);
        EXPECT_EQ(Entries(m), s.after) << s.n << " " << s.text;
    }
    ListModel sparse(10, 8);
    sparse.InsertAt(5, "far");
    EXPECT_EQ(Entries(sparse), std::vector<std::string>{"far"}) << "no gap before an entry";
}

TEST(ListModel, ReadsAndRemovesOnlyEntries)
{
    ListModel m(5, 20);
    m.AddItem("speed [4]", 0x11);
    m.AddItem("pos", 0x22);
    char buf[20] = "junk";
    EXPECT_EQ(m.GetAt(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "speed [4]");
    EXPECT_EQ(m.GetFirstWordAt(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "speed");
    // buf still holds "speed" from the call before, so the empty string shows that a failed read
    // clears it.
    EXPECT_EQ(m.GetAt(2, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(m.GetAt(-1, buf, sizeof buf), -1);
    char small[4];
    EXPECT_EQ(m.GetAt(0, small, sizeof small), 0);
    EXPECT_STREQ(small, "spe") << "cut to the buffer";
    EXPECT_EQ(m.ColorAt(1), 0x22u);
    EXPECT_EQ(m.ColorAt(7), 0u);
    EXPECT_FALSE(m.RemoveAt(2));
    // With entry 1 selected, removing entry 0 leaves one entry; a selection still at 1 would point
    // past the end.
    m.Select(1);
    EXPECT_TRUE(m.RemoveAt(0));
    EXPECT_EQ(Entries(m), std::vector<std::string>{"pos"});
    EXPECT_EQ(m.ColorAt(0), 0x22u) << "colours stay in step";
    EXPECT_EQ(m.Selection(), 0) << "the selection stays within the entries";

    ListModel full(1, 10);
    EXPECT_TRUE(full.AddItem("a", 1));
    EXPECT_FALSE(full.AddItem("b", 1)) << "a full list takes no more";
    EXPECT_TRUE(full.AddItem("b", 1, true)) << "unless it grows";
    EXPECT_EQ(full.Capacity(), 2);
    // Shrinking drops entries from the end, here the one that made the list grow.
    full.SetCapacity(1);
    EXPECT_EQ(Entries(full), std::vector<std::string>{"a"});
}

TEST(ListModel, SelectionByIndexAndText)
{
    ListModel m(10, 10);
    for (const char *t : {"a", "b", "c"})
        m.AddItem(t, 0);
    EXPECT_EQ(m.TrySelect(5), -1);
    EXPECT_EQ(m.Selection(), 0) << "unchanged";
    // 0 means done here, not an index; SelectText below returns the index instead.
    EXPECT_EQ(m.TrySelect(2), 0);
    EXPECT_EQ(m.Selection(), 2);
    m.SetSelection(9);
    EXPECT_EQ(m.Selection(), 0) << "not an entry: the first";
    EXPECT_EQ(m.SelectText("c"), 2);
    EXPECT_EQ(m.SelectText("d"), -1);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.Selection(), -1);
}

// Ten entries, four visible rows: key and scroll steps from a start state.
TEST(ListModel, KeysAndScrollingTable)
{
    enum Op { kUp, kDown, kUpFromNone, kPageUp, kPageDown, kScrollUp, kScrollDown, kSelect };
    // A page is the 4 visible rows, and the top stops at 10 - 4 = 6. Page up from selection 5, top
    // 2 clamps the top to 0 and pulls the selection to the last visible row, 3. Selecting 8 moves
    // the top to 8 - 3 = 5. Only kSelect uses arg.
    const struct {
        const char *what;
        int selection, top;  // start
        Op op;
        int arg;
        int expSelection, expTop;
    } cases[] = {
        {"down without a selection", -1, 0, kDown, 0, 0, 0},
        {"down", 2, 0, kDown, 0, 3, 0},
        {"down out of view scrolls", 3, 0, kDown, 0, 4, 1},
        {"down at the last entry", 9, 6, kDown, 0, 9, 6},
        {"up from entry 0", 0, 0, kUp, 0, -1, 0},
        {"up without a selection does nothing", -1, 3, kUp, 0, -1, 3},
        {"up above the view scrolls", 3, 3, kUp, 0, 2, 2},
        {"completion up without a selection", -1, 0, kUpFromNone, 0, 3, 0},
        {"page down keeps the selection in view", 1, 0, kPageDown, 0, 4, 4},
        {"page down at the end: last entry", 7, 6, kPageDown, 0, 9, 6},
        {"page up at the start: first entry", 2, 0, kPageUp, 0, 0, 0},
        {"page up clamps to 0", 5, 2, kPageUp, 0, 3, 0},
        {"wheel down", 5, 2, kScrollDown, 0, 5, 3},
        {"wheel up at the start", 1, 0, kScrollUp, 0, 1, 0},
        {"select below the view", 0, 0, kSelect, 8, 8, 5},
        {"select beyond the entries", 2, 0, kSelect, 10, -1, 0},
    };
    for (const auto &c : cases) {
        ListModel m(20, 10);
        for (int i = 0; i < 10; ++i)
            m.AddItem(std::to_string(i).c_str(), 0);
        m.SetVisibleRows(4);
        // The order matters: Select moves the top if its entry is out of view, so the top is
        // scrolled first. The start selections lie in view and leave it there, which the assertion
        // confirms.
        m.Scroll(c.top, false);
        m.Select(c.selection);
        ASSERT_EQ(m.Top(), c.top) << c.what;
        switch (c.op) {
        case kUp: m.Up(); break;
        case kDown: m.Down(); break;
        case kUpFromNone: m.UpFromNone(); break;
        case kPageUp: m.PageUp(); break;
        case kPageDown: m.PageDown(); break;
        case kScrollUp: m.Scroll(-1, false); break;
        case kScrollDown: m.Scroll(1, false); break;
        case kSelect: m.Select(c.arg); break;
        }
        EXPECT_EQ(m.Selection(), c.expSelection) << c.what;
        EXPECT_EQ(m.Top(), c.expTop) << c.what;
    }
}

TEST(ListModel, RowsBelowTheLastEntryShowNoEntry)
{
    ListModel m(10, 10);
    for (const char *t : {"a", "b"})
        m.AddItem(t, 0);
    // Rows 0 to 4 are in view, but only 0 and 1 hold entries: row 2 is an empty row, row 5 lies
    // outside the view.
    m.SetVisibleRows(5);
    EXPECT_EQ(m.EntryAtRow(1), 1);
    EXPECT_EQ(m.EntryAtRow(2), -1);
    EXPECT_EQ(m.EntryAtRow(-1), -1);
    EXPECT_EQ(m.EntryAtRow(5), -1);
}

TEST(ListModel, HorizontalScrollStaysWithinTheLongestShownEntry)
{
    ListModel m(10, 40);
    for (const char *t : {"short", "a rather longer entry", "mid length", "not shown: the longest of them all"})
        m.AddItem(t, 0);
    m.SetVisibleRows(3);
    m.SetVisibleChars(8);
    EXPECT_EQ(m.LongestShown(), 21) << "the fourth entry is below the view";
    // 30 steps are more than the 13 possible, so the loop runs into the stop.
    for (int i = 0; i < 30; ++i)
        m.CharRight();
    EXPECT_EQ(m.FirstChar(), 21 - 8) << "line right stops when the longest entry's end is in view";
    EXPECT_EQ(m.ShownChars(1), 8);
    EXPECT_EQ(m.ShownChars(2), 0) << "a shorter entry shows nothing";
    EXPECT_EQ(m.ShownChars(0), 0);
    EXPECT_EQ(m.ShownChars(7), 0) << "no entry";
    // Setting the position directly allows more than CharRight does: up to 21 - 1 = 20, where one
    // character is still shown, against 13.
    m.SetFirstChar(100);
    EXPECT_EQ(m.FirstChar(), 20) << "the thumb stays within the longest entry";
    EXPECT_EQ(m.ShownChars(1), 1);
    m.SetFirstChar(-5);
    EXPECT_EQ(m.FirstChar(), 0);
    m.CharLeft();
    EXPECT_EQ(m.FirstChar(), 0);
    // Leaves the position at 3 for the Clear below, whose reset to 0 would otherwise not show.
    m.SetFirstChar(4);
    m.CharLeft();
    EXPECT_EQ(m.FirstChar(), 3);
    m.Clear();
    EXPECT_EQ(m.FirstChar(), 0) << "emptied: back to the first character";
    EXPECT_EQ(m.LongestShown(), 0);
}

}  // namespace
}  // namespace tavi
