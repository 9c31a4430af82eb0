// The access workers' link over one controller: synchronous requests and
// queued array blocks go through the controller's request engine; the
// database, array and call locks are the controller's own.
#pragma once
#include <cstdint>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/link/link_engine.h"
#include "tavi/core/sync/lock.h"

namespace tavi {

class COMHAND;

class ControllerLink final : public access::AccessLink {
public:
    explicit ControllerLink(COMHAND &controller);
    ~ControllerLink();
    ControllerLink(const ControllerLink &) = delete;
    ControllerLink &operator=(const ControllerLink &) = delete;

    const RvxDatabase &LockDatabase() override;
    void UnlockDatabase() override;
    int SyncRequest(int slave, const frame::ControllerFrame &f, int mode, uint8_t *answer) override;
    int Post(int slave, const frame::ControllerFrame &f) override;
    int QueueBlock(int slave, int slot, const frame::ControllerFrame &f, int mode) override;
    int AwaitBlock(int slot, uint8_t *answer) override;
    void LockArrays() override;
    void UnlockArrays() override;
    void LockCalls() override { calls_.Enter(); }
    void UnlockCalls() override { calls_.Leave(); }
    void RetryPause() override;
    int RetryCount() override;
    int StoredError(int slave) override;
    void StoreError(int slave, int error) override;
    void QueueProbe(int slave) override;
    bool FastLink(int slave) override;
    bool Rs485() override;

    // The longest wait for one array block's answer (15 s; tests shorten it).
    static constexpr uint32_t kBlockWaitMs = 15000;

private:
    static constexpr int kSlots = access::ArrayTransfer::kMaxSlots;
    struct Slot {
        int32_t word = 4;
        uint8_t answer[frame::kFrameCapacity] = {};
        link::AnswerWaiter waiter;
    };

    COMHAND &c_;
    RvxDatabase empty_;       // stands in while the controller has no database
    RecursiveLock arrays_;    // recursive: a load holds it around its own transfers
    int arrayDepth_ = 0;      // guarded by arrays_
    RecursiveLock calls_;
    Slot slots_[kSlots];
};

}  // namespace tavi
