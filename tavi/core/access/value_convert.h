// Value conversions and result rules shared by every access path: a host
// double to the word a variable holds and back, the 64-bit type checks, the
// boot-mode result, lookup codes and the argument checks of the exports.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::access {

// Result codes of the access paths.
constexpr int kOk = 0;
constexpr int kNoAnswer = 4;              // link: no answer in time
constexpr int kStoredNoAnswer = 104;      // "No Ans": a stored no-answer error
constexpr int kAnswerSize = 114;          // "Answer size Error"
constexpr int kCommFail = 156;            // "Communication Fail": retried after the pause
constexpr int kSlaveRange = 31;           // "Slave number out of range"
constexpr int kUnknownName = 201;         // 200 - lookup code -1
constexpr int kSlaveUndefined = 202;
constexpr int kNoVarTable = 203;
constexpr int kNotShortType = 204;
constexpr int kNot64Bit = 220;            // "Variable '%s' is not a 64 bit type"
constexpr int kIs64Bit = 221;             // "Variable '%s' is a 64 bit type"
constexpr int kBootMode = 261;            // "%s is in BOOT mode"
constexpr int kTaskRange = 262;           // "Task number out of range"
constexpr int kWriteDenied = 270;         // "Write buffer denied"
constexpr int kWriteSize = 271;           // "Buffer size to set out of range"
constexpr int kReadDenied = 272;          // "Read variable denied"
constexpr int kVarCount = 273;            // "Number of vars out of range: 1...%ld"
constexpr int kAnswerTooBig = 274;        // "Expexted answer length too big"
constexpr int kArrayWidth = 275;          // "Support only array access type 16/32 bit"
constexpr int kScopeRestart = 300;
constexpr int kScopeTwo = 301;            // "Scope support only 2 variables"
constexpr int kSlaveErrorBase = 400;      // 400 + the slave's error byte
constexpr int kNoSupport = 501;           // protocol level too low
constexpr int kStateRange = 600;          // "State number out of range "
constexpr int kUnknownState = 601;
constexpr int kExtraParams = 801;         // call with arguments on RS485 slave 0
constexpr int kStatBadAnswerLength = 19;  // statistics code counted with 114

constexpr uint32_t kAltSpaceBit = 0x01000000;
constexpr uint32_t kFloatBit = 0x20000000;
constexpr uint8_t kStatusBoot = 0x40;

// Type codes of variables.
constexpr int kType16 = 1, kType32 = 2, kTypeFloat = 3, kTypeInt64 = 8, kTypeDouble64 = 9;
constexpr int kTypeStateName = 16;

// Double to a 32-bit integer truncated toward zero. Values beyond the range
// saturate at INT32_MIN / INT32_MAX and NaN gives 0, so no input is
// undefined.
int32_t TruncateToInt32(double v);
// Double to float: values beyond the float range become infinities (the
// plain cast would be undefined), NaN stays NaN.
float ToFloat(double v);
// The 32-bit word written for a double: the float's bits when the address
// word carries the float bit, else the value truncated toward zero.
uint32_t DoubleToWord(double v, uint32_t addressWord);
// The 32-bit word written for a double to a variable of a type code: a
// 16-bit integer (type 1) goes out sign-extended from its own range, others
// as DoubleToWord gives them.
uint32_t DoubleToVarWord(double v, uint32_t addressWord, int typeCode);
// The double read from a 32-bit word: the float of its bits when the address
// word carries the float bit, else the signed integer.
double WordToDouble(uint32_t word, uint32_t addressWord);
// A double written to a 16-bit integer: truncated toward zero and limited to
// -32768...32767 (NaN gives 0), so a value beyond the range is written as the
// nearest end instead of the low 16 bits of something else.
int16_t TruncateToInt16(double v);
// The same as the 16 bits of a 16-bit array element.
inline uint16_t DoubleToShort(double v) { return static_cast<uint16_t>(TruncateToInt16(v)); }
inline double ShortToDouble(uint16_t v) { return double(int16_t(v)); }

// Result of a database lookup code (FindVar and friends): a negative code c
// gives 200 - c (201 unknown name, 202 slave not defined, 203 no variable
// table); anything else 0.
inline int LookupResult(int code) { return code < 0 ? 200 - code : kOk; }

// A variable given to a 32-bit (double) export: 64-bit types give 221.
inline int Check32BitType(int typeCode)
{
    return (typeCode == kTypeInt64 || typeCode == kTypeDouble64) ? kIs64Bit : kOk;
}
// A variable given to a 64-bit export: anything but type 8 gives 220.
inline int Check64BitType(int typeCode) { return typeCode == kTypeInt64 ? kOk : kNot64Bit; }

// A success whose status byte carries the boot bit becomes 261.
inline int WithBootStatus(int result, uint8_t status)
{
    return (result == kOk && (status & kStatusBoot)) ? kBootMode : result;
}
// The stored error of a slave as a new request returns it: 4 becomes 104.
inline int StoredErrorResult(int lastError) { return lastError == kNoAnswer ? kStoredNoAnswer : lastError; }

// Slave numbers of the exports: 0..31, else 31.
inline int CheckSlave(int slave) { return (slave >= 0 && slave <= 31) ? kOk : kSlaveRange; }

// Copies a host name into a bounded local buffer (the lookups never see the
// host's own memory): false when name is null. Longer names are cut.
bool CopyName(char *out, std::size_t size, const char *name);

}  // namespace tavi::access
