// Records of the slave database and its fixed limits.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

constexpr int kMaxSlaves = 32;
constexpr int kSlaveNameLen = 24;       // characters of a slave name and second name
constexpr int kVarNameSize = 28;        // variable name and NUL
constexpr int kLabelNameSize = 28;      // label name and NUL
constexpr int kStateNameSize = 20;      // state name and NUL
constexpr int kStateCommentSize = 39;   // state comment and NUL
constexpr int kMessageTextSize = 100;   // message format text and NUL
constexpr int kMaxVariables = 4000;     // per variable file
constexpr int kMaxLabels = 400;
constexpr int kMaxMessages = 500;
constexpr int kExtraStates = 20;        // state numbers beyond the state bits
constexpr int kFolderSize = 200;        // database folder: 199 characters
constexpr int kSlavePathSize = 250;     // slave folder and program path: 249 characters
constexpr int kSysVarCount = 72;
constexpr int kSegmentCount = 4;
constexpr int32_t kNoAddress = -100;    // address word of an undefined variable

// One slave of the configuration.
struct RvxSlave {
    char name[kSlaveNameLen + 1];
    uint8_t present;                         // 1 when the configuration names it
    char secondName[kSlaveNameLen + 1];      // its own program folder, or the EtherCAT name
    int32_t coreType;                        // 0..15
};

// Type codes of a variable.
enum VarTypeCode : uint8_t {
    kTypeInt16 = 1,
    kTypeInt32 = 2,
    kTypeFloat = 3,
    kTypeSpecial = 4,
    kTypeState = 6,   // what the lookups give for a state
    kTypeInt64 = 8,
    kTypeDouble = 9,
};
constexpr uint8_t kFlagAltSpace = 2;   // alternative address space: hidden from plain lookups
constexpr uint32_t kTypeByteNotShared = 0x80;  // not inherited by a slave sharing the description

// One controller variable; the tables are sorted by name in byte order.
struct RvxVariable {
    char name[kVarNameSize];
    uint32_t address;    // low 24 bits address, bits 24..30 flags
    uint32_t typeByte;   // 0..255
    int32_t size;        // array length, 1 for a single value
    float value1;
    float value2;
    uint8_t typeCode;    // VarTypeCode
    uint8_t flags;       // 0, or kFlagAltSpace
    int8_t elementSize;  // address units per array element
};

// Address word and size of one system variable of a slave.
struct SysVarEntry {
    int32_t address;     // kNoAddress when the slave does not define it
    int32_t size;        // 1 when not defined
};

// One state number of a slave (an empty name marks a free number).
struct RvxState {
    char name[kStateNameSize];
    int32_t value;
    uint8_t type;
    char comment[kStateCommentSize];
};

// The current value and flags of one state bit.
struct RvxStateBits {
    uint8_t flags;       // low byte of the flags field with bit 2 added
    int32_t value;
};

// The sorted state index: named states among the state bits, in name order.
struct RvxStateIndexEntry {
    const RvxState *state;
    int32_t number;
};

// The name table: every variable and named state of a slave in one name order.
struct RvxNameEntry {
    const RvxVariable *variable;  // null for a state
    const RvxState *state;        // null for a variable
    uint8_t isState;
};

// A function of a slave (32-byte record, name first).
struct RvxLabel {
    char name[kLabelNameSize];
    uint32_t address;
};
static_assert(sizeof(RvxLabel) == 32, "label record is 32 bytes");

// A message text of a slave (144-byte record).
struct RvxMessage {
    char text[kMessageTextSize];
    uint32_t flags;
    uint32_t second;
    uint32_t params[8];
    int32_t paramCount;  // 0..8
};
static_assert(sizeof(RvxMessage) == 144, "message record is 144 bytes");

struct RvxSegment {
    uint32_t start;
    uint32_t end;        // exclusive
};

// Sources of a slave's sample rate.
enum SampleRateSource : uint8_t {
    kRateFromOptions = 0,
    kRateNoOptionsFile = 1,
    kRateOptionsWithoutRate = 2,
    kRateFromSlave = 3,   // read the slave's "samp_rate" when needed
};

}  // namespace tavi
