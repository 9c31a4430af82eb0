// Parameter files of the controller: a slave message asks for the save or the
// load of a ".prm" file in the slave's folder; a worker thread of its own runs
// it over the controller's request queues and writes the outcome (0 or -1)
// into the slave's `slon`.
//
// The requester runs on the reader thread inside comLock, where nothing may
// wait for another thread: it hands the worker a start block the worker owns
// and frees, and counts the operation as running before the worker starts,
// so the controller cannot go away before the worker is done with it. It
// returns as soon as the thread is made, however slowly that thread starts.
// The worker holds a reference on the library until its last step; the
// count of running operations goes down as its last use of the controller,
// and StopParamFiles (run by Shutdown after the medium is closed) waits for it.
#include "tavi/core/controller/comhand.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/library_thread.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/params/param_runner.h"
#include "tavi/core/params/prm_file.h"
#include "tavi/core/queue/sync_request.h"
#include "tavi/core/slavemsg/message_format.h"
#include "tavi/core/text/text.h"

namespace tavi {

namespace {

constexpr uint32_t kSaveFlag = 0x10000;
// How long the controller's end waits for running operations (their
// requests end at once once the medium is closed).
constexpr DWORD kStopWaitMs = 30000;
constexpr DWORD kStopPollMs = 20;
constexpr std::size_t kPathSize = 2 * kSlavePathSize;

// What the worker thread takes over: it owns the block and frees it.
struct ParamStart {
    COMHAND *controller;
    int slave;
    bool save;
    std::string path;
};

void ParamFileThread(void *p)
{
    ParamStart *start = static_cast<ParamStart *>(p);
    COMHAND *controller = start->controller;
    const int slave = start->slave;
    const bool save = start->save;
    const std::string path = start->path;
    delete start;
    controller->ParamFileRun(path.c_str(), slave, save);
}

// The parameter runner's link over the controller's request queues: five
// slots, each with its own result word, answer buffer and answer waiter
// (waited for through the engine, as every queued request is); the runner
// keeps at most four outstanding and awaits the oldest first, so the slots
// are taken round robin.
class ControllerParamLink final : public params::ParamLink {
public:
    ControllerParamLink(COMHAND &controller, int slave, const std::atomic<bool> &stopped)
        : c_(controller), slave_(slave), stopped_(stopped)
    {
    }
    ~ControllerParamLink()
    {
        // Nothing queued may complete into these slots once they are gone.
        if (c_.linkEngine)
            for (Slot &s : slots_)
                c_.linkEngine->CancelWaiter(s.waiter);
    }
    ControllerParamLink(const ControllerParamLink &) = delete;
    ControllerParamLink &operator=(const ControllerParamLink &) = delete;

    int Lookup(const char *name, params::VarInfo *info) override
    {
        return c_.LookupParamVar(slave_, name, &info->typeCode, &info->address, &info->elementStep);
    }

    int QueueRead(const params::VarInfo &var, int *ticket) override
    {
        frame::ControllerFrame f;
        access::VarRef ref;
        ref.address = var.address;
        ref.typeCode = var.typeCode;
        const int r = access::PlanQueuedRead(f, slave_, ref);
        if (r != 0)
            return r;
        return Queue(f, access::kReqRead, ticket);
    }

    int QueueWrite(const params::VarInfo &var, uint64_t raw, int *ticket) override
    {
        frame::ControllerFrame f;
        if (var.typeCode == kTypeInt64 || var.typeCode == kTypeDouble) {
            if (var.address & frame::kAltSpaceBit)
                return frame::kResultWriteDenied;
            frame::BuildWrite64Frame(f, var.address, slave_, uint32_t(raw), uint32_t(raw >> 32));
        } else {
            const int r = access::PlanWriteLong(f, slave_, var.address, uint32_t(raw));
            if (r != 0)
                return r;
        }
        return Queue(f, access::kReqWrite, ticket);
    }

    int Await(int ticket, uint8_t *answer, std::size_t *size) override
    {
        *size = 0;
        if (ticket < 0 || ticket >= kSlots)
            return queue::kLinkNoAnswer;
        Slot &s = slots_[ticket];
        if (!c_.linkEngine || !c_.linkEngine->AwaitAnswer(s.waiter, queue::kSyncWaitMs))
            return queue::kLinkNoAnswer;
        if (s.word == 0) {
            *size = std::size_t(s.answer[1]) + 1;
            std::memcpy(answer, s.answer, *size);
        }
        return s.word;
    }

    int WriteArray(uint32_t address, const uint32_t *words, std::size_t count) override
    {
        if (stopped_.load() || !c_.accessLink)
            return queue::kRefuseClosed;
        std::vector<uint32_t> buffer(words, words + count);
        uint8_t status = 0;
        return access::TransferArray(*c_.accessLink, slave_, buffer.data(), address, int(count),
                                     access::kModeWord, false, &status);
    }

    double DecodeValue(const uint8_t *answer, std::size_t size, int typeCode, uint64_t *raw) override
    {
        double value = 0;
        *raw = 0;
        const bool wide = typeCode == kTypeInt64 || typeCode == kTypeDouble;
        if (size < (wide ? 12u : 8u) || std::size_t(answer[1]) + 1 != size)
            return 0;
        if (access::DecodeReadValue(answer, typeCode, &value) != 0)
            return 0;
        *raw = wide ? frame::GetValue64Read(answer + 3) : frame::GetValue32(answer + 3);
        return value;
    }

private:
    static constexpr int kSlots = 5;
    struct Slot {
        int32_t word = queue::kLinkNoAnswer;
        uint8_t answer[frame::kFrameCapacity] = {};
        link::AnswerWaiter waiter;
    };

    int Queue(frame::ControllerFrame &f, int32_t mode, int *ticket)
    {
        if (stopped_.load() || !c_.linkEngine)
            return queue::kRefuseClosed;
        const int slot = next_;
        next_ = (next_ + 1) % kSlots;
        Slot &s = slots_[slot];
        s.word = queue::kLinkNoAnswer;
        queue::RequestSpec spec;
        spec.tag = queue::kTagPlain;
        spec.mode = mode;
        s.waiter.Arm(spec, &s.word, s.answer, sizeof s.answer);
        const int r = c_.linkEngine->EnqueueRequest(f, spec, false);
        if (r != 0)
            return r;
        *ticket = slot;
        return 0;
    }

    COMHAND &c_;
    const int slave_;
    const std::atomic<bool> &stopped_;
    Slot slots_[kSlots];
    int next_ = 0;
};

}  // namespace

int COMHAND::LookupParamVar(int slave, const char *name, int *typeCode, uint32_t *address,
                            int *elementStep) const
{
    LockGuard db(databaseLock);
    if (!database)
        return -3;
    int type = 0, flags = 0, index = -1;
    int32_t word = 0;
    const int r = database->FindVar(name, slave, &type, &word, &flags, &index, true, false);
    if (r < 0)
        return r;
    // A state's "address" is its number, not memory: a save must not read,
    // and a load must not write, the memory at that number.
    if (r == 16 || type == kTypeState)
        return -1;
    *typeCode = type;
    *address = uint32_t(word);
    *elementStep = RvxDatabase::ElementSize(flags, type, database->BoardKind(slave));
    return 0;
}

void COMHAND::ParamFileRequest(int slave, uint32_t flags, const char *fileName, int messageCode)
{
    LockGuard com(comLock);
    const bool save = (flags & kSaveFlag) != 0;
    char dir[kSlavePathSize] = {};
    int32_t slon = kNoAddress;
    bool haveDir = false;
    {
        LockGuard db(databaseLock);
        if (database) {
            haveDir = database->GetSlaveDir(dir, sizeof dir, slave);
            slon = database->SysVar(slave, kSvSlon).address;
        }
    }
    // The failure of an operation that never starts: -1 into `slon`, queued
    // (this thread answers the requests and must not wait for one).
    auto refuse = [&] {
        if (slon == kNoAddress || !linkEngine)
            return;
        frame::ControllerFrame f;
        frame::BuildWrite32Frame(f, uint32_t(slon), slave, 0xFFFFFFFFu, true);
        queue::RequestSpec spec;
        spec.mode = queue::kModeWrite;
        linkEngine->EnqueueRequest(f, spec, true);
    };

    char path[kPathSize];
    if (!haveDir || !params::ParamFilePath(dir, fileName, path, sizeof path)) {
        // The name comes from the slave: only a plain file name in the
        // slave's folder is taken.
        char text[slavemsg::kExpandedTextSize];
        std::snprintf(text, sizeof text,
                      "Parameter file '%.120s' of slave %d refused: not a file name in the slave's folder",
                      fileName ? fileName : "", slave);
        ComposeMessage(text, "", 1);
        PushMessage(messageCode);
        refuse();
        return;
    }
    if (paramFilesStopped_.load()) {
        refuse();
        return;
    }
    ParamStart *start = new (std::nothrow) ParamStart;
    if (start) {
        start->controller = this;
        start->slave = slave;
        start->save = save;
        try {
            start->path = path;
        } catch (...) {
            delete start;
            start = nullptr;
        }
    }
    paramFilesRunning_.fetch_add(1);
    if (!start || !StartLibraryThread(ParamFileThread, start)) {
        delete start;
        paramFilesRunning_.fetch_sub(1);
        char text[slavemsg::kExpandedTextSize];
        std::snprintf(text, sizeof text, "Parameter file '%.120s' of slave %d: no thread to run it",
                      fileName ? fileName : "", slave);
        ComposeMessage(text, "", 1);
        PushMessage(messageCode);
        refuse();
    }
}

int COMHAND::ParamFileRun(const char *path, int slave, bool save)
{
    ParamWorkerStarting();
    int errorCode = 0, line = 0;
    std::string name;
    int result = params::kPrmCannotOpen;
    try {
        result = save ? ParamFileSave(path, slave, &errorCode, &line, &name)
                      : ParamFileLoad(path, slave, &errorCode, &line, &name);
    } catch (...) {
        result = params::kPrmNoMemory;
    }
    const int outcome = result == params::kPrmOk ? 0 : -1;
    int32_t slon = kNoAddress;
    {
        LockGuard db(databaseLock);
        if (database)
            slon = database->SysVar(slave, kSvSlon).address;
    }
    if (slon != kNoAddress && accessLink) {
        frame::ControllerFrame f;
        if (access::PlanWriteLong(f, slave, uint32_t(slon), uint32_t(outcome)) == 0) {
            uint8_t answer[frame::kFrameCapacity];
            accessLink->SyncRequest(slave, f, access::kReqWrite, answer);
        }
    }
    // The last use of the controller: after this it may be deleted.
    paramFilesRunning_.fetch_sub(1);
    return outcome;
}

int COMHAND::ParamFileSave(const char *path, int slave, int *errorCode, int *line, std::string *name)
{
    ControllerParamLink link(*this, slave, paramFilesStopped_);
    params::ParamOutcome o = params::SaveParamFile(path, link);
    *errorCode = o.errorCode;
    *line = o.line;
    *name = o.name;
    return o.result;
}

int COMHAND::ParamFileLoad(const char *path, int slave, int *errorCode, int *line, std::string *name)
{
    ControllerParamLink link(*this, slave, paramFilesStopped_);
    params::ParamOutcome o = params::LoadParamFile(path, link);
    *errorCode = o.errorCode;
    *line = o.line;
    *name = o.name;
    return o.result;
}

void COMHAND::StopParamFiles()
{
    paramFilesStopped_.store(true);
    for (DWORD waited = 0; paramFilesRunning_.load() > 0 && waited < kStopWaitMs; waited += kStopPollMs)
        Sleep(kStopPollMs);
}

}  // namespace tavi
