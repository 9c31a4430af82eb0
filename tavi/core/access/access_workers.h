// The access workers over an abstract link: each runs lookup (under the
// database lock) -> plan -> request -> decode, and returns the result code
// the export returns (boot status included). The controller implements
// AccessLink with its request queues, synchronous requests and locks; the
// tests implement it with a slave memory.
//
// Over the link engine the controller's implementation is thin:
//   SyncRequest: int32_t word = 4; int r = engine.SyncRequest(f, mode, &word,
//                answer, kFrameCapacity); return r ? r : word;
//   Post:        engine.EnqueueRequest(copy, spec with mode 0, privileged);
//   QueueBlock:  the slot's result word preset to 4, its answer buffer and
//                auto-reset event in the request spec (mode 2 or 3, tag 0);
//   AwaitBlock:  wait for the slot's event at most the synchronous wait (15 s);
//                on time-out CancelRequestsOfEvent and return 4; else copy the
//                slot's answer out and return its result word;
//   StoredError / StoreError / QueueProbe: engine.Errors(), QueueProbeRead;
//   the database, array and call locks: the controller's own (the array lock
//   recursive, as a load holds it around its own transfers).
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/core/access/array_plan.h"
#include "tavi/core/access/func_access.h"
#include "tavi/core/access/value_convert.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi {
class RvxDatabase;
}

namespace tavi::access {

// Request modes of the queue (answer delivery kinds).
constexpr int kReqRead = 2, kReqWrite = 3, kReqCall = 4, kReqState = 5;

class AccessLink {
public:
    // The database, locked until UnlockDatabase. Never held across a request.
    virtual const RvxDatabase &LockDatabase() = 0;
    virtual void UnlockDatabase() = 0;
    // One synchronous request with its tries and bounded waits: a refusal of
    // the queue, or the result word (0 with the answer in answer, at most
    // kFrameCapacity bytes).
    virtual int SyncRequest(int slave, const frame::ControllerFrame &f, int mode,
                            uint8_t *answer) = 0;
    // An unanswered frame (codes 2 and 3): the queue's result.
    virtual int Post(int slave, const frame::ControllerFrame &f) = 0;
    // Array slots: queue a block into a slot (mode 2 reads, 3 writes), and
    // wait for the slot's answer (bounded: a lost answer gives 4). The
    // array transfer lock is held around a whole transfer.
    virtual int QueueBlock(int slave, int slot, const frame::ControllerFrame &f, int mode) = 0;
    virtual int AwaitBlock(int slot, uint8_t *answer) = 0;
    virtual void LockArrays() = 0;
    virtual void UnlockArrays() = 0;
    // The call lock serialises calls so counters go out in order.
    virtual void LockCalls() = 0;
    virtual void UnlockCalls() = 0;
    virtual void RetryPause() = 0;
    virtual int RetryCount() = 0;
    // The slave's stored error (last synchronous result) for array transfers.
    virtual int StoredError(int slave) = 0;
    virtual void StoreError(int slave, int error) = 0;
    virtual void QueueProbe(int slave) = 0;
    virtual bool FastLink(int slave) = 0;  // Ethernet socket link and protocol level above 15
    virtual bool Rs485() = 0;

    // Counts a statistics code (19: an answer of the wrong length).
    virtual void CountStatistic(int) {}

    CallCounter calls;

protected:
    ~AccessLink() = default;
};

// SetVarN / GetVarN: 31, 201..203, 221, request errors, 400 + n, 114, 261.
int SetVarWorker(AccessLink &link, const char *name, double value, int slave);
int GetVarWorker(AccessLink &link, const char *name, double *value, int slave);
// SetVarN64 / GetVarN64: 220 unless type 8.
int SetVar64Worker(AccessLink &link, const char *name, int64_t value, int slave);
int GetVar64Worker(AccessLink &link, const char *name, int64_t *value, int slave);

// The array transfer (any buffer mode): 0 for a count below 1; the stored
// error of a failed slave (4 as 104), 270, 275, block results.
int TransferArray(AccessLink &link, int slave, void *buffer, uint32_t addressWord, int count,
                  int bufferMode, bool read, uint8_t *status);
// The array exports by name: setArrayN / getArrayN (word mode), the D forms
// (double mode), the S forms (short mode, type 1 only: 204); 221 for a
// 64-bit variable given to the word or double forms.
int ArrayByNameWorker(AccessLink &link, const char *name, void *buffer, int count, int bufferMode,
                      bool read, int slave);

// getPac: 273, 203, 274, 272, 501, request errors, 400 + n, 114, 261. types
// gets one byte per name, data up to 252 bytes.
int GetPacWorker(AccessLink &link, const char *names, char *types, uint8_t *data, int slave);
// GetScopeData: 301 unless exactly two names, lookups, 300, 261, 400 + n, 114.
int ScopeDataWorker(AccessLink &link, const char *names, double values[2], int16_t *word,
                    int slave);
// getAndSetArrayN: raw element bytes both ways (203 when a name is unknown).
int GetAndSetWorker(AccessLink &link, const char *readName, int readCount, void *readData,
                    const char *writeName, int writeCount, const void *writeData, int slave);
// getAndSetArrayDN: counts limited to 100, values as floats on the wire.
int GetAndSetDoublesWorker(AccessLink &link, const char *readName, int readCount,
                           double *readValues, const char *writeName, int writeCount,
                           const double *writeValues, int slave);
// getStateN: 601 unknown, else the database's state value result.
int GetStateWorker(AccessLink &link, int slave, const char *state, int32_t *value);

// setStateN: 601 unknown, 600, 400 + n.
int SetStateWorker(AccessLink &link, int slave, const char *state, int on);

// RunFuncVexaN: the task number, or -1 with the text (251 unknown function).
int RunFuncWorker(AccessLink &link, const char *function, char *text, std::size_t textSize,
                  int slave);
// SetArrayRunFuncN: the task number, or -1 with the text (251, 201, 221, ...).
int SetArrayRunFuncWorker(AccessLink &link, const char *array, const int32_t *values, int count,
                          const char *function, char *text, std::size_t textSize, int slave);

// killTask: 261 in boot mode, 262, 201, else the writes' result.
int KillTaskWorker(AccessLink &link, int first, int end, int kind, int slave);

// A system variable of the slave by its index into the system variable
// table: 201 when the slave does not define it, else the request's result;
// status (may be null) receives the answer's status byte.
int ReadSysVar32(AccessLink &link, int slave, int index, uint32_t *value, uint8_t *status);
// An unanswered 32-bit write of a system variable: 201, or the queue's result.
int PostSysVar32(AccessLink &link, int slave, int index, uint32_t value);

// The slave's mode switch as it goes over the wire (mode 1 normal: 1 posted
// to comreboot; mode 0 boot: 1 posted to sw_reset, else the core type's
// default boot address, else bootst). kNoBootAddress when no boot address is
// known, 201 without comreboot, else the queue's result.
constexpr int kNoBootAddress = -100;
int PostSlaveMode(AccessLink &link, int slave, int mode);

}  // namespace tavi::access
