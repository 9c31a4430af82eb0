// The commands Load, Compare and Verify of a loader window against the
// simulated boot loader: the checks and questions before a load decide
// whether anything reaches the slave, the load itself runs under the block
// transfer lock with the poll paused, and a load from normal mode reloads
// the database before the slave goes back to normal mode.
#include "tavi/tools/loader/load_kind.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_boot_slave.h"
#include "fake_load_window.h"
#include "tavi/core/database/sysvars.h"

using namespace tavi;
using namespace tavi::loader;

namespace {

// Image files with generated words are written to the temporary directory and loaded through a
// Bench, which joins a simulated slave, a simulated window and an engine. A test sets up the
// slave's memory, the request or the answers to questions first and then runs the load. Afterwards
// it reads what the simulations recorded: questions asked, lines printed, the order of logged
// events and the number of flash frames. Compare and the attribute table are tested on a slave
// that such a load has filled.
std::string ImageText(int words, const std::string &name, unsigned seed = 5)
{
    std::string text;
    uint32_t sum = 0, x = seed;
    for (int i = 0; i < words; ++i) {
        // A linear congruential step: one seed gives the same words in every run, so a failure can
        // be repeated.
        x = x * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after short periods, so bits 8 to 23 are
        // used.
        const unsigned w = (x >> 8) & 0xFFFF;
        sum += w;
        // Four digits, the line end and the terminator need 6 bytes.
        char line[8];
        std::snprintf(line, sizeof line, "%04X\n", w);
        text += line;
    }
    char attr[120];
    std::snprintf(attr, sizeof attr, "/rev %s %08X %d 24 5 17 13 45 9\n", name.c_str(), sum, words);
    // The attribute line has to come last, since the parser looks for it at the end of the text.
    return text + attr;
}

// The file name and the name inside the image are given separately, because the loader checks
// both. The stream is a temporary, so the file is closed before the path is returned, and a later
// call with the same name replaces it.
std::string WriteFile(const std::string &name, const std::string &text)
{
    const auto dir = std::filesystem::temp_directory_path() / "tavi_load_kind_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// A slave of core type 0 named dsp0 (number 3) whose controller's boot
// program fits it, in boot mode.
struct Bench {
    // Members are constructed in the order they are declared. The slave comes first because the
    // window and the engine are both given a reference to it.
    FakeBootSlave s{0};
    FakeWindow window{s};
    LoaderEngine engine{s, s, 0};
    LoadRequest request;
    Bench(int kind, const std::string &file)
    {
        // This is the name the request carries too, so the core type check passes unless a test
        // overwrites it here.
        s.PutName(0x407F0C, kFirmwareBaseNames[0]);
        request.kind = kind;
        request.pause = true;
        request.slave = 3;
        request.slaveName = "dsp0";
        request.file = file;
        request.extension = "edb";
        request.cnfFile = "system.rvx";
        request.firmwareBaseName = kFirmwareBaseNames[0];
    }
    // The one simulated slave serves as both interfaces, so its log holds the events of both in
    // their true order.
    int Load() { return LoadKind(engine, s, s, window, request); }
};

}  // namespace

TEST(LoadKind, ChecksAndQuestionsDecideWhetherTheSlaveIsWritten)
{
    // setup runs on a finished Bench just before the load. A question without an entry in answers
    // is taken as accepted, as the rows with an empty setup and result 1 show.
    struct Case {
        const char *what;
        int kind;
        const char *file, *attrName;
        void (*setup)(Bench &);
        int result;
        const char *askedCaption;   // the last question asked ("" none)
        const char *printed;        // a status line of the outcome
    };
    // Result 1 is a finished load, 0 a refusal and -1 a question the user declined. The stored
    // firmware name is the exception: answering No there gives 0 and prints a line. The two name
    // rows differ only in the system variable that points to "axis1" at 0x43C000: through
    // kSvApplNameAddr the load is refused outright, through kSvFirmName the user may still go on.
    const Case cases[] = {
        {"fits: no question", kKindMdp, "dsp0.edb", "dsp0", [](Bench &) {}, 1, "", "Loading ended successfully"},
        {"controller of another core type", kKindMdp, "dsp0.edb", "dsp0",
         [](Bench &b) { b.s.PutName(0x407F0C, kFirmwareBaseNames[5]); }, 0, "",
         "ERROR: try load core(21061) software, to core(21262)"},
        {"name page locked to another slave", kKindMdp, "dsp0.edb", "dsp0",
         [](Bench &b) {
             b.s.addresses[kSvApplNameAddr] = 0x43C000;
             b.s.PutName(0x43C000, "axis1");
         },
         0, "", "Only firmware 'axis1' can load to this contr'"},
        {"another firmware name stored, Yes", kKindMdp, "dsp0.edb", "dsp0",
         [](Bench &b) {
             b.s.addresses[kSvFirmName] = 0x43C000;
             b.s.PutName(0x43C000, "axis1");
         },
         1, "Warning!", "Loading ended successfully"},
        {"another firmware name stored, No", kKindMdp, "dsp0.edb", "dsp0",
         [](Bench &b) {
             b.s.addresses[kSvFirmName] = 0x43C000;
             b.s.PutName(0x43C000, "axis1");
             b.window.answers[kAskFirmwareName] = false;
         },
         0, "Warning!", "Not load different firmware type"},
        {"file of another slave, Cancel", kKindMdp, "axis1.edb", "axis1",
         [](Bench &b) { b.window.answers[kAskNameConflict] = false; }, -1, "Warnning, File name conflict", ""},
        {"file of another slave, OK", kKindMdp, "axis1.edb", "axis1", [](Bench &) {}, 1,
         "Warnning, File name conflict", "Loading ended successfully"},
        {"boot program: protected page, Cancel", kKindBdp, "boot.edb", kFirmwareBaseNames[0],
         [](Bench &b) { b.window.answers[kAskProtectedPage] = false; }, -1, "Warnning, Write to protected page", ""},
        {"boot image of another board", kKindAlBoot, "boot.edb", "boot_other", [](Bench &) {}, 0, "",
         "Only  name 'boot_ct00' can be loaded to page1 "},
        {"FPGA core image with the application suffix, Cancel", kKindAlCore, "dsp0_a.edb", "dsp0_a",
         [](Bench &b) { b.window.answers[kAskNameConflict] = false; }, -1, "Warnning, File extension name conflict",
         ""},
        {"confirmed", kKindMdp, "dsp0.edb", "dsp0", [](Bench &b) { b.request.confirm = true; }, 1, "confirm",
         "Loading ended successfully"},
        {"not confirmed", kKindMdp, "dsp0.edb", "dsp0",
         [](Bench &b) {
             b.request.confirm = true;
             b.window.answers[kAskConfirm] = false;
         },
         -1, "confirm", ""},
        {"wrong extension", kKindMdp, "dsp0.bin", "dsp0", [](Bench &) {}, 0, "", "File name extention not correct"},
    };
    for (const Case &c : cases) {
        const std::string path = WriteFile(c.file, ImageText(300, c.attrName));
        Bench b(c.kind, path);
        // This has to follow the constructor, because some rows overwrite the name or the request
        // it has just filled in.
        c.setup(b);
        EXPECT_EQ(b.Load(), c.result) << c.what;
        // A question is recorded as caption, '|' and text, and only the caption is compared. The
        // test for empty comes first because back() needs an element.
        EXPECT_EQ(b.window.asked.empty() ? std::string() : b.window.asked.back().substr(0, b.window.asked.back().find('|')),
                  c.askedCaption)
            << c.what;
        // Rows that end with a declined question give no status line to look for.
        if (c.printed[0]) {
            EXPECT_TRUE(b.s.Printed(c.printed)) << c.what;
        }
        // Only a load that went on reaches the flash, and the lock and the
        // poll pause are always given back.
        EXPECT_EQ(b.s.flashFrames > 0, c.result == 1) << c.what;
        // Write 58 sets the page number for a clear. A refused load must not get even that far,
        // since a clear would erase the program the slave has.
        EXPECT_FALSE(b.s.Logged("write 58") && c.result != 1) << c.what;
        // Both are counts of what is still held, so 0 is required after refusals and declined
        // questions as well.
        EXPECT_EQ(b.window.locks, 0) << c.what;
        EXPECT_EQ(b.window.pauses, 0) << c.what;
    }
}

TEST(LoadKind, TextsOfTheQuestions)
{
    // The name ends with _a while the kind wants _c, and confirm adds a second question, so this
    // one load shows the order: the conflict first, the confirmation last.
    const std::string path = WriteFile("dsp0_a.edb", ImageText(40, "dsp0_a"));
    Bench b(kKindAlCore, path);
    b.request.confirm = true;
    EXPECT_EQ(b.Load(), 1);
    // An ASSERT, because both entries are indexed below.
    ASSERT_EQ(b.window.asked.size(), 2u);
    EXPECT_EQ(b.window.asked[0],
              "Warnning, File extension name conflict|Slave name 'dsp0_a.edb' end with _a, file Shoule ended with "
              "'_c' \n \t\t   Do you want to continue ?");
    // The text names the slave, its number 3 from the request, the page and the kind, which is all
    // the user has to recognise a wrong target.
    EXPECT_EQ(b.window.asked[1], "confirm|Send to dsp0(3),   page10,   AL_Core ");

    const std::string other = WriteFile("axis1.edb", ImageText(40, "axis1"));
    Bench n(kKindMdp, other);
    EXPECT_EQ(n.Load(), 1);
    ASSERT_EQ(n.window.asked.size(), 1u);
    EXPECT_EQ(n.window.asked[0], "Warnning, File name conflict|Slave name 'dsp0' in system.rvx file not match the slave "
                                 "name 'axis1' in 'edb' file \n \t\tDo you want to continue ?");

    // The boot program's page: a beep, then the question; the core type
    // check is not made for it.
    const std::string boot = WriteFile("boot.edb", ImageText(40, kFirmwareBaseNames[0]));
    Bench p(kKindBdp, boot);
    EXPECT_EQ(p.Load(), 1);
    EXPECT_EQ(p.window.beeps, 1);
    EXPECT_EQ(p.window.asked.at(0), "Warnning, Write to protected page|Are you sure you want to overwrite page0 ?");
    // The count is taken after a complete load, so neither the checks nor the load itself read any
    // element for this kind.
    EXPECT_EQ(p.s.elementReads, 0);
}

TEST(LoadKind, ProgramLanguageImageReloadsBeforeNormalMode)
{
    const std::string path = WriteFile("dsp0.txt", ImageText(200, "dsp0"));
    Bench b(kKindVexa, path);
    // Bench sets "edb", and the extension check would refuse the .txt file.
    b.request.extension = "txt";
    b.request.compareMode = true;
    // Starting in normal mode is what makes the load switch to boot mode and back; the log shows
    // these as "mode 0" and "mode 1".
    b.s.boot = false;
    EXPECT_EQ(b.Load(), 1);
    // The log also holds the single writes, so only the events whose order matters are kept.
    std::vector<std::string> order;
    for (const std::string &l : b.s.log)
        if (l == "lock" || l == "unlock" || l == "reload" || l == "compare" || l.compare(0, 5, "mode ") == 0)
            order.push_back(l);
    // The lock has to enclose everything, both mode changes included. The reload has to come
    // before "mode 1", so that the slave does not run with the old database.
    EXPECT_EQ(order, (std::vector<std::string>{"lock", "mode 0", "compare", "reload", "mode 1", "unlock"}));
    EXPECT_FALSE(b.s.boot);
}

TEST(LoadKind, CompareAndVerifyOfAKind)
{
    const std::string path = WriteFile("dsp0.edb", ImageText(700, "dsp0"));
    Bench b(kKindMdp, path);
    // An ASSERT, because everything below compares with the flash this load has filled.
    ASSERT_EQ(b.Load(), 1);
    EXPECT_EQ(CompareKind(b.engine, b.s, b.window, kKindMdp, 0, path, "edb", false, true), kCompareEqual);
    EXPECT_EQ(b.window.pauses, 0);
    // Esc between blocks.
    b.s.escAfterReads = b.s.elementReads + 1;
    // escAfterReads is compared with the running total of reads, so it was set from the present
    // count: one more read and the Esc is there.
    EXPECT_EQ(CompareKind(b.engine, b.s, b.window, kKindMdp, 0, path, "edb", false, true), kCompareUserStop);
    EXPECT_TRUE(b.s.Printed("User stop"));
    // No file has this path, which must give a file error and not a difference.
    EXPECT_EQ(CompareKind(b.engine, b.s, b.window, kKindMdp, 0, path + ".x", "edb", false, true), kCompareFileError);

    AttributeTable t = ShowAttributes(b.s, kKindMdp, 0, path);
    EXPECT_EQ(t.kindName, "MDP:");
    // Row 1 is the size, 2 the name, 3 the date and 4 the time. Numbers are not padded, so the
    // second 9 stays "9".
    EXPECT_EQ(t.rows[1].slave, "700");
    EXPECT_EQ(t.rows[2].slave, "dsp0");
    EXPECT_EQ(t.rows[3].slave, "24/5/17");
    EXPECT_EQ(t.rows[4].slave, "13:45:9");
    for (const AttributeRow &r : t.rows) {
        EXPECT_EQ(r.slave, r.file) << r.label;
        EXPECT_EQ(r.fileColour, kColourProgress) << r.label;
    }
    // Another file: the differing rows in red; a kind the core type lacks
    // reads nothing and shows zeros.
    const std::string other = WriteFile("dsp0b.edb", ImageText(10, "dsp0b"));
    t = ShowAttributes(b.s, kKindMdp, 0, other);
    // The other file has 10 words instead of 700. Both carry the same fixed date, so row 3 keeps
    // the colour of equal rows.
    EXPECT_EQ(t.rows[0].fileColour, kColourError);
    EXPECT_EQ(t.rows[3].fileColour, kColourProgress);
    // Taken before the call, so that the check after it covers this one table only.
    const int reads = b.s.elementReads;
    t = ShowAttributes(b.s, kKindAlBoot, 12, other);
    EXPECT_EQ(b.s.elementReads, reads);
    EXPECT_EQ(t.rows[0].slave, "00000000");
    EXPECT_EQ(t.rows[3].slave, "0/0/0");
    t = ShowAttributes(b.s, kKindMdp, 0, other + ".missing");
    // The error text stands in the name row of the file's column.
    EXPECT_EQ(t.rows[2].file, "File ERROR");
    EXPECT_EQ(t.rows[2].fileColour, kColourError);
}

TEST(LoadKind, DefaultFiles)
{
    // The slave's name is used twice, as directory and as file name. The suffix goes to the file
    // name alone, as "_c" shows below.
    EXPECT_EQ(DefaultImagePath("C:\\cfg\\", "drive1", "", "edb", true, "", ""), "C:\\cfg\\drive1\\drive1.edb");
    EXPECT_EQ(DefaultImagePath("C:\\cfg\\", "drive1", "_c", "etf", true, "", ""), "C:\\cfg\\drive1\\drive1_c.etf");
    // With false the slave's name is left out, and the last two arguments give directory and file
    // name.
    EXPECT_EQ(DefaultImagePath("C:\\cfg\\", "drive1", "", "edb", false, "boot_ct00", "boot_ct00"),
              "C:\\cfg\\boot_ct00\\boot_ct00.edb");
    // The largest image of the boot program of core types 0 to 4 is half
    // its area: each word takes two addresses.
    EXPECT_EQ(LargestKindImage(*FindProgramKind(0, kKindBdp), kKindBdp, 0), 0x3F80);
    // Core type 5 uses one address per word and so may fill the whole 0x7F00, twice the 0x3F80 of
    // core type 0.
    EXPECT_EQ(LargestKindImage(*FindProgramKind(5, kKindBdp), kKindBdp, 5), 0x7F00);
    EXPECT_EQ(LargestKindImage(*FindProgramKind(1, kKindVexa), kKindVexa, 1), 0xFF00);
}
