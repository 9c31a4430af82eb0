// Building the database: the configuration file, the variable files, the
// system variables and the classification of variable addresses.
#include "tavi/core/database/rvx_database.h"

#include "tavi/core/database/db_internal.h"
#include "tavi/core/database/db_path.h"
#include "tavi/core/database/line_scan.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/text/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tavi {

using dbdetail::FileCloser;
using dbdetail::Format;
using dbdetail::OpenText;

namespace {

// Longest state word count taken from a slave's "status_bak": 1024 words
// (16384 state bits) is far beyond any controller; a larger size field is a
// broken file and must not size the state tables.
constexpr int kMaxStateWords = 1024;

// Boundaries of one core type's address spaces. The masks are bit tests on the address word, and
// maskAlt may hold more than one bit. The 64-bit range runs from start64 up to, but not including,
// twice that value; a start64 of 0 means there is no such range.
struct SpaceTable {
    uint32_t mask16;
    uint32_t start64;
    uint32_t maskAlt;
};

// Core types 0 to 4, and values outside 0..15, get the last row, which has no 64-bit range.
SpaceTable SpaceOf(int coreType)
{
    if (coreType >= 12 && coreType <= 15)
        return {0x400000u, 0x800000u, 0x1000000u};
    if (coreType >= 5 && coreType <= 11)
        return {0x100000u, 0x40000u, 0x1000000u};
    return {0x40000u, 0u, 0xC00000u};
}

// Puts a table into the order that the binary searches and the merge in LoadVariables depend on.
// The sort is stable, so entries with equal names keep their file order. The result tells whether
// the table was already sorted.
bool SortByName(std::vector<RvxVariable> &v)
{
    auto less = [](const RvxVariable &a, const RvxVariable &b) {
        return CompareNames(a.name, b.name) < 0;
    };
    if (std::is_sorted(v.begin(), v.end(), less))
        return true;
    std::stable_sort(v.begin(), v.end(), less);
    return false;
}

// The table must already be in SortByName order, because the lookup is a binary search.
bool Defines(const std::vector<RvxVariable> &v, const char *name)
{
    return BinarySearchByName(static_cast<int>(v.size()), v.data(), name) >= 0;
}

// The strict comparison leaves room for the NUL: 249 characters pass, 250 do not.
bool FitsSlavePath(const std::string &p) { return p.size() < static_cast<std::size_t>(kSlavePathSize); }

}  // namespace

// Bytes are compared as unsigned, so a name with bytes above 0x7F sorts after plain ASCII whatever
// the signedness of char. Sorting and merging share this function; a different order in one of
// them would break the lookups.
int CompareNames(const char *a, const char *b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int AccessSize(uint32_t address, int coreType)
{
    // The 16-bit space is tested before the 64-bit range, as ClassifyAddress
    // does, so the size always matches the type the variable is shown with.
    SpaceTable t = SpaceOf(coreType);
    // Drops the flag bits but keeps bit 24, which marks the alternative space on core types 5 to
    // 15. Address 0x800010 gives 8 on core type 12, where it lies in the 64-bit range, but 4 on
    // core type 0, where it hits maskAlt.
    uint32_t m = address & 0x1FFFFFFu;
    if (m & t.maskAlt)
        return 4;
    if (m & t.mask16)
        return 2;
    if (t.start64 != 0 && m >= t.start64 && m < 2 * t.start64)
        return 8;
    return 4;
}

// Derives type and flags from the address word by tests whose order matters: the special bit
// overrides the address spaces, and the alternative space comes before the 16-bit one. Bit
// 0x20000000 picks floating point in what remains. On core type 5, 0x20040010 lies between 0x40000
// and 0x80000 and becomes kTypeDouble; without that bit it is kTypeInt64. Either output pointer
// may be null.
void RvxDatabase::ClassifyAddress(uint32_t w, int coreType, uint8_t *typeCode, uint8_t *flags)
{
    SpaceTable t = SpaceOf(coreType);
    uint8_t code;
    uint8_t fl = 0;
    if (w & 0x10000000u) {
        code = kTypeSpecial;
    } else if (w & t.maskAlt) {
        // In the alternative space bit 0x40000000 selects the 16-bit type; the floating-point bit
        // is not looked at here.
        code = (w & 0x40000000u) ? kTypeInt16 : kTypeInt32;
        fl = kFlagAltSpace;
    } else if (w & t.mask16) {
        code = kTypeInt16;
    } else {
        uint32_t a = w & 0xFFFFFFu;
        bool f64 = (w & 0x20000000u) != 0;
        if (t.start64 != 0 && a >= t.start64 && a < 2 * t.start64)
            code = f64 ? kTypeDouble : kTypeInt64;
        else
            code = f64 ? kTypeFloat : kTypeInt32;
    }
    if (typeCode)
        *typeCode = code;
    if (flags)
        *flags = fl;
}

// On board kind 1 the units follow the width of the type: 1 for 16-bit, 4 for 64-bit and 2 for the
// others. On other boards an element takes one unit, except in the alternative space, where types
// other than kTypeInt16 take two.
int RvxDatabase::ElementSize(int flags, int typeCode, int boardKind)
{
    if (boardKind == 1) {
        if (typeCode == kTypeInt16)
            return 1;
        if (typeCode == kTypeInt64 || typeCode == kTypeDouble)
            return 4;
        return 2;
    }
    if (flags == 0)
        return 1;
    return typeCode == kTypeInt16 ? 1 : 2;
}

RvxDatabase::RvxDatabase()
{
    folder_[0] = '\0';
    cnfFile_[0] = '\0';
    std::memset(slaves_, 0, sizeof slaves_);
    for (int n = 0; n < kMaxSlaves; ++n)
        ResetSlave(n);
}

// Undefined system variables need kNoAddress set explicitly: a zeroed entry would pass the
// "address != kNoAddress" tests as a variable at address 0.
void RvxDatabase::ResetSlave(int n)
{
    data_[n] = RvxSlaveData();
    for (SysVarEntry &e : data_[n].sysVars)
        e = {kNoAddress, 1};
}

// Drops the loaded tables only. The slave names, the configuration path and the collected errors
// stay, so HasName still answers as before.
void RvxDatabase::Free()
{
    for (int n = 0; n < kMaxSlaves; ++n)
        ResetSlave(n);
}

// An invalid number yields a shared empty record, so the reference is usable and its name is
// empty.
const RvxSlave &RvxDatabase::Slave(int n) const
{
    static const RvxSlave kNone = {};
    return (n >= 0 && n < kMaxSlaves) ? slaves_[n] : kNone;
}

RvxSlave *RvxDatabase::MutableSlave(int n) { return (n >= 0 && n < kMaxSlaves) ? &slaves_[n] : nullptr; }

const RvxSlaveData *RvxDatabase::SlaveData(int n) const
{
    return (n >= 0 && n < kMaxSlaves) ? &data_[n] : nullptr;
}

RvxSlaveData *RvxDatabase::SlaveData(int n)
{
    return (n >= 0 && n < kMaxSlaves) ? &data_[n] : nullptr;
}

// The name decides here, not the present flag: a slave taken from an EtherCAT table can have a
// name while present is 0.
bool RvxDatabase::HasName(int n) const { return n >= 0 && n < kMaxSlaves && slaves_[n].name[0] != '\0'; }

int RvxDatabase::CountSlaves() const
{
    int c = 0;
    for (int n = 0; n < kMaxSlaves; ++n)
        c += HasName(n) ? 1 : 0;
    return c;
}

// Searches lower numbers only and returns the lowest match. Since Build loads in ascending order,
// that slave has been processed already, and it is one that read its own file: if 2, 5 and 7 share
// a name, both 5 and 7 get 2.
int RvxDatabase::FindSameNameSlave(int n) const
{
    if (!HasName(n))
        return -1;
    for (int u = 0; u < n; ++u)
        if (std::strcmp(slaves_[u].name, slaves_[n].name) == 0)
            return u;
    return -1;
}

void RvxDatabase::GetCnfFileName(char *out, std::size_t size) const { CopyText(out, size, cnfFile_); }

void RvxDatabase::DescribeConfiguration(char *out, std::size_t size, bool withSlaves) const
{
    if (out == nullptr || size == 0)
        return;
    CopyText(out, size, folder_);
    AppendText(out, size, cnfFile_);
    if (!withSlaves)
        return;
    // Two slaves come out as " => ax(0), bx(3)": each item brings its own leading blank, and the
    // comma is added before every item but the first.
    AppendText(out, size, " =>");
    bool first = true;
    for (int n = 0; n < kMaxSlaves; ++n) {
        if (!HasName(n))
            continue;
        if (!first)
            AppendText(out, size, ",");
        first = false;
        AppendText(out, size, Format(" %s(%d)", slaves_[n].name, n).c_str());
    }
}

int RvxDatabase::CoreType(int n) const { return (n >= 0 && n < kMaxSlaves) ? slaves_[n].coreType : 0; }
int RvxDatabase::HasApplFpga(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].applBoard : 0; }
// All three variables must be defined. Build applies the same condition before it loads a slave's
// labels and messages.
bool RvxDatabase::HasLanguageVars(int n) const
{
    if (!HasName(n))
        return false;
    for (int index : {kSvPp, kSvTaskSt, kSvTmask})
        if (SysVar(n, index).address == kNoAddress)
            return false;
    return true;
}
int RvxDatabase::BoardKind(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].boardKind : 0; }
int RvxDatabase::CopyFlag(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].copyFlag : 0; }
int RvxDatabase::ProtocolLevel(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].protocolLevel : 0; }
int RvxDatabase::StateWordCount(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].stateWords : 0; }
int RvxDatabase::StateBitCount(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].stateBitCount : 0; }
// An invalid number gives a usable rate instead of 0; SampleRateSource reports kRateNoOptionsFile
// for it.
double RvxDatabase::SampleRate(int n) const { return (n >= 0 && n < kMaxSlaves) ? data_[n].sampleRate : 20000.0; }
int RvxDatabase::SampleRateSource(int n) const
{
    return (n >= 0 && n < kMaxSlaves) ? data_[n].sampleRateSource : kRateNoOptionsFile;
}

// A bad slave number or index looks the same to the caller as a variable the slave does not
// define.
SysVarEntry RvxDatabase::SysVar(int n, int index) const
{
    if (n < 0 || n >= kMaxSlaves || index < 0 || index >= kSysVarCount)
        return {kNoAddress, 1};
    return data_[n].sysVars[index];
}

// ---------------------------------------------------------------- errors

void RvxDatabase::AddError(DbErrorKind kind, int code, int slave, const std::string &file, int line,
                           const std::string &caption, const std::string &text)
{
    errors_.push_back(DbLoadError{kind, code, slave, file, line, caption, text});
}

// Counts the folder with the separator that ReadConfiguration will append, so "C:\cfg" and
// "C:\cfg\" both count as 7. The lengths are bounded, so a very long string is not walked to its
// end. With length 0 the last character is not looked at.
int CheckConfigurationPath(const char *folder, const char *cnfFile)
{
    const std::size_t folderLength = BoundedLength(folder, kFolderSize + 1);
    const bool closed = folderLength == 0 || IsPathSeparator(folder[folderLength - 1]);
    if (folderLength + (closed ? 0 : 1) > static_cast<std::size_t>(kMaxFolderLength))
        return kCnfPathTooLong;
    if (BoundedLength(cnfFile, kFolderSize + 1) > static_cast<std::size_t>(kMaxCnfFileLength))
        return kCnfPathTooLong;
    return kCnfOk;
}

DbLoadError ConfigurationPathError(const char *folder, const char *cnfFile)
{
    // The texts show the start of the path only: all of it may be very long.
    const bool folderLong = CheckConfigurationPath(folder, nullptr) != kCnfOk;
    // The check above ran without a file name and so judged the folder alone. When both are too
    // long, the folder is the one reported.
    const char *path = folderLong ? folder : cnfFile;
    if (path == nullptr)
        path = "";
    std::string text;
    if (folderLong)
        text = Format("Configuration folder too long: '%.100s...'\n The limit is %d characters, with the "
                      "closing backslash.",
                      path, kMaxFolderLength);
    else
        text = Format("Configuration file name too long: '%.100s...'\n The limit is %d characters.", path,
                      kMaxCnfFileLength);
    return DbLoadError{DbErrorKind::Configuration, kCnfPathTooLong, -1, path, 0,
                       " RVX: ERROR in configuration path ", text};
}

// Builds the text from folder_ and cnfFile_, which ReadConfiguration leaves set for these codes. A
// path that is too long has cleared both fields and goes through ConfigurationPathError instead.
// For names from an EtherCAT table the line is the slave number plus one.
void RvxDatabase::ReportConfigError(int code, int line)
{
    std::string caption = Format(" RVX: ERROR in configuration file: %s%s ", folder_, cnfFile_);
    std::string text;
    switch (code) {
    case kCnfCannotOpen:
        text = Format("Canot open configuration file: %s%s ", folder_, cnfFile_);
        break;
    case kCnfSyntax:
        text = Format("File: %s%s  Line: %d,\n Syntex error", folder_, cnfFile_, line);
        break;
    case kCnfOutOfRange:
        text = Format("File: %s%s  Line: %d,\n Slave number out of range", folder_, cnfFile_, line);
        break;
    case kCnfDuplicate:
        text = Format("File: %s%s  Line: %d,\n Duplicate slave number", folder_, cnfFile_, line);
        break;
    default:
        text = Format("File: %s%s  Line: %d,\n Slave name is not a valid folder name", folder_,
                      cnfFile_, line);
        break;
    }
    AddError(DbErrorKind::Configuration, code, -1, std::string(folder_) + cnfFile_, line, caption, text);
}

// The default case stands for kLoadNoFolder. Its text shows data_[n].folder, which is why
// LoadVariables stores the folder before it returns that code.
void RvxDatabase::ReportVarError(int n, int code, const std::string &path, int line)
{
    std::string caption = Format("RVX: Fail to load *.VRS file(s) for slave %d", n);
    std::string text;
    switch (code) {
    case kLoadNoMemory: text = "Fail to allocate memory to sort variable table"; break;
    case kLoadCannotOpen: text = Format("Cant open file: %s  ", path.c_str()); break;
    case kLoadFormat: text = Format("Format error in file: %s ,  line: %d  ", path.c_str(), line); break;
    case kLoadTooMany: text = Format("Too mach variables Limit is: %d", kMaxVariables); break;
    case kLoadEmpty:
        text = Format("'%s' is empty, no slave system variables!!!\nSeems that Tamblo fail after asm link...",
                      path.c_str());
        break;
    default: text = Format("Fail to create Vexa directory '%s'", data_[n].folder); break;
    }
    AddError(DbErrorKind::Variables, code, n, path, line, caption, text);
}

// ---------------------------------------------------------------- build

void RvxDatabase::Build(const char *folder, const char *cnfFile, const RvxSlave *ecatTable,
                        const char *fallbackFolder)
{
    // Starts from an empty state, then runs passes over all slaves. The order matters: system
    // variables are looked up in the loaded variables, state counts and the label and message
    // condition come from the system variables, and address classes need the core type found while
    // loading. Failures are only collected in errors_, and the later passes still run.
    std::memset(slaves_, 0, sizeof slaves_);
    for (int n = 0; n < kMaxSlaves; ++n)
        ResetSlave(n);
    errors_.clear();
    folder_[0] = '\0';
    cnfFile_[0] = '\0';

    const char *dir = folder;
    if (dir == nullptr || *dir == '\0')
        dir = (fallbackFolder != nullptr && *fallbackFolder != '\0') ? fallbackFolder
                                                                    : kDefaultDatabaseFolder;
    int line = 0;
    int r = ReadConfiguration(dir, cnfFile, ecatTable, &line);
    // ReadConfiguration has cleared the path fields in this case, so the error is made from the
    // arguments. After any configuration error the build goes on with the slaves already accepted.
    if (r == kCnfPathTooLong)
        errors_.push_back(ConfigurationPathError(dir, cnfFile));
    else if (r != kCnfOk)
        ReportConfigError(r, line);

    // Ascending order is required: a slave that shares a name copies mainVars from a
    // lower-numbered one.
    for (int n = 0; n < kMaxSlaves; ++n) {
        std::string path;
        int ln = 0;
        int v = LoadVariables(n, true, &path, &ln);
        if (v < 0) {
            // Only the merged list is emptied. mainVars stays, so a broken user file of one slave
            // does not take the description away from those that share it.
            data_[n].vars.clear();
            ReportVarError(n, v, path, ln);
        }
    }

    for (int n = 0; n < kMaxSlaves; ++n)
        FillSystemVariables(n);

    for (int n = 0; n < kMaxSlaves; ++n) {
        RvxSlaveData &d = data_[n];
        // The first of the two variables that is defined gives the number of state words; with
        // neither there are no state bits.
        int words = 0;
        if (d.sysVars[kSvStatusBak].address != kNoAddress)
            words = d.sysVars[kSvStatusBak].size;
        else if (d.sysVars[kSvLStatusBak].address != kNoAddress)
            words = d.sysVars[kSvLStatusBak].size;
        if (words < 0)
            words = 0;
        if (words > kMaxStateWords)
            words = kMaxStateWords;
        // Each word holds 16 state bits, so a size of 8 gives 128 bits. The clamping above also
        // bounds the mark vector, whose length would otherwise come straight from the file.
        d.stateWords = words;
        d.stateBitCount = 16 * words;
        d.stateWordMarks.assign(static_cast<std::size_t>(words), 0);
        d.copyFlag = d.boardKind == 1 ? 1 : 0;
        int ct = slaves_[n].coreType;
        // Core types 0 and 2 keep the default value without needing the marker variable.
        if (HasName(n) && ct != 0 && ct != 2 && !Defines(d.vars, kApplBoardMarker))
            d.applBoard = 0;
        // ElementSize uses the type and flags that ClassifyAddress has just written, so the two
        // calls cannot be swapped.
        for (RvxVariable &var : d.vars) {
            ClassifyAddress(var.address, ct, &var.typeCode, &var.flags);
            var.elementSize = static_cast<int8_t>(ElementSize(var.flags, var.typeCode, d.boardKind));
        }
    }

    auto hasTasks = [this](int n) {
        const SysVarEntry *s = data_[n].sysVars;
        return s[kSvPp].address != kNoAddress && s[kSvTaskSt].address != kNoAddress &&
               s[kSvTmask].address != kNoAddress;
    };
    // Labels of all slaves are loaded before any messages, so the errors are collected in that
    // order too.
    for (UserTable which : {kUserLabels, kUserMessages}) {
        for (int n = 0; n < kMaxSlaves; ++n) {
            if (!hasTasks(n))
                continue;
            std::string path;
            int ln = 0;
            int v = LoadUserTable(n, &path, &ln, which);
            if (v < 0)
                ReportUserTableError(n, which, v, path, ln);
        }
    }
    for (int n = 0; n < kMaxSlaves; ++n) {
        std::string path;
        int ln = 0;
        int v = LoadStates(n, &path, &ln);
        if (v < 0)
            ReportStateError(n, v, path, ln);
    }
    for (int n = 0; n < kMaxSlaves; ++n) {
        std::string dup;
        // Code -1 is a memory failure; for the other negative codes dup supplies the state name
        // shown in the text.
        int v = BuildNameTable(n, &dup);
        if (v < 0) {
            std::string caption = Format("RVX: Fail build state & variables table for slave %d", n);
            std::string text = v == -1 ? std::string("Fail to allocate memory")
                                       : Format("State name: '%s', define more then one in slave %d",
                                                dup.c_str(), n);
            AddError(DbErrorKind::NameTable, v, n, std::string(), 0, caption, text);
        }
    }
    for (int n = 0; n < kMaxSlaves; ++n)
        ReadSegments(n);
    ReadSampleRates();
}

void RvxDatabase::FillSystemVariables(int n)
{
    RvxSlaveData &d = data_[n];
    const std::vector<RvxVariable> &v = d.vars;
    // This variable is matched by prefix because its name carries the protocol level as a suffix:
    // a suffix of "12" gives level 12. The table is sorted, so the search can stop at the first
    // name beyond the prefix.
    const char *prefix = kSysVarNames[kSvComVer];
    std::size_t plen = std::strlen(prefix);
    for (const RvxVariable &var : v) {
        int c = std::strncmp(var.name, prefix, plen);
        if (c > 0)
            break;
        if (c == 0) {
            d.sysVars[kSvComVer] = {static_cast<int32_t>(var.address), var.size};
            if (std::strlen(var.name) > plen) {
                long level = std::strtol(var.name + plen, nullptr, 10);
                // A suffix that does not start with a number also gives 0, since strtol then
                // returns 0.
                d.protocolLevel = (level < 0 || level > 1000000) ? 0 : static_cast<int>(level);
            }
            break;
        }
    }
    if (!HasName(n))
        return;
    // These need an exact name; one that is not found keeps the kNoAddress set by ResetSlave.
    for (int i = 1; i < kSysVarCount; ++i) {
        int k = BinarySearchByName(static_cast<int>(v.size()), v.data(), kSysVarNames[i]);
        if (k >= 0)
            d.sysVars[i] = {static_cast<int32_t>(v[k].address), v[k].size};
    }
}

int RvxDatabase::ReadConfiguration(const char *folder, const char *cnfFile, const RvxSlave *ecatTable,
                                   int *line)
{
    // On failure line tells where reading stopped; after a successful read it is 0 again.
    if (line)
        *line = 0;
    if (cnfFile == nullptr || *cnfFile == '\0')
        cnfFile = ecatTable ? kEtherCatCnfFile : kDefaultCnfFile;
    // A path the fields cannot hold is refused, nothing is read, and nothing
    // of it is kept: cut, it would name another folder.
    bool fits = CheckConfigurationPath(folder, cnfFile) == kCnfOk &&
                CopyText(folder_, sizeof folder_, folder) && AddSeparator(folder_, sizeof folder_) &&
                CopyText(cnfFile_, sizeof cnfFile_, cnfFile);
    if (!fits) {
        folder_[0] = '\0';
        cnfFile_[0] = '\0';
        return kCnfPathTooLong;
    }
    // AddSeparator leaves an empty folder empty; joined with the file name it would mean the
    // current directory, so it is refused.
    if (folder_[0] == '\0')
        return kCnfCannotOpen;
    std::string path = std::string(folder_) + cnfFile_;

    // With a table the slaves come from it and the configuration file is rewritten to match; the
    // old file is not read.
    if (ecatTable != nullptr) {
        int result = kCnfOk;
        for (int n = 0; n < kMaxSlaves; ++n) {
            RvxSlave &s = slaves_[n];
            CopyText(s.name, sizeof s.name, ecatTable[n].name);
            CopyText(s.secondName, sizeof s.secondName, ecatTable[n].secondName);
            s.present = ecatTable[n].present;
            // The table's core type is not taken over: LoadVariables determines it from the
            // variable file.
            s.coreType = 0;
            // Names reported by the slaves become folder names.
            if ((s.name[0] && !IsSafeFolderName(s.name)) ||
                (s.secondName[0] && !IsSafeFolderName(s.secondName))) {
                std::memset(&s, 0, sizeof s);
                if (result == kCnfOk) {
                    result = kCnfBadName;
                    if (line)
                        *line = n + 1;
                }
            }
        }
        std::FILE *f = std::fopen(path.c_str(), "w");
        if (f == nullptr)
            return kCnfCannotOpen;
        // Same field order as the parser below. Names with blanks were dropped above, so the words
        // read back as written. A slave that has a name but is not present gets no line.
        for (int n = 0; n < kMaxSlaves; ++n)
            if (slaves_[n].present && slaves_[n].name[0])
                std::fprintf(f, "%s  %d  %s\n", slaves_[n].name, n, slaves_[n].secondName);
        // Buffered output may reach the disk only here, so a full disk can show up as a failing
        // close.
        if (std::fclose(f) != 0)
            return kCnfCannotOpen;
        return result;
    }

    std::FILE *f = OpenText(path);
    if (f == nullptr)
        return kCnfCannotOpen;
    FileCloser closer{f};
    LineReader reader(f);
    std::string text;
    while (reader.Next(text)) {
        if (IsSkippedLine(text))
            continue;
        // Set before parsing, so that each error return below already carries its line.
        if (line)
            *line = reader.LineNumber();
        FieldScanner scan(text.c_str());
        std::string name, second;
        int32_t number = 0;
        if (!scan.Word(name) || !scan.Long(number))
            return kCnfSyntax;
        // The second name is optional: when the word is missing, second stays empty.
        scan.Word(second);
        if (number < 0 || number >= kMaxSlaves)
            return kCnfOutOfRange;
        RvxSlave &s = slaves_[number];
        // An entry counts as taken once it has a name, which works because empty names are refused
        // below.
        if (s.name[0] != '\0')
            return kCnfDuplicate;
        char nameBuf[kSlaveNameLen + 1];
        char secondBuf[kSlaveNameLen + 1];
        CopyText(nameBuf, sizeof nameBuf, name.c_str());
        CopyText(secondBuf, sizeof secondBuf, second.c_str());
        // The test runs on the copies, that is on the text that will be stored and used as a
        // folder name.
        if (!IsSafeFolderName(nameBuf) || (secondBuf[0] && !IsSafeFolderName(secondBuf)))
            return kCnfBadName;
        std::memcpy(s.name, nameBuf, sizeof s.name);
        std::memcpy(s.secondName, secondBuf, sizeof s.secondName);
        s.present = 1;
    }
    if (line)
        *line = 0;
    return kCnfOk;
}

// Returns the number of variables or a negative code. After a failure out can still hold the lines
// read before it, so the caller has to discard them. The entries are in file order and
// unclassified; sorting and classification happen later.
int RvxDatabase::ReadVrsFile(std::vector<RvxVariable> &out, const char *path, int *line)
{
    out.clear();
    if (line)
        *line = 0;
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return kLoadCannotOpen;
    FileCloser closer{f};
    LineReader reader(f);
    std::string text;
    try {
        while (reader.Next(text)) {
            if (line)
                *line = reader.LineNumber();
            if (IsSkippedLine(text))
                continue;
            // Checked before the line is parsed: the 4000th variable is accepted and the next data
            // line fails. Skipped lines do not count.
            if (out.size() >= static_cast<std::size_t>(kMaxVariables))
                return kLoadTooMany;
            FieldScanner scan(text.c_str());
            std::string name;
            uint32_t address = 0, type = 0, size = 0;
            // The numbers are hexadecimal: "speed 40123 02 A" gives address 0x40123, type byte 2
            // and size 10.
            if (!scan.Word(name) || !scan.Hex(address, 8) || !scan.Hex(type, 2) || !scan.Hex(size, 8))
                return kLoadFormat;
            // A name the record cannot hold is refused rather than cut: a cut
            // name could collide with another variable.
            if (name.size() >= static_cast<std::size_t>(kVarNameSize) || size > 0x7FFFFFFFu)
                return kLoadFormat;
            RvxVariable v;
            std::memset(&v, 0, sizeof v);
            std::memcpy(v.name, name.c_str(), name.size() + 1);
            v.address = address;
            v.typeByte = type & 0xFFu;
            v.size = static_cast<int32_t>(size);
            double a = 0, b = 0;
            // The two values are optional but belong together: if either cannot be read, both stay
            // 0 and the line is still accepted.
            if (scan.Double(a) && scan.Double(b)) {
                v.value1 = static_cast<float>(a);
                v.value2 = static_cast<float>(b);
            }
            out.push_back(v);
        }
    } catch (const std::bad_alloc &) {
        return kLoadNoMemory;
    }
    if (line)
        *line = reader.LineNumber();
    return static_cast<int>(out.size());
}

// Loads one slave's main variables, its program folder and its user variables, and merges them
// into vars. Returns 0, also for a slave without a name, or a negative code. pathOut and line
// describe the file to name in an error. The core type and board kind are set here as well.
int RvxDatabase::LoadVariables(int n, bool loadUser, std::string *pathOut, int *line)
{
    if (line)
        *line = 0;
    if (!HasName(n))
        return 0;
    RvxSlave &s = slaves_[n];
    RvxSlaveData &d = data_[n];
    const std::string base = std::string(folder_) + s.name + kPathSeparator;
    std::string path = base + s.name + ".vrs";
    if (pathOut)
        *pathOut = path;

    std::vector<RvxVariable> mainList, userList;
    int count = 0;
    try {
        int u = FindSameNameSlave(n);
        if (u >= 0) {
            // Sharing copies the other slave's main variables without those marked
            // kTypeByteNotShared; its user variables are not in mainVars and so are not inherited.
            // The filtered copy keeps the sorted order. Core type and board kind come along
            // because no marker search is made here.
            d.sharedWith = u;
            for (const RvxVariable &v : data_[u].mainVars)
                if ((v.typeByte & kTypeByteNotShared) == 0)
                    mainList.push_back(v);
            s.coreType = slaves_[u].coreType;
            d.boardKind = data_[u].boardKind;
            count = static_cast<int>(mainList.size());
        } else {
            count = FitsSlavePath(path) ? ReadVrsFile(mainList, path.c_str(), line) : kLoadCannotOpen;
            if (count <= 0)
                mainList.clear();  // a broken file describes nothing, not its first lines
            // The marker lookups below are binary searches, so sorting comes first.
            SortByName(mainList);
            s.coreType = 0;
            bool marked = false;
            // The first marker found decides, and index k means core type k + 1. With no marker
            // the clock variable tells type 0 from type 11; an unreadable file, whose list is
            // empty, ends up as 11.
            for (int k = 0; k < 15 && !marked; ++k) {
                if (Defines(mainList, kCoreTypeMarkers[k])) {
                    s.coreType = k + 1;
                    marked = true;
                }
            }
            if (!marked)
                s.coreType = Defines(mainList, kClockMarker) ? 0 : 11;
            d.boardKind = s.coreType >= 12 ? 1 : 0;
            d.mainVars = mainList;
        }

        // The program location has three forms. For slave 3 named "ax" with second name "p1" the
        // base path is ax/p1/p1; without a second name it is ax/vexa03/vexa03 on board kind 1 and
        // ax/ax otherwise. Only the folder of a second name is created here.
        std::string folder = base;
        std::string program;
        if (s.secondName[0]) {
            folder = base + s.secondName + kPathSeparator;
            program = folder + s.secondName;
            if (!FitsSlavePath(folder) || !FitsSlavePath(program)) {
                // Stored before the failure return because ReportVarError prints it.
                CopyText(d.folder, sizeof d.folder, folder.c_str());
                return kLoadNoFolder;
            }
            CopyText(d.folder, sizeof d.folder, folder.c_str());
            CopyText(d.programBase, sizeof d.programBase, program.c_str());
            if (!MakeFolder(folder.c_str()))
                return kLoadNoFolder;
        } else if (d.boardKind == 1) {
            folder = base + Format("vexa%02d", n) + kPathSeparator;
            program = folder + Format("vexa%02d", n);
        } else {
            program = base + s.name;
        }
        if (!FitsSlavePath(folder) || !FitsSlavePath(program))
            return kLoadCannotOpen;
        CopyText(d.folder, sizeof d.folder, folder.c_str());
        CopyText(d.programBase, sizeof d.programBase, program.c_str());

        // Tested only now, so the folder and program path are set even when the variable file is
        // missing or bad. A slave that shares an empty mainVars list also ends here.
        if (count == 0) {
            if (line)
                *line = 0;
            return kLoadEmpty;
        }
        if (count < 0)
            return count;

        if (loadUser) {
            std::string userPath = folder + "user_.vrs";
            int ln = 0;
            int r = FitsSlavePath(userPath) ? ReadVrsFile(userList, userPath.c_str(), &ln) : kLoadCannotOpen;
            // Only a file that cannot be opened leads to the numbered name; a format error in
            // "user_.vrs" is reported and not hidden by the other file. The flag set below also
            // makes GetUserFile use the numbered form.
            if (r == kLoadCannotOpen) {
                userPath = folder + Format("user_%d.vrs", n);
                r = FitsSlavePath(userPath) ? ReadVrsFile(userList, userPath.c_str(), &ln) : kLoadCannotOpen;
                if (r != kLoadCannotOpen)
                    d.numberedUserFiles = 1;
                else
                    r = 0;  // no user file: no user variables
            }
            if (pathOut)
                *pathOut = userPath;
            if (r < 0) {
                if (line)
                    *line = ln;
                return r;
            }
            SortByName(userList);
        }

        // Merge: a user variable comes before a main variable of the same name.
        std::vector<RvxVariable> merged;
        merged.reserve(mainList.size() + userList.size());
        std::size_t i = 0;
        // Both lists must be in CompareNames order. Main variables a, b, c and a user variable b
        // give a, user b, main b, c: the main entry is kept, behind the user's.
        for (const RvxVariable &uv : userList) {
            while (i < mainList.size() && CompareNames(mainList[i].name, uv.name) < 0)
                merged.push_back(mainList[i++]);
            merged.push_back(uv);
        }
        while (i < mainList.size())
            merged.push_back(mainList[i++]);
        // The swap comes last, so vars does not hold a partly merged list.
        d.vars.swap(merged);
    } catch (const std::bad_alloc &) {
        d.vars.clear();
        return kLoadNoMemory;
    }
    return 0;
}

// ---------------------------------------------------------------- accessors

bool RvxDatabase::GetSlaveDir(char *out, std::size_t size, int n) const
{
    // Emptied first, so that a refused request does not leave old text in the buffer.
    if (out && size)
        out[0] = '\0';
    if (!HasName(n))
        return false;
    std::string p = std::string(folder_) + slaves_[n].name + kPathSeparator;
    return p.size() < size && CopyText(out, size, p.c_str());
}

bool RvxDatabase::GetProgramFile(int n, const char *ext, char *out, std::size_t size) const
{
    if (out && size)
        out[0] = '\0';
    // programBase is empty until LoadVariables has accepted the slave's paths.
    if (!HasName(n) || ext == nullptr || data_[n].programBase[0] == '\0')
        return false;
    std::string p = Format("%s.%s", data_[n].programBase, ext);
    if (p.size() >= size) {
        if (out && size)
            out[0] = '\0';
        return false;
    }
    return CopyText(out, size, p.c_str());
}

bool RvxDatabase::GetUserFile(int n, const char *ext, char *out, std::size_t size) const
{
    if (out && size)
        out[0] = '\0';
    if (!HasName(n) || ext == nullptr || data_[n].folder[0] == '\0')
        return false;
    const RvxSlaveData &d = data_[n];
    // The form found for the user variable file applies to all extensions: for slave 4 and "vrs"
    // this is "user_4.vrs" or "user_.vrs".
    std::string p = d.numberedUserFiles ? Format("%suser_%d.%s", d.folder, n, ext)
                                        : Format("%suser_.%s", d.folder, ext);
    if (p.size() >= size)
        return false;
    return CopyText(out, size, p.c_str());
}

char RvxDatabase::TypeLetter(int typeCode, int32_t address, int n) const
{
    // Indexed by type code: 1 gives 's', 8 gives 'L', and the unused codes 5 and 7 give a blank.
    static const char kLetters[] = " slfp S LD";
    if (address == kNoAddress || typeCode < 0 || typeCode > 9)
        return ' ';
    // The flag bits are removed, since the segment limits are compared as plain addresses. A float
    // inside segment 1 or 3 gets a capital 'F', so the result depends on the segments having been
    // read.
    uint32_t a = static_cast<uint32_t>(address) & 0x1FFFFFFu;
    if (typeCode == kTypeFloat && (InSegment(n, 1, a) || InSegment(n, 3, a)))
        return 'F';
    return kLetters[typeCode];
}

int RvxDatabase::InSegment(int n, int segment, uint32_t address) const
{
    if (n < 0 || n >= kMaxSlaves || segment < 0 || segment >= kSegmentCount)
        return 0;
    const RvxSegment &s = data_[n].segments[segment];
    // The end is exclusive, so a segment whose start and end are equal contains no address.
    return (s.start <= address && address < s.end) ? 1 : 0;
}

}  // namespace tavi
