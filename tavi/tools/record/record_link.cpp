/*
 * Connects a record session to one controller: it finds variables and addresses in the database,
 * transfers values, and queues sample requests. Lookups run under the database lock held by a Db
 * object, and where a method here needs both, the lookup ends before its transfer begins.
 * Synchronous transfers plan a frame, exchange it and decode the answer, giving 0 or the first
 * error code. Samples take another route: QueueSample arms a slot and returns, and AwaitSample
 * later collects the answer from the same slot. Those slots are written from outside, so
 * CancelSamples has to run before they go away.
 */
#include "tavi/tools/record/record_link.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/access/func_access.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

using namespace record;

namespace {

// The database under the controller's lock for one lookup.
class Db {
public:
    // The lock is held for the object's whole life, so callers keep it in a small block and copy
    // out what they need. The references it hands out must not be used after that block.
    explicit Db(COMHAND &c) : link_(*c.accessLink), db_(link_.LockDatabase()) {}
    ~Db() { link_.UnlockDatabase(); }
    const RvxDatabase *operator->() const { return &db_; }
    const RvxDatabase &operator*() const { return db_; }

private:
    // Must stay declared before db_: members are initialised in this order, and db_ is obtained
    // through link_.
    access::AccessLink &link_;
    const RvxDatabase &db_;
};

bool ValidSlave(int slave) { return slave >= 0 && slave < record::kMaxSlaves; }

}  // namespace

ControllerRecordLink::ControllerRecordLink(COMHAND &controller) : c_(controller) {}

// Queued requests still point at the answer storage in slots_, so they are withdrawn before it is
// destroyed.
ControllerRecordLink::~ControllerRecordLink() { CancelSamples(); }

// All fields are read under one lock, so they belong to the same state of the database. A slave
// out of range gets the default values.
RecSlaveInfo ControllerRecordLink::SlaveInfo(int slave)
{
    RecSlaveInfo info;
    if (!ValidSlave(slave))
        return info;
    Db db(c_);
    info.defined = db->HasName(slave);
    info.coreType = db->CoreType(slave);
    info.boardKind = db->BoardKind(slave);
    info.page0 = db->SysVar(slave, kSysPage0).address;
    const SysVarEntry buf = db->SysVar(slave, kSysRecBuf);
    info.recBufAddress = buf.address;
    // Without an address the length is -1, which RecordJob::Arm takes as no FIFO to fall back on.
    info.recBufLength = buf.address == kNoAddress ? -1 : buf.size;
    info.rpTrs = db->SysVar(slave, kSysRpTrs).address;
    info.rpFifo = db->SysVar(slave, kSysRpFifo).address;
    info.rnumvar = db->SysVar(slave, kSysRnumvar).address;
    info.hasTrigMode = db->SysVar(slave, kSysRecTrigMode).address != kNoAddress;
    return info;
}

// Slave 0's entry decides for the whole controller.
bool ControllerRecordLink::OffersClip16()
{
    Db db(c_);
    return db->SysVar(0, kSysRecClip16).address != kNoAddress;
}

// Gives 0 when no slave has a name, so the result is a usable number but no proof that the slave
// exists.
int ControllerRecordLink::FirstDefinedSlave()
{
    Db db(c_);
    for (int s = 0; s < record::kMaxSlaves; ++s)
        if (db->HasName(s))
            return s;
    return 0;
}

double ControllerRecordLink::SampleRate(int slave)
{
    constexpr double kFallback = 20000.0;
    if (!ValidSlave(slave))
        return kFallback;
    int source;
    double rate;
    uint32_t address = 0;
    {
        // The block frees the database before the possible read from the controller below, which
        // takes a lookup and an exchange of its own.
        Db db(c_);
        source = db->SampleRateSource(slave);
        rate = db->SampleRate(slave);
        address = static_cast<uint32_t>(db->SysVar(slave, kSysSampRate).address);
    }
    // Only source 3 needs the controller itself; for the others the database's rate is enough.
    if (source != 3)
        return rate > 0 ? rate : kFallback;
    uint32_t word = 0;
    if (ReadSysVar32(slave, kSysSampRate, &word) != 0)
        return kFallback;
    double value;
    // The address word's flag tells how to read the value: with it, 0x469C4000 is the float
    // 20000.0; without it, 0x4E20 is the integer 20000.
    if (address & 0x20000000u) {
        float f;
        std::memcpy(&f, &word, sizeof f);
        value = f;
    } else {
        value = static_cast<int32_t>(word);
    }
    // Zero, negative and NaN rates all end in the fallback, because callers divide by the result.
    return value > 0 ? value : kFallback;
}

// out is written only on success. State names are refused here, as FindState handles them, and so
// are entries without an address.
bool ControllerRecordLink::FindVariable(int slave, const char *prefix, RecLookup *out)
{
    if (!ValidSlave(slave) || !prefix || !prefix[0])
        return false;
    Db db(c_);
    int typeCode = 0, flags = 0;
    int32_t address = kNoAddress;
    const int type = db->FindVarByPrefix(prefix, slave, &typeCode, &address, &flags, false, false, true);
    if (type < 0 || type == access::kTypeStateName || address == kNoAddress)
        return false;
    out->address = address;
    out->typeCode = static_cast<uint8_t>(typeCode);
    out->isState = false;
    return true;
}

bool ControllerRecordLink::FindState(int slave, const char *name, int32_t *number)
{
    if (!ValidSlave(slave))
        return false;
    Db db(c_);
    const int n = db->FindState(name, slave);
    if (n < 0)
        return false;
    *number = n;
    return true;
}

int ControllerRecordLink::GetStateValue(int slave, int32_t number, int32_t *value)
{
    Db db(c_);
    return db->GetStateValue(slave, number, value);
}

// The address may have been written even when the result is false, so callers must go by the
// result.
bool ControllerRecordLink::FindLabel(int slave, const char *name, int32_t *address)
{
    Db db(c_);
    int index = 0;
    return db->FindLabel(name, slave, address, &index) == 0 && *address != kNoAddress;
}

const SlaveNameSource *ControllerRecordLink::SlaveNames() { return &c_; }

// Gives 201 for a slave out of range. The lock is released on return, which lets the callers start
// their exchange without it.
int ControllerRecordLink::SysVarAddress(int slave, int index, uint32_t *address)
{
    if (!ValidSlave(slave))
        return 201;
    Db db(c_);
    return access::LookupSysVar(*db, slave, index, 0, address);
}

int ControllerRecordLink::ReadSysVar32(int slave, int index, uint32_t *value)
{
    uint8_t status = 0;
    const int r = access::ReadSysVar32(*c_.accessLink, slave, index, value, &status);
    return access::WithBootStatus(r, status);
}

// Nothing is sent if the lookup or the planning fails. The status byte of the answer is merged
// into the result, so a good exchange alone does not mean 0.
int ControllerRecordLink::WriteSysVar32(int slave, int index, uint32_t value)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(slave, index, &address))
        return r;
    frame::ControllerFrame f;
    if (int r = access::PlanWriteLong(f, slave, address, value))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = c_.accessLink->SyncRequest(slave, f, access::kReqWrite, answer))
        return r;
    uint8_t status = 0;
    return access::WithBootStatus(access::DecodeWrite(answer, &status), status);
}

int ControllerRecordLink::WriteSysArray(int slave, int index, const uint32_t *values, int count)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(slave, index, &address))
        return r;
    // TransferArray takes a pointer to writable data, hence the copy of the caller's constant
    // values. A negative count yields an empty copy instead of an invalid range.
    std::vector<uint32_t> copy(values, values + std::max(0, count));
    uint8_t status = 0;
    const int r = access::TransferArray(*c_.accessLink, slave, copy.data(), address, count,
                                        access::kModeWord, false, &status);
    return access::WithBootStatus(r, status);
}

int ControllerRecordLink::ReadLong(int slave, uint32_t addressWord, int32_t *value)
{
    if (!ValidSlave(slave))
        return 201;
    frame::ControllerFrame f;
    access::PlanReadLong(f, slave, addressWord);
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = c_.accessLink->SyncRequest(slave, f, access::kReqRead, answer))
        return r;
    uint32_t word = 0;
    uint8_t status = 0;
    const int r = access::WithBootStatus(access::DecodeReadLong(answer, &word, &status), status);
    // The caller's value stays as it was on any failure, including one found only in the answer.
    if (r == 0)
        *value = static_cast<int32_t>(word);
    return r;
}

int ControllerRecordLink::ReadVarDouble(int slave, uint32_t addressWord, double *value)
{
    if (!ValidSlave(slave))
        return 201;
    frame::ControllerFrame f;
    // The same reference serves planning and decoding, so the answer is read as the type that was
    // asked for.
    access::VarRef var{addressWord, access::kTypeFloat};
    if (int r = access::PlanGetVar(f, slave, var))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = c_.accessLink->SyncRequest(slave, f, access::kReqRead, answer))
        return r;
    uint8_t status = 0;
    return access::WithBootStatus(access::DecodeGetVar(answer, var, value, &status), status);
}

// Reads straight into the caller's array, which must have room for count words.
int ControllerRecordLink::ReadWords(int slave, uint32_t address, uint16_t *words, int count)
{
    if (!ValidSlave(slave))
        return 201;
    uint8_t status = 0;
    const int r = access::TransferArray(*c_.accessLink, slave, words, address, count,
                                        access::kModeShort, true, &status);
    return access::WithBootStatus(r, status);
}

int ControllerRecordLink::RunRecordSync(int slave, int32_t rnumvarAddress, int32_t count,
                                        int32_t functionAddress)
{
    if (!ValidSlave(slave))
        return 201;
    int coreType, level;
    {
        // Both values are copied out so that the database is free during the call to the
        // controller.
        Db db(c_);
        coreType = db->CoreType(slave);
        level = db->ProtocolLevel(slave);
    }
    frame::ControllerFrame f;
    const int32_t args[1] = {count};
    access::AccessLink &link = *c_.accessLink;
    if (int r = access::PlanCallWithArgs(f, slave, link.Rs485(), static_cast<uint32_t>(rnumvarAddress),
                                         coreType, args, 1, static_cast<uint32_t>(functionAddress)))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    // Stamp and exchange stay under one lock, so no other call that takes it can slip in between.
    // It is released before the result is looked at, so a failed exchange does not leave it held.
    link.LockCalls();
    link.calls.Stamp(f, level);
    int r = link.SyncRequest(slave, f, access::kReqCall, answer);
    link.UnlockCalls();
    if (r)
        return r;
    uint8_t status = 0;
    r = access::DecodeCallAnswer(answer, &status);
    // A boot status outranks whatever the answer decoded to.
    return (status & access::kStatusBoot) ? access::kBootMode : r;
}

int ControllerRecordLink::PostSysVar16(int slave, int index, uint16_t value)
{
    uint32_t address = 0;
    if (int r = SysVarAddress(slave, index, &address))
        return r;
    frame::ControllerFrame f;
    if (int r = access::PlanPost16(f, slave, address, value))
        return r;
    // The result is that of the posting alone; no answer is awaited or decoded here.
    return c_.accessLink->Post(slave, f);
}

int ControllerRecordLink::QueueSample(int slot, const uint8_t *frameBytes, int length)
{
    // Checked before the memcpy below, which would otherwise run past the frame, and before the
    // slot number is used as an index.
    if (slot < 0 || slot >= kAnswerSlots || length < 1 || length > static_cast<int>(frame::kFrameCapacity))
        return queue::kRefuseRingFull;
    if (!c_.linkEngine)
        return 153;
    Slot &s = slots_[slot];
    // The slot's word and answer are about to be reused, so an earlier request must no longer be
    // able to write to them.
    c_.linkEngine->CancelWaiter(s.waiter);
    // The same number as kLostAnswer: until an answer replaces it, the slot reads as lost.
    s.word = 4;
    frame::ControllerFrame f;
    std::memcpy(f.b, frameBytes, static_cast<std::size_t>(length));
    queue::RequestSpec spec;
    spec.tag = 0;
    spec.mode = access::kReqRead;
    // Armed before the request is queued, so that an answer arriving at once already has a place
    // to go.
    s.waiter.Arm(spec, &s.word, s.answer, sizeof s.answer);
    return c_.linkEngine->EnqueueRequest(f, spec, false);
}

// On a bad slot, a missing engine or a time-out it returns false and leaves result and answer
// untouched. answer must hold kAnswerCapacity bytes, as all of them are cleared before the copy.
bool ControllerRecordLink::AwaitSample(int slot, uint32_t timeoutMs, int32_t *result, uint8_t *answer)
{
    if (slot < 0 || slot >= kAnswerSlots || !c_.linkEngine)
        return false;
    Slot &s = slots_[slot];
    if (!c_.linkEngine->AwaitAnswer(s.waiter, timeoutMs))
        return false;
    *result = s.word;
    std::memset(answer, 0, kAnswerCapacity);
    std::memcpy(answer, s.answer, std::min<std::size_t>(sizeof s.answer, kAnswerCapacity));
    return true;
}

void ControllerRecordLink::CancelSamples()
{
    if (!c_.linkEngine)
        return;
    for (Slot &s : slots_)
        c_.linkEngine->CancelWaiter(s.waiter);
}

// Counts attempts, so a setting of 0 or less still allows one.
int ControllerRecordLink::RetryCount() { return std::max(1, static_cast<int>(c_.Settings().retries)); }

uint32_t ControllerRecordLink::RetryPauseMs()
{
    const int32_t ms = c_.Settings().retryPause;
    // A negative setting means no pause; cast directly, -1 would become 4294967295 ms.
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

bool ControllerRecordLink::EthercatMaster() { return c_.EtherCatMaster() != nullptr; }

// The tick count returns to 0 after about 49.7 days, so times must be compared by unsigned
// difference: 5 - 0xFFFFFFFB gives 10 ms.
uint32_t ControllerRecordLink::NowMs() { return GetTickCount(); }

void ControllerRecordLink::SleepMs(uint32_t ms) { Sleep(ms); }

// The qualified name reaches the free function; the bare one would find this method.
void ControllerRecordLink::ShowOsError(const char *text) { tavi::ShowOsError(text, MB_OK); }

void ControllerRecordLink::ShowMemoryError(const char *text)
{
    ShowBox(text, "memory ERROR", MB_OK | MB_TOPMOST);
}

}  // namespace tavi
