// Single variables, system variables and the multi-variable reads (packed,
// list, get-and-set): the lookups (run by a caller holding the database
// lock), the request frames and the strict decoding of their answers.
//
// A worker runs: Lookup* -> Plan* (builds the frame or refuses with a result
// code, nothing sent) -> synchronous request -> Decode* (result, value,
// status byte). Every decoder checks the answer's length before it reads a
// value, so a short answer is 114 and never yields stale bytes.
#pragma once
#include <cstdint>

#include "tavi/core/access/value_convert.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi {
class RvxDatabase;
}

namespace tavi::access {

using frame::ControllerFrame;

struct VarRef {
    uint32_t address = 0;  // address word
    int typeCode = 0;
};

// ---- lookups (the caller holds the database lock) ----------------------

// Plain variable by name (no states, no hidden variables): 0, or 201 / 202 /
// 203. The name is copied into a bounded buffer first.
int LookupVar(const RvxDatabase &db, const char *name, int slave, VarRef *out);
// GetVarAddr / GetVarAddrType: the address word, or -100 when unknown; the
// third field of the variable's line (its type byte) into third and its type
// code into type (each may be null; type is set to 0 first).
int32_t LookupVarAddr(const RvxDatabase &db, const char *name, int slave, int *third,
                      unsigned *type);
// Address of a system variable plus offset: 0, or 201 when the slave does
// not define it.
int LookupSysVar(const RvxDatabase &db, int slave, int index, int offset, uint32_t *address);

// ---- one 32-bit variable ------------------------------------------------

// Read frame (code 0, or 12 in the alternate space).
void PlanReadLong(ControllerFrame &f, int slave, uint32_t addressWord);
// Answer of a read: 400 + n for an error answer, 114 unless L = 7, else 0
// with the raw word. The status byte goes out whenever an answer is given.
int DecodeReadLong(const uint8_t *answer, uint32_t *word, uint8_t *status);
// Answered 32-bit write (code 1). A write into the alternate space has no
// frame of its own: the code-1 frame would land on the normal-space address
// with the same low bits, so it is refused with 270.
int PlanWriteLong(ControllerFrame &f, int slave, uint32_t addressWord, uint32_t value);
// Answer of a write, state switch or 64-bit write: byte 3 non-zero is
// 400 + it; an answer shorter than L = 4 is 114.
int DecodeWrite(const uint8_t *answer, uint8_t *status);
// Unanswered writes (codes 2 and 3), 270 in the alternate space.
int PlanPost16(ControllerFrame &f, int slave, uint32_t addressWord, uint16_t value);
int PlanPost32(ControllerFrame &f, int slave, uint32_t addressWord, uint32_t value);

// ---- the double exports (SetVarN / GetVarN) -----------------------------

// 221 for a 64-bit variable; else the write of the converted value.
int PlanSetVar(ControllerFrame &f, int slave, const VarRef &var, double value);
// 221 for a 64-bit variable; else the read frame.
int PlanGetVar(ControllerFrame &f, int slave, const VarRef &var);
// The read answer as a double (float bits or signed integer).
int DecodeGetVar(const uint8_t *answer, const VarRef &var, double *value, uint8_t *status);

// ---- 64-bit variables (SetVarN64 / GetVarN64) ---------------------------

// 220 unless type 8; 270 in the alternate space; else the code-15 write.
int PlanSetVar64(ControllerFrame &f, int slave, const VarRef &var, int64_t value);
// 220 unless type 8; else the code-14 read.
int PlanGetVar64(ControllerFrame &f, int slave, const VarRef &var);
// 400 + n, 114 unless L = 11, else the value (low 32 bits first on the wire).
int DecodeGetVar64(const uint8_t *answer, int64_t *value, uint8_t *status);

// A queued read of a name for the parameter files: a read64 frame for types
// 8 and 9, else a read frame. A state name (type 16) is refused with 201: its
// "address" is the state number, not a memory address.
int PlanQueuedRead(ControllerFrame &f, int slave, const VarRef &var);
// The value of a read answer by type code: 8 and 9 from eight little-endian
// bytes (a double for 9, the integer for 8), 3 the float of the 32-bit word,
// others the signed integer. 400 + n or 114 when the answer is unfit.
int DecodeReadValue(const uint8_t *answer, int typeCode, double *value);

// ---- packed read (getPac) -----------------------------------------------

constexpr int kPacMaxNames = 20;
constexpr int kPacNameLength = 25;
constexpr int kPacMaxBytes = 252;

struct PackedPlan {
    int count = 0;
    uint8_t sizes[kPacMaxNames] = {};
    int total = 0;  // data bytes the answer must carry
};
// Splits the names text (at most 20 names of at most 25 characters; more
// names are ignored) and looks each up: its type code goes to types[i] (one
// byte per name), its address to addresses[i]. An unknown name gives 203; no
// name at all gives 273.
int LookupPacNames(const RvxDatabase &db, const char *names, int slave, uint32_t *addresses,
                   char *types, int *count);
// 273 count outside 1..20, 274 element widths above 252 bytes, 272 an address
// in the alternate space, 501 protocol level below 15; else the code-16 frame.
int PlanPackedRead(ControllerFrame &f, int slave, const uint32_t *addresses, int count,
                   int coreType, int protocolLevel, PackedPlan *plan);
// 400 + n, 114 unless exactly plan.total data bytes; the bytes go out
// unchanged (data holds at least plan.total bytes).
int DecodePackedAnswer(const uint8_t *answer, const PackedPlan &plan, uint8_t *data,
                       uint8_t *status);

// ---- scope pair (GetScopeData) ------------------------------------------

// Exactly two names (else 301), each looked up (201 / 202 / 203).
int LookupScopePair(const RvxDatabase &db, const char *names, int slave, VarRef vars[2]);
// The list answer of the two: 300 scope restart, 261, 400 + n, 114; else the
// two values (float or signed integer by address word) and the int16.
int DecodeScopePair(const uint8_t *answer, const VarRef vars[2], double values[2],
                    int16_t *word, uint8_t *status);

// ---- get and set ----------------------------------------------------------

struct GetAndSetPlan {
    int readBytes = 0;
    int writeBytes = 0;
};
// From element counts of two looked-up variables: 272 read variable in the
// alternate space, 270 write variable there, 221 a 64-bit variable on either
// side; element size 2 for type 1, else 4. Negative counts give 274 / 271.
int PlanGetAndSetSizes(const VarRef &read, int readCount, const VarRef &write, int writeCount,
                       GetAndSetPlan *plan);
// 274 read bytes outside 0..248, 271 write bytes outside 0..240, 501
// protocol level below 16; else the code-18 frame.
int PlanGetAndSet(ControllerFrame &f, int slave, uint32_t readAddress, int readBytes,
                  uint32_t writeAddress, const uint8_t *writeData, int writeBytes,
                  int protocolLevel);
// Error answer: 261 with the boot bit, else 400 + n; 114 unless exactly
// readBytes data bytes; the bytes go out unchanged.
int DecodeGetAndSetAnswer(const uint8_t *answer, int readBytes, uint8_t *data, uint8_t *status);

// getAndSetArrayDN: counts are limited to 100. The get-and-set frame moves
// element bytes as the slave's memory holds them (low byte first), as
// getAndSetArrayN passes them: a 16-bit element (type 1) as a 16-bit integer
// (truncated and limited to its range, read back signed), any other element
// as a float.
constexpr int kGetAndSetDoubleMax = 100;
inline int LimitDoubleCount(int count) { return count > kGetAndSetDoubleMax ? kGetAndSetDoubleMax : count; }
// Element bytes of count values for an array of the type code (2 or 4 bytes
// each), and back.
void DoublesToElementBytes(const double *values, int count, int typeCode, uint8_t *out);
void ElementBytesToDoubles(const uint8_t *bytes, int count, int typeCode, double *values);

}  // namespace tavi::access
