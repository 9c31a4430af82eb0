// Flash data pages against the simulated boot loader: the page table from a
// slave's page variables, the packing of the protected firmware name, and
// the write of a page, which leaves a controller of another core type as it
// found it (protected, in normal mode) and writes no page it was not given.
#include "tavi/tools/loader/flash_data_page.h"

#include <gtest/gtest.h>

#include "fake_boot_slave.h"
#include "fake_load_window.h"
#include "tavi/tools/loader/program_kinds.h"

using namespace tavi;
using namespace tavi::loader;

namespace {

constexpr uint32_t kNamePage = 0x43C000;

uint32_t BootNameAt(int coreType) { return FindProgramKind(coreType, kKindBdp)->end + 12; }

// A core type 1 slave (new core: its flash is written only while its
// protection is lifted) in normal mode, whose controller fits it.
struct Bench {
    FakeBootSlave s{1};
    FakeWindow window{s};
    LoaderEngine engine{s, s, 1};
    DataPage page;
    Bench()
    {
        s.boot = false;
        s.PutName(BootNameAt(1), kFirmwareBaseNames[1]);
        page.start = kNamePage;
        page.name = "page15";
        uint16_t words[kFirmNameWords];
        PackFirmName("abc", words);
        page.words.assign(words, words + kFirmNameWords);
    }
    int Write() { return WriteDataPage(engine, s, s, window, page, 1, true); }
    std::string Name()
    {
        uint16_t words[kFirmNameWords];
        for (int i = 0; i < kFirmNameWords; ++i)
            words[i] = s.Cell(kNamePage + uint32_t(i));
        return UnpackFirmName(words);
    }
};

}  // namespace

TEST(FlashDataPage, PageTableIsSortedByAddressAndTakesOnlyPageVariables)
{
    const std::vector<PageVariable> vars = {
        {"page2", 0x43C000}, {"pagenum", 0x30A}, {"page0", 0x400000}, {"pages", 0x1}, {"page15", 0x43C000},
        {"apage1", 0x500000}, {"page1", 0x420000},
    };
    const std::vector<PAGEITEM> t = BuildPageTable(vars);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_STREQ(t[0].name, "page0");
    EXPECT_STREQ(t[1].name, "page1");
    EXPECT_STREQ(t[2].name, "page2");   // equal addresses keep their order
    EXPECT_STREQ(t[3].name, "page15");
    EXPECT_EQ(FindPage(t, 0x420000), 1);
    EXPECT_EQ(FindPage(t, 0x43C000), 2);
    // No page starts there: no page (the old fallback cleared an unrelated one).
    EXPECT_EQ(FindPage(t, 0x47D000), -1);
}

TEST(FlashDataPage, FirmwareNamePacking)
{
    uint16_t w[kFirmNameWords];
    PackFirmName("abc", w);
    EXPECT_EQ(w[0], 'a' | 'b' << 8);
    EXPECT_EQ(w[1], 'c');
    for (int i = 2; i < kFirmNameWords; ++i)
        EXPECT_EQ(w[i], 0) << i;
    EXPECT_EQ(UnpackFirmName(w), "abc");
    PackFirmName("0123456789abcdefXYZ", w);   // only 16 characters reach the page
    EXPECT_EQ(UnpackFirmName(w), "0123456789abcdef");
    EXPECT_EQ(w[8], 0);
    PackClearedFirmName(w);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w[i], 0xFFFF);
    EXPECT_EQ(w[8], 0);
    EXPECT_EQ(PageWordSum(w, kFirmNameWords), 8u * 0xFFFF);
    const uint32_t e[2] = {0x62610063u, 0x00000064u};
    uint16_t back[4];
    WordsFromElements(e, 2, back);
    EXPECT_EQ(back[0], 0x0063);
    EXPECT_EQ(back[1], 0x6261);
    EXPECT_EQ(back[2], 0x0064);
}

TEST(FlashDataPage, NameIsWrittenInBootModeAndTheSlaveGoesBack)
{
    Bench b;
    b.s.PutName(kNamePage, "old");
    EXPECT_EQ(b.Write(), kPageWritten);
    EXPECT_EQ(b.Name(), "abc");
    EXPECT_TRUE(b.s.Logged("mode 0"));
    EXPECT_FALSE(b.s.boot);               // back in normal mode
    EXPECT_FALSE(b.s.protectedOff);       // protected again
    EXPECT_EQ(b.window.locks, 0);
    EXPECT_EQ(b.window.pauses, 0);
}

TEST(FlashDataPage, ControllerOfAnotherCoreTypeIsLeftProtectedAndInNormalMode)
{
    Bench b;
    b.s.PutName(BootNameAt(1), kFirmwareBaseNames[5]);
    b.s.PutName(kNamePage, "old");
    EXPECT_EQ(b.Write(), kPageNotWritten);
    EXPECT_TRUE(b.s.Printed("ERROR: try load core"));
    EXPECT_EQ(b.Name(), "old");
    EXPECT_FALSE(b.s.Logged("mode 0"));
    EXPECT_FALSE(b.s.Logged("name fl_com"));
    EXPECT_FALSE(b.s.protectedOff);
    EXPECT_FALSE(b.s.boot);
    EXPECT_EQ(b.s.flashFrames, 0);
    EXPECT_EQ(b.window.locks, 0);
}

TEST(FlashDataPage, FailedWriteLeavesTheProtectionOnAndReturnsToNormalMode)
{
    Bench b;
    b.s.clearStuck = true;
    EXPECT_EQ(b.Write(), kPageNotWritten);
    EXPECT_TRUE(b.s.Printed("Loading Fail !!! "));
    EXPECT_FALSE(b.s.protectedOff);
    EXPECT_FALSE(b.s.boot);
    EXPECT_EQ(b.window.pauses, 0);
}
