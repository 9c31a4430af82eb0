// The program kinds of a slave's flash per core type (where each kind's area
// starts, where its attribute block closes it, how many pages a load clears,
// which checks a load makes), and the decisions a load takes before it
// writes: whether the controller's boot program fits the slave's core type,
// whether a protected firmware name allows the load, and the name rules of
// image files.
#pragma once
#include "tavi/core/text/text.h"
#include <cstdint>
#include <string>

namespace tavi::loader {

constexpr int kCoreTypes = 16;
constexpr int kProgramKinds = 6;
enum ProgramKindIndex { kKindBdp = 0, kKindMdp = 1, kKindAlBoot = 2, kKindAlCore = 3, kKindVexa = 4, kKindAlAppl = 5 };

struct ProgramKind {
    const char *pageName;
    const char *kindName;
    int protectedPage;    // a load asks before it overwrites the page
    int nameCheck;        // the file's name must begin with the slave's
    uint32_t start;       // 0: the core type has no such area
    uint32_t end;         // address of the kind's attribute block
    int kindWord;         // 1, 2, 3: boot kinds named after the firmware; -1 the program language
    const char *suffix;   // of FPGA image file names ("" none)
    int pageCount;        // pages cleared from start up
};

// The kind of a core type; null outside the table.
const ProgramKind *FindProgramKind(int coreType, int kind);

// Firmware base names (the boot programs' names, one per core type) and
// core type names, as the deployment's board list gives them.
extern const char *const kFirmwareBaseNames[kCoreTypes];
extern const char *const kCoreTypeNames[kCoreTypes];

// The core type whose firmware base name equals the name (ended at 16
// characters or its first zero byte), or -1.
int FindFirmwareType(const char *name16);

// The decision of the core type check between the controller's type t (from
// its boot program's name) and the slave's configured core type c: 0 when
// they fit, else 1, 2, 4 or 5 with the message in text.
int DecideCoreType(int t, int c, std::string *text);

// The protected firmware name lock over the 16 bytes read from the slave.
enum NameLock { kNameLockProceed = 0, kNameLockRefuse = -1, kNameLockAsk = 1 };
// From APPLNAMEADDR (address for the message): an erased page or another
// name refuses.
int DecideApplNameLock(const uint8_t bytes[16], const char *slaveName, uint32_t address,
                       std::string *text);
// From FIRMNAME: nothing stored or the same name proceeds; another name asks
// the user (text holds the question).
int DecideFirmNameLock(const uint8_t bytes[16], const char *slaveName, std::string *text);

// The name rules of a load: the name must begin with the slave's name
// (without regard to case); an FPGA image's name must end with its kind's
// suffix before ".etf" (the name needs at least six characters for that).
bool NameBeginsWithSlave(const char *name, const char *slaveName);
bool NameHasSuffix(const char *name, const char *suffix, std::string *found);
using tavi::EqualNoCase;

}  // namespace tavi::loader
