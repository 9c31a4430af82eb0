// The access link the variable, array, state and function exports use when
// they are called on the controller's own reader thread, that is from a host
// callback. That thread handles every answer of the controller inside the
// communication lock: a call that waited there for an answer would wait for
// itself. This link reads the database like the controller's link and passes
// frames that wait for no answer on, but refuses at once, with
// kRefuseOnReader, every request that waits for an answer. The refusal is
// never stored as the slave's error.
#pragma once
#include "tavi/core/access/access_workers.h"
#include "tavi/core/queue/request_queue.h"

namespace tavi {

class ReaderThreadLink final : public access::AccessLink {
public:
    explicit ReaderThreadLink(access::AccessLink &link) : link_(link) {}

    const RvxDatabase &LockDatabase() override { return link_.LockDatabase(); }
    void UnlockDatabase() override { link_.UnlockDatabase(); }
    int SyncRequest(int, const frame::ControllerFrame &, int, uint8_t *) override
    {
        return queue::kRefuseOnReader;
    }
    int Post(int slave, const frame::ControllerFrame &f) override { return link_.Post(slave, f); }
    int QueueBlock(int, int, const frame::ControllerFrame &, int) override { return queue::kRefuseOnReader; }
    int AwaitBlock(int, uint8_t *) override { return queue::kRefuseOnReader; }
    // Another thread may hold these around a transfer that waits for this
    // very thread: they are not taken here (nothing is sent under them).
    void LockArrays() override {}
    void UnlockArrays() override {}
    void LockCalls() override {}
    void UnlockCalls() override {}
    void RetryPause() override {}
    int RetryCount() override { return 1; }
    int StoredError(int) override { return 0; }
    void StoreError(int, int) override {}
    void QueueProbe(int) override {}
    bool FastLink(int) override { return false; }
    bool Rs485() override { return link_.Rs485(); }

private:
    access::AccessLink &link_;
};

}  // namespace tavi
