// The slave database of one controller object: the description of the
// slaves of its network as the tool chain left it in a configuration folder.
// It is built whole (Build) and never patched; a new configuration means a
// new database. The database has no lock of its own: every caller holds the
// controller's database lock.
#pragma once
#include "tavi/core/database/db_errors.h"
#include "tavi/core/database/db_records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavi {

// Default names of the configuration file and of the folder used when
// neither the caller nor the "RVX_DB" setting names one.
constexpr const char *kDefaultCnfFile = "system.rvx";
constexpr const char *kEtherCatCnfFile = "ethercat.rvx";
#ifdef _WIN32
constexpr const char *kDefaultDatabaseFolder = "\\Olvanta\\rvx\\";
#else
constexpr const char *kDefaultDatabaseFolder = "/Olvanta/rvx/";
#endif

// Results of reading the configuration file.
enum ConfigResult {
    kCnfOk = 0,
    kCnfCannotOpen = -1,
    kCnfSyntax = -2,
    kCnfOutOfRange = -3,
    kCnfDuplicate = -4,
    kCnfBadName = -5,   // a slave name that cannot be a folder name
    kCnfPathTooLong = -6,  // folder or file name longer than the database holds
};

// The longest configuration folder (with its closing separator, which is
// added when missing) and the longest configuration file name.
constexpr int kMaxFolderLength = kFolderSize - 1;
constexpr int kMaxCnfFileLength = kFolderSize - 1;
// Whether a configuration folder and file name (null or empty: none given)
// fit: kCnfOk, or kCnfPathTooLong. A longer path is refused whole; cut, it
// would name another folder.
int CheckConfigurationPath(const char *folder, const char *cnfFile);
// The load error that reports such a refusal, naming the limits.
DbLoadError ConfigurationPathError(const char *folder, const char *cnfFile);

// Results of the variable and user table loaders (0 is success).
enum LoadResult {
    kLoadNoMemory = -1,
    kLoadCannotOpen = -2,
    kLoadFormat = -3,
    kLoadTooMany = -4,        // variables, labels, messages
    kLoadEmpty = -5,          // the variable file holds no variable
    kLoadNoFolder = -6,       // the program folder cannot be made
};
// Results of the state loader beyond -1..-3 of LoadResult.
enum StateLoadResult {
    kStateDuplicate = -4,     // a state number named twice
    kStateOutOfRange = -5,    // a number outside 0..state bits + 19
    kStateBadType = -6,       // a type above 0xFF
};

enum UserTable { kUserLabels, kUserMessages };

// Everything the database keeps per slave.
struct RvxSlaveData {
    int applBoard = 1;          // application board present
    int boardKind = 0;          // 1 for core types 12..15
    int copyFlag = 0;           // = boardKind; keep-alive and recovery read it
    int sharedWith = -1;        // lower slave whose description this one shares
    std::vector<RvxVariable> vars;         // sorted by name
    std::vector<RvxLabel> labels;          // file order
    bool labelsSorted = true;
    std::vector<RvxMessage> messages;      // file order; message n is entry n-1
    std::shared_ptr<std::vector<RvxState>> states;           // stateBitCount + 20 entries
    std::vector<RvxStateBits> stateBits;                     // parallel to states
    std::shared_ptr<std::vector<RvxStateIndexEntry>> stateIndex;
    std::vector<RvxNameEntry> names;
    char folder[kSlavePathSize] = {};
    char programBase[kSlavePathSize] = {};
    int numberedUserFiles = 0;
    int namedStates = 0;
    int stateWords = 0;
    int stateBitCount = 0;
    std::vector<uint8_t> stateWordMarks;
    double sampleRate = 20000.0;
    int sampleRateSource = 1;
    SysVarEntry sysVars[kSysVarCount];
    int protocolLevel = 0;
    RvxSegment segments[kSegmentCount] = {};
    // The variables of the slave's own variable file, which a later slave of
    // the same name shares (user variables are each slave's own).
    std::vector<RvxVariable> mainVars;
};

class RvxDatabase {
public:
    RvxDatabase();
    RvxDatabase(const RvxDatabase &) = delete;
    RvxDatabase &operator=(const RvxDatabase &) = delete;

    // Builds the database from folder (null or empty: fallbackFolder, which
    // the caller takes from the "RVX_DB" setting; null: kDefaultDatabaseFolder)
    // and configuration file (null or empty: "system.rvx"). With an EtherCAT
    // slave table (32 entries) the slaves come from it and the configuration
    // file is written from it. Always completes; failures are collected in
    // LoadErrors().
    void Build(const char *folder, const char *cnfFile, const RvxSlave *ecatTable,
               const char *fallbackFolder = nullptr);
    // Releases every table.
    void Free();

    int LoadErrorCount() const { return static_cast<int>(errors_.size()); }
    const std::vector<DbLoadError> &LoadErrors() const { return errors_; }

    // --- the configuration
    const char *Folder() const { return folder_; }
    void GetCnfFileName(char *out, std::size_t size) const;
    // A slave of the table; a number outside 0..31 gives an empty slave.
    const RvxSlave &Slave(int slave) const;
    // The record itself, for the present flag that the message poller keeps;
    // null outside 0..31.
    RvxSlave *MutableSlave(int slave);
    const RvxSlaveData *SlaveData(int slave) const;
    RvxSlaveData *SlaveData(int slave);
    bool HasName(int slave) const;
    int CountSlaves() const;
    // "<folder><file>", with the flag " =>" and " name(n)" per slave with a
    // name, separated by ","; cut to size.
    void DescribeConfiguration(char *out, std::size_t size, bool withSlaves) const;
    int FindSameNameSlave(int slave) const;

    // --- per-slave values (0 or the defaults for a slave outside 0..31)
    int CoreType(int slave) const;
    int HasApplFpga(int slave) const;
    // The slave defines pp, task_st and tmask: it runs programs of the
    // program language.
    bool HasLanguageVars(int slave) const;
    int BoardKind(int slave) const;
    int CopyFlag(int slave) const;
    int ProtocolLevel(int slave) const;
    int StateWordCount(int slave) const;
    int StateBitCount(int slave) const;
    SysVarEntry SysVar(int slave, int index) const;
    double SampleRate(int slave) const;
    int SampleRateSource(int slave) const;

    // --- lookups. Name texts are the caller's and never written; where a
    // lookup gives the name it found (full name, or "name[i]") it goes to
    // nameOut when given.
    // Returns the variable's type byte (0..255), 16 for a state, -1 not
    // found, -2 slave out of range or without a name, -3 no variable table.
    int FindVar(const char *name, int slave, int *typeCode, int32_t *address, int *flags,
                int *index, bool statesFirst, bool allowHidden, char *nameOut = nullptr,
                std::size_t nameOutSize = 0) const;
    // As FindVar, for the first variable in name order whose name begins with
    // the text (or equals it when exact).
    int FindVarByPrefix(const char *name, int slave, int *typeCode, int32_t *address, int *flags,
                        bool exact, bool statesFirst, bool allowHidden, char *nameOut = nullptr,
                        std::size_t nameOutSize = 0) const;
    // State number, -1 not found, -2 no state index.
    int FindState(const char *name, int slave) const;
    // 0 found, -1 not found or no label table, -2 slave out of range or
    // without a name. address is kNoAddress unless found.
    int FindLabel(const char *name, int slave, int32_t *address, int *index) const;

    // --- tables and accessors
    const RvxVariable *GetVarTable(int slave, int *count) const;
    const RvxNameEntry *GetNameTable(int slave, int *count) const;
    const RvxLabel *GetLabelTable(int slave, int *count) const;
    const RvxMessage *GetMessageTable(int slave, int *count) const;
    const RvxState *GetStateTable(int slave, int *count) const;
    RvxStateBits *GetStateBits(int slave, int *count);
    // 0 with the state bit's value; 1 no state table, 2 slave outside 0..31,
    // 3 number outside 0..state bit count - 1.
    int GetStateValue(int slave, int number, int32_t *value) const;
    void ClearStateWordMarks(int slave);
    void MarkStateWord(int slave, int word);
    bool StateWordMarked(int slave, int word) const;
    // 1 when start <= address < end of the slave's segment.
    int InSegment(int slave, int segment, uint32_t address) const;
    // Size field of a variable, -1 for a slave above 31 or an index outside.
    int GetVarSize(int index, int slave) const;
    // '<folder><name>\', '<program base>.<ext>', '<slave folder>user_[n].<ext>'.
    // Each returns false (out empty) when the slave has no name or the path
    // does not fit.
    bool GetSlaveDir(char *out, std::size_t size, int slave) const;
    bool GetProgramFile(int slave, const char *ext, char *out, std::size_t size) const;
    bool GetUserFile(int slave, const char *ext, char *out, std::size_t size) const;
    // " slfp S LD" letter of a type code, "F" for floats in segment 1 or 3.
    char TypeLetter(int typeCode, int32_t address, int slave) const;

    // --- address classification by core type
    static void ClassifyAddress(uint32_t address, int coreType, uint8_t *typeCode, uint8_t *flags);
    static int ElementSize(int flags, int typeCode, int boardKind);

    // --- the loaders that Build runs (public for the controller and tests)
    int ReadConfiguration(const char *folder, const char *cnfFile, const RvxSlave *ecatTable,
                          int *line);
    int LoadVariables(int slave, bool loadUser, std::string *path, int *line);
    // Reads one variable file into out: the number of variables, or -2, -3, -4.
    static int ReadVrsFile(std::vector<RvxVariable> &out, const char *path, int *line);
    int LoadStates(int slave, std::string *path, int *line);
    int LoadUserTable(int slave, std::string *path, int *line, UserTable which);
    // 0, -1 out of memory, -2 a state name defined twice (in dupName).
    int BuildNameTable(int slave, std::string *dupName);
    void ReadSegments(int slave);
    void ReadSampleRates();

private:
    void ResetSlave(int slave);
    void AddError(DbErrorKind kind, int code, int slave, const std::string &file, int line,
                  const std::string &caption, const std::string &text);
    void ReportConfigError(int code, int line);
    void ReportVarError(int slave, int code, const std::string &path, int line);
    void ReportUserTableError(int slave, UserTable which, int code, const std::string &path,
                              int line);
    void ReportStateError(int slave, int code, const std::string &path, int line);
    void FillSystemVariables(int slave);

    char folder_[kFolderSize];
    char cnfFile_[kFolderSize];
    RvxSlave slaves_[kMaxSlaves];
    RvxSlaveData data_[kMaxSlaves];
    std::vector<DbLoadError> errors_;
};

// Type byte of a name table entry (0x10 for a state) and its address word
// (0 for a state).
int NameEntryType(const RvxNameEntry &e);
int32_t NameEntryAddress(const RvxNameEntry &e);

// Bytes read or written at an address word on a slave of a core type.
int AccessSize(uint32_t address, int coreType);

// Byte-order comparison of names (unsigned characters, a prefix first).
int CompareNames(const char *a, const char *b);

// Index of the first entry of a table sorted by name whose name equals
// name, or -1. Works for any record that begins with its name field.
template <typename T>
int BinarySearchByName(int count, const T *table, const char *name)
{
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareNames(table[mid].name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && CompareNames(table[lo].name, name) == 0)
        return lo;
    return -1;
}

}  // namespace tavi
