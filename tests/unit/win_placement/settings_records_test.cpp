// The shared settings records of the loader windows and the setup dialog:
// exact layout, and damaged files refused without overrunning any field.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavi/windows/placement/settings_records.h"

namespace tavi {
namespace {

TEST(LoaderFileList, RoundTripAndLayout)
{
    // Sets one name that ends early and one that fills its array without a NUL, the two cases the
    // encoder has to bring to the same fixed width.
    auto list = std::make_unique<LoaderFileList>();
    list->placement.normalPosition = PlacementRect{1, 2, 3, 4};
    list->slave = 5;
    list->count = 2;
    std::strcpy(list->names[0], "C:\\fw\\a.hex");
    std::memset(list->names[1], 'n', sizeof list->names[1]);  // unterminated in memory
    std::vector<std::uint8_t> bytes;
    EncodeLoaderFileList(*list, &bytes);
    // 44 bytes of placement, 4 each for slave and count, and 140 for each name in use: 332 in all.
    // Only the two counted names are written, not the whole array.
    ASSERT_EQ(bytes.size(), 44u + 8 + 2 * 140);
    EXPECT_EQ(bytes[44], 5);
    EXPECT_EQ(bytes[48], 2);
    EXPECT_EQ(bytes[52], 'C');
    // The last byte of the second name, 52 + 140 + 139 = 331, held an 'n' in memory. The encoder
    // gives up that character for the NUL, so 139 come back.
    EXPECT_EQ(bytes[52 + 140 + 139], 0) << "names are written terminated";

    // An extra byte must not make the record invalid. consumed stays at 332 of the 333 bytes,
    // which tells a window where its own fields begin.
    bytes.push_back(0x77);  // the window's own fields follow
    auto back = std::make_unique<LoaderFileList>();
    std::size_t consumed = 0;
    std::string err;
    ASSERT_TRUE(DecodeLoaderFileList(bytes.data(), bytes.size(), back.get(), &consumed, &err)) << err;
    EXPECT_EQ(consumed, 44u + 8 + 2 * 140);
    EXPECT_EQ(back->slave, 5);
    EXPECT_STREQ(back->names[0], "C:\\fw\\a.hex");
    EXPECT_EQ(std::string(back->names[1]), std::string(139, 'n'));
}

TEST(LoaderFileList, RefusesBadCountsAndShortFiles)
{
    auto list = std::make_unique<LoaderFileList>();
    list->count = 3;
    std::vector<std::uint8_t> good;
    EncodeLoaderFileList(*list, &good);
    struct Case { const char *what; std::int32_t count; std::size_t cut; };
    // The good file has 44 + 8 + 3 * 140 = 472 bytes. The last case cuts 425 of them and leaves
    // 47, which ends even before slave is complete.
    const Case cases[] = {{"count 41", 41, 0}, {"negative count", -1, 0}, {"one byte short", 3, 1},
                          {"no count", 3, 44 + 8 + 3 * 140 - 47}};
    for (const Case &c : cases) {
        std::vector<std::uint8_t> bytes = good;
        const std::uint32_t u = static_cast<std::uint32_t>(c.count);
        // Patches the count at offset 48 in little-endian order, so -1 becomes four bytes of 0xFF.
        // The cut comes afterwards, while offset 48 surely still exists.
        for (int i = 0; i < 4; ++i)
            bytes[48 + i] = static_cast<std::uint8_t>(u >> (8 * i));
        bytes.resize(bytes.size() - c.cut);
        auto out = std::make_unique<LoaderFileList>();
        // A marker that a refused file must not overwrite: the caller keeps the values it had. The
        // null argument shows that consumed is optional.
        out->slave = 99;
        std::string err;
        EXPECT_FALSE(DecodeLoaderFileList(bytes.data(), bytes.size(), out.get(), nullptr, &err)) << c.what;
        EXPECT_EQ(out->slave, 99) << c.what;
    }
}

TEST(SetupDialogSettings, RoundTripTerminatesAndRefuses)
{
    auto s = std::make_unique<SetupDialogSettings>();
    s->left = 40;
    s->top = -20;
    s->count = 1;
    std::strcpy(s->entries[0], "192.168.0.7");
    std::strcpy(s->current, "10.0.0.1");
    std::vector<std::uint8_t> bytes;
    EncodeSetupDialogSettings(*s, &bytes);
    // 12 bytes for left, top and count, then 120 for the single entry and 120 for current, which
    // follows directly after the entries in use.
    ASSERT_EQ(bytes.size(), 12u + 120 + 120);

    // a file whose current entry has no terminator
    std::memset(bytes.data() + 12 + 120, 'x', 120);
    // Decoding goes through although current fills its 120 bytes without a NUL; the text is cut to
    // 119 and the file is not refused.
    auto back = std::make_unique<SetupDialogSettings>();
    std::string err;
    ASSERT_TRUE(DecodeSetupDialogSettings(bytes.data(), bytes.size(), back.get(), &err)) << err;
    EXPECT_EQ(back->top, -20);
    EXPECT_STREQ(back->entries[0], "192.168.0.7");
    EXPECT_EQ(std::string(back->current), std::string(119, 'x'));

    std::vector<std::uint8_t> many = bytes;
    // Byte 8 is the low byte of count, so this file claims 51 entries while it holds one.
    many[8] = 51;
    EXPECT_FALSE(DecodeSetupDialogSettings(many.data(), many.size(), back.get(), &err));
    std::vector<std::uint8_t> shortFile(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(DecodeSetupDialogSettings(shortFile.data(), shortFile.size(), back.get(), &err));
    // With size 0 the pointer must not be read at all, so null has to be refused like a file that
    // is too short.
    EXPECT_FALSE(DecodeSetupDialogSettings(nullptr, 0, back.get(), &err));
}

}  // namespace
}  // namespace tavi
