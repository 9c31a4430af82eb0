#include "tavi/core/statebits/state_bits.h"

#include <gtest/gtest.h>

#include <vector>

#include "tavi/core/frame/frame_codec.h"

using namespace tavi;
using namespace tavi::statebits;

namespace {

// A slave with two state groups: state 0 watches rising edges, 1 falling
// edges, 2 both, 3 none; 17 watches both. Each has its own type and value
// word so that a report shows which state it came from.
struct Slave {
    std::vector<RvxState> states = std::vector<RvxState>(32 + 20);
    std::vector<RvxStateBits> bits = std::vector<RvxStateBits>(32 + 20);
    Slave()
    {
        const struct { int number; uint8_t flags; } watched[] = {
            {0, kFlagRising}, {1, kFlagFalling}, {2, kFlagRising | kFlagFalling}, {3, 0}, {17, 3}};
        for (const auto &w : watched) {
            states[w.number].type = uint8_t(0x10 + w.number);
            states[w.number].value = 100 + w.number;
            bits[w.number].flags = w.flags;   // as loaded, without the changed mark
        }
    }
    std::vector<StateChange> Apply(int group, uint16_t value)
    {
        return ApplyStateGroup(bits.data(), states.data(), 32, group, value);
    }
};

std::vector<int> Reported(const std::vector<StateChange> &changes)
{
    std::vector<int> out;
    for (const StateChange &c : changes)
        if (c.report)
            out.push_back(c.number);
    return out;
}

}  // namespace

TEST(StateBits, EdgesReportedAsEachStateWatchesThem)
{
    Slave s;
    struct Step {
        uint16_t value;
        std::vector<int> changed;
        std::vector<int> reported;
    } steps[] = {
        {0x000F, {0, 1, 2, 3}, {0, 2}},   // rising: states 0 and 2 (1 watches falling, 3 nothing)
        {0x000F, {}, {}},                 // the same bits again: nothing changes
        {0x0000, {0, 1, 2, 3}, {1, 2}},   // falling: states 1 and 2
        {0x0005, {0, 2}, {0, 2}},
    };
    for (const Step &st : steps) {
        auto changes = s.Apply(0, st.value);
        std::vector<int> changed;
        for (const StateChange &c : changes) {
            changed.push_back(c.number);
            EXPECT_EQ(c.bit, (st.value >> c.number) & 1);
        }
        EXPECT_EQ(changed, st.changed) << std::hex << st.value;
        EXPECT_EQ(Reported(changes), st.reported) << std::hex << st.value;
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s.bits[k].value, (0x0005 >> k) & 1);
}

TEST(StateBits, ReportCarriesTypeAndValueWordOfTheStateInItsGroup)
{
    Slave s;
    auto changes = s.Apply(1, 0x0002);   // bit 1 of group 1: state 17
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].number, 17);
    EXPECT_TRUE(changes[0].report);
    EXPECT_EQ(changes[0].type, 0x21);
    EXPECT_EQ(changes[0].value, 117);
    EXPECT_EQ(s.bits[17].value, 1);
    EXPECT_EQ(s.bits[1].value, 0);   // group 0 untouched
}

TEST(StateBits, ChangedMarkPassesTheFirstReportOnAndIsCleared)
{
    Slave s;
    s.bits[1].flags |= kFlagChanged | 0x78;   // marked, with bits 3..6 set
    s.bits[5].flags = kFlagChanged;           // marked, not watched
    auto changes = s.Apply(0, 0x0000);        // no bit differs from the stored 0
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].number, 1);
    EXPECT_TRUE(changes[0].report);           // falling watched, bit 0
    EXPECT_EQ(changes[1].number, 5);
    EXPECT_FALSE(changes[1].report);
    EXPECT_EQ(s.bits[1].flags, kFlagFalling); // mark and bits 3..6 cleared, edge flags kept
    EXPECT_EQ(s.bits[5].flags, 0);
    EXPECT_TRUE(s.Apply(0, 0x0000).empty());  // once only
}

TEST(StateBits, GroupsBeyondTheSlavesStatesChangeNothing)
{
    Slave s;
    EXPECT_TRUE(s.Apply(2, 0xFFFF).empty());   // 32 state bits: groups 0 and 1
    EXPECT_TRUE(s.Apply(-1, 0xFFFF).empty());
    EXPECT_TRUE(ApplyStateGroup(nullptr, s.states.data(), 32, 0, 1).empty());
    for (int i = 32; i < 52; ++i)
        EXPECT_EQ(s.bits[i].value, 0);
    // A count that ends inside a group stores only the states below it.
    auto changes = ApplyStateGroup(s.bits.data(), s.states.data(), 20, 1, 0xFFFF);
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(s.bits[19].value, 1);
    EXPECT_EQ(s.bits[20].value, 0);
}

TEST(StateList, WordsOfTheGroupsWithinTheFrame)
{
    auto sealed = [](std::vector<uint8_t> f) {
        f[1] = uint8_t(f.size());
        f.push_back(0);
        frame::FrameChecksum(f.data());
        return f;
    };
    struct Case {
        std::vector<uint8_t> frame;
        int groups;
        int result;
        std::vector<uint16_t> words;
    } cases[] = {
        {sealed({0xAA, 0, 0x00, 0x05, 0x00, 0x34, 0x12}), 2, 2, {0x0005, 0x1234}},
        {sealed({0xAA, 0, 0x00, 0x05, 0x00, 0x34, 0x12}), 1, 1, {0x0005}},   // more words than groups
        {sealed({0xAA, 0, 0x00, 0x05, 0x00}), 2, 1, {0x0005}},               // fewer words than groups
        {sealed({0xAA, 0, 0x00, 0x05, 0x00, 0x34}), 2, 1, {0x0005}},         // a cut word is not read
        {sealed({0xAA, 0, 0x00, 0x05}), 2, -1, {}},                          // error answer
        {{0xAA, 9, 0x00, 0x05, 0x00}, 2, -2, {}},                            // L beyond the frame
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> words;
        int error = -7;
        EXPECT_EQ(DecodeStateList(c.frame.data(), c.frame.size(), c.groups, &words, &error), c.result);
        EXPECT_EQ(words, c.words);
        if (c.result == -1) {
            EXPECT_EQ(error, 5);
        }
    }
}
