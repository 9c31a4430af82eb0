// The program kind table against its published rows, and the decisions a
// load takes before it writes.
#include "tavi/tools/loader/program_kinds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/access/array_plan.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/tools/loader/flash_plan.h"

using namespace tavi::loader;

// Runs the kind table and the decision functions built on it against literal expectations, with no
// slave and no flash behind them. The first test looks up each pair of core type and kind, and the
// second sends the areas found there through the array planner to see how they would be read. The
// remaining tests call functions that return a verdict and mostly fill a text for the user, and
// they check the two together. The tests share no state and can run in any order.
TEST(ProgramKinds, TableRows)
{
    // Core types sharing a row, then per kind "page start..end pages" (none:
    // the page name alone).
    struct Row { std::vector<int> cores; const char *kinds[kProgramKinds]; };
    // The position in a row is the kind number, 0 to 5. The end address is not the last address of
    // the last page but the place of the attribute block, which is where the version check reads:
    // 407F00 for the one page that begins at 400000.
    const Row rows[] = {
        {{0}, {"page0 400000..407F00 1", "page4 420000..427F00 1", "page1 408000..40FF00 1",
               "page10 43E000..43FF00 1", "page5 428000..42FF00 1", "page7 438000..43BF00 1"}},
        {{1, 3, 4}, {"page0 400000..407F00 1", "page7 438000..43FF00 1", "page1 408000..40FF00 1",
                     "page3 418000..41FF00 1", "page9 448000..457F00 2", "page5 428000..42FF00 1"}},
        {{2}, {"page0 400000..407F00 1", "page4 420000..427F00 1", "page1 408000..40FF00 1",
               "page10 43E000..43FF00 1", "page5 428000..42FF00 1", "page3 418000..41FF00 1"}},
        {{5}, {"page0 1000000..1007F00 1", "page7 1038000..103FF00 1", "page1 1008000..100FF00 1",
               "page3 1018000..101FF00 1", "page9 1048000..104FF00 1", "page5 1028000..102FF00 1"}},
        {{6, 7}, {"page0 1000000..1007F00 1", "page20-21 10A0000..10AFF00 2", "page1-5 1008000..102FF00 5",
                  "page6-10 1030000..1057F00 5", "page24-25 10C0000..10C8F00 2", "page11-15 1058000..107FF00 1"}},
        {{8, 9}, {"page0 1000000..1007F00 1", "page20-21 10A0000..10AFF00 2", "page1-5 1008000..102FF00 5",
                  "page8-12 1040000..1067F00 5", "page24-25 10C0000..10C8F00 2", "page11-15 1058000..107FF00 1"}},
        {{10, 11}, {"page0 1000000..1007F00 1", "page20-21 10A0000..10AFF00 2", "page1-5 1008000..102FF00 5",
                    "page8-12 1040000..1067F00 5", "page24-25 10C0000..10CFF00 2", "page11-15 1058000..107FF00 1"}},
        {{12}, {"page7 338000..33FF00 1", "page6 330000..337F00 1", "page1-5", "page8-12",
                "page4 320000..327F00 1", "page11-15"}},
        {{13}, {"page7 338000..33FF00 1", "page5 328000..337F00 2", "page1-5", "page8-12",
                "page4 320000..327F00 1", "page11-15"}},
        {{14}, {"page7 3F4000..3F7F00 1", "page5-6 3EC000..3F3F00 2", "page1-5", "page8-12",
                "page4 3E8000..3EBF00 1", "page11-15"}},
        {{15}, {"page7 3F4000..3F7F00 1", "page3-4 3E4000..3EBF00 2", "page1-5", "page8-12",
                "page0 3D8000..3DBF00 1", "page11-15"}},
    };
    // Counts the core types visited, so that a core type added to the table without a row here
    // fails the comparison with kCoreTypes. The rows above cover 16.
    int seen = 0;
    for (const Row &row : rows)
        for (int c : row.cores) {
            ++seen;
            for (int k = 0; k < kProgramKinds; ++k) {
                // The result is dereferenced right below, hence the ASSERT that leaves the test on
                // null. A start of 0 marks a kind without a fixed area, and then only the page
                // name is compared.
                const ProgramKind *p = FindProgramKind(c, k);
                ASSERT_NE(p, nullptr);
                char text[80];
                if (p->start == 0)
                    std::snprintf(text, sizeof text, "%s", p->pageName);
                else
                    std::snprintf(text, sizeof text, "%s %X..%X %d", p->pageName, p->start, p->end, p->pageCount);
                EXPECT_STREQ(text, row.kinds[k]) << "core type " << c << " kind " << k;
            }
        }
    EXPECT_EQ(seen, kCoreTypes);

    // These fields are read for core type 0 only; the lines after the loop cover two that change
    // with the core type. The word is what ChooseBaseNameTable takes to pick the table of base
    // names, so 1 for BDP leads to the boot program names.
    struct Flags { int kind; const char *name; int prot, check, word; const char *suffix; };
    const Flags flags[] = {{0, "BDP", 1, 0, 1, ""}, {1, "MDP", 0, 1, 0, ""}, {2, "AL_Boot", 0, 0, 2, ""},
                           {3, "AL_Core", 0, 1, 0, "_c"}, {4, "Vexa", 0, 1, -1, ""}, {5, "AL_Appl", 0, 1, 0, "_a"}};
    for (const Flags &f : flags) {
        const ProgramKind *p = FindProgramKind(0, f.kind);
        EXPECT_STREQ(p->kindName, f.name);
        EXPECT_EQ(p->protectedPage, f.prot);
        EXPECT_EQ(p->nameCheck, f.check);
        EXPECT_EQ(p->kindWord, f.word);
        EXPECT_STREQ(p->suffix, f.suffix);
    }
    // The word of AL_Boot goes from 2 to 3 between core types 5 and 6, and the name check of Vexa
    // ends between 11 and 12. Both sides of each step are pinned down.
    EXPECT_EQ(FindProgramKind(5, kKindAlBoot)->kindWord, 2);
    EXPECT_EQ(FindProgramKind(6, kKindAlBoot)->kindWord, 3);
    EXPECT_EQ(FindProgramKind(11, kKindVexa)->nameCheck, 1);
    EXPECT_EQ(FindProgramKind(12, kKindVexa)->nameCheck, 0);
    // One past the last core type, one past the last kind and a negative core type give null, so a
    // caller may pass an unchecked number but must test the result.
    EXPECT_EQ(FindProgramKind(16, 0), nullptr);
    EXPECT_EQ(FindProgramKind(0, 6), nullptr);
    EXPECT_EQ(FindProgramKind(-1, 0), nullptr);
}

// The compare and the controller checks read flash as 32-bit elements two
// addresses apart, each holding two 16-bit cells. The address table must
// plan every area of every core type so: on core types 1, 3 and 4 the
// program-language area 0x448000..0x457F00 carries 0x40000, the 16-bit
// space mask of those core types, but also 0x400000 of their alternate
// space mask, which is tested first.
TEST(ProgramKinds, FlashAreasReadAs32BitElements)
{
    // No core type is left out, so a new table row is covered without a change here.
    for (int c = 0; c < kCoreTypes; ++c)
        for (int k = 0; k < kProgramKinds; ++k) {
            const ProgramKind &a = *FindProgramKind(c, k);
            // A kind without a fixed area has no address to plan; without this skip the loop would
            // plan from address 0.
            if (a.start == 0)
                continue;
            // Steps of half a page also sample addresses inside an area, so a two-page area such
            // as 448000..457F00 is not judged by its first address alone.
            for (uint32_t address = a.start; address <= a.end; address += PageSize(c) / 2) {
                tavi::access::ArrayRequest req;
                req.addressWord = address;
                req.count = 10;
                req.coreType = c;
                // Core types from 12 on are planned with board kind 1, the lower ones with 0.
                req.boardKind = c >= 12 ? 1 : 0;
                tavi::access::ArrayPlan plan;
                ASSERT_EQ(tavi::access::PlanArray(req, &plan), 0) << c << " " << k;
                EXPECT_EQ(plan.width, 4) << "core type " << c << " kind " << a.kindName << " at " << std::hex << address;
                EXPECT_EQ(plan.step, 2) << "core type " << c << " kind " << a.kindName;
                // Address a.end + 2 is the second element of the attribute block. It must have the
                // same size as the first, or the block could not be read as one array.
                EXPECT_EQ(tavi::AccessSize(a.end + 2, c), 4) << c << " " << k;
            }
        }
    // Without the alternate space bit the same low address would be 16-bit.
    EXPECT_EQ(tavi::AccessSize(0x048000, 1), 2);
    // 0x448000 is 0x048000 plus 0x400000. Both carry 0x40000, so the added bit alone turns the
    // size from 2 to 4.
    EXPECT_EQ(tavi::AccessSize(0x448000, 1), 4);
}

TEST(ProgramKinds, CoreTypeDecision)
{
    // t is the core type of the controller and c that of the firmware: the case 10, 9 yields a
    // text with firmware type 9 and core type 10. Unequal types are not refused as such, since 7
    // with 8 passes while 10 with 9 gives 5.
    struct Case { int t, c, result; const char *text; };
    const Case cases[] = {
        {0, 0, 0, ""},
        {2, 1, 1, "ERROR: try load core software, to old core(ATD)"},
        {0, 3, 1, "ERROR: try load core software, to old core(ATD)"},
        {4, 2, 2, "ERROR: try load old core software(ATD), to new core"},
        {7, 4, 4, "ERROR: try load core(21061) software, to core(21262)"},
        {3, 5, 5, "ERROR: try load core(21262) software, to core(21061)"},
        {10, 9, 5, "Mismach: firmware type: core type 9, core type: core type 10"},
        {8, 11, 5, "Mismach: firmware type: core type 11, core type: core type 8"},
        {7, 8, 0, ""},
        {10, 10, 0, ""},
        {0, 4, 0, ""},   // as the rules stand, an old boot program on core type 4 passes
    };
    for (const Case &c : cases) {
        // Starts with a non-empty text so that the passing cases prove the function clears it.
        std::string text = "x";
        EXPECT_EQ(DecideCoreType(c.t, c.c, &text), c.result) << c.t << " " << c.c;
        EXPECT_EQ(text, c.text);
    }
    // The lookup is the inverse of kFirmwareBaseNames: the name at index 7 gives 7 again.
    EXPECT_EQ(FindFirmwareType(kFirmwareBaseNames[7]), 7);
    char padded[16] = {};
    std::memcpy(padded, kFirmwareBaseNames[3], std::strlen(kFirmwareBaseNames[3]));
    EXPECT_EQ(FindFirmwareType(padded), 3);
    const char full[16] = {'b', 'o', 'o', 't', '_', 'c', 't', '0', '3', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(FindFirmwareType(full), -1);   // 16 characters, no terminator read past
    // Case counts in this lookup, unlike in EqualNoCase further down.
    EXPECT_EQ(FindFirmwareType("BOOT_CT03"), -1);
}

TEST(ProgramKinds, FirmwareNameLock)
{
    // Sixteen bytes of 0xFF stand for a name field that was never written.
    uint8_t erased[16];
    std::memset(erased, 0xFF, sizeof erased);
    uint8_t same[16] = {'a', 'b', 'c'};
    uint8_t other[16] = {'x', 'y', 'z'};
    // A name that fills all 16 bytes has no terminator. The expected text with exactly 16 letters
    // shows that the length is bounded by the field and not by a zero byte.
    uint8_t full[16];
    std::memset(full, 'q', sizeof full);
    std::string text;
    // For an application an erased name is a refusal, because there is nothing to match against.
    // The address goes into the text as eight hex digits, 0x33F000 becoming 0033f000.
    EXPECT_EQ(DecideApplNameLock(erased, "abc", 0x33F000, &text), kNameLockRefuse);
    EXPECT_EQ(text, "Not define firm name 'abc' in page 0033f000");
    EXPECT_EQ(DecideApplNameLock(same, "abc", 0, &text), kNameLockProceed);
    EXPECT_EQ(DecideApplNameLock(other, "abc", 0, &text), kNameLockRefuse);
    EXPECT_EQ(text, "Only firmware 'xyz' can load to this contr'");
    EXPECT_EQ(DecideApplNameLock(full, "abc", 0, &text), kNameLockRefuse);
    EXPECT_EQ(text, "Only firmware 'qqqqqqqqqqqqqqqq' can load to this contr'");

    // The firmware lock is milder than the application lock: an erased name proceeds, and a
    // different name gives a question for the user instead of a refusal.
    EXPECT_EQ(DecideFirmNameLock(erased, "abc", &text), kNameLockProceed);
    EXPECT_EQ(DecideFirmNameLock(same, "abc", &text), kNameLockProceed);
    EXPECT_EQ(DecideFirmNameLock(other, "abc", &text), kNameLockAsk);
    EXPECT_EQ(text, "Try to load firmware of type abc to controller with different firmware type (xyz)\n"
                    "Are you sure you want to continue?");
}

TEST(ProgramKinds, NameRules)
{
    // The prefix is compared without regard to case. A name shorter than the slave name fails, and
    // an empty slave name lets the name pass.
    EXPECT_TRUE(NameBeginsWithSlave("Drive1_main.edb", "drive1"));
    EXPECT_FALSE(NameBeginsWithSlave("drive", "drive1"));
    EXPECT_FALSE(NameBeginsWithSlave("axis1.edb", "drive1"));
    EXPECT_TRUE(NameBeginsWithSlave("x", ""));
    std::string two;
    // abc_a.etf as an AL_Core image: the prefix passes, the suffix does not.
    EXPECT_TRUE(NameBeginsWithSlave("abc_a.etf", "abc"));
    // The suffix is the two characters before the four-character extension. In abc_a.etf these are
    // _a, and they are handed back even when the comparison fails, so the caller can show what was
    // found.
    EXPECT_FALSE(NameHasSuffix("abc_a.etf", "_c", &two));
    EXPECT_EQ(two, "_a");
    EXPECT_TRUE(NameHasSuffix("abc_C.ETF", "_c", &two));
    EXPECT_FALSE(NameHasSuffix("_c.et", "_c", &two));   // too short to hold a suffix
    // The output is emptied when no suffix could be cut out, so the one from the previous call
    // does not linger.
    EXPECT_EQ(two, "");
    EXPECT_TRUE(EqualNoCase("Boot_CT01", "boot_ct01"));
    // A common beginning is not enough; the lengths must agree as well.
    EXPECT_FALSE(EqualNoCase("boot_ct0", "boot_ct01"));
}
