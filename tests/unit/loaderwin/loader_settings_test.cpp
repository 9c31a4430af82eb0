// The loader window's settings file and file history: a round trip, and the
// malformed files a window meets (short, bad counts, bad slave, entries
// without terminator, a history cut short).
#include <gtest/gtest.h>

#include <cstring>

#include "tavi/tools/loaderwin/loader_settings.h"

using namespace tavi::loader;

namespace {

// Builds settings bytes by hand or with EncodeLoaderSettings, decodes them and checks the decoded
// fields, then exercises FileHistory on its own in memory. Header gives just the fixed part:
// placement, slave, then count. Rows that need entries resize it afterwards, so the count and the
// bytes really there can disagree. The rows show that fields fail separately: a bad slave becomes
// -1 and a bad count gives no history, while the placement read before them stays valid.
std::vector<uint8_t> Header(int32_t slave, int32_t count)
{
    std::vector<uint8_t> b(kSettingsHeaderSize, 0);
    for (std::size_t i = 0; i < kPlacementSize; ++i)
        b[i] = uint8_t(i + 1);
    std::memcpy(&b[kPlacementSize], &slave, 4);
    std::memcpy(&b[kPlacementSize + 4], &count, 4);
    return b;
}

TEST(LoaderSettings, RoundTripWithExtras)
{
    uint8_t placement[kPlacementSize];
    for (std::size_t i = 0; i < kPlacementSize; ++i)
        placement[i] = uint8_t(200 - i);
    const std::vector<std::string> history = {"C:\\cfg\\drive1\\drive1.edb", "D:\\a.edb", "b.edb"};
    std::vector<uint8_t> bytes = EncodeLoaderSettings(placement, 17, history);
    ASSERT_EQ(bytes.size(), kSettingsHeaderSize + 3 * kHistoryEntrySize);
    bytes.push_back(0x5A);   // a subclass's extra settings follow
    const LoaderSettings s = DecodeLoaderSettings(bytes.data(), bytes.size());
    EXPECT_TRUE(s.hasPlacement);
    EXPECT_EQ(0, std::memcmp(s.placement, placement, kPlacementSize));
    EXPECT_EQ(s.slave, 17);
    EXPECT_EQ(s.history, history);
    // The extra byte comes last, so the offset has to be its index, just past the header and three
    // entries.
    EXPECT_EQ(s.extraOffset, bytes.size() - 1);
    // An empty history is written as count 0 and nothing else.
    const std::vector<uint8_t> empty = EncodeLoaderSettings(placement, 0, {});
    EXPECT_EQ(empty.size(), kSettingsHeaderSize);
    EXPECT_EQ(DecodeLoaderSettings(empty.data(), empty.size()).extraOffset, kSettingsHeaderSize);
}

TEST(LoaderSettings, MalformedFiles)
{
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        bool placement;
        int slave;
        std::size_t entries;
    };
    std::vector<uint8_t> full = Header(3, 2);
    // resize fills only the added bytes, so the header's slave and count stay as set.
    full.resize(kSettingsHeaderSize + 2 * kHistoryEntrySize, 'x');   // no terminators at all
    std::vector<uint8_t> cut = Header(3, 2);
    // One whole entry and 10 bytes of the second: the row expects 0 entries, so a short history is
    // dropped as a whole, not kept up to the cut.
    cut.resize(kSettingsHeaderSize + kHistoryEntrySize + 10, 'y');
    const Row rows[] = {
        {"empty file", {}, false, -1, 0},
        {"shorter than its header", std::vector<uint8_t>(51, 1), false, -1, 0},
        {"slave 40", Header(40, 0), true, -1, 0},
        {"slave -1", Header(-1, 0), true, -1, 0},
        {"count 41", Header(5, 41), true, 5, 0},
        {"count -3", Header(5, -3), true, 5, 0},
        {"entries without terminator", full, true, 3, 2},
        {"history cut short", cut, true, 3, 0},
    };
    for (const Row &r : rows) {
        const LoaderSettings s = DecodeLoaderSettings(r.bytes.data(), r.bytes.size());
        EXPECT_EQ(s.hasPlacement, r.placement) << r.what;
        EXPECT_EQ(s.slave, r.slave) << r.what;
        EXPECT_EQ(s.history.size(), r.entries) << r.what;
        EXPECT_LE(s.extraOffset, r.bytes.size()) << r.what;
        // Has entries to look at only in the unterminated row, where the text comes out one
        // character shorter than its field.
        for (const std::string &e : s.history)
            EXPECT_EQ(e.size(), kHistoryEntrySize - 1) << r.what;
    }
}

TEST(FileHistory, MostRecentFirstWithoutDuplicatesAtMostForty)
{
    FileHistory h;
    for (int i = 0; i < 45; ++i)
        h.Insert("f" + std::to_string(i));
    // 45 inserts into 40 places push out the five oldest, f0 to f4, which leaves f5 at the end.
    ASSERT_EQ(h.Entries().size(), kHistoryEntries);
    EXPECT_EQ(h.Entries().front(), "f44");
    EXPECT_EQ(h.Entries().back(), "f5");
    h.Insert("f20");   // an existing path moves to the top
    EXPECT_EQ(h.Entries().size(), kHistoryEntries);
    EXPECT_EQ(h.Entries().front(), "f20");
    EXPECT_EQ(h.Entries()[1], "f44");
    // An empty path is ignored, so f20 stays on top.
    h.Insert("");
    EXPECT_EQ(h.Entries().front(), "f20");
    h.Insert(std::string(300, 'p'));
    EXPECT_EQ(h.Entries().front().size(), kHistoryEntrySize - 1);
}

}  // namespace
