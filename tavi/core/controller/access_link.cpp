/*
 * Carries the access workers' calls to one controller's request engine and guards them with that
 * controller's locks. A single request waits inside SyncRequest, while an array transfer queues
 * blocks into numbered slots with QueueBlock and collects them with AwaitBlock, so several can be
 * under way at once. The slots are shared, so a transfer must hold the array lock from its first
 * block to its last.
 */
#include "tavi/core/controller/access_link.h"

#include <cstring>

#include "tavi/core/controller/comhand.h"

namespace tavi {

ControllerLink::ControllerLink(COMHAND &controller) : c_(controller) {}

ControllerLink::~ControllerLink() = default;

const RvxDatabase &ControllerLink::LockDatabase()
{
    c_.databaseLock.Enter();
    return c_.database ? *c_.database : empty_;
}

void ControllerLink::UnlockDatabase() { c_.databaseLock.Leave(); }

int ControllerLink::SyncRequest(int, const frame::ControllerFrame &f, int mode, uint8_t *answer)
{
    // Starts at 4, the result AwaitBlock gives when no answer came, so an unset word is not taken
    // for success.
    int32_t word = 4;
    const int r = c_.linkEngine->SyncRequest(f, mode, &word, answer, frame::kFrameCapacity);
    return r ? r : word;
}

int ControllerLink::Post(int, const frame::ControllerFrame &f)
{
    frame::ControllerFrame copy = f;
    queue::RequestSpec spec;
    spec.mode = 0;
    return c_.linkEngine->EnqueueRequest(copy, spec, false);
}

int ControllerLink::QueueBlock(int, int slot, const frame::ControllerFrame &f, int mode)
{
    if (slot < 0 || slot >= kSlots)
        return queue::kRefuseRingFull;
    Slot &s = slots_[slot];
    s.word = 4;
    frame::ControllerFrame copy = f;
    queue::RequestSpec spec;
    spec.tag = 0;
    spec.mode = mode;
    // Armed before the request is queued, because the answer may arrive before EnqueueRequest
    // returns.
    s.waiter.Arm(spec, &s.word, s.answer, sizeof s.answer);
    return c_.linkEngine->EnqueueRequest(copy, spec, false);
}

int ControllerLink::AwaitBlock(int slot, uint8_t *answer)
{
    if (slot < 0 || slot >= kSlots)
        return 4;
    Slot &s = slots_[slot];
    if (!c_.linkEngine->AwaitAnswer(s.waiter, kBlockWaitMs))
        return 4;
    std::memcpy(answer, s.answer, sizeof s.answer);
    return s.word;
}

void ControllerLink::LockArrays()
{
    arrays_.Enter();
    ++arrayDepth_;
}

void ControllerLink::UnlockArrays()
{
    // The lock is recursive: an inner transfer going from depth 2 to 1 must leave the outer one's
    // blocks alone, so waiters are cancelled only at 0, with the lock still held.
    if (--arrayDepth_ == 0) {
        // A transfer that stopped early may leave blocks in the queue: they
        // must not complete into slots the next transfer uses.
        for (Slot &s : slots_)
            c_.linkEngine->CancelWaiter(s.waiter);
    }
    arrays_.Leave();
}

void ControllerLink::RetryPause()
{
    const int32_t ms = c_.Settings().retryPause;
    if (ms > 0)
        Sleep(static_cast<DWORD>(ms));
}

int ControllerLink::RetryCount() { return c_.Settings().retries; }

int ControllerLink::StoredError(int slave) { return c_.linkEngine->Errors().Get(slave); }

void ControllerLink::StoreError(int slave, int error) { c_.linkEngine->Errors().Set(slave, error); }

void ControllerLink::QueueProbe(int slave) { c_.linkEngine->QueueProbeRead(slave); }

// The fast block plan needs the Ethernet socket link, which this controller
// does not run.
bool ControllerLink::FastLink(int) { return false; }

bool ControllerLink::Rs485() { return c_.Settings().medium == kMediumRs485; }

}  // namespace tavi
