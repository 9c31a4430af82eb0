// The core type check from the boot program's name in flash, with its
// fallbacks, and the protected firmware name lock, against the simulated
// boot loader's flash.
#include "tavi/tools/loader/controller_checks.h"

#include <gtest/gtest.h>

#include "fake_boot_slave.h"
#include "tavi/tools/loader/program_kinds.h"

using namespace tavi;
using namespace tavi::loader;

// Two decisions about a controller are checked from tables: whether its core type fits the
// configured one, and whether the firmware name it holds admits the name given. Each row plants
// names, variable addresses or read errors in a fresh simulated slave, makes one call, and
// compares the returned code and message. The same object is passed as link and as user interface,
// so its own wording for a failed read, such as "result 501", reappears in the expected text.
TEST(ControllerChecks, CoreTypeFromTheBootProgramName)
{
    struct Case {
        const char *what;
        int configured;          // the slave's core type
        void (*setup)(FakeBootSlave &);
        int result, found;
        const char *text;
    };
    // The addresses ending in 7F0C are 12 cells past 7F00, and word 12 is where an attribute block
    // starts its name. A fit is not plain equality: with 0 configured, name 2 gives result 0 but
    // name 1 gives result 2.
    const Case cases[] = {
        {"fits", 0, [](FakeBootSlave &s) { s.PutName(0x407F0C, kFirmwareBaseNames[0]); }, 0, 0, ""},
        {"new core software on an old core", 0, [](FakeBootSlave &s) { s.PutName(0x407F0C, kFirmwareBaseNames[1]); },
         2, 1, "ERROR: try load old core software(ATD), to new core"},
        {"no support: the version store", 0,
         [](FakeBootSlave &s) {
             // Only the direct name read fails, so the name has to come from the version store,
             // six cells past the variable's address: 0x500 + 6 = 0x506.
             s.readErrors[0x407F0C] = 501;
             s.addresses[kSvStoreVer] = 0x500;
             s.PutName(0x506, kFirmwareBaseNames[2]);
         },
         0, 2, ""},
        {"no support and no version store", 0, [](FakeBootSlave &s) { s.readErrors[0x407F0C] = 501; }, -1, -1,
         "Com fail: result 501"},
        {"invalid address: core type 8's place", 12,
         [](FakeBootSlave &s) {
             s.readErrors[0x33FF0C] = 506;
             s.PutName(0x1007F0C, kFirmwareBaseNames[12]);
         },
         0, 12, ""},
        {"invalid address there too", 12,
         [](FakeBootSlave &s) {
             // Read errors match the exact requested address, so the second place needs its own
             // entry to fail as well.
             s.readErrors[0x33FF0C] = 506;
             s.readErrors[0x1007F0C] = 506;
         },
         -1, -1, "Com fail: result 506"},
        {"unknown name: the alternate place, halves swapped", 13,
         [](FakeBootSlave &s) { s.PutName(0x133FF0C, kFirmwareBaseNames[13], true); }, 0, 13, ""},
        {"unknown everywhere", 0, [](FakeBootSlave &s) { s.PutName(0x407F0C, "someone else"); }, 3, -1,
         "ERROR: Unknown core type"},
        {"core type 9 on a controller of type 10", 9,
         [](FakeBootSlave &s) { s.PutName(0x1007F0C, kFirmwareBaseNames[10]); }, 5, 10,
         "Mismach: firmware type: core type 9, core type: core type 10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBootSlave s(c.configured);
        c.setup(s);
        // The odd starting values -2 and "x" show that the call sets both outputs on each path,
        // even when it reports -1 or an empty text.
        int found = -2;
        std::string text = "x";
        EXPECT_EQ(CheckCoreType(s, s, c.configured, &found, &text), c.result);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(text, c.text);
    }
}

TEST(ControllerChecks, FirmwareNameLock)
{
    struct Case {
        const char *what;
        void (*setup)(FakeBootSlave &);
        int result;
        const char *text;
    };
    // An erased cell means different things in the two places: at 0x33F000 it refuses the load,
    // while at 0x600 it counts as nothing stored and lets the load proceed.
    const Case cases[] = {
        {"no name variables", [](FakeBootSlave &) {}, kNameLockProceed, ""},
        {"erased name page", [](FakeBootSlave &s) { s.addresses[kSvApplNameAddr] = 0x33F000; }, kNameLockRefuse,
         "Not define firm name 'dsp0' in page 0033f000"},
        {"same name", [](FakeBootSlave &s) { s.addresses[kSvApplNameAddr] = 0x33F000; s.PutName(0x33F000, "dsp0"); },
         kNameLockProceed, ""},
        {"other name",
         [](FakeBootSlave &s) { s.addresses[kSvApplNameAddr] = 0x33F000; s.PutName(0x33F000, "axis1"); },
         kNameLockRefuse, "Only firmware 'axis1' can load to this contr'"},
        {"name read fails",
         [](FakeBootSlave &s) { s.addresses[kSvApplNameAddr] = 0x33F000; s.readErrors[0x33F000] = 4; },
         kNameLockRefuse, "Com fail: result 4"},
        {"nothing stored yet", [](FakeBootSlave &s) { s.addresses[kSvFirmName] = 0x600; }, kNameLockProceed, ""},
        {"another firmware stored", [](FakeBootSlave &s) { s.addresses[kSvFirmName] = 0x600; s.PutName(0x600, "axis1"); },
         kNameLockAsk,
         "Try to load firmware of type dsp0 to controller with different firmware type (axis1)\n"
         "Are you sure you want to continue?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBootSlave s(12);
        c.setup(s);
        std::string text;
        EXPECT_EQ(FirmwareNameLock(s, s, "dsp0", &text), c.result);
        EXPECT_EQ(text, c.text);
    }
}
