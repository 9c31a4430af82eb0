/*
 * Runs the retry loop of a synchronous request, and the error stored per slave, against scripted
 * ports. ScriptedPorts answers each Enqueue from a script, writes the outcome into the caller's
 * result word and logs its steps as letters, so one string compare checks the order of tries,
 * pauses, time-outs and probes. The first table starts with no stored error, so its requests go
 * out; the second presets one to see when a request is answered without reaching the queue. The
 * last test drives SlaveErrors alone.
 */
#include "tavi/core/queue/sync_request.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace tavi::queue;

namespace {

// One scripted exchange: the queue's answer to Enqueue and, when it queued,
// what came back (a time-out, or the link result the reader wrote).
struct Try {
    // 0 means queued; the two fields below count only then.
    int refusal;
    bool timedOut;
    int32_t linkResult;
};
constexpr Try Refused(int code) { return {code, false, 0}; }
constexpr Try Answered(int32_t result) { return {0, false, result}; }
constexpr Try TimedOut() { return {0, true, 0}; }

class ScriptedPorts : public SyncPorts {
public:
    // pendingProbes stays as given: QueueProbe logs its call but does not raise the number.
    ScriptedPorts(const std::vector<Try> &tries, int pendingProbes = 0)
        : script_(tries.begin(), tries.end()), pendingProbes_(pendingProbes) {}

    void AcquirePermit() override { ++held_; }
    void ReleasePermit() override { --held_; }
    int Enqueue(int32_t *word) override
    {
        trace += "E";
        // Kept because WaitAnswer or OnTimeout writes the outcome later, so the caller's word has
        // to live until the exchange ends.
        word_ = word;
        // An exhausted script refuses with 153, a code that ends the tries, so a loop that asks
        // once too often shows an extra E instead of running on.
        current_ = script_.empty() ? Refused(153) : script_.front();
        if (!script_.empty())
            script_.pop_front();
        if (current_.refusal == 502)
            *word = 502;  // the queue writes it for a linked station
        return current_.refusal;
    }
    bool WaitAnswer(uint32_t ms) override
    {
        EXPECT_EQ(ms, 15000u);
        // The word stays untouched on this path; OnTimeout writes it.
        if (current_.timedOut)
            return false;
        *word_ = current_.linkResult;
        return true;
    }
    void OnTimeout() override
    {
        trace += "T";
        *word_ = 4;  // the detach writes 4
    }
    void RetryPause() override { trace += "p"; }
    int PendingProbes() override { return pendingProbes_; }
    void QueueProbe() override { trace += "Q"; }

    std::string trace;
    int held_ = 0;

private:
    std::deque<Try> script_;
    Try current_{};
    int32_t *word_ = nullptr;
    int pendingProbes_;
};

}  // namespace

TEST(SyncRequest, TriesAndPauses)
{
    // The same number 153 ends the tries as a refusal, but with kRelayedBit it is a link result
    // and is tried again after a pause.
    constexpr int32_t relayed = kRelayedBit | 153;
    struct Case {
        const char *name;
        int retries;
        std::vector<Try> script;
        int returned;
        int32_t word;
        const char *trace;
        int32_t stored;
    };
    // returned is the queue's answer and word the final outcome, so a time-out gives 0 with word
    // 4. Pauses fall only between tries, after 156 or a relayed error: Answered(4), Refused(156),
    // Answered(0) traces EEpE, with none after the 4.
    const Case cases[] = {
        {"answered at once", 8, {Answered(0)}, 0, 0, "E", 0},
        {"always 156: three tries, two pauses", 3,
         {Refused(156), Refused(156), Refused(156)}, 156, 4, "EpEpE", 0},
        {"156 then answered", 3, {Refused(156), Answered(0)}, 0, 0, "EpE", 0},
        {"other refusal ends at once", 8, {Refused(153)}, 153, 4, "E", 0},
        {"ring full ends at once", 8, {Refused(151)}, 151, 4, "E", 0},
        {"linked station is the slave's condition", 8, {Refused(502)}, 502, 502, "E", 502},
        {"time-out ends the tries", 8, {TimedOut(), Answered(0)}, 0, 4, "ET", 4},
        {"link errors retried without pause", 8, {Answered(15), Answered(5), Answered(0)}, 0, 0,
         "EEE", 0},
        {"relayed error retried after the pause", 8, {Answered(relayed), Answered(0)}, 0, 0,
         "EpE", 0},
        {"no pause after the last try", 2, {Answered(relayed), Answered(relayed)}, 0, relayed,
         "EpE", relayed},
        {"tries run out", 2, {Answered(5), Answered(5), Answered(0)}, 0, 5, "EE", 5},
        // The last try meets the recovery of the failure before it: that
        // failure, not the refusal, is the outcome (and is stored).
        {"recovery after a link error", 2, {Answered(4), Refused(156)}, 0, 4, "EE", 4},
        {"recovery then answered", 3, {Answered(4), Refused(156), Answered(0)}, 0, 0, "EEpE", 0},
        {"retries below 1 still try once", 0, {Answered(0)}, 0, 0, "E", 0},
    };
    for (const Case &c : cases) {
        ScriptedPorts ports(c.script);
        SlaveErrors errors;
        // Starts at -1 so that a call which leaves the word alone cannot pass for an answer of 0
        // or 4.
        int32_t word = -1;
        const SyncResult r = RunSyncRequest(ports, errors, 6, false, c.retries, &word);
        EXPECT_EQ(r.returned, c.returned) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(ports.trace, c.trace) << c.name;
        // Of the refusals only 502 is stored, since the others say nothing about the slave; link
        // results and time-outs are stored as they stand after the last try.
        EXPECT_EQ(errors.Get(6), c.stored) << c.name;
        EXPECT_EQ(ports.held_, 0) << c.name << ": permits balanced";
    }
}

TEST(SyncRequest, StoredErrorShortCut)
{
    struct Case {
        const char *name;
        bool rs485;
        int pendingProbes;
        std::vector<Try> script;
        const char *trace;
        int32_t word;
        int32_t storedAfter;
    };
    const Case cases[] = {
        {"answers at once and probes", false, 0, {Answered(0)}, "Q", 4, 4},
        {"one probe pending: another", false, 1, {Answered(0)}, "Q", 4, 4},
        {"two probes pending: none", false, 2, {Answered(0)}, "", 4, 4},
        {"RS485: the request goes out and clears it", true, 0, {Answered(0)}, "E", 0, 0},
        {"RS485: a queue refusal is no answer of the slave", true, 0, {Refused(153)}, "E", 4, 4},
    };
    for (const Case &c : cases) {
        ScriptedPorts ports(c.script, c.pendingProbes);
        SlaveErrors errors;
        // Slave 2 starts with error 4. Without RS485 the request must return it with no E in the
        // trace, leaving the scripted answer unused.
        errors.Set(2, 4);
        int32_t word = -1;
        const SyncResult r = RunSyncRequest(ports, errors, 2, c.rs485, 8, &word);
        EXPECT_EQ(ports.trace, c.trace) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(errors.Get(2), c.storedAfter) << c.name;
        EXPECT_EQ(r.shortCut, !c.rs485) << c.name;
    }
}

// A probe answer of 0 clears its own slave only, while the first opening of the medium clears what
// is left and reports so by returning true.
TEST(SyncRequest, StoredErrorIsClearedByProbeAndFirstOpening)
{
    SlaveErrors errors;
    errors.Set(1, 4);
    errors.Set(2, 405);
    errors.OnProbeAnswer(1, 4);
    EXPECT_EQ(errors.Get(1), 4) << "a failed probe clears nothing";
    errors.OnProbeAnswer(1, 0);
    EXPECT_EQ(errors.Get(1), 0);
    EXPECT_EQ(errors.Get(2), 405);

    EXPECT_TRUE(errors.OnMediumOpened());
    EXPECT_EQ(errors.Get(2), 0);
    errors.Set(2, 4);
    EXPECT_FALSE(errors.OnMediumOpened()) << "later openings keep it";
    EXPECT_EQ(errors.Get(2), 4);
}
