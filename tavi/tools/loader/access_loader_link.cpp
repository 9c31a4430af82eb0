/*
 * Carries the loader's reads, writes and flash frames for one slave over the shared access layer.
 * Names and system variable indexes are first turned into addresses under the database lock, which
 * is released before a request goes out. Reads and writes then plan a frame, wait for the answer
 * and decode it, while flash words are posted without an answer buffer. A nonzero result from any
 * of these steps ends the call and is returned as it is.
 */
#include "tavi/tools/loader/access_loader_link.h"

#include "tavi/core/access/func_access.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"

namespace tavi::loader {

using frame::ControllerFrame;

namespace {

// The database under its lock for one lookup.
class DbLock {
public:
    // The lock is taken while db_ is initialised, so the reference may be used only while this
    // object lives.
    explicit DbLock(access::AccessLink &l) : link_(l), db_(l.LockDatabase()) {}
    ~DbLock() { link_.UnlockDatabase(); }
    DbLock(const DbLock &) = delete;
    DbLock &operator=(const DbLock &) = delete;
    const RvxDatabase &db() const { return db_; }

private:
    access::AccessLink &link_;
    const RvxDatabase &db_;
};

}  // namespace

int AccessLoaderLink::CoreType()
{
    DbLock lock(link_);
    return lock.db().CoreType(slave_);
}

int AccessLoaderLink::Address(int index, uint32_t *address)
{
    // A bad slave number is turned away before the lock is taken.
    if (int r = access::CheckSlave(slave_))
        return r;
    DbLock lock(link_);
    return access::LookupSysVar(lock.db(), slave_, index, 0, address);
}

int AccessLoaderLink::Read(uint32_t address, uint32_t *value, uint8_t *status)
{
    ControllerFrame f;
    access::PlanReadLong(f, slave_, address);
    uint8_t answer[frame::kFrameCapacity] = {};
    // When the request itself fails, neither value nor status is written.
    if (int r = link_.SyncRequest(slave_, f, access::kReqRead, answer))
        return r;
    uint32_t v = 0;
    uint8_t s = 0;
    const int r = access::DecodeReadLong(answer, &v, &s);
    // The status is handed over even when decoding reports an error, so the caller can inspect it;
    // the value is stored only on result 0. Either pointer may be null.
    if (status)
        *status = s;
    if (r == 0 && value)
        *value = v;
    return r;
}

int AccessLoaderLink::Write(uint32_t address, uint32_t value, uint8_t *status)
{
    ControllerFrame f;
    // Planning a write can fail, and then nothing is sent.
    if (int r = access::PlanWriteLong(f, slave_, address, value))
        return r;
    uint8_t answer[frame::kFrameCapacity] = {};
    if (int r = link_.SyncRequest(slave_, f, access::kReqWrite, answer))
        return r;
    uint8_t s = 0;
    const int r = access::DecodeWrite(answer, &s);
    if (status)
        *status = s;
    return r;
}

int AccessLoaderLink::ReadSysVar(int index, uint32_t *value, uint8_t *status)
{
    return access::ReadSysVar32(link_, slave_, index, value, status);
}

int AccessLoaderLink::WriteSysVar(int index, uint32_t value, uint8_t *status)
{
    // Address checks the slave and finds the variable; Write relies on that and makes no slave
    // check of its own.
    uint32_t address = 0;
    if (int r = Address(index, &address))
        return r;
    return Write(address, value, status);
}

int AccessLoaderLink::PostSysVar(int index, uint32_t value)
{
    return access::PostSysVar32(link_, slave_, index, value);
}

bool AccessLoaderLink::SysVarAddress(int index, uint32_t *address)
{
    return Address(index, address) == 0;
}

int AccessLoaderLink::WriteVarByName(const char *name, int32_t value)
{
    if (int r = access::CheckSlave(slave_))
        return r;
    access::VarRef var;
    {
        // The inner block ends the lock before Write, which waits for the slave; otherwise the
        // database would stay locked for the whole exchange. The address is copied out in var.
        DbLock lock(link_);
        if (int r = access::LookupVar(lock.db(), name, slave_, &var))
            return r;
    }
    // The answer's boot bit is expected here: the loader writes in boot mode.
    return Write(var.address, static_cast<uint32_t>(value), nullptr);
}

int AccessLoaderLink::ReadLong(uint32_t address, uint32_t *value, uint8_t *status)
{
    // Read does not check the slave, so this public entry does it first.
    if (int r = access::CheckSlave(slave_))
        return r;
    return Read(address, value, status);
}

int AccessLoaderLink::SendFlashWords(uint32_t address, const uint16_t *words, int count,
                                     bool twoAddresses)
{
    if (int r = access::CheckSlave(slave_))
        return r;
    uint8_t bytes[2 * frame::kMaxFlashWords];
    // This test must come before the loop, because bytes has room for kMaxFlashWords words and no
    // more.
    if (count < 1 || count > frame::kMaxFlashWords || words == nullptr)
        return frame::kResultWriteSize;
    for (int i = 0; i < count; ++i) {
        // Low byte first, whatever the host's byte order: the word 0x1234 becomes 0x34, 0x12.
        bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    ControllerFrame f;
    if (int r = frame::BuildFlashWordsFrame(f, slave_, address, bytes, count, twoAddresses))
        return r;
    return link_.Post(slave_, f);
}

int AccessLoaderLink::ReadElements(uint32_t address, uint32_t *elements, int count)
{
    if (int r = access::CheckSlave(slave_))
        return r;
    // The transfer wants a place for the status, but this interface has none to pass it on;
    // callers get only the result code.
    uint8_t status = 0;
    return access::TransferArray(link_, slave_, elements, address, count, access::kModeWord, true, &status);
}

}  // namespace tavi::loader
