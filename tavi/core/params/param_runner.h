// The save and load of a parameter file, as the worker thread of one
// operation runs them. The requests go through ParamLink, which the
// controller implements with its request queues; up to four reads or writes
// are outstanding at a time, awaited oldest first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavi/core/params/prm_file.h"

namespace tavi::params {

constexpr int kMaxOutstanding = 4;

class ParamLink {
public:
    // Looks a name up (named states first): 0 with the variable, or the
    // lookup's negative code.
    virtual int Lookup(const char *name, VarInfo *info) = 0;
    // Queues the read of a variable: 0 and a ticket, or the queue's refusal.
    virtual int QueueRead(const VarInfo &var, int *ticket) = 0;
    // Queues one write that wants an answer (64-bit types one of 64 bits).
    virtual int QueueWrite(const VarInfo &var, uint64_t raw, int *ticket) = 0;
    // Waits for a queued request: its link result, and its answer (size 0
    // when there is none). Every wait is bounded by the queue's time-out.
    virtual int Await(int ticket, uint8_t *answer, std::size_t *size) = 0;
    // Writes 32-bit words from an address in one array transfer: 0 or the
    // transfer's result code.
    virtual int WriteArray(uint32_t address, const uint32_t *words, std::size_t count) = 0;
    // The value and raw bits of a read answer of a variable of the type.
    virtual double DecodeValue(const uint8_t *answer, std::size_t size, int typeCode,
                               uint64_t *raw) = 0;

protected:
    ~ParamLink() = default;
};

struct ParamOutcome {
    int result = kPrmOk;     // kPrmOk .. kPrmTooManyNames
    int errorCode = 0;       // with kPrmAccessError
    int line = 0;            // lines read
    std::string name;        // the name the failure concerns, or the last one
};

// Reads the names listed in the file, reads their values from the slave and,
// when all were read, rewrites the file with them. The file is left as it
// was on any failure.
ParamOutcome SaveParamFile(const char *path, ParamLink &link);

// Reads the file and writes its values, consecutive elements in one array
// transfer. Values before a broken line are written, then the failure is
// reported.
ParamOutcome LoadParamFile(const char *path, ParamLink &link);

}  // namespace tavi::params
