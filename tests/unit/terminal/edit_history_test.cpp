#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavi/windows/terminal/edit_line.h"
#include "tavi/windows/terminal/terminal_history.h"
#include "tavi/windows/terminal/terminal_settings.h"

namespace tavi {
namespace {

// Applies a script to an edit line: plain characters are typed, and
// '<' 'B' backspace, '<' 'D' delete, '<' 'H' home, '<' 'E' end, '<' 'L'
// left, '<' 'R' right, '<' 'O' overwrite from now on, '<' 'I' insert.
void RunScript(EditLine *e, const std::string &script)
{
    bool insert = true;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '<') {
            e->Type(static_cast<unsigned char>(script[i]), insert);
            continue;
        }
        switch (script[++i]) {
        case 'B': e->Backspace(); break;
        case 'D': e->Delete(); break;
        case 'H': e->Home(); break;
        case 'E': e->End(); break;
        case 'L': e->Left(); break;
        case 'R': e->Right(); break;
        case 'O': insert = false; break;
        case 'I': insert = true; break;
        }
    }
}

TEST(EditLine, KeysTable)
{
    const std::string full(64, 'x');
    const struct {
        std::string script;
        std::string text;
        int pos;
    } cases[] = {
        {"abc", "abc", 3},
        {"abc<L<Lz", "azbc", 2},
        {"abc<H<Dz", "zbc", 1},
        {"abc<H<B", "abc", 0},            // nothing before the caret
        {"abc<D", "abc", 3},              // nothing under the caret
        {"abc<L<B", "ac", 1},
        {"abc<H<R<R<R<R", "abc", 3},      // not past the end
        {"abc<L<L<L<L<E", "abc", 3},
        {"abc<H<Oxy", "xyc", 2},          // overwrite replaces
        {"ab<Ocd", "abcd", 4},            // and appends at the end
        {full + "y", full, 64},           // insert: a full line takes nothing
        {full + "<H<Ly", full, 0},
        {full + "<Oy", full, 64},         // overwrite at the end of a full line
        {full + "<L<Oy", full.substr(0, 63) + "y", 64},
        {"\xE9\xF0", "\xE9\xF0", 2},      // 8-bit characters are text
    };
    for (const auto &c : cases) {
        EditLine e;
        RunScript(&e, c.script);
        EXPECT_EQ(e.Text(), c.text) << c.script;
        EXPECT_EQ(e.Length(), static_cast<int>(c.text.size())) << c.script;
        EXPECT_EQ(e.Pos(), c.pos) << c.script;
    }
}

TEST(TerminalHistory, StoresDistinctNonEmptyLinesNewestLast)
{
    TerminalHistory h;
    EXPECT_TRUE(h.Add("one"));
    EXPECT_FALSE(h.Add("one")) << "twice in a row is stored once";
    EXPECT_FALSE(h.Add("")) << "an empty line is not stored";
    EXPECT_TRUE(h.Add("two"));
    EXPECT_TRUE(h.Add("one")) << "only the newest entry is compared";
    EXPECT_STREQ(h.Entry(49), "one");
    EXPECT_STREQ(h.Entry(48), "two");
    EXPECT_STREQ(h.Entry(47), "one");
    EXPECT_STREQ(h.Entry(50), "");
    EXPECT_STREQ(h.Entry(-1), "");

    TerminalHistory many;
    for (int i = 1; i <= 51; ++i)
        many.Add(("line " + std::to_string(i)).c_str());
    EXPECT_STREQ(many.Entry(0), "line 2") << "the 51st line pushed the first out";
    EXPECT_STREQ(many.Entry(49), "line 51");
}

TEST(TerminalHistory, BrowsingAndSearch)
{
    TerminalHistory h;
    for (const char *l : {"set a 1", "get a", "set b 2", "run"})
        h.Add(l);
    EXPECT_EQ(h.Down(), nullptr) << "Down does nothing when not browsing";
    EXPECT_STREQ(h.Up(), "run") << "the first Up shows the newest";
    EXPECT_EQ(h.Position(), 49);
    EXPECT_EQ(h.Down(), nullptr) << "Down does nothing at 49";
    EXPECT_STREQ(h.Up(), "set b 2");
    EXPECT_STREQ(h.Up(), "get a");
    EXPECT_STREQ(h.Down(), "set b 2");
    for (int i = 0; i < 60; ++i)
        h.Up();
    EXPECT_EQ(h.Position(), 0);
    EXPECT_EQ(h.Up(), nullptr) << "nothing above entry 0";
    h.StopBrowsing();
    EXPECT_EQ(h.Position(), 50);

    EXPECT_EQ(h.Search(""), 49) << "an empty text matches the newest";
    EXPECT_EQ(h.Search("set"), 48);
    EXPECT_EQ(h.Search("get a"), 47);
    EXPECT_EQ(h.Search("gets"), -1);
    EXPECT_EQ(h.Search("Run"), -1) << "case-sensitive";
}

TEST(TerminalSettings, RecordOf3294BytesRoundTripsAndDamageIsContained)
{
    TerminalHistory h;
    h.Add("first");
    h.Add("second");
    WindowPlacementRecord p;
    p.showCmd = 1;
    p.normalPosition = {10, 20, 410, 320};
    std::vector<std::uint8_t> rec;
    EncodeTerminalSettings(p, h, &rec);
    ASSERT_EQ(rec.size(), 3294u);

    TerminalHistory back;
    TerminalSettingsRead r = DecodeTerminalSettings(rec.data(), rec.size(), &back);
    EXPECT_TRUE(r.placementOk);
    EXPECT_TRUE(r.historyOk);
    EXPECT_EQ(r.placement.normalPosition.right, 410);
    EXPECT_STREQ(back.Entry(48), "first");
    EXPECT_STREQ(back.Entry(49), "second");

    // A wrong length field is taken as 44; unterminated entries are cut at
    // 64 characters; bytes after an entry's NUL stay out of it.
    std::vector<std::uint8_t> bad = rec;
    bad[0] = 12;
    std::memset(bad.data() + 44, 'A', 65);
    bad[44 + 65] = 'a';
    bad[44 + 65 + 1] = 0;
    bad[44 + 65 + 2] = 'Z';
    TerminalHistory cut;
    r = DecodeTerminalSettings(bad.data(), bad.size(), &cut);
    EXPECT_TRUE(r.placementOk);
    EXPECT_EQ(r.placement.length, 44);
    EXPECT_EQ(std::string(cut.Entry(0)), std::string(64, 'A'));
    EXPECT_STREQ(cut.Entry(1), "a");
    std::uint8_t block[TerminalHistory::kBlockSize];
    cut.Save(block);
    EXPECT_EQ(block[64], 0) << "terminated";
    EXPECT_EQ(block[65 + 2], 0) << "nothing kept after the NUL";

    // A short file: the placement alone, or nothing.
    TerminalHistory untouched;
    untouched.Add("kept");
    r = DecodeTerminalSettings(rec.data(), 44 + 100, &untouched);
    EXPECT_TRUE(r.placementOk);
    EXPECT_FALSE(r.historyOk);
    EXPECT_STREQ(untouched.Entry(49), "kept");
    r = DecodeTerminalSettings(rec.data(), 43, &untouched);
    EXPECT_FALSE(r.placementOk);
    // A damaged placement is not applied, the history still is.
    bad = rec;
    bad[8] = 99;  // show command
    r = DecodeTerminalSettings(bad.data(), bad.size(), &untouched);
    EXPECT_FALSE(r.placementOk);
    EXPECT_TRUE(r.historyOk);
}

}  // namespace
}  // namespace tavi
