/*
 * Checks whether the programs in a slave's flash match the files of its configuration folder.
 * VersionInfoFromDatabase copies what is needed out of the database, including ten file paths, so
 * CheckSlaveVersions can run later without it. That check reads the slave's blocks first, then the
 * files, and leaves both in the records together with bit masks. CountSlaveResults and
 * ChooseSlaveIcon turn the records into counts and a tree icon. Kinds, slave records and files are
 * numbered differently, and the constant tables here translate between them.
 */
#include "tavi/tools/loader/version_check.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/database/db_path.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/tools/loader/attribute_block.h"

namespace tavi::loader {

// Indexed by file number, in the order BuildVersionPaths fills the paths. Files 4 to 7 share one
// Vexa block, and 2 and 3 share the MDP block. A change here must be matched in kRecordFiles.
const int kVersionFileKinds[kVersionFiles] = {kKindBdp,  kKindAlBoot, kKindMdp,  kKindMdp,    kKindVexa,
                                              kKindVexa, kKindVexa,   kKindVexa, kKindAlCore, kKindAlAppl};
// Not the order of ProgramKindIndex: MDP is kind 1 but record 2, and Vexa is kind 4 but record 3.
// A kind must go through RecordOfKind before it indexes the slave records.
const int kVersionRecordKinds[kProgramKinds] = {kKindBdp,  kKindAlBoot, kKindMdp,
                                                kKindVexa, kKindAlCore, kKindAlAppl};

namespace {

// The order in which a slave's blocks are read.
const int kReadOrder[kProgramKinds] = {kKindMdp, kKindVexa, kKindBdp, kKindAlBoot, kKindAlCore, kKindAlAppl};

int RecordOfKind(int kind)
{
    for (int i = 0; i < kProgramKinds; ++i)
        if (kVersionRecordKinds[i] == kind)
            return i;
    // An unknown kind lands on the BDP record, so callers must pass a valid one.
    return 0;
}

bool HasArea(int coreType, int kind)
{
    const ProgramKind *area = FindProgramKind(coreType, kind);
    return area != nullptr && area->start != 0;
}

std::string Name(const ProgramAttributes &a)
{
    // The name field may be filled to its end without a zero byte, so its length is bounded by the
    // array.
    return std::string(a.name, BoundedLength(a.name, sizeof a.name));
}

}  // namespace

void ClearVersionRecords(SlaveVersionRecords *records)
{
    std::memset(records, 0, sizeof *records);
}

// Content is judged before time, so -2 implies that checksum, size and name agree.
int CompareAttributes(const ProgramAttributes &slave, const ProgramAttributes &file)
{
    // Case is ignored here but not in SameRecord. A name differing only in case therefore passes
    // the check and is still counted as different by CountSlaveResults.
    if (slave.checksum != file.checksum || slave.size != file.size ||
        !EqualNoCase(Name(slave).c_str(), Name(file).c_str()))
        return -1;
    if (slave.second != file.second || slave.minute != file.minute || slave.hour != file.hour ||
        slave.date1 != file.date1 || slave.date2 != file.date2 || slave.date3 != file.date3)
        return -2;
    return 0;
}

void BuildVersionPaths(const std::string &folder, const std::string &baseName,
                       const std::string &fpgaBoot, const std::string &name,
                       const std::string &programFile, const std::string &userVrs,
                       const std::string &userLbl, const std::string &userMsg,
                       std::string paths[kVersionFiles])
{
    // Both boot images sit in the folder named after the firmware base name. With "cfg/",
    // "boot_ct05" and '/' as separator, the first path is "cfg/boot_ct05/boot_ct05.edb".
    const std::string boardDir = folder + baseName + kPathSeparator;
    const std::string slaveDir = folder + name + kPathSeparator;
    paths[0] = boardDir + baseName + ".edb";
    paths[1] = boardDir + fpgaBoot + ".etf";
    paths[2] = slaveDir + name + ".edb";
    paths[3] = slaveDir + name + ".vrs";
    // The program file and the three user files are taken as given, without the folder in front.
    paths[4] = programFile;
    paths[5] = userVrs;
    paths[6] = userLbl;
    paths[7] = userMsg;
    paths[8] = slaveDir + name + "_c.etf";
    paths[9] = slaveDir + name + "_a.etf";
}

BaseNameTable ChooseBaseNameTable(int kindWord, const BootVarsDefined &d)
{
    if (kindWord == 2)
        return kBaseFpgaBoot;
    // Kind words 1, 0 and -1 all end here.
    if (kindWord != 3)
        return kBaseFirmware;
    // The order is a priority: a slave defining both bootAltTmp and bootC6 gets the FPGA boot
    // table.
    if (d.bootAltTmp)
        return kBaseFpgaBoot;
    if (d.bootAC6)
        return kBaseAC6;
    if (d.bootC6)
        return kBaseC6;
    if (d.bootC6_01)
        return kBaseC6_01;
    if (d.bootAC12)
        return kBaseAC12;
    // kBaseC12 has no variable of its own; it is the fallback when none of the six is defined.
    return d.bootC12_02 ? kBaseC12_02 : kBaseC12;
}

std::string FirmwareBaseName(BaseNameTable table, int coreType)
{
    if (coreType < 0 || coreType >= kCoreTypes)
        return std::string();
    if (table == kBaseFirmware)
        return kFirmwareBaseNames[coreType];
    // Placeholders until the deployment's board list is filled in: the
    // image names of the FPGA boot programs per table and core type.
    static const char *const kPrefixes[kBaseNameTables] = {
        "", "alboot", "alboot_A_c6", "alboot_c6", "alboot_c6_01", "alboot_A_c12", "alboot_c12", "alboot_c12_02",
    };
    // The prefixes are indexed by the enum value, so a value outside the enum must stop here.
    if (table <= kBaseFirmware || table >= kBaseNameTables)
        return std::string();
    // The longest prefix has 13 characters, which with "_ct15" makes 18. Table kBaseC6 and type 7
    // give "alboot_c6_ct07".
    char text[32];
    std::snprintf(text, sizeof text, "%s_ct%02d", kPrefixes[table], coreType);
    return text;
}

std::string FirmwareBaseNameOf(const RvxDatabase &db, int slave, int kind)
{
    const int coreType = db.CoreType(slave);
    const ProgramKind *row = FindProgramKind(coreType, kind);
    auto defines = [&](int index) { return db.SysVar(slave, index).address != kNoAddress; };
    BootVarsDefined d;
    d.bootAltTmp = defines(kSvBootAltTmp);
    d.bootAC6 = defines(kSvBootAC6);
    d.bootC6 = defines(kSvBootC6);
    d.bootC6_01 = defines(kSvBootC6_01);
    d.bootAC12 = defines(kSvBootAC12);
    d.bootC12_02 = defines(kSvBootC12_02);
    // A missing row counts as kind word 0, the firmware table; if the core type is out of range,
    // the name comes back empty.
    return FirmwareBaseName(ChooseBaseNameTable(row ? row->kindWord : 0, d), coreType);
}

int BootFormKind(const std::string &extension)
{
    // The extension is expected without its dot; whatever isn't "etf" means the boot program.
    return EqualNoCase(extension.c_str(), "etf") ? kKindAlBoot : kKindBdp;
}

// The inverse of kVersionFileKinds: the ranges follow each other without gaps and add up to the
// ten files.
const KindFiles kRecordFiles[kProgramKinds] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {8, 1}, {9, 1}};

bool BlockIsZero(const ProgramAttributes &a)
{
    return a.checksum == 0 && a.size == 0 && BoundedLength(a.name, sizeof a.name) == 0 && a.second == 0 &&
           a.minute == 0 && a.hour == 0 && a.date1 == 0 && a.date2 == 0 && a.date3 == 0;
}

bool SameRecord(const ProgramAttributes &a, const ProgramAttributes &b)
{
    // strncmp stops at a terminator, so leftover bytes behind a short name don't make two records
    // differ.
    return a.checksum == b.checksum && a.size == b.size && std::strncmp(a.name, b.name, sizeof a.name) == 0 &&
           a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.date1 == b.date1 &&
           a.date2 == b.date2 && a.date3 == b.date3;
}

SlaveResultCounts CountSlaveResults(const SlaveVersionRecords &records, bool language, bool applBoard)
{
    SlaveResultCounts c;
    for (int k = 0; k < kProgramKinds; ++k) {
        const int kind = kVersionRecordKinds[k];
        if ((kind == kKindVexa && !language) || (kind == kKindAlAppl && !applBoard))
            continue;
        const ProgramAttributes &block = records.slave[k];
        // Skipped blocks are zero as well, so an absent program isn't held against its files. The
        // boot program is the exception and counts as one difference.
        if (BlockIsZero(block)) {
            if (kind == kKindBdp)
                ++c.different;
            continue;
        }
        // Record 3, for example, covers files 4 to 7, so a single changed Vexa block can add four
        // differences.
        for (int f = kRecordFiles[k].first; f < kRecordFiles[k].first + kRecordFiles[k].count; ++f) {
            if (records.entry[f].result < 0)
                ++c.missing;
            else if (!SameRecord(records.file[f], block))
                ++c.different;
        }
    }
    // CheckSlaveVersions only clears these two texts; they count once a caller has filled them in
    // afterwards.
    if (records.notRespond[0])
        ++c.errors;
    if (records.resultText[0])
        ++c.errors;
    return c;
}

int ChooseSlaveIcon(const SlaveResultCounts &c, bool bootMode)
{
    // An error hides the other counts and the boot mode. Otherwise two missing files in boot mode
    // give 12 + 10 = 22.
    if (c.errors)
        return kIconError;
    int icon = kIconAgrees;
    if (c.missing && c.different)
        icon = 14;
    else if (c.missing)
        icon = 12;
    else if (c.different)
        icon = 13;
    return bootMode ? icon + 10 : icon;
}

SlaveVersionInfo VersionInfoFromDatabase(const RvxDatabase &db, int slave)
{
    SlaveVersionInfo info;
    info.slave = slave;
    // The empty name is the signal that makes CheckSlaveVersions answer kVersionsNoSlave.
    if (!db.HasName(slave))
        return info;
    info.name = db.Slave(slave).name;
    info.coreType = db.CoreType(slave);
    info.applBoard = db.HasApplFpga(slave) != 0;
    info.language = db.HasLanguageVars(slave);
    const SysVarEntry store = db.SysVar(slave, kSvStoreVer);
    info.hasStoreVer = store.address != kNoAddress;
    // Meaningful only while hasStoreVer is set.
    info.storeVer = uint32_t(store.address);
    char program[kMaxPathText + 1] = {}, vrs[kMaxPathText + 1] = {}, lbl[kMaxPathText + 1] = {},
         msg[kMaxPathText + 1] = {};
    db.GetProgramFile(slave, "txt", program, sizeof program);
    db.GetUserFile(slave, "vrs", vrs, sizeof vrs);
    db.GetUserFile(slave, "lbl", lbl, sizeof lbl);
    db.GetUserFile(slave, "msg", msg, sizeof msg);
    // Type 3 gets the FPGA boot name "alboot_ct03"; type 7 defining only bootC6 gets
    // "alboot_c6_ct07".
    BuildVersionPaths(db.Folder(), FirmwareBaseName(kBaseFirmware, info.coreType),
                      FirmwareBaseNameOf(db, slave, kKindAlBoot), info.name, program, vrs, lbl, msg, info.paths);
    return info;
}

int ReadAttributeBlock(VersionReader &reader, const SlaveVersionInfo &info, int kind,
                       ProgramAttributes *out, int32_t *bootFlag, int *lastResult)
{
    // Zeroed first, so a skipped or failed read leaves a block that BlockIsZero recognises.
    std::memset(out, 0, sizeof *out);
    const ProgramKind *area = FindProgramKind(info.coreType, kind);
    if (area == nullptr || area->start == 0)
        return 1;
    if ((kind == kKindAlAppl && !info.applBoard) || (kind == kKindVexa && !info.language))
        return 1;
    uint32_t e[kAttributeBlockElements] = {};
    uint8_t status = 0;
    int r = reader.ReadElements(area->end, e, kAttributeBlockElements, &status);
    // Without flash reads the copy in memory serves, ten addresses per kind: storeVer 0x1000 and
    // Vexa (4) give 0x1028. The offset uses the kind number, not the record number.
    if (r == 501 && info.hasStoreVer) {
        uint8_t again = 0;
        r = reader.ReadElements(info.storeVer + 10u * uint32_t(kind), e, kAttributeBlockElements, &again);
        // Merged, so the boot bit of the first answer survives the second read.
        status |= again;
    }
    if (lastResult)
        *lastResult = r;
    // Set even when the read failed and never cleared here, so one flag collects the bit over
    // several calls.
    if (bootFlag && (status & 0x40))
        *bootFlag = 1;
    if (r != 0)
        return 0;
    *out = DecodeAttributeBlock(BlockFromElements(e));
    return 1;
}

SlaveVersionResult CheckSlaveVersions(VersionReader &reader, const SlaveVersionInfo &info,
                                      SlaveVersionRecords *records)
{
    SlaveVersionResult res;
    // Done before the name test, so an absent slave doesn't keep the records of an earlier check.
    ClearVersionRecords(records);
    if (info.name.empty())
        return res;
    for (int kind : kReadOrder) {
        // The first failed read ends the check before a file is opened; blocks read until then
        // stay in the records.
        if (!ReadAttributeBlock(reader, info, kind, &records->slave[RecordOfKind(kind)], &res.bootFlag,
                                &res.lastResult)) {
            // Bit 31 can't collide with the file bits, which end at 2 * 9 + 1 = 19.
            res.errorMask = kVersionBlocksUnread;
            res.result = kVersionsNoAnswer;
            records->bootFlag = res.bootFlag;
            return res;
        }
    }
    records->bootFlag = res.bootFlag;
    res.result = kVersionsAgree;
    for (int i = 0; i < kVersionFiles; ++i) {
        const int kind = kVersionFileKinds[i];
        if (!HasArea(info.coreType, kind))
            continue;   // record and result stay zero
        VersionFileEntry &entry = records->entry[i];
        CopyText(entry.path, sizeof entry.path, info.paths[i].c_str());
        // Reads from the full path, while the entry's copy has room for just kVersionPathSize
        // bytes.
        const int r = ReadRevLine(info.paths[i].c_str(), &records->file[i], info.applBoard ? 1 : 0,
                                  info.language ? 1 : 0, kind);
        entry.result = static_cast<int16_t>(r);
        if (r < 0) {
            // File 3 sets bit 3 here and, in the error mask, bit 6 when unreadable or bit 7 when
            // different.
            res.diffBits |= 1u << i;
            res.errorMask |= 1u << (2 * i);
            res.result = kVersionsDiffer;
        } else if (r == 0 && CompareAttributes(records->slave[RecordOfKind(kind)], records->file[i]) < 0) {
            // A difference in date or time alone (-2) counts too.
            res.diffBits |= 1u << i;
            res.errorMask |= 1u << (2 * i + 1);
            res.result = kVersionsDiffer;
        }
    }
    return res;
}

}  // namespace tavi::loader
