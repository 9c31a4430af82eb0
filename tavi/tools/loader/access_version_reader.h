// The version check's reads over the library's access layer: the attribute
// blocks come through the array transfer, with at most kVersionReadRetries
// tries each. The cap is this reader's own: the link's retry setting, which
// every other thread's requests use, is left as it is.
#pragma once
#include "tavi/core/access/access_workers.h"
#include "tavi/tools/loader/version_check.h"

namespace tavi::loader {

class AccessVersionReader final : public VersionReader {
public:
    AccessVersionReader(access::AccessLink &link, int slave, int retryCap = kVersionReadRetries)
        : capped_(link, retryCap), slave_(slave) {}

    int ReadElements(uint32_t address, uint32_t *elements, int count, uint8_t *status) override;

private:
    // The link as it stands, with fewer tries.
    class CappedLink final : public access::AccessLink {
    public:
        CappedLink(access::AccessLink &link, int cap) : in_(link), cap_(cap) {}
        const RvxDatabase &LockDatabase() override { return in_.LockDatabase(); }
        void UnlockDatabase() override { in_.UnlockDatabase(); }
        int SyncRequest(int slave, const frame::ControllerFrame &f, int mode, uint8_t *answer) override
        {
            return in_.SyncRequest(slave, f, mode, answer);
        }
        int Post(int slave, const frame::ControllerFrame &f) override { return in_.Post(slave, f); }
        int QueueBlock(int slave, int slot, const frame::ControllerFrame &f, int mode) override
        {
            return in_.QueueBlock(slave, slot, f, mode);
        }
        int AwaitBlock(int slot, uint8_t *answer) override { return in_.AwaitBlock(slot, answer); }
        void LockArrays() override { in_.LockArrays(); }
        void UnlockArrays() override { in_.UnlockArrays(); }
        void LockCalls() override { in_.LockCalls(); }
        void UnlockCalls() override { in_.UnlockCalls(); }
        void RetryPause() override { in_.RetryPause(); }
        int RetryCount() override
        {
            const int n = in_.RetryCount();
            return n < cap_ ? n : cap_;
        }
        int StoredError(int slave) override { return in_.StoredError(slave); }
        void StoreError(int slave, int error) override { in_.StoreError(slave, error); }
        void QueueProbe(int slave) override { in_.QueueProbe(slave); }
        bool FastLink(int slave) override { return in_.FastLink(slave); }
        bool Rs485() override { return in_.Rs485(); }
        void CountStatistic(int code) override { in_.CountStatistic(code); }

    private:
        access::AccessLink &in_;
        int cap_;
    };

    CappedLink capped_;
    int slave_;
};

}  // namespace tavi::loader
