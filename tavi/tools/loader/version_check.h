// The version check of one slave: the attribute blocks of the program kinds
// in its flash against the attribute lines of the image and database files
// of its configuration folder. The check keeps, per slave, which files are
// missing or unreadable, which differ, and the records the version windows
// show. It runs in the caller's thread; the reads go through a small
// interface so that the controller, the tests and the simulated slaves can
// serve them.
#pragma once
#include <cstdint>
#include <string>

#include "tavi/core/database/rev_line.h"
#include "tavi/tools/loader/program_kinds.h"

namespace tavi {
class RvxDatabase;
}

namespace tavi::loader {

constexpr int kVersionFiles = 10;
constexpr int kVersionPathSize = 100;
// The version error mask of a slave whose blocks could not be read.
constexpr uint32_t kVersionBlocksUnread = 0x80000000u;
// Tries of a slave's reads in one check (the link's own retry count is
// capped at this for the reads, without changing the link's setting).
constexpr int kVersionReadRetries = 4;

// Results of CheckSlaveVersions.
constexpr int kVersionsAgree = 0;
constexpr int kVersionsNoAnswer = -1;
constexpr int kVersionsDiffer = -3;
constexpr int kVersionsNoSlave = 3;

// The program kind each of the ten files is compared with, and the kinds of
// the six slave records in their order (BDP, AL_Boot, MDP, Vexa, AL_Core,
// AL_Appl).
extern const int kVersionFileKinds[kVersionFiles];
extern const int kVersionRecordKinds[kProgramKinds];

struct VersionFileEntry {
    char path[kVersionPathSize];
    int16_t result;   // of ReadRevLine (10: not checked)
};

// What the version windows show of one slave.
struct SlaveVersionRecords {
    ProgramAttributes slave[kProgramKinds];   // in kVersionRecordKinds order
    ProgramAttributes file[kVersionFiles];
    VersionFileEntry entry[kVersionFiles];
    int32_t bootFlag;
    char notRespond[80];     // "Slave  %d ( %s )  not respond" or empty
    char resultText[128];    // text of the failed read or empty
};
void ClearVersionRecords(SlaveVersionRecords *records);

// What the check knows of the slave from the database.
struct SlaveVersionInfo {
    int slave = 0;
    std::string name;            // empty: no slave
    int coreType = 0;
    bool applBoard = false;      // an application-board FPGA
    bool language = false;       // defines pp, task_st and tmask
    bool hasStoreVer = false;    // storever: the blocks' copy of slaves without flash reads
    uint32_t storeVer = 0;
    std::string paths[kVersionFiles];
};

// The slave's description from the database (the caller holds its lock):
// an empty name when the slave has none.
SlaveVersionInfo VersionInfoFromDatabase(const RvxDatabase &db, int slave);

// The slave's side: count 32-bit elements at an address (two addresses
// each) with the tries the check allows; status receives an answer's status
// byte. A result code (501: "No Support").
class VersionReader {
public:
    virtual int ReadElements(uint32_t address, uint32_t *elements, int count, uint8_t *status) = 0;

protected:
    ~VersionReader() = default;
};

// 0 equal; -1 checksum, size or name (without regard to case) differ; -2
// only date or time differ.
int CompareAttributes(const ProgramAttributes &slave, const ProgramAttributes &file);

// The ten paths: D the configuration folder (with its closing separator), B
// the firmware base name of the core type, fpgaBoot the FPGA boot base name,
// N the slave's name, programFile the slave's program file (".txt"), and
// the slave's user variable, label and message files.
void BuildVersionPaths(const std::string &folder, const std::string &baseName,
                       const std::string &fpgaBoot, const std::string &name,
                       const std::string &programFile, const std::string &userVrs,
                       const std::string &userLbl, const std::string &userMsg,
                       std::string paths[kVersionFiles]);

// The firmware base-name tables (one name per core type) and the choice
// among them for a program kind: kind word 2 the FPGA boot table; kind word
// 3 by the first of the slave's boot variables it defines; any other the
// firmware table.
enum BaseNameTable {
    kBaseFirmware, kBaseFpgaBoot, kBaseAC6, kBaseC6, kBaseC6_01, kBaseAC12, kBaseC12, kBaseC12_02,
    kBaseNameTables
};
struct BootVarsDefined {
    bool bootAltTmp = false, bootAC6 = false, bootC6 = false, bootC6_01 = false, bootAC12 = false,
         bootC12_02 = false;
};
BaseNameTable ChooseBaseNameTable(int kindWord, const BootVarsDefined &defined);
std::string FirmwareBaseName(BaseNameTable table, int coreType);
// The expected base name of the slave's firmware or FPGA boot image for a
// program kind (the caller holds the database lock).
std::string FirmwareBaseNameOf(const RvxDatabase &db, int slave, int kind);

// The program kind whose base name a loader window's boot-form default file
// carries: the FPGA boot program for "etf" images, else the boot program.
int BootFormKind(const std::string &extension);

// What the firmware window counts of a slave's last check: for each kind
// the slave holds (its block not all zero; the program language only with
// language, the application-board FPGA only with applBoard), each file whose
// reader failed is missing, each whose record differs in any field from
// the slave's (the name byte for byte) is different; an all-zero boot
// program block counts one difference; the slave's "not respond" text and
// its error text one error each.
struct SlaveResultCounts {
    int errors = 0, missing = 0, different = 0;
};
SlaveResultCounts CountSlaveResults(const SlaveVersionRecords &records, bool language, bool applBoard);
// The tree icon of a slave: 11 error, 14 missing and different, 12 missing,
// 13 different, 10 agrees; 10 more in boot mode (not with an error).
constexpr int kIconAgrees = 10;
constexpr int kIconError = 11;
int ChooseSlaveIcon(const SlaveResultCounts &counts, bool bootMode);
// The files of each record (kVersionRecordKinds order): first and count.
struct KindFiles {
    int first, count;
};
extern const KindFiles kRecordFiles[kProgramKinds];
bool BlockIsZero(const ProgramAttributes &a);
bool SameRecord(const ProgramAttributes &a, const ProgramAttributes &b);

// Reads the attribute block of a kind: 1 when read or skipped (the record
// zeroed), 0 when the read failed (lastResult: its result code). A kind
// without area, AL_Appl without application board and the program
// language's image of a slave without it are skipped. *bootFlag is set when
// an answer carried the boot-mode status bit (0x40).
int ReadAttributeBlock(VersionReader &reader, const SlaveVersionInfo &info, int kind,
                       ProgramAttributes *out, int32_t *bootFlag, int *lastResult);

// The outcome of a slave's check.
struct SlaveVersionResult {
    int result = kVersionsNoSlave;   // kVersionsAgree, kVersionsDiffer, kVersionsNoAnswer, kVersionsNoSlave
    uint32_t errorMask = 0;          // bit 2i file i missing or unreadable, 2i+1 differs
    uint32_t diffBits = 0;           // bit i: file i missing, unreadable or different
    int32_t bootFlag = 0;
    int lastResult = 0;              // of the last block read
};

// The check of one slave into records (cleared first).
SlaveVersionResult CheckSlaveVersions(VersionReader &reader, const SlaveVersionInfo &info,
                                      SlaveVersionRecords *records);

}  // namespace tavi::loader
