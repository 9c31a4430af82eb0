/*
 * Gives the record engine its access to the controller: database lookups, single reads and writes,
 * and the sample requests kept in flight. Lookups hold the database lock only while they read, and
 * controller requests go out after it is released. Most accesses resolve an address, plan a frame,
 * send it and decode the answer, and the first nonzero result ends the chain. Samples take another
 * path: QueueSample arms a slot and hands the frame to the link engine, AwaitSample collects the
 * answer, and CancelSamples has to release the slots before the object goes.
 */
#include "tavi/tools/recwin/com_record_link.h"

#include <windows.h>

#include <cstring>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {
namespace {

// Returned in place of 0 when an access succeeded but its status byte has kBootStatusBit set. An
// error of the access itself takes precedence.
constexpr int kBootResult = 261;
constexpr uint8_t kBootStatusBit = 0x40;

}  // namespace

// The waiters hold pointers into the slots, so they must be released before the slots are
// destroyed.
ComRecordLink::~ComRecordLink() { CancelSamples(); }

// All fields are read under one lock and so belong to the same database. An unknown slave gives
// the default record, without defined set.
record::RecSlaveInfo ComRecordLink::SlaveInfo(int slave)
{
    record::RecSlaveInfo info;
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    if (!d || slave < 0 || slave >= kMaxSlaves || !d->HasName(slave))
        return info;
    info.defined = true;
    info.coreType = d->CoreType(slave);
    info.boardKind = d->BoardKind(slave);
    info.page0 = d->SysVar(slave, kSvPage0).address;
    const SysVarEntry buf = d->SysVar(slave, kSvRecBuf);
    info.recBufAddress = buf.address;
    // -1 marks a slave without a record buffer, whatever size its entry holds.
    info.recBufLength = buf.address != kNoAddress ? buf.size : -1;
    info.rpTrs = d->SysVar(slave, kSvRpTrs).address;
    info.rpFifo = d->SysVar(slave, kSvRpFifo).address;
    info.rnumvar = d->SysVar(slave, kSvRnumvar).address;
    info.hasTrigMode = d->SysVar(slave, kSvRecTrigMode).address != kNoAddress;
    return info;
}

// Asks slave 0 only; its entry stands for the whole database.
bool ComRecordLink::OffersClip16()
{
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    return d && d->SysVar(0, kSvRecClip16).address != kNoAddress;
}

// Also 0 when no slave is defined, so the result does not prove that slave 0 exists.
int ComRecordLink::FirstDefinedSlave()
{
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    for (int s = 0; d && s < kMaxSlaves; ++s)
        if (d->HasName(s))
            return s;
    return 0;
}

// The rate comes from the database, or from the controller when the source is 3 and the variable
// has an address. 20000 stands in when there is no database, the slave is out of range, or the
// read fails or gives no positive value.
double ComRecordLink::SampleRate(int slave)
{
    int source = 0;
    double rate = 20000.0;
    uint32_t address = 0;
    bool readIt = false;
    {
        // This scope ends the lock before ReadVarDouble, so the database is not held for a round
        // trip to the controller.
        LockGuard db(c_.databaseLock);
        const RvxDatabase *d = c_.DatabaseForRecord();
        if (d && slave >= 0 && slave < kMaxSlaves) {
            rate = d->SampleRate(slave);
            source = d->SampleRateSource(slave);
            const SysVarEntry e = d->SysVar(slave, kSvSampRate);
            readIt = source == 3 && e.address != kNoAddress;
            address = static_cast<uint32_t>(e.address);
        }
    }
    if (readIt) {
        double value = 0;
        rate = ReadVarDouble(slave, address, &value) == 0 && value > 0 ? value : 20000.0;
    }
    return rate;
}

// Returns false without touching out when nothing is found.
bool ComRecordLink::FindVariable(int slave, const char *prefix, record::RecLookup *out)
{
    if (slave < 0 || slave >= kMaxSlaves || !prefix || !out)
        return false;
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    if (!d)
        return false;
    int typeCode = 0, flags = 0;
    int32_t address = kNoAddress;
    char full[kVarNameSize + 8] = {};
    const int r = d->FindVarByPrefix(prefix, slave, &typeCode, &address, &flags, false, true, true, full,
                                     sizeof full);
    if (r < 0)
        return false;
    // Type 16 is a state, which has a number instead of an address. It is looked up by the full
    // name, since the caller may have given only a prefix.
    if (r == 16) {
        const int number = d->FindState(full, slave);
        if (number < 0)
            return false;
        out->address = number;
        out->isState = true;
        out->typeCode = 16;
        return true;
    }
    out->address = address;
    out->typeCode = static_cast<uint8_t>(typeCode);
    out->isState = false;
    return true;
}

bool ComRecordLink::FindState(int slave, const char *name, int32_t *number)
{
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    const int n = d && slave >= 0 && slave < kMaxSlaves ? d->FindState(name, slave) : -1;
    if (n < 0)
        return false;
    *number = n;
    return true;
}

int ComRecordLink::GetStateValue(int slave, int32_t number, int32_t *value)
{
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    return d ? d->GetStateValue(slave, number, value) : 1;
}

bool ComRecordLink::FindLabel(int slave, const char *name, int32_t *address)
{
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    int index = 0;
    return d && d->FindLabel(name, slave, address, &index) == 0;
}

const SlaveNameSource *ComRecordLink::SlaveNames() { return &c_; }

// 201 stands for no database or a slave out of range. The range is tested before the lookup uses
// the slave.
int ComRecordLink::SysVarAddress(int slave, int index, uint32_t *address)
{
    LockGuard db(c_.databaseLock);
    const RvxDatabase *d = c_.DatabaseForRecord();
    if (!d || slave < 0 || slave >= kMaxSlaves)
        return 201;
    return access::LookupSysVar(*d, slave, index, 0, address);
}

// The answer buffer has to hold a whole frame; the callers here pass kFrameCapacity bytes.
int ComRecordLink::Request(int slave, const frame::ControllerFrame &f, int mode, uint8_t *answer)
{
    if (!c_.accessLink)
        return 153;
    return c_.accessLink->SyncRequest(slave, f, mode, answer);
}

int ComRecordLink::ReadSysVar32(int slave, int index, uint32_t *value)
{
    if (!c_.accessLink)
        return 153;
    uint8_t status = 0;
    const int r = access::ReadSysVar32(*c_.accessLink, slave, index, value, &status);
    return r == 0 && (status & kBootStatusBit) ? kBootResult : r;
}

int ComRecordLink::WriteSysVar32(int slave, int index, uint32_t value)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(slave, index, &address))
        return r;
    frame::ControllerFrame f;
    if (int r = access::PlanWriteLong(f, slave, address, value))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Request(slave, f, access::kReqWrite, answer))
        return r;
    uint8_t status = 0;
    const int r = access::DecodeWrite(answer, &status);
    return r == 0 && (status & kBootStatusBit) ? kBootResult : r;
}

// Returns 271 for a count outside 1 to kMaxRecVars, which also keeps the memcpy inside copy.
int ComRecordLink::WriteSysArray(int slave, int index, const uint32_t *values, int count)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(slave, index, &address))
        return r;
    if (!c_.accessLink)
        return 153;
    // TransferArray serves both directions and takes a writable buffer, so the caller's constant
    // values are copied first.
    uint32_t copy[record::kMaxRecVars] = {};
    if (count < 1 || count > record::kMaxRecVars)
        return 271;
    std::memcpy(copy, values, sizeof(uint32_t) * static_cast<std::size_t>(count));
    uint8_t status = 0;
    const int r = access::TransferArray(*c_.accessLink, slave, copy, address, count, access::kModeWord, false,
                                        &status);
    return r == 0 && (status & kBootStatusBit) ? kBootResult : r;
}

int ComRecordLink::ReadLong(int slave, uint32_t addressWord, int32_t *value)
{
    frame::ControllerFrame f;
    access::PlanReadLong(f, slave, addressWord);
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Request(slave, f, access::kReqRead, answer))
        return r;
    uint32_t word = 0;
    uint8_t status = 0;
    const int r = access::DecodeReadLong(answer, &word, &status);
    // The value is stored even if kBootResult is returned below, so a set value does not imply a
    // result of 0.
    if (r == 0)
        *value = static_cast<int32_t>(word);
    return r == 0 && (status & kBootStatusBit) ? kBootResult : r;
}

int ComRecordLink::ReadVarDouble(int slave, uint32_t addressWord, double *value)
{
    access::VarRef var;
    var.address = addressWord;
    // The address word itself tells the type: 0x20000100 is read as type 3, a float, and
    // 0x00000100 as type 2.
    var.typeCode = (addressWord & 0x20000000u) ? 3 : 2;
    frame::ControllerFrame f;
    if (int r = access::PlanGetVar(f, slave, var))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Request(slave, f, access::kReqRead, answer))
        return r;
    uint8_t status = 0;
    const int r = access::DecodeGetVar(answer, var, value, &status);
    return r == 0 && (status & kBootStatusBit) ? kBootResult : r;
}

// The status byte is not turned into kBootResult here; the result is that of the transfer alone.
int ComRecordLink::ReadWords(int slave, uint32_t address, uint16_t *words, int count)
{
    if (!c_.accessLink)
        return 153;
    uint8_t status = 0;
    return access::TransferArray(*c_.accessLink, slave, words, address, count, access::kModeShort, true, &status);
}

// Returns the decoded call answer as it is, with success from 1000 up as Trigger expects. Planning
// and link errors come back through the same number.
int ComRecordLink::RunRecordSync(int slave, int32_t rnumvarAddress, int32_t count, int32_t functionAddress)
{
    int coreType = 0;
    {
        LockGuard db(c_.databaseLock);
        if (const RvxDatabase *d = c_.DatabaseForRecord())
            coreType = d->CoreType(slave);
    }
    frame::ControllerFrame f;
    const int32_t values[1] = {count};
    if (int r = access::PlanCallWithArgs(f, slave, c_.Settings().medium == kMediumRs485,
                                         static_cast<uint32_t>(rnumvarAddress), coreType, values, 1,
                                         static_cast<uint32_t>(functionAddress)))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = Request(slave, f, access::kReqCall, answer))
        return r;
    uint8_t status = 0;
    return access::DecodeCallAnswer(answer, &status);
}

// No answer is decoded here, unlike in WriteSysVar32, so 0 does not confirm the new value.
int ComRecordLink::PostSysVar16(int slave, int index, uint16_t value)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(slave, index, &address))
        return r;
    frame::ControllerFrame f;
    if (int r = access::PlanPost16(f, slave, address, value))
        return r;
    return c_.accessLink ? c_.accessLink->Post(slave, f) : 153;
}

// The slot must not be in use by an earlier request: arming it again reuses its word and answer
// buffer.
int ComRecordLink::QueueSample(int slot, const uint8_t *bytes, int length)
{
    if (slot < 0 || slot >= record::kAnswerSlots || !c_.linkEngine || length < 4 ||
        length > static_cast<int>(frame::kFrameCapacity))
        return 153;
    Slot &s = slots_[slot];
    // Preset to a nonzero result, so a word that nobody wrote does not read as success.
    s.word = 4;
    frame::ControllerFrame f;
    std::memcpy(f.b, bytes, static_cast<std::size_t>(length));
    queue::RequestSpec spec;
    spec.tag = 0;
    spec.mode = access::kReqRead;
    // Armed before the frame is queued, as the answer may arrive at once.
    s.waiter.Arm(spec, &s.word, s.answer, sizeof s.answer);
    return c_.linkEngine->EnqueueRequest(f, spec, false);
}

// False leaves result and answer untouched and the request still armed, so the caller has to
// cancel it before using the slot again. On success the whole slot buffer is copied, and answer
// must be at least that large.
bool ComRecordLink::AwaitSample(int slot, uint32_t timeoutMs, int32_t *result, uint8_t *answer)
{
    if (slot < 0 || slot >= record::kAnswerSlots || !c_.linkEngine)
        return false;
    Slot &s = slots_[slot];
    if (!c_.linkEngine->AwaitAnswer(s.waiter, timeoutMs))
        return false;
    *result = s.word;
    std::memcpy(answer, s.answer, sizeof s.answer);
    return true;
}

// Goes through every slot, including those not in use, so it can be called at any time.
void ComRecordLink::CancelSamples()
{
    if (!c_.linkEngine)
        return;
    for (Slot &s : slots_)
        c_.linkEngine->CancelWaiter(s.waiter);
}

// Passed on unchecked: QueueWithRetries raises it to at least 1, while SampleStep needs 2 or more
// before it tries to recover a lost answer.
int ComRecordLink::RetryCount() { return c_.Settings().retries; }
uint32_t ComRecordLink::RetryPauseMs()
{
    const int32_t ms = c_.Settings().retryPause;
    // A negative setting would turn into a huge unsigned pause; -1 would make Sleep wait forever.
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}
bool ComRecordLink::EthercatMaster() { return c_.EtherCatMaster() != nullptr; }
// Wraps to 0 after about 49.7 days, so times are compared by unsigned difference and not by size.
uint32_t ComRecordLink::NowMs() { return GetTickCount(); }
void ComRecordLink::SleepMs(uint32_t ms) { Sleep(ms); }
// The qualifier is needed, as the member of the same name hides the free function.
void ComRecordLink::ShowOsError(const char *text) { tavi::ShowOsError(text, MB_OK | MB_ICONERROR); }
void ComRecordLink::ShowMemoryError(const char *text)
{
    ShowBox(text, "", MB_OK | MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
}

}  // namespace tavi
