/*
 * Carries out named operations on a slave: reading and writing variables and arrays, running
 * functions, setting states, killing tasks and switching the mode. A typical worker checks the
 * slave number, resolves names under the database lock, plans a frame, exchanges it over the
 * AccessLink and decodes the answer into locals before it touches the caller's output. Single
 * variables share VarRequest, both get-and-set workers share ExchangeGetAndSet, and arrays go
 * through TransferArray, which follows the ArrayTransfer state machine block by block. The
 * database lock is released before a request goes out, so a slow slave does not hold up other
 * lookups.
 */
#include "tavi/core/access/access_workers.h"

#include <cstring>
#include <vector>

#include "tavi/core/access/state_access.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/result/result_text.h"

namespace tavi::access {

using frame::ControllerFrame;

namespace {

// Ties the database lock to a scope, so that an early return releases it too. The reference from
// db() may be used only while this object lives; values needed later must be copied out first.
class DbLock {
public:
    explicit DbLock(AccessLink &l) : link_(l), db_(l.LockDatabase()) {}
    ~DbLock() { link_.UnlockDatabase(); }
    const RvxDatabase &db() const { return db_; }

private:
    AccessLink &link_;
    const RvxDatabase &db_;
};

struct SlaveFacts {
    int coreType = 0;
    int boardKind = 0;
    int protocolLevel = 0;
    int stateBits = 0;
};

// The braces fill SlaveFacts by position, so its fields and these calls must keep the same order.
SlaveFacts Facts(const RvxDatabase &db, int slave)
{
    return {db.CoreType(slave), db.BoardKind(slave), db.ProtocolLevel(slave), db.StateBitCount(slave)};
}

// The lock ends with this function; the caller goes on to its request with nothing but the filled
// VarRef.
int LookupLocked(AccessLink &link, const char *name, int slave, VarRef *var)
{
    DbLock lock(link);
    return LookupVar(lock.db(), name, slave, var);
}

// One synchronous exchange and the write-answer rule.
int Exchange(AccessLink &link, int slave, const ControllerFrame &f, int mode, uint8_t *answer)
{
    return link.SyncRequest(slave, f, mode, answer);
}

// Sends a call frame that is complete except for its counter stamp, which is added here just
// before the exchange.
int CallFunction(AccessLink &link, int slave, ControllerFrame &f)
{
    int level = 0;
    {
        // The level is read in its own scope, so the database lock is free again before the call
        // lock is taken and the exchange waits.
        DbLock lock(link);
        level = lock.db().ProtocolLevel(slave);
    }
    uint8_t answer[frame::kFrameCapacity] = {};
    // Stamp and exchange stay under one lock. If it were released between them, another call could
    // take a later counter and still go out first.
    link.LockCalls();
    link.calls.Stamp(f, level);
    int r = Exchange(link, slave, f, kReqCall, answer);
    // Released before r is looked at, so a failed exchange leaves the lock free as well.
    link.UnlockCalls();
    if (r)
        return r;
    return DecodeCallAnswer(answer, nullptr);
}

// A null text or a size of 0 means that the caller wants no message, and nothing is formatted.
void FunctionText(int result, const char *name, char *text, std::size_t size, int slave)
{
    if (text && size)
        FormatResultText(result, name, slave, text, size, nullptr);
}

}  // namespace

// ---- system variables and the mode switch ------------------------------------

namespace {

// The slave's address of a system variable, looked up under the database lock.
int SysVarAddress(AccessLink &link, int slave, int index, uint32_t *address)
{
    if (int r = CheckSlave(slave))
        return r;
    DbLock lock(link);
    return LookupSysVar(lock.db(), slave, index, 0, address);
}

}  // namespace

// When the lookup or the exchange fails, neither value nor status is written, so a caller that
// looks at status must preset it.
int ReadSysVar32(AccessLink &link, int slave, int index, uint32_t *value, uint8_t *status)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(link, slave, index, &address))
        return r;
    ControllerFrame f;
    PlanReadLong(f, slave, address);
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Exchange(link, slave, f, kReqRead, answer))
        return r;
    uint32_t v = 0;
    const int r = DecodeReadLong(answer, &v, status);
    // A null value is allowed: the read still takes place and its result code and status still
    // reach the caller.
    if (r == kOk && value)
        *value = v;
    return r;
}

// Success means only that the queue took the frame; no answer is decoded here.
int PostSysVar32(AccessLink &link, int slave, int index, uint32_t value)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(link, slave, index, &address))
        return r;
    ControllerFrame f;
    if (int r = PlanPost32(f, slave, address, value))
        return r;
    return link.Post(slave, f);
}

int PostSlaveMode(AccessLink &link, int slave, int mode)
{
    if (int r = CheckSlave(slave))
        return r;
    // Any mode other than 0 counts as normal. This branch comes before the lock below because
    // PostSysVar32 takes the database lock itself.
    if (mode != 0)
        return PostSysVar32(link, slave, kSvComReboot, 1);
    int32_t target;
    {
        // All three inputs of the boot address are read under one lock, and only the resulting
        // number leaves the scope, so the lock is not held while the frame is posted.
        DbLock lock(link);
        const RvxDatabase &db = lock.db();
        target = BootRequestAddress(db.SysVar(slave, kSvSwReset).address, db.CoreType(slave),
                                    db.SysVar(slave, kSvBootSt).address);
    }
    // Must be tested before the cast below, which would turn the marker into an ordinary-looking
    // unsigned address.
    if (target == kNoAddress)
        return kNoBootAddress;
    ControllerFrame f;
    if (int r = PlanPost32(f, slave, static_cast<uint32_t>(target), 1))
        return r;
    return link.Post(slave, f);
}

namespace {

// The steps of every single-variable request: slave check, name lookup, the
// planned frame, its exchange, and the answer's decode with the boot-mode
// status. plan(frame, var) and decode(answer, var, status) give results.
template <typename Plan, typename Decode>
int VarRequest(AccessLink &link, const char *name, int slave, int mode, Plan plan, Decode decode)
{
    if (int r = CheckSlave(slave))
        return r;
    VarRef var;
    if (int r = LookupLocked(link, name, slave, &var))
        return r;
    ControllerFrame f;
    if (int r = plan(f, var))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    // A failed exchange returns its own code at once; there is no answer to decode and no status
    // to combine with it.
    if (int r = Exchange(link, slave, f, mode, answer))
        return r;
    uint8_t status = 0;
    // The decoder sets status even though its result is returned separately, because
    // WithBootStatus needs both to form the final code.
    const int r = decode(answer, var, &status);
    return WithBootStatus(r, status);
}

// Gives DecodeWrite the three-argument shape VarRequest expects; a write answer is decoded without
// the variable's type.
int DecodeWriteOf(const uint8_t *answer, const VarRef &, uint8_t *status) { return DecodeWrite(answer, status); }

}  // namespace

int SetVarWorker(AccessLink &link, const char *name, double value, int slave)
{
    return VarRequest(
        link, name, slave, kReqWrite,
        [&](ControllerFrame &f, const VarRef &var) { return PlanSetVar(f, slave, var, value); }, DecodeWriteOf);
}

// The caller's value is stored on the decoder's own result, before VarRequest applies the boot
// status. It keeps its old content when the decode fails.
int GetVarWorker(AccessLink &link, const char *name, double *value, int slave)
{
    return VarRequest(
        link, name, slave, kReqRead, [&](ControllerFrame &f, const VarRef &var) { return PlanGetVar(f, slave, var); },
        [&](const uint8_t *answer, const VarRef &var, uint8_t *status) {
            double v = 0;
            const int r = DecodeGetVar(answer, var, &v, status);
            if (r == kOk && value)
                *value = v;
            return r;
        });
}

int SetVar64Worker(AccessLink &link, const char *name, int64_t value, int slave)
{
    return VarRequest(
        link, name, slave, kReqWrite,
        [&](ControllerFrame &f, const VarRef &var) { return PlanSetVar64(f, slave, var, value); }, DecodeWriteOf);
}

// Unlike GetVarWorker, the decoder needs no VarRef, since the answer is always taken as one
// int64_t.
int GetVar64Worker(AccessLink &link, const char *name, int64_t *value, int slave)
{
    return VarRequest(
        link, name, slave, kReqRead, [&](ControllerFrame &f, const VarRef &var) { return PlanGetVar64(f, slave, var); },
        [&](const uint8_t *answer, const VarRef &, uint8_t *status) {
            int64_t v = 0;
            const int r = DecodeGetVar64(answer, &v, status);
            if (r == kOk && value)
                *value = v;
            return r;
        });
}

// Moves a whole array as a series of blocks, with several in flight at once. A read decodes each
// good block straight into buffer, so after a failure the buffer may be partly filled.
int TransferArray(AccessLink &link, int slave, void *buffer, uint32_t addressWord, int count,
                  int bufferMode, bool read, uint8_t *status)
{
    // Cleared before the first return, so that ArrayByNameWorker can combine it with the result
    // even when no block was sent.
    if (status)
        *status = 0;
    // An empty transfer succeeds before the stored error and the buffer are looked at, so a null
    // buffer is fine here.
    if (count < 1)
        return kOk;
    // A slave with a stored error gets no blocks. Only a probe is queued, and the old error is
    // returned in the form StoredErrorResult gives it.
    if (int stored = link.StoredError(slave)) {
        link.QueueProbe(slave);
        return StoredErrorResult(stored);
    }
    ArrayRequest req;
    req.addressWord = addressWord;
    req.count = count;
    req.bufferMode = bufferMode;
    req.read = read;
    {
        DbLock lock(link);
        SlaveFacts s = Facts(lock.db(), slave);
        req.coreType = s.coreType;
        req.boardKind = s.boardKind;
    }
    req.fastLink = link.FastLink(slave);
    ArrayPlan plan;
    // Planning comes before the buffer test, so a denied write is reported as such even when
    // buffer is null.
    if (int r = PlanArray(req, &plan))
        return r;
    if (!buffer)
        return kWriteSize;

    // The block slots belong to the link, so two transfers at once would mix up their answers.
    // There is no return between here and UnlockArrays, and a new one would have to unlock first.
    link.LockArrays();
    ArrayTransfer t(plan, link.RetryCount());
    uint8_t answer[frame::kFrameCapacity];
    // ArrayTransfer decides each step and this loop carries it out. Every kSend must be followed
    // by Sent and every kWait by Answered, or the count of blocks in flight goes wrong.
    for (bool running = true; running;) {
        ArrayBlock b;
        switch (t.Next(&b)) {
        case ArrayTransfer::kSend: {
            ControllerFrame f;
            int r;
            if (plan.read) {
                r = frame::BuildBlockReadFrame(f, b.address, slave, b.bytes);
            } else {
                uint8_t data[frame::kMaxBlockBytes];
                // The block is encoded again from buffer each time it is sent, so the caller's
                // data must stay unchanged until the transfer ends.
                EncodeArrayBlock(plan, b, buffer, data);
                r = frame::BuildBlockWriteFrame(f, b.address, slave, data, b.bytes);
            }
            // A frame that could not be built is not queued, but its error still goes to Sent and
            // is handled like a refusal by the queue.
            if (r == kOk)
                r = link.QueueBlock(slave, b.slot, f, plan.read ? kReqRead : kReqWrite);
            t.Sent(r);
            break;
        }
        case ArrayTransfer::kWait: {
            // Answers are collected in the order of sending. This reference points into the
            // transfer's ring and is used up before Answered moves on to the next block.
            const ArrayBlock &old = t.Oldest();
            // The answer buffer is reused for each block. Clearing the length byte keeps the
            // previous block's length from being taken for this one's; a write answer of length 0
            // fails the minimum of 4.
            answer[1] = 0;
            int linkResult = link.AwaitBlock(old.slot, answer);
            uint8_t st = 0;
            DecodeKind kind = kDecodeOk;
            int r = DecodeArrayAnswer(answer, linkResult, plan, old, buffer, &st, &kind);
            // With several blocks the status of the last one that arrived wins; a link failure
            // brings no status byte and leaves it alone.
            if (status && linkResult == 0)
                *status = st;
            t.Answered(r, kind);
            break;
        }
        case ArrayTransfer::kPause:
            link.RetryPause();
            break;
        case ArrayTransfer::kDone:
            running = false;
            break;
        }
    }
    link.UnlockArrays();
    // A refusal of our own queue is no error of the slave: its stored error
    // stays as it was.
    int result = t.Result();
    if (!(result >= 151 && result <= 158))
        link.StoreError(slave, t.LastErrorToStore());
    return result;
}

int ArrayByNameWorker(AccessLink &link, const char *name, void *buffer, int count, int bufferMode,
                      bool read, int slave)
{
    if (int r = CheckSlave(slave))
        return r;
    VarRef var;
    if (int r = LookupLocked(link, name, slave, &var))
        return r;
    // The sign of bufferMode selects the host type: negative for 16-bit, 0 for 32-bit words,
    // positive for doubles. A mismatch is refused here, before any block is sent.
    if (bufferMode < 0 && var.typeCode != kType16)
        return kNotShortType;
    if (bufferMode >= 0 && Check32BitType(var.typeCode))
        return kIs64Bit;
    uint8_t status = 0;
    int r = TransferArray(link, slave, buffer, var.address, count, bufferMode, read, &status);
    return WithBootStatus(r, status);
}

int GetPacWorker(AccessLink &link, const char *names, char *types, uint8_t *data, int slave)
{
    if (int r = CheckSlave(slave))
        return r;
    uint32_t addresses[kPacMaxNames];
    char found[kPacMaxNames];
    int count = 0;
    ControllerFrame f;
    PackedPlan plan;
    {
        // The lookup and the plan share one lock, so the addresses and the slave's facts come from
        // the same state of the database. Planning only builds the frame, so nothing waits under
        // the lock.
        DbLock lock(link);
        if (int r = LookupPacNames(lock.db(), names, slave, addresses, found, &count))
            return r;
        SlaveFacts s = Facts(lock.db(), slave);
        if (int r = PlanPackedRead(f, slave, addresses, count, s.coreType, s.protocolLevel, &plan))
            return r;
    }
    // Types are known without the slave, so they are filled even when the exchange below fails.
    if (types)
        for (int i = 0; i < count; ++i)
            types[i] = found[i];
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Exchange(link, slave, f, kReqRead, answer))
        return r;
    uint8_t status = 0;
    uint8_t local[kPacMaxBytes];
    int r = DecodePackedAnswer(answer, plan, local, &status);
    if (r == kAnswerSize)
        link.CountStatistic(kStatBadAnswerLength);
    // The caller's data must have room for plan.total bytes; no size is passed in to check it
    // against.
    if (r == kOk && data)
        std::memcpy(data, local, static_cast<std::size_t>(plan.total));
    return WithBootStatus(r, status);
}

int ScopeDataWorker(AccessLink &link, const char *names, double values[2], int16_t *word,
                    int slave)
{
    if (int r = CheckSlave(slave))
        return r;
    VarRef vars[2];
    {
        DbLock lock(link);
        if (int r = LookupScopePair(lock.db(), names, slave, vars))
            return r;
    }
    ControllerFrame f;
    // The order of the addresses must match vars, because DecodeScopePair uses vars to interpret
    // the answer.
    const uint32_t addresses[2] = {vars[0].address, vars[1].address};
    if (int r = frame::BuildReadListFrame(f, slave, addresses, 2))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Exchange(link, slave, f, kReqRead, answer))
        return r;
    double v[2] = {0, 0};
    int16_t w = 0;
    int r = DecodeScopePair(answer, vars, v, &w, nullptr);
    // Both values and the word are stored together or not at all, and either output may be null.
    if (r == kOk) {
        if (values) {
            values[0] = v[0];
            values[1] = v[1];
        }
        if (word)
            *word = w;
    }
    return r;
}

namespace {

// Both names of a get-and-set looked up (203 when either is unknown), with
// the slave's protocol level.
int LookupGetAndSet(AccessLink &link, const char *readName, const char *writeName, int slave,
                    VarRef *rd, VarRef *wr, int *level)
{
    DbLock lock(link);
    // Any failure of either lookup becomes kNoVarTable, so the code of the lookup itself is lost.
    // The second name is not looked up when the first fails.
    if (LookupVar(lock.db(), readName, slave, rd) || LookupVar(lock.db(), writeName, slave, wr))
        return kNoVarTable;
    *level = lock.db().ProtocolLevel(slave);
    return kOk;
}

// One get-and-set request of element bytes: the write bytes go as they are,
// the read bytes (at most kMaxGetBytes) come back into readData unchanged.
int ExchangeGetAndSet(AccessLink &link, int slave, const VarRef &rd, const VarRef &wr,
                      const GetAndSetPlan &sizes, void *readData, const void *writeData, int level)
{
    // A null pointer is accepted only for a side that moves no bytes, so a pure read or a pure
    // write can leave the other one out.
    if ((sizes.readBytes > 0 && !readData) || (sizes.writeBytes > 0 && !writeData))
        return kWriteSize;
    ControllerFrame f;
    if (int r = PlanGetAndSet(f, slave, rd.address, sizes.readBytes, wr.address,
                              static_cast<const uint8_t *>(writeData), sizes.writeBytes, level))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Exchange(link, slave, f, kReqRead, answer))
        return r;
    uint8_t local[frame::kMaxGetBytes];
    int r = DecodeGetAndSetAnswer(answer, sizes.readBytes, local, nullptr);
    if (r == kAnswerSize)
        link.CountStatistic(kStatBadAnswerLength);
    // The size test also keeps a null readData, allowed for 0 bytes, away from memcpy.
    if (r == kOk && sizes.readBytes > 0)
        std::memcpy(readData, local, static_cast<std::size_t>(sizes.readBytes));
    return r;
}

}  // namespace

int GetAndSetWorker(AccessLink &link, const char *readName, int readCount, void *readData,
                    const char *writeName, int writeCount, const void *writeData, int slave)
{
    if (int r = CheckSlave(slave))
        return r;
    VarRef rd, wr;
    int level = 0;
    if (int r = LookupGetAndSet(link, readName, writeName, slave, &rd, &wr, &level))
        return r;
    GetAndSetPlan sizes;
    if (int r = PlanGetAndSetSizes(rd, readCount, wr, writeCount, &sizes))
        return r;
    return ExchangeGetAndSet(link, slave, rd, wr, sizes, readData, writeData, level);
}

int GetAndSetDoublesWorker(AccessLink &link, const char *readName, int readCount,
                           double *readValues, const char *writeName, int writeCount,
                           const double *writeValues, int slave)
{
    if (int r = CheckSlave(slave))
        return r;
    // The counts are limited before the sizes are planned, so that the planned bytes and the local
    // arrays below are based on the same numbers.
    readCount = LimitDoubleCount(readCount);
    writeCount = LimitDoubleCount(writeCount);
    VarRef rd, wr;
    int level = 0;
    if (int r = LookupGetAndSet(link, readName, writeName, slave, &rd, &wr, &level))
        return r;
    GetAndSetPlan sizes;
    if (int r = PlanGetAndSetSizes(rd, readCount, wr, writeCount, &sizes))
        return r;
    // Each element in its own width: 2 bytes for a 16-bit array, 4 else.
    uint8_t out[4 * kGetAndSetDoubleMax];
    uint8_t in[4 * kGetAndSetDoubleMax] = {};
    if (writeCount > 0) {
        if (!writeValues)
            return kWriteSize;
        // Ten values fill 20 bytes for a 16-bit array and 40 bytes otherwise, which the 4 bytes
        // per element of out always cover.
        DoublesToElementBytes(writeValues, writeCount, wr.typeCode, out);
    }
    int r = ExchangeGetAndSet(link, slave, rd, wr, sizes, in, out, level);
    // A null readValues only drops the result; the exchange has taken place and the write has been
    // done.
    if (r == kOk && readCount > 0 && readValues)
        ElementBytesToDoubles(in, readCount, rd.typeCode, readValues);
    return r;
}

// Sends no request: the value comes from the database, which stays locked until it has been
// copied.
int GetStateWorker(AccessLink &link, int slave, const char *state, int32_t *value)
{
    if (int r = CheckSlave(slave))
        return r;
    DbLock lock(link);
    int32_t v = 0;
    int r = GetStateByName(lock.db(), state, slave, &v);
    if (r == kOk && value)
        *value = v;
    return r;
}

int SetStateWorker(AccessLink &link, int slave, const char *state, int on)
{
    if (int r = CheckSlave(slave))
        return r;
    int number = 0;
    int bits = 0;
    {
        DbLock lock(link);
        if (int r = LookupState(lock.db(), state, slave, &number))
            return r;
        // Read under the same lock as the state's number, so that PlanSetState gets a number and a
        // bit count that belong together.
        bits = lock.db().StateBitCount(slave);
    }
    ControllerFrame f;
    if (int r = PlanSetState(f, slave, number, on != 0, bits))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Exchange(link, slave, f, kReqState, answer))
        return r;
    return DecodeWrite(answer, nullptr);
}

// Returns -1 with a message where other workers return a code. A code from the exchange takes the
// same way through RunResultToText.
int RunFuncWorker(AccessLink &link, const char *function, char *text, std::size_t textSize,
                  int slave)
{
    if (int r = CheckSlave(slave)) {
        FunctionText(r, function, text, textSize, slave);
        return -1;
    }
    uint32_t label = 0;
    {
        DbLock lock(link);
        if (int r = LookupFunction(lock.db(), function, slave, &label)) {
            FunctionText(r, function, text, textSize, slave);
            return -1;
        }
    }
    ControllerFrame f;
    frame::BuildCallFrame(f, slave, label);
    int r = CallFunction(link, slave, f);
    return RunResultToText(r, text, textSize, slave, nullptr);
}

int SetArrayRunFuncWorker(AccessLink &link, const char *array, const int32_t *values, int count,
                          const char *function, char *text, std::size_t textSize, int slave)
{
    if (int r = CheckSlave(slave)) {
        FunctionText(r, function, text, textSize, slave);
        return -1;
    }
    VarRef var;
    uint32_t label = 0;
    int coreType = 0;
    {
        DbLock lock(link);
        // The function is looked up first, so when both names are unknown the message names the
        // function.
        if (int r = LookupFunction(lock.db(), function, slave, &label)) {
            FunctionText(r, function, text, textSize, slave);
            return -1;
        }
        if (int r = LookupVar(lock.db(), array, slave, &var)) {
            FunctionText(r, array, text, textSize, slave);
            return -1;
        }
        if (int r = Check32BitType(var.typeCode)) {
            FunctionText(r, array, text, textSize, slave);
            return -1;
        }
        coreType = lock.db().CoreType(slave);
    }
    ControllerFrame f;
    // The array values and the call travel in one frame, so they need no separate write. A
    // planning error skips the call and is turned into text below.
    int r = PlanCallWithArgs(f, slave, link.Rs485(), var.address, coreType, values, count, label);
    if (r == kOk)
        r = CallFunction(link, slave, f);
    return RunResultToText(r, text, textSize, slave, nullptr);
}

int KillTaskWorker(AccessLink &link, int first, int end, int kind, int slave)
{
    if (int r = CheckSlave(slave))
        return r;
    uint32_t boot = 0;
    uint8_t status = 0;
    // The boot state is read from the slave itself before any task is touched. ReadSysVar32 takes
    // the database lock, so it must run outside the scope below.
    int probe = ReadSysVar32(link, slave, kSvBootSt, &boot, &status);
    if (probe == kOk && BootProbeResult(boot, status) != 0)
        return kBootMode;
    if (probe != kOk)
        return probe;
    KillTaskPlan plan;
    {
        DbLock lock(link);
        const RvxDatabase &db = lock.db();
        SysVarEntry mask = db.SysVar(slave, kSvTmask);
        SysVarEntry st = db.SysVar(slave, kSvTaskSt);
        if (int r = PlanKillTask(first, end, kind, mask.size, st.address, mask.address,
                                 db.BoardKind(slave), &plan))
            return r;
    }
    // The steps run in plan order and the first failure ends the loop; writes already made stay in
    // effect.
    for (int i = 0; i < plan.steps; ++i) {
        const TaskWrite &w = plan.step[i];
        int r;
        if (w.count == 1) {
            ControllerFrame f;
            r = PlanWriteLong(f, slave, w.address, w.value);
            uint8_t answer[frame::kFrameCapacity] = {};
            if (r == kOk)
                r = Exchange(link, slave, f, kReqWrite, answer);
            if (r == kOk)
                r = DecodeWrite(answer, nullptr);
        } else {
            // A longer step writes the same value to w.count consecutive elements, so a count of
            // 32 becomes 32 equal words. Unlike the single write above, this path stops at a
            // stored error of the slave.
            std::vector<uint32_t> words(static_cast<std::size_t>(w.count), w.value);
            r = TransferArray(link, slave, words.data(), w.address, w.count, kModeWord, false, nullptr);
        }
        if (r != kOk)
            return r;
    }
    return kOk;
}

}  // namespace tavi::access
