// The loader engine against a simulated boot loader and NOR flash: a whole
// load and compare, and each way a slave can fail ending as a failure.
#include "tavi/tools/loader/loader_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fake_boot_slave.h"
#include "tavi/tools/loader/attribute_block.h"

using namespace tavi;
using namespace tavi::loader;

namespace {

// Generated images go through the engine's steps against a simulated slave: WriteFlash clears the
// pages and sends the words, WriteAttributeBlock stores name, sum and size at the area's end
// address, and VerifyChecksum has the slave's sum decide whether the load counts. Each step
// depends on the one before, so the helper Load stops at the first failure. Fault tests set a
// field of the slave beforehand and then check the result code, the printed line and the simulated
// clock. The area here holds 0x7F00 words, and the attribute block starts at its end.
constexpr uint32_t kStart = 0x420000, kEnd = 0x427F00;   // MDP of core type 0

// No segments are set, so the image is one block from the start address. The same seed gives the
// same words, which lets a test build an equal image again.
ProgramImage MakeImage(int words, uint32_t seed = 1)
{
    ProgramImage image;
    uint32_t x = seed;
    for (int i = 0; i < words; ++i) {
        x = x * 1103515245u + 12345u;
        // The cast keeps bits 8 to 23 of the generator; its lowest bits repeat after short
        // periods.
        image.words.push_back(static_cast<uint16_t>(x >> 8));
    }
    // The sum belongs to the words as they are now. A test that changes a word and then loads the
    // image has to compute it again.
    image.attrs.checksum = ImageChecksum(image.words.data(), image.words.size());
    image.attrs.size = words;
    std::strcpy(image.attrs.name, "drive1");
    return image;
}

FlashWrite Prepared(const ProgramImage &image, uint32_t start = kStart, uint32_t end = kEnd)
{
    FlashWrite w;
    w.address = start;
    // Only the pointer is taken, so the image has to outlive the writing. The segments are copied.
    w.words = image.words.data();
    w.count = static_cast<uint32_t>(image.words.size());
    w.segments = image.segments;
    w.pageCount = 1;
    w.pageName = "page4";
    // The end is exclusive: it is the first address that program words may not use.
    w.end = end;
    return w;
}

// Write, attribute block and checksum as a load runs them: 1 or 0.
int Load(LoaderEngine &e, const ProgramImage &image, int kind = 1, uint32_t start = kStart,
         uint32_t end = kEnd, bool two = false)
{
    FlashWrite w = Prepared(image, start, end);
    w.twoAddresses = two;
    // After a failed write the attribute block must not be stored, or it would describe a program
    // that is not in flash.
    if (e.WriteFlash(w) != 0)
        return 0;
    if (e.WriteAttributeBlock(end, image.attrs) != 0)
        return 0;
    // The sum is asked for last, when the words and the attribute block are both in place.
    return e.VerifyChecksum(kind, end, image.segments, image.attrs.checksum, image.attrs.size);
}

}  // namespace

TEST(LoaderEngine, LoadThenCompareEqual)
{
    FakeBootSlave s(0);
    LoaderEngine e(s, s, 0);
    const ProgramImage image = MakeImage(1000);
    ASSERT_EQ(Load(e, image), 1);
    EXPECT_TRUE(s.Printed("Loading ended successfully"));
    // ASSERT ends the test at the first wrong cell instead of reporting up to a thousand.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(s.Cell(kStart + uint32_t(i)), image.words[size_t(i)]) << i;
    const AttributeBlock b = BuildAttributeBlock(image.attrs);
    for (int i = 0; i < kAttributeBlockWords; ++i)
        EXPECT_EQ(s.Cell(kEnd + uint32_t(i)), b.w[i]);
    // Frames carry 6 words here, and a last partial frame counts in full: 1000 words take 167
    // frames and the 20 of the attribute block take 4, so 171.
    EXPECT_EQ(s.flashFrames, (1000 + 5) / 6 + (20 + 5) / 6);
    EXPECT_EQ(s.wrflerrs, 0u);
    // Cleared so that the check below finds only what Compare prints.
    s.lines.clear();
    EXPECT_EQ(e.Compare(image, kStart, kEnd, "MDP", false, false, true), kCompareEqual);
    EXPECT_TRUE(s.Printed("Compare ended successfully"));
}

TEST(LoaderEngine, SegmentsTwoAddressesAndManyPages)
{
    {   // Segments are written, summed and compared each at its own start.
        FakeBootSlave s(10);
        // A protected slave of this core type counts each write as an error, so protection is
        // taken off first.
        s.protectedOff = true;
        s.ss2 = 1;
        s.page0 = 0x1000000;
        LoaderEngine e(s, s, 10);
        ProgramImage image = MakeImage(300);
        // Each entry is start address, first word and count: words 0 to 99 go to 0x10A0000 and
        // words 100 to 299 to 0x10A9000, which is in the next page.
        image.segments = {{0x10A0000, 0, 100}, {0x10A9000, 100, 200}};
        FlashWrite w = Prepared(image, 0x10A0000, 0x10AFF00);
        // The second segment lies above the first 0x8000 addresses, so both pages must be cleared.
        w.pageCount = 2;
        ASSERT_EQ(e.WriteFlash(w), 0);
        EXPECT_EQ(e.WordsPerFrameNow(), 28);
        // Top page first, named from page0.
        EXPECT_TRUE(s.Printed("Clear page: Page 21"));
        // The top page must be cleared before the lower one. The logged value is the address
        // without its upper byte: 0x10A8000 appears as 0x0A8000. Counted from page0 in steps of
        // 0x8000, that is page 21.
        EXPECT_LT(std::find(s.log.begin(), s.log.end(), "write 58 " + std::to_string(0x0A8000)),
                  std::find(s.log.begin(), s.log.end(), "write 58 " + std::to_string(0x0A0000)));
        ASSERT_EQ(e.WriteAttributeBlock(0x10AFF00, image.attrs), 0);
        // The segments are passed again so that the sum covers the written words and not the gap
        // between them.
        EXPECT_EQ(e.VerifyChecksum(1, 0x10AFF00, image.segments, image.attrs.checksum, 300), 1);
        // Cell 199 of the second segment is word 100 + 199 = 299, the last of the image.
        EXPECT_EQ(s.Cell(0x10A9000 + 199), image.words[299]);
        EXPECT_EQ(e.Compare(image, 0x10A0000, 0x10AFF00, "MDP", false, false, true), kCompareEqual);
    }
    {   // The boot program of core type 0: two addresses per word.
        FakeBootSlave s(0);
        LoaderEngine e(s, s, 0);
        const ProgramImage image = MakeImage(500);
        ASSERT_EQ(Load(e, image, 0, 0x400000, 0x407F00, true), 1);
        // The low byte goes to the first address and the high byte to the next: 0xABCD would be
        // stored as 0xCD, 0xAB.
        EXPECT_EQ(s.Cell(0x400000), image.words[0] & 0xFF);
        EXPECT_EQ(s.Cell(0x400001), image.words[0] >> 8);
        EXPECT_EQ(e.Compare(image, 0x400000, 0x407F00, "BDP", true, false, false), kCompareEqual);
        // An image that fits in words but not in two addresses each.
        EXPECT_EQ(e.WriteFlash(Prepared(MakeImage(0x3F81), 0x400000, 0x407F00)), 0);
        FlashWrite w = Prepared(MakeImage(0x3F81), 0x400000, 0x407F00);
        w.twoAddresses = true;
        // 0x3F81 words need 0x7F02 addresses, two more than the area has. With one address each,
        // the same count fits.
        EXPECT_EQ(e.WriteFlash(w), kLoaderOutOfRange);
    }
}

TEST(LoaderEngine, CompareReportsDifferencesAndStops)
{
    FakeBootSlave s(0);
    LoaderEngine e(s, s, 0);
    const ProgramImage image = MakeImage(700);
    ASSERT_EQ(Load(e, image), 1);

    // One flipped bit in one cell is enough to count as different. The same XOR further down
    // restores the cell.
    s.cells[kStart + 500] ^= 0x0100;
    EXPECT_EQ(e.Compare(image, kStart, kEnd, "MDP", false, false, false), kCompareDifferent);
    char text[80];
    // 500 is 0x1F4, so the address in the line is 004201f4.
    std::snprintf(text, sizeof text, "mismatch  in word 500, address: %08x", kStart + 500);
    EXPECT_TRUE(s.Printed(text));
    s.cells[kStart + 500] ^= 0x0100;

    s.escAfterReads = s.elementReads + 1;   // Esc arrives during the first block
    s.lines.clear();
    EXPECT_EQ(e.Compare(image, kStart, kEnd, "MDP", false, false, false), kCompareUserStop);
    EXPECT_TRUE(s.Printed("User stop"));

    s.cells[kEnd + 2] = 699;   // size stored in the attribute block
    // The data is equal again at this point, so the difference comes from the attribute block
    // alone, which the last argument includes in the comparison.
    EXPECT_EQ(e.Compare(image, kStart, kEnd, "MDP", false, false, true), kCompareDifferent);
    EXPECT_TRUE(s.Printed("size different: flash:699 file: 700"));

    s.silent = true;
    // A slave that does not answer must give its own result, since nothing is then known about the
    // flash.
    EXPECT_EQ(e.Compare(image, kStart, kEnd, "MDP", false, false, false), kCompareReadFailure);
    s.silent = false;

    // Code only: twice the code size in words 84/85, checked against flash.
    ProgramImage code = MakeImage(300);
    // Word 84 is the low half: 100 stands for 200 words to compare, which lie within the 300 of
    // the image.
    code.words[84] = 100;
    code.words[85] = 0;
    // The words were changed after MakeImage, so with the old sum the load below would fail.
    code.attrs.checksum = ImageChecksum(code.words.data(), code.words.size());
    ASSERT_EQ(Load(e, code), 1);
    EXPECT_EQ(e.Compare(code, kStart, kEnd, "Vexa", false, true, true), kCompareEqual);
    code.words[84] = 101;
    // Only the image in memory has changed; flash still holds 100 in this word, so the size itself
    // is a difference.
    EXPECT_EQ(e.Compare(code, kStart, kEnd, "Vexa", false, true, true), kCompareDifferent);
    code.words[84] = 200;   // beyond the image's 300 words
    // 200 would mean 400 words. The image is rejected as a file error instead of being read past
    // its end.
    EXPECT_EQ(e.Compare(code, kStart, kEnd, "Vexa", false, true, true), kCompareFileError);
}

TEST(LoaderEngine, RefusalsBeforeAnythingIsCleared)
{
    struct Case {
        const char *what;
        void (*setup)(FakeBootSlave &, ProgramImage &);
        int result;
    };
    // The second segment of its row starts 2 below the end and has 5 words, so 3 would fall on the
    // attribute block. The long block has 0x7F01 words, one too many. The silent slave's result 4
    // is the communication error handed on unchanged.
    const Case cases[] = {
        {"segment below the area",
         [](FakeBootSlave &, ProgramImage &i) { i.segments = {{kStart - 2, 0, 10}}; }, kLoaderOutOfRange},
        {"second segment over the attribute block",
         [](FakeBootSlave &, ProgramImage &i) { i.segments = {{kStart, 0, 5}, {kEnd - 2, 5, 5}}; },
         kLoaderOutOfRange},
        {"block longer than the area",
         [](FakeBootSlave &, ProgramImage &i) { i = MakeImage(int(kEnd - kStart) + 1); }, kLoaderOutOfRange},
        {"slave in normal mode", [](FakeBootSlave &s, ProgramImage &) { s.boot = false; }, kNotInBootMode},
        {"silent slave", [](FakeBootSlave &s, ProgramImage &) { s.silent = true; }, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBootSlave s(0);
        LoaderEngine e(s, s, 0);
        ProgramImage image = MakeImage(10);
        // This has to run before Prepared, which takes the segments, the word pointer and the
        // count from the image as it is then.
        c.setup(s, image);
        EXPECT_EQ(e.WriteFlash(Prepared(image)), c.result);
        // Clearing erases the old program for good, so these refusals must come before a page is
        // even selected.
        EXPECT_FALSE(s.Logged("write 58"));   // pagenum
        EXPECT_FALSE(s.Logged("write 59"));   // comclrpage
        EXPECT_EQ(s.flashFrames, 0);
    }
}

TEST(LoaderEngine, InjectedFaultsEndAsFailures)
{
    struct Case {
        const char *what;
        void (*setup)(FakeBootSlave &);
        int write;          // WriteFlash's result
        const char *text;   // a line it printed
    };
    // A write result of 0 marks faults that WriteFlash lets pass; these must be caught by
    // VerifyChecksum. The 100 words need 17 frames of 6, so leaving boot mode after 3 falls in the
    // middle of the write.
    const Case cases[] = {
        {"page number read back differs", [](FakeBootSlave &s) { s.pagenumEcho = true; }, kLoaderClearFailed,
         "Page number mismach"},
        {"page protected", [](FakeBootSlave &s) { s.protectedPages.insert(kStart); }, kLoaderClearFailed,
         "Page is protected"},
        {"clear never ends", [](FakeBootSlave &s) { s.clearStuck = true; }, kLoaderClearTimeout,
         "not ended after"},
        {"clear request refused by the queue", [](FakeBootSlave &s) { s.postResult = 156; },
         kLoaderClearFailed, "result 156 comclrpage"},
        {"slave without pagenum", [](FakeBootSlave &s) { s.defined.erase(kSvPageNum); }, kLoaderClearFailed,
         "result 201 pagenum"},
        {"leaves boot mode after 3 frames", [](FakeBootSlave &s) { s.leaveBootAfterFrames = 3; },
         kNotInBootMode, "result 263 bootst"},
        {"extra write errors", [](FakeBootSlave &s) { s.extraWriteErrors = 2; }, 0, "Errors num: 2"},
        {"checksum offset", [](FakeBootSlave &s) { s.sumOffset = 1; }, 0, "Checksum verified"},
        {"sum never finishes, stale sum equal", [](FakeBootSlave &s) { s.sumStuck = true; }, 0,
         "Checksum not ready"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBootSlave s(0);
        LoaderEngine e(s, s, 0);
        const ProgramImage image = MakeImage(100);
        s.csumresult = image.attrs.checksum;   // as an earlier load of the same image left it
        c.setup(s);
        const int w = e.WriteFlash(Prepared(image));
        EXPECT_EQ(w, c.write);
        // The words went out, but the load as a whole must still end with 0 and the failure line.
        if (w == 0) {
            ASSERT_EQ(e.WriteAttributeBlock(kEnd, image.attrs), 0);
            EXPECT_EQ(e.VerifyChecksum(1, kEnd, {}, image.attrs.checksum, 100), 0);
            EXPECT_TRUE(s.Printed("Loading Fail !!! "));
        }
        EXPECT_TRUE(s.Printed(c.text));
    }
    // The clear's bound is time, not passes: it ended after 15 s.
    FakeBootSlave s(0);
    s.clearStuck = true;
    LoaderEngine e(s, s, 0);
    EXPECT_EQ(e.ClearPage(kStart, "page4"), kLoaderClearTimeout);
    // now is the simulated clock in milliseconds, so the test itself does not wait. The upper
    // bound allows half a second for the last pass.
    EXPECT_GE(s.now, 15000u);
    EXPECT_LT(s.now, 15500u);

    // A new core reads clrmode failures as the end of the clear.
    FakeBootSlave n(6);
    n.clearMs = 1000;
    LoaderEngine en(n, n, 6);
    n.defined.erase(kSvClrMode);
    // With clrmode missing, the new core fails at once with the read's own error, while the old
    // core below runs into the time limit.
    EXPECT_EQ(en.ClearPage(0x1000000, "page0"), kLoaderClearFailed);
    EXPECT_TRUE(n.Printed("result 201 clrmode"));
    // An old core ignores them until the bound.
    FakeBootSlave o(0);
    o.defined.erase(kSvClrMode);
    LoaderEngine eo(o, o, 0);
    EXPECT_EQ(eo.ClearPage(kStart, "page4"), kLoaderClearTimeout);
}

TEST(LoaderEngine, BootModeAndProtection)
{
    {
        FakeBootSlave s(1);
        s.boot = false;
        LoaderEngine e(s, s, 1);
        EXPECT_EQ(e.GoToBootMode(), 0);
        EXPECT_TRUE(s.boot);
        // A slave that follows is noticed within a second of simulated time, well before the 5 s
        // bound of the next case.
        EXPECT_LT(s.now, 1000u);
    }
    {   // Never follows: the wait ends at its bound, re-requesting boot mode.
        FakeBootSlave s(1);
        s.boot = false;
        s.neverBoot = true;
        LoaderEngine e(s, s, 1);
        EXPECT_EQ(e.GoToBootMode(), kNotInBootMode);
        EXPECT_GE(s.now, 5000u);
        // Each "mode 0" line adds 1. At least five within the wait show that the request is
        // repeated, so a single lost one does not decide the outcome.
        int requests = 0;
        for (const std::string &l : s.log)
            requests += l == "mode 0";
        EXPECT_GE(requests, 5);
    }
    {   // Esc ends the wait at once.
        FakeBootSlave s(1);
        s.boot = false;
        s.neverBoot = true;
        s.esc = true;
        LoaderEngine e(s, s, 1);
        // The wait gives the same result code as a stopped compare, so a caller can tell Esc from
        // a slave that did not follow.
        EXPECT_EQ(e.GoToBootMode(), kCompareUserStop);
        EXPECT_LT(s.now, 10u);
    }
    {
        FakeBootSlave s(1);
        LoaderEngine e(s, s, 1);
        std::string text;
        // The text is filled on success as well as on failure, so the caller can show it either
        // way.
        EXPECT_EQ(e.UnprotectTemporary(&text), 0);
        EXPECT_EQ(text, "Unprotect temporary, ok");
        EXPECT_TRUE(s.protectedOff);
        EXPECT_EQ(e.RemoveTemporaryUnprotect(&text), 0);
        EXPECT_FALSE(s.protectedOff);
        s.boot = false;
        // -2 is the engine's own refusal outside boot mode; the 4 further down is the
        // communication error of a silent slave.
        EXPECT_EQ(e.UnprotectTemporary(&text), -2);
        EXPECT_EQ(text, "unprot tmp Error: Slave 3 should be in boot mode");
        s.boot = true;
        s.silent = true;
        EXPECT_EQ(e.UnprotectTemporary(&text), 4);
        EXPECT_EQ(text, "result 4 fl_com");

        FakeBootSlave o(2);
        LoaderEngine eo(o, o, 2);
        // Core type 2 does not count as a new core, while core type 1 above does. The answer is -1
        // although this slave is in boot mode.
        EXPECT_EQ(eo.RemoveTemporaryUnprotect(&text), -1);
        EXPECT_EQ(text, "Remove unprot tmp Error: Slave 3 not defined as a new core");
    }
    {   // A protected new core counts every write as an error.
        FakeBootSlave s(10);
        LoaderEngine e(s, s, 10);
        const ProgramImage image = MakeImage(50);
        // WriteFlash still returns 0 here, because write errors are counted by the slave and not
        // returned for each frame.
        ASSERT_EQ(e.WriteFlash(Prepared(image, 0x1038000, 0x103FF00)), 0);
        // This is where the counted errors make the load fail.
        EXPECT_EQ(e.VerifyChecksum(-1, 0, {}, image.attrs.checksum, 50), 0);
    }
}
