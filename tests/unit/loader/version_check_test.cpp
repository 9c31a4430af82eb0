// The version check of one slave: flash attribute blocks served by a fake
// slave, the files' attribute lines in a scratch folder.
#include "tavi/tools/loader/version_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/text/text.h"
#include "tavi/tools/loader/access_version_reader.h"
#include "tavi/tools/loader/attribute_block.h"
#include "tests/unit/database/temp_tree.h"

using namespace tavi;
using namespace tavi::loader;

namespace {

// Compares what a slave holds in flash with what its files say, using a map of attribute blocks in
// place of the slave and a scratch folder for the files. Both sides are built from the same
// attributes, so an untouched fixture agrees, and a test changes one side and reads the result,
// the error mask and the difference bits. The check also fills a set of records, from which the
// last tests derive counts and an icon, so it has to run before them. Other tests cover the choice
// of base name table and the retry limit of the reader that works over a real link interface.
ProgramAttributes Attrs(const char *name, uint32_t checksum, int32_t size, int second = 9)
{
    ProgramAttributes a;
    std::memset(&a, 0, sizeof a);
    std::strncpy(a.name, name, sizeof a.name - 1);
    a.checksum = checksum;
    a.size = size;
    a.date1 = 24, a.date2 = 5, a.date3 = 17, a.hour = 13, a.minute = 45, a.second = int16_t(second);
    return a;
}

// The checksum is written as eight hex digits and the other numbers in decimal. Attributes of
// drive with checksum 0x333 and size 300 give "/rev drive 00000333 300 24 5 17 13 45 9".
std::string RevLine(const ProgramAttributes &a)
{
    char text[160];
    std::snprintf(text, sizeof text, "/rev %s %08x %d %d %d %d %d %d %d\n", a.name, unsigned(a.checksum), int(a.size),
                  a.date1, a.date2, a.date3, a.hour, a.minute, a.second);
    // The filler line of 200 zeros puts the attributes on the second line, so the check has to
    // search for them and cannot rely on the start of the file.
    return std::string(200, '0') + "\n" + text;
}

// Attribute blocks by address; silent answers nothing, noSupport answers 501
// at the kinds' end addresses.
class FakeFlash : public VersionReader {
public:
    std::map<uint32_t, AttributeBlock> blocks;
    std::vector<uint32_t> reads;
    bool silent = false, noSupport = false;
    uint8_t status = 0;

    int ReadElements(uint32_t address, uint32_t *e, int count, uint8_t *st) override
    {
        // The address is noted before any failure is returned, so a refused read shows up in the
        // list too.
        reads.push_back(address);
        if (silent)
            return 4;
        // For core type 11 the kinds' end addresses begin at 1007F00, far above this limit, while
        // the store used in a later test lies at 0x2000. So 501 hits the former and the store
        // still answers.
        if (noSupport && address >= 0x400000)
            return 501;
        *st = status;
        // An address without a block answers with cells of 0xFFFF, like erased flash, and not with
        // an error.
        auto it = blocks.find(address);
        AttributeBlock b;
        if (it != blocks.end())
            b = it->second;
        else
            std::fill(std::begin(b.w), std::end(b.w), 0xFFFF);
        // The first cell of a pair is the low half: cells 0x1234 and 0x5678 give the element
        // 0x56781234.
        for (int i = 0; i < count; ++i)
            e[i] = b.w[2 * i] | uint32_t(b.w[2 * i + 1]) << 16;
        return 0;
    }
};

// A slave of core type 11 without the program language or an application
// board: BDP, AL_Boot, MDP (two files) and AL_Core are checked.
struct Fixture {
    TempTree tree;
    FakeFlash flash;
    SlaveVersionInfo info;
    // Indexed by program kind. The constructor fills the four kinds that this slave has checked.
    ProgramAttributes kinds[kProgramKinds];

    Fixture()
    {
        info.slave = 3;
        info.name = "drive";
        info.coreType = 11;
        // The position in this list is the file number used throughout: 2 is the main program, 3
        // its variable file, 8 the AL_Core image and 9 the application image.
        const char *files[kVersionFiles] = {"b/b.edb", "b/fb.etf", "drive/drive.edb", "drive/drive.vrs", "drive/x.txt",
                                            "drive/user_.vrs", "drive/user_.lbl", "drive/user_.msg",
                                            "drive/drive_c.etf", "drive/drive_a.etf"};
        for (int i = 0; i < kVersionFiles; ++i)
            info.paths[i] = tree.Folder() + files[i];
        kinds[kKindBdp] = Attrs("boot11", 0x111, 100);
        kinds[kKindAlBoot] = Attrs("fboot", 0x222, 200);
        kinds[kKindMdp] = Attrs("drive", 0x333, 300);
        kinds[kKindAlCore] = Attrs("drive_c", 0x444, 400);
        for (int k : {kKindBdp, kKindAlBoot, kKindMdp, kKindAlCore})
            SetFlash(k, kinds[k]);
        // Files 2 and 3 both belong to MDP and carry the same attributes. The other files are not
        // written at all, and the check must still report agreement.
        for (int i : {0, 1, 2, 3, 8})
            tree.Write(files[i], RevLine(kinds[kVersionFileKinds[i]]));
    }
    void SetFlash(int kind, const ProgramAttributes &a)
    {
        // The block goes to the end address of the kind, because that is where the check looks
        // first.
        flash.blocks[FindProgramKind(info.coreType, kind)->end] = BuildAttributeBlock(a);
    }
    void WriteFile(int i, const std::string &text)
    {
        // The paths in info are absolute while the scratch folder takes relative ones, so the
        // folder part is cut off.
        tree.Write(info.paths[i].substr(tree.Folder().size()), text);
    }
    SlaveVersionResult Check()
    {
        // Clears what an earlier check left, so that the records describe this run alone.
        records = {};
        return CheckSlaveVersions(flash, info, &records);
    }
    SlaveVersionRecords records;
};

}  // namespace

TEST(VersionCheck, CompareAttributes)
{
    const ProgramAttributes base = Attrs("Drive", 0x1234, 77);
    struct Case { const char *what; ProgramAttributes file; int result; };
    ProgramAttributes later = base;
    later.date3 = 18;
    // Name, checksum and size decide about -1, while a difference in the date or time alone gives
    // -2. The name is compared without regard to case.
    const Case cases[] = {
        {"same", base, 0},
        {"name in other case", Attrs("DRIVE", 0x1234, 77), 0},
        {"checksum", Attrs("Drive", 0x1235, 77), -1},
        {"size", Attrs("Drive", 0x1234, 78), -1},
        {"name", Attrs("Drive2", 0x1234, 77), -1},
        {"second only", Attrs("Drive", 0x1234, 77, 10), -2},
        {"date only", later, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompareAttributes(base, c.file), c.result);
    }
}

TEST(VersionCheck, FilesAgainstFlash)
{
    struct Case {
        const char *what;
        int file;            // the file changed (-1 none)
        int change;          // 0 removed, 1 no attribute line, 2 checksum, 3 time, 4 none
        int result;
        uint32_t mask, diff;
    };
    // File i owns two bits of the mask: bit 2i for a file that is missing or has no attribute
    // line, and bit 2i + 1 for one that differs. For file 2 these are 0x10 and 0x20, and for file
    // 8 a difference is bit 17. The difference bits have one bit per file, so file 8 gives 0x100.
    const Case cases[] = {
        {"all agree", -1, 4, kVersionsAgree, 0, 0},
        {"main program missing", 2, 0, kVersionsDiffer, 0x10, 0x4},
        {"main program without attribute line", 2, 1, kVersionsDiffer, 0x10, 0x4},
        {"main program differs", 2, 2, kVersionsDiffer, 0x20, 0x4},
        {"variable file differs", 3, 2, kVersionsDiffer, 0x80, 0x8},
        {"FPGA core differs in its time only", 8, 3, kVersionsDiffer, 1u << 17, 0x100},
        {"boot program missing", 0, 0, kVersionsDiffer, 0x1, 0x1},
        // Neither the program language nor an application board: not checked.
        {"program file missing", 4, 0, kVersionsAgree, 0, 0},
        {"application image missing", 9, 0, kVersionsAgree, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case keeps a removed or changed file from reaching the next case.
        Fixture f;
        if (c.file >= 0) {
            const ProgramAttributes a = f.kinds[kVersionFileKinds[c.file]];
            // Change 2 raises the checksum by one and change 3 moves the second from 9 to 10. The
            // latter is only -2 in CompareAttributes, but the check still reports it as a
            // difference.
            if (c.change == 0)
                f.tree.Remove(f.info.paths[c.file].substr(f.tree.Folder().size()));
            else if (c.change == 1)
                f.WriteFile(c.file, std::string(300, '1') + "\n");
            else if (c.change == 2)
                f.WriteFile(c.file, RevLine(Attrs(a.name, a.checksum + 1, a.size)));
            else if (c.change == 3)
                f.WriteFile(c.file, RevLine(Attrs(a.name, a.checksum, a.size, a.second + 1)));
        }
        const SlaveVersionResult r = f.Check();
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.errorMask, c.mask);
        EXPECT_EQ(r.diffBits, c.diff);
        // The result in a file's record tells how reading went, not whether the versions agree: -1
        // for a missing file, -3 for one without an attribute line, and 0 for one that was read,
        // even if it differs.
        if (c.file >= 0 && c.result != kVersionsAgree)
            EXPECT_EQ(f.records.entry[c.file].result, c.change <= 1 ? (c.change == 0 ? -1 : -3) : 0);
    }
}

TEST(VersionCheck, OnlySixteenCharactersOfTheNameReachTheFlash)
{
    // The first name has exactly 16 letters and survives the trip through the block. The second
    // has 17, so its file says more than the flash can hold.
    for (const char *name : {"abcdefghijklmnop", "abcdefghijklmnopq"}) {
        SCOPED_TRACE(name);
        Fixture f;
        const ProgramAttributes a = Attrs(name, 0x333, 300);
        f.SetFlash(kKindMdp, a);
        f.WriteFile(2, RevLine(a));
        f.WriteFile(3, RevLine(a));
        const SlaveVersionResult r = f.Check();
        // 0xC is 0x4 for file 2 plus 0x8 for file 3, since both are compared with the same MDP
        // block.
        EXPECT_EQ(r.diffBits, std::strlen(name) == 16 ? 0u : 0xCu);
    }
}

TEST(VersionCheck, SlaveThatDoesNotAnswer)
{
    Fixture f;
    f.flash.silent = true;
    const SlaveVersionResult r = f.Check();
    EXPECT_EQ(r.result, kVersionsNoAnswer);
    // With no block read there is nothing to compare the files with, so the mask holds its own
    // value for that state and no file is marked as different. The link's result 4 is passed on in
    // lastResult.
    EXPECT_EQ(r.errorMask, kVersionBlocksUnread);
    EXPECT_EQ(r.diffBits, 0u);
    EXPECT_EQ(r.lastResult, 4);
    // The main program's block is read first, and nothing after the failure.
    ASSERT_EQ(f.flash.reads.size(), 1u);
    EXPECT_EQ(f.flash.reads[0], FindProgramKind(11, kKindMdp)->end);
}

TEST(VersionCheck, BlocksFromTheStoreAndBootFlag)
{
    Fixture f;
    f.flash.noSupport = true;
    // Bit 0x40 of the status byte is what the check reports as the boot flag.
    f.flash.status = 0x40;
    f.info.hasStoreVer = true;
    f.info.storeVer = 0x2000;
    // In the store the blocks lie ten addresses apart in the order of the kind numbers, so the one
    // of MDP, kind 1, is at 0x200A.
    for (int k : {kKindBdp, kKindAlBoot, kKindMdp, kKindAlCore})
        f.flash.blocks[0x2000 + 10 * k] = BuildAttributeBlock(f.kinds[k]);
    const SlaveVersionResult r = f.Check();
    EXPECT_EQ(r.result, kVersionsAgree);
    EXPECT_EQ(r.bootFlag, 1);
    EXPECT_EQ(f.records.bootFlag, 1);
    // The records do not follow the kind numbers, where MDP is 1.
    EXPECT_STREQ(f.records.slave[2].name, "drive");   // MDP is the third record

    Fixture g;
    g.flash.noSupport = true;   // without storever the 501 stays a failure
    EXPECT_EQ(g.Check().result, kVersionsNoAnswer);
}

TEST(VersionCheck, SlaveWithoutName)
{
    Fixture f;
    f.info.name.clear();
    // The missing name ends the check before the first read, so the slave is not disturbed.
    EXPECT_EQ(f.Check().result, kVersionsNoSlave);
    EXPECT_TRUE(f.flash.reads.empty());
}

TEST(VersionCheck, BaseNameTableByBootVariables)
{
    BootVarsDefined none;
    // Words 1 and 2 have their table here with no boot variable defined; word 3 is the one whose
    // table is seen to change with them below.
    EXPECT_EQ(ChooseBaseNameTable(1, none), kBaseFirmware);
    EXPECT_EQ(ChooseBaseNameTable(2, none), kBaseFpgaBoot);
    EXPECT_EQ(ChooseBaseNameTable(3, none), kBaseC12);
    // The variables are added one by one and not reset, which shows their rank: bootC6 wins over
    // bootC12_02, and bootAltTmp over both.
    BootVarsDefined d;
    d.bootC12_02 = true;
    EXPECT_EQ(ChooseBaseNameTable(3, d), kBaseC12_02);
    d.bootC6 = true;
    EXPECT_EQ(ChooseBaseNameTable(3, d), kBaseC6);
    d.bootAltTmp = true;
    EXPECT_EQ(ChooseBaseNameTable(3, d), kBaseFpgaBoot);
    EXPECT_EQ(FirmwareBaseName(kBaseFirmware, 11), kFirmwareBaseNames[11]);
    // An index outside the table gives an empty name.
    EXPECT_EQ(FirmwareBaseName(kBaseFpgaBoot, 99), "");
}

namespace {

// A link whose slave never answers an array block; its retry setting is 10.
class DeafLink : public access::AccessLink {
public:
    RvxDatabase db;
    // One block is queued per try, so this counter is the number of tries.
    int blocks = 0, retrySetting = 10;
    const RvxDatabase &LockDatabase() override { return db; }
    void UnlockDatabase() override {}
    int SyncRequest(int, const frame::ControllerFrame &, int, uint8_t *) override { return 4; }
    int Post(int, const frame::ControllerFrame &) override { return 0; }
    // Queueing succeeds, and the failure comes only from AwaitBlock. The read thus goes through a
    // complete try before it repeats.
    int QueueBlock(int, int, const frame::ControllerFrame &, int) override { return ++blocks, 0; }
    int AwaitBlock(int, uint8_t *) override { return 4; }
    void LockArrays() override {}
    void UnlockArrays() override {}
    void LockCalls() override {}
    void UnlockCalls() override {}
    void RetryPause() override {}
    int RetryCount() override { return retrySetting; }
    int StoredError(int) override { return 0; }
    void StoreError(int, int) override {}
    void QueueProbe(int) override {}
    bool FastLink(int) override { return false; }
    bool Rs485() override { return false; }
};

}  // namespace

TEST(VersionCheck, ReadsTryAtMostFourTimesWithoutTouchingTheLinkSetting)
{
    // One setting lies above the reader's own limit and one below it. The smaller number must win,
    // giving 4 tries for 10 and 2 tries for 2.
    for (int setting : {10, 2}) {
        SCOPED_TRACE(setting);
        DeafLink link;
        link.retrySetting = setting;
        AccessVersionReader reader(link, 3);
        uint32_t e[kAttributeBlockElements];
        uint8_t status = 0;
        EXPECT_NE(reader.ReadElements(0x407F00, e, kAttributeBlockElements, &status), 0);
        EXPECT_EQ(link.blocks, std::min(setting, kVersionReadRetries));
        // The link is shared with other users, so the reader has to limit its own tries and leave
        // the setting as it was.
        EXPECT_EQ(link.RetryCount(), setting);
    }
}

TEST(VersionCheck, FirmwareWindowCountsAndIconOfASlave)
{
    struct Case {
        const char *what;
        // A plain function pointer is enough, as the lambdas capture nothing and get the fixture
        // as an argument.
        void (*change)(Fixture &);
        int errors, missing, different, icon;
    };
    // Missing and different files are counted apart and give their own icons, 12 and 13, with 14
    // when both occur and 10 when neither does.
    const Case cases[] = {
        {"everything agrees", [](Fixture &) {}, 0, 0, 0, 10},
        {"main program file missing", [](Fixture &f) { std::remove(f.info.paths[2].c_str()); }, 0, 1, 0, 12},
        {"FPGA core differs", [](Fixture &f) { f.WriteFile(8, RevLine(Attrs("drive_c", 0x445, 400))); }, 0, 0, 1, 13},
        {"missing and different",
         [](Fixture &f) {
             std::remove(f.info.paths[3].c_str());
             f.WriteFile(1, RevLine(Attrs("fboot", 0x222, 201)));
         },
         0, 1, 1, 14},
        // Counted byte for byte, though the view shows it as agreeing.
        {"name differs only in case", [](Fixture &f) { f.WriteFile(2, RevLine(Attrs("DRIVE", 0x333, 300))); }, 0, 0,
         1, 13},
        {"boot program block all zero", [](Fixture &f) { f.SetFlash(kKindBdp, Attrs("", 0, 0, 0)); }, 0, 0, 1, 13},
        {"slave does not answer", [](Fixture &f) { f.flash.silent = true; }, 0, 0, 1, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f);
        // Called for the records it fills; the return value is not needed here.
        f.Check();
        // The two texts are written by the test before counting, and the silent slave is then
        // expected to have two errors.
        if (f.flash.silent) {
            CopyText(f.records.notRespond, sizeof f.records.notRespond, "Slave  3 ( drive )  not respond");
            CopyText(f.records.resultText, sizeof f.records.resultText, "time out");
        }
        const SlaveResultCounts n = CountSlaveResults(f.records, false, false);
        EXPECT_EQ(n.missing, c.missing);
        EXPECT_EQ(n.different, c.different);
        if (f.flash.silent) {
            EXPECT_EQ(n.errors, 2);
            // An error outranks the other counts: this slave also counts one difference, yet its
            // icon is not 13.
            EXPECT_EQ(ChooseSlaveIcon(n, false), kIconError);
            EXPECT_EQ(ChooseSlaveIcon(n, true), kIconError);   // an error is shown as such in boot mode too
            continue;
        }
        EXPECT_EQ(n.errors, 0);
        EXPECT_EQ(ChooseSlaveIcon(n, false), c.icon);
        // In boot mode the same picture is moved up by ten, so 12 becomes 22.
        EXPECT_EQ(ChooseSlaveIcon(n, true), c.icon + 10);
    }
}

TEST(VersionCheck, BootFormDefaultFileTakesTheKindsBaseName)
{
    // The file extension alone selects the kind, and its case does not matter.
    EXPECT_EQ(BootFormKind("edb"), kKindBdp);
    EXPECT_EQ(BootFormKind("etf"), kKindAlBoot);
    EXPECT_EQ(BootFormKind("ETF"), kKindAlBoot);
    // The FPGA boot image is named after its own table, not the boot program's.
    EXPECT_NE(FirmwareBaseName(ChooseBaseNameTable(FindProgramKind(10, kKindAlBoot)->kindWord, {}), 10),
              kFirmwareBaseNames[10]);
}
