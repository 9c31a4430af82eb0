// Internal state of a record job shared by the engine's source files.
#pragma once
#include "tavi/tools/record/record_session.h"

namespace tavi::record {

constexpr const char *kIdleCaption = "Data collection ver 2.119";
constexpr int32_t kColourRed = 255;
constexpr int32_t kColourWaitEvent = 0x009B00;
constexpr int32_t kColourDarkBlue = 0x00640000;
constexpr int32_t kColourBufferUse = 0x5A6496;
constexpr int32_t kColourResult = 0xBE001E;
constexpr uint32_t kDisplayEveryMs = 51;
// Longest wait for one sample answer before it counts as lost.
constexpr uint32_t kAnswerWaitMs = 5000;
// Result of an answer that never came.
constexpr int kLostAnswer = 4;

// Set while the calling thread runs a session step: status lines are then
// posted to the window instead of drawn.
extern thread_local bool tInRecordStep;

struct RecordJob::Impl {
    int readIdx = 0, writeIdx = 0;
    uint8_t request[5] = {};
    RecCondition start, stop;
    // Fall-back FIFO read.
    bool fifoAvailable = false;
    uint32_t fifoBase = 0;
    int32_t fifoLength = 0;
    int32_t rpTrs = kUndefinedAddress, rpFifo = kUndefinedAddress;
    int boardKind = 0;
    int consecutiveFailures = 0;
    // Sync mode.
    int32_t rnumvarAddress = kUndefinedAddress;
    int32_t syncLabel = kUndefinedAddress;
    bool trigModeDefined = false;
    // Display and time-out.
    uint32_t lastDisplay = 0, timeoutBase = 0;
    int32_t lastSampleCount = 0;
    int32_t answers = 0, wordsReceived = 0;
    int displayCounter = 0;
    int32_t armedRate = 0;
};

// The engine's steps (session thread).
class RecordSteps {
public:
    static int PrepareConditions(RecordJob &j);
    static int PollStartCondition(RecordJob &j);
    static int Trigger(RecordJob &j);
    static int PostFirstRequests(RecordJob &j);
    static void DrainRequests(RecordJob &j);
    static int QueueWithRetries(RecordJob &j, int slot, int *attempts);
    static int SampleStep(RecordJob &j);
    static bool StoreWords(RecordJob &j, const uint16_t *words, std::size_t n);
    static bool FallbackRead(RecordJob &j);
    static void FinishRecord(RecordJob &j, int result);
    static void Finish(RecordJob &j, int result);
};

}  // namespace tavi::record
