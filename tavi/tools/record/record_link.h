// The record engine's link over one controller: the database lookups under
// the controller's database lock, synchronous requests through the access
// workers, and the three answer slots of the sample requests on the
// controller's request queue.
#pragma once
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/link/link_engine.h"
#include "tavi/tools/record/record_session.h"

namespace tavi {

// Adapts one COMHAND, held by reference, to the RecordLink interface through which the engine
// reaches its controller. The lookups and synchronous requests each finish within their own call.
// Samples take two steps instead: QueueSample sends a request for a slot and AwaitSample later
// collects that slot's answer, so several requests can be under way at once. The controller must
// outlive this object.
class COMHAND;

class ControllerRecordLink final : public record::RecordLink {
public:
    explicit ControllerRecordLink(COMHAND &controller);
    ~ControllerRecordLink();
    // Answers still under way belong to this object's slots, and a copy would have slots of its
    // own that no request refers to.
    ControllerRecordLink(const ControllerRecordLink &) = delete;
    ControllerRecordLink &operator=(const ControllerRecordLink &) = delete;

    record::RecSlaveInfo SlaveInfo(int slave) override;
    bool OffersClip16() override;
    int FirstDefinedSlave() override;
    double SampleRate(int slave) override;
    bool FindVariable(int slave, const char *prefix, record::RecLookup *out) override;
    bool FindState(int slave, const char *name, int32_t *number) override;
    int GetStateValue(int slave, int32_t number, int32_t *value) override;
    bool FindLabel(int slave, const char *name, int32_t *address) override;
    const SlaveNameSource *SlaveNames() override;

    int ReadSysVar32(int slave, int index, uint32_t *value) override;
    int WriteSysVar32(int slave, int index, uint32_t value) override;
    int WriteSysArray(int slave, int index, const uint32_t *values, int count) override;
    int ReadLong(int slave, uint32_t addressWord, int32_t *value) override;
    int ReadVarDouble(int slave, uint32_t addressWord, double *value) override;
    int ReadWords(int slave, uint32_t address, uint16_t *words, int count) override;
    int RunRecordSync(int slave, int32_t rnumvarAddress, int32_t count, int32_t functionAddress) override;
    int PostSysVar16(int slave, int index, uint16_t value) override;

    int QueueSample(int slot, const uint8_t *frame, int length) override;
    // The slot must be the one given to QueueSample, and answer needs room for kAnswerCapacity
    // bytes, which is 400.
    bool AwaitSample(int slot, uint32_t timeoutMs, int32_t *result, uint8_t *answer) override;
    void CancelSamples() override;

    int RetryCount() override;
    uint32_t RetryPauseMs() override;
    bool EthercatMaster() override;
    uint32_t NowMs() override;
    void SleepMs(uint32_t ms) override;
    void ShowOsError(const char *text) override;
    void ShowMemoryError(const char *text) override;

private:
    struct Slot {
        // Starts at a value other than 0, because 0 is the result word of a good answer.
        int32_t word = 4;
        uint8_t answer[frame::kFrameCapacity] = {};
        link::AnswerWaiter waiter;
    };
    int SysVarAddress(int slave, int index, uint32_t *address);

    COMHAND &c_;
    Slot slots_[record::kAnswerSlots];
};

}  // namespace tavi
