// The session thread's side of the record engine: conditions, trigger,
// the two sample requests in flight, the sampling step and the end of a
// record.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tavi/core/result/result_text.h"
#include "tavi/core/text/text.h"
#include "tavi/tools/record/record_condition.h"
#include "tavi/tools/record/record_engine.h"
#include "tavi/tools/record/record_job_impl.h"

namespace tavi::record {

namespace {

// Added to a failure text in SampleStep when the result has the kRelayedResult bit.
const char *const kRelayedMark = " R";

}  // namespace

// Does one step for the state held in the window's state word and moves that word on: start,
// optional wait for the start condition, trigger, sampling, ended. A call makes at most one
// condition poll or takes one sample answer, so the caller has to keep calling.
void RecordJob::Step()
{
    // Set for the length of the step. Every case leaves by break, as a return inside the switch
    // would leave the flag set.
    tInRecordStep = true;
    switch (window_.StateWord()) {
    case kRecStart: {
        const int r = RecordSteps::PrepareConditions(*this);
        if (r < 0)
            RecordSteps::Finish(*this, kRecFailed);
        else
            window_.SetStateWord(r == 1 ? kRecWaitStart : kRecTrigger);
        break;
    }
    case kRecWaitStart: {
        const int r = RecordSteps::PollStartCondition(*this);
        if (r < 0)
            RecordSteps::Finish(*this, kRecFailed);
        else if (r == 1)
            window_.SetStateWord(kRecTrigger);
        break;
    }
    case kRecTrigger:
        if (RecordSteps::Trigger(*this) < 0)
            RecordSteps::Finish(*this, kRecFailed);
        else
            window_.SetStateWord(kRecSampling);
        break;
    case kRecSampling: {
        const int r = RecordSteps::SampleStep(*this);
        if (r != kRecContinue) {
            window_.SetStateWord(kRecEnded);
            RecordSteps::FinishRecord(*this, r);
            // FinishRecord has just set rearm, so this test has to come after it. With rearm set,
            // the result is posted but the ended message is held back.
            if (!rearm)
                window_.PostEnded();
        }
        break;
    }
    case kRecEnded:
        // Nothing is left to do; the pause keeps a caller that steps in a loop from spinning.
        link_.SleepMs(1);
        break;
    default:
        break;
    }
    tInRecordStep = false;
}

// An error path: the record ends without data.
void RecordSteps::Finish(RecordJob &j, int result)
{
    // Step passes kRecFailed, for which FinishRecord clears rearm, so the ended message needs no
    // test here.
    j.window_.SetStateWord(kRecEnded);
    FinishRecord(j, result);
    j.window_.PostEnded();
}

// Returns 0 to trigger at once, 1 to wait for the start condition first, -1 after a reported
// error. ParseCondition gives 1 for success; another result is negated to become the error type.
int RecordSteps::PrepareConditions(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    char bad[64];
    int badSlave = 0;
    // Clears enabled and counter from an earlier record: SampleStep goes by enabled alone and does
    // not look at the options.
    m.stop = RecCondition{};
    if (j.options.stopEvent) {
        const int r = ParseCondition(j.link_, j.options.stopCondition, &m.stop, bad, sizeof bad, &badSlave);
        if (r != 1) {
            j.ReportError(0, -r, badSlave, bad);
            return -1;
        }
        m.stop.enabled = true;
    }
    if (!j.options.startEvent)
        return 0;
    const int r = ParseCondition(j.link_, j.options.startCondition, &m.start, bad, sizeof bad, &badSlave);
    if (r != 1) {
        j.ReportError(0, -r, badSlave, bad);
        return -1;
    }
    j.SetStatusLine(1, "Waiting to event", kColourWaitEvent);
    return 1;
}

// Returns 1 when the condition holds, 0 to poll again, -1 to end the record. A user stop also
// gives -1, but without an error report.
int RecordSteps::PollStartCondition(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    if (!j.userStop) {
        j.window_.WaitStateChange(10);
        int errType = 0, result = 0;
        const int r = EvaluateCondition(j.link_, m.start, &errType, &result);
        // A stop that arrives during the evaluation wins, even if the condition has just come
        // true.
        if (r >= 0 && !j.userStop)
            return r;
        if (r < 0)
            j.ReportError(result, errType, m.start.slave, "");
    }
    j.SetStatusLine(1, "", -1);
    return -1;
}

// Starts the recording in one of three ways, then puts the first sample requests in flight. The
// flag reported keeps the shared cleanup below from reporting an error a second time.
int RecordSteps::Trigger(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    RecordLink &link = j.link_;
    int r = 0;
    bool reported = false;
    if (j.options.sync) {
        if (m.syncLabel == kUndefinedAddress) {
            j.ReportError(251, kErrResult, j.slave, "RecordSync");
            reported = true;
            r = 251;
        } else {
            const int run = link.RunRecordSync(j.slave, m.rnumvarAddress, j.varCount, m.syncLabel);
            // Success starts at 1000. 700 to 999 is reported as a failed task, 500 to 699 fails
            // quietly, and the rest, link errors such as 153 included, is reported as a plain
            // result.
            if (run >= 1000) {
                r = 0;
            } else if (run >= 700 && run <= 999) {
                j.ReportError(run, kErrTaskFailed, j.slave, "RecordSync");
                reported = true;
                r = run;
            } else if (run >= 500 && run <= 699) {
                reported = true;  // fails without a report
                r = run;
            } else {
                // 0 is no success here, but would pass the r != 0 test below as one, so it becomes
                // 4.
                r = run == 0 ? 4 : run;
                j.ReportError(r, kErrResult, j.slave, "RecordSync");
                reported = true;
            }
        }
    } else if (j.options.trigger) {
        r = link.WriteSysVar32(j.slave, kSysRecTrigMode, 1);
    } else {
        r = link.PostSysVar16(j.slave, kSysRtrsAct, j.master ? 2 : 1);
    }
    // Takes the start back before failing. The results of these writes are ignored, so the error
    // reported is the one that made the start fail.
    if (r != 0) {
        if (j.options.trigger) {
            link.WriteSysVar32(j.slave, kSysRecTrigMode, 0);
            if (!reported)
                j.ReportError(r, kErrResult, j.slave, "rec_trig_mode");
        } else {
            link.PostSysVar16(j.slave, kSysRtrsAct, 0xFFFF);
            if (!reported)
                j.ReportError(r, kErrResult, j.slave, "rtrs_act");
        }
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(j.lock_);
        j.statusColour_[1] = kColourDarkBlue;
    }
    m.request[0] = 0xAA;
    m.request[1] = 4;
    m.request[2] = static_cast<uint8_t>(j.slave);
    m.request[3] = 8;
    m.request[4] = static_cast<uint8_t>(0xAA + 4 + j.slave + 8);
    // Low byte of the sum of the four bytes before it: slave 1 gives 0xAA + 4 + 1 + 8 = 0xB7. It
    // has to follow a change to any of them.
    j.wrapped = false;
    const int p = PostFirstRequests(j);
    if (p != 0) {
        j.ReportError(p, kErrResult, j.slave, "");
        return -1;
    }
    // Silence is measured from here, so a slow trigger does not use up the time-out of SampleStep.
    m.lastDisplay = m.timeoutBase = link.NowMs();
    m.lastSampleCount = 0;
    return 0;
}

// The caller owns the attempt count and passes it on from slot to slot, so one round shares one
// budget. With 3 tries, a first slot that needed all 3 leaves the second a single attempt.
int RecordSteps::QueueWithRetries(RecordJob &j, int slot, int *attempts)
{
    RecordJob::Impl &m = *j.impl_;
    const int tries = std::max(1, j.link_.RetryCount());
    for (;;) {
        const int r = j.link_.QueueSample(slot, m.request, sizeof m.request);
        ++*attempts;
        if (r == 0)
            return 0;
        // 153 to 155 are final. ComRecordLink gives 153 when it has no link engine, for example,
        // where a pause would change nothing.
        if ((r >= 153 && r <= 155) || *attempts >= tries)
            return r;
        j.link_.SleepMs(j.link_.RetryPauseMs());
    }
}

// Starts the ring afresh in slots 0 and 1. readIdx is the oldest request in flight and writeIdx
// the next slot to fill.
int RecordSteps::PostFirstRequests(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    j.link_.CancelSamples();
    m.readIdx = m.writeIdx = 0;
    int attempts = 0;
    for (int k = 0; k < 2; ++k) {
        const int r = QueueWithRetries(j, m.writeIdx, &attempts);
        if (r != 0)
            return r;
        m.writeIdx = (m.writeIdx + 1) % kAnswerSlots;
    }
    return 0;
}

// Waits out the requests in flight, oldest first, and drops their answers. Equal indexes mean
// nothing is in flight; after a time-out the rest is cancelled and the indexes are made equal by
// hand.
void RecordSteps::DrainRequests(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    uint8_t answer[kAnswerCapacity];
    while (m.readIdx != m.writeIdx) {
        int32_t result = 0;
        if (!j.link_.AwaitSample(m.readIdx, kAnswerWaitMs, &result, answer)) {
            j.link_.CancelSamples();
            m.readIdx = m.writeIdx;
            break;
        }
        m.readIdx = (m.readIdx + 1) % kAnswerSlots;
    }
}

// totalWordsRead counts the words taken from the slave, whether or not they fit the buffer,
// because FallbackRead derives its place in the slave's FIFO from it. A true result ends the
// record.
bool RecordSteps::StoreWords(RecordJob &j, const uint16_t *words, std::size_t n)
{
    j.totalWordsRead += n;
    return StoreIntoBuffer(j.buffer.data(), j.buffer.size(), &j.writePos, &j.wordsWritten,
                           j.options.circular, &j.wrapped, words, n);
}

// Fetches the words of lost answers straight from the slave's FIFO memory, from the place reached
// so far up to the slave's own pointer. False means the gap could not be closed.
bool RecordSteps::FallbackRead(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    RecordLink &link = j.link_;
    const int64_t base = m.fifoBase, length = m.fifoLength;
    auto showStats = [&] {
        char text[kStatusCapacity + 1];
        std::snprintf(text, sizeof text, "srerr=%ld,rcv=%ld,rcvbig=%ld,rcvwrap=%ld,rcvfail=%ld",
                      static_cast<long>(j.stats.srerr), static_cast<long>(j.stats.rcv),
                      static_cast<long>(j.stats.rcvbig), static_cast<long>(j.stats.rcvwrap),
                      static_cast<long>(j.stats.rcvfail));
        j.SetStatusLine(0, text, -1);
    };
    int32_t trs = 0;
    if (link.ReadLong(j.slave, static_cast<uint32_t>(m.rpTrs), &trs) != 0)
        return false;
    // On board kind 1 the pointer counts from the start of the FIFO, otherwise it is an address
    // already.
    const int64_t e = trs + (m.boardKind == 1 ? base : 0);
    const int64_t s = base + static_cast<int64_t>(j.totalWordsRead % static_cast<uint64_t>(length));
    // A negative distance means the slave has wrapped. With base 1000, length 2000 and 3900 words
    // read, s is 2900; e = 1100 gives -1800 + 2000 = 200 words, read as 100 from 2900 and 100 from
    // 1000.
    int64_t d = e - s;
    if (d < 0)
        d += length;
    bool ok = true;
    // The limit of 500 also keeps each read inside the 1000 entries of words.
    if (e < base || e > base + length || d > 500) {
        if (d > 500)
            ++j.stats.rcvbig;
        ok = false;
    } else if (d > 0) {
        ++j.stats.rcv;
        uint16_t words[1000];
        auto readSpan = [&](int64_t at, int64_t count) {
            if (count <= 0)
                return true;
            if (link.ReadWords(j.slave, static_cast<uint32_t>(at), words, static_cast<int>(count)) != 0)
                return false;
            // Read after the words, to see whether the slave overwrote the span while it was being
            // copied. Only an intact span is stored.
            int32_t fifo = 0;
            if (link.ReadLong(j.slave, static_cast<uint32_t>(m.rpFifo), &fifo) != 0)
                return false;
            const int64_t f = fifo + (m.boardKind == 1 ? base : 0);
            if (!FifoSpanIntact(s, e, f, base, length)) {
                ++j.stats.rcvfail;
                return false;
            }
            StoreWords(j, words, static_cast<std::size_t>(count));
            return true;
        };
        if (s < e) {
            ok = readSpan(s, d);
        } else {
            ++j.stats.rcvwrap;
            // The order matters: the words go into the buffer as they are read, and the part after
            // the wrap is the newer one.
            ok = readSpan(s, base + length - s) && readSpan(base, e - base);
        }
    }
    showStats();
    return ok;
}

// Takes one answer, refills the requests, stores the words and updates the status lines. Returns
// kRecContinue, or the record's final result once it has to end.
int RecordSteps::SampleStep(RecordJob &j)
{
    RecordJob::Impl &m = *j.impl_;
    RecordLink &link = j.link_;
    const char *suffix = "                ";
    char suffixBuf[40];
    bool stop = false, ok = true;
    // At least 1, as it is a divisor below.
    const int wps = std::max(1, j.wordsPerSample);

    auto failSuffix = [&](const char *text, int32_t result) {
        std::snprintf(suffixBuf, sizeof suffixBuf, "%s%s", text,
                      (result & kRelayedResult) ? kRelayedMark : "");
        suffix = suffixBuf;
        stop = true;
        ok = false;
    };

    uint8_t answer[kAnswerCapacity] = {};
    int32_t result = 0;
    // A bounded wait: an answer that never comes counts as a lost answer.
    if (!link.AwaitSample(m.readIdx, kAnswerWaitMs, &result, answer)) {
        result = kLostAnswer;
        link.CancelSamples();
        // Everything was cancelled, so writeIdx is put where readIdx lands below and DrainRequests
        // finds nothing to wait for.
        m.writeIdx = (m.readIdx + 1) % kAnswerSlots;
    }
    if (result != 0) {
        ++j.stats.srerr;
        m.answers = m.wordsReceived = 0;
        m.readIdx = (m.readIdx + 1) % kAnswerSlots;
        // The other answers in flight are dropped too. None of them moved totalWordsRead, so
        // FallbackRead picks up their words along with the lost ones.
        DrainRequests(j);
        ++m.consecutiveFailures;
        bool recovered = false;
        // With a retry count of 3, two losses in a row can be recovered and the third ends the
        // record. A good answer starts the count again.
        if (m.consecutiveFailures < link.RetryCount() && m.fifoAvailable) {
            link.SleepMs(link.RetryPauseMs());
            // The gap is filled before new requests go out, which keeps the words in order.
            recovered = FallbackRead(j) && PostFirstRequests(j) == 0;
            // The time spent on the lost answer is no silence of the slave.
            if (recovered)
                m.timeoutBase = link.NowMs();
        }
        if (!recovered)
            failSuffix(", Comm Stop", result);
    } else {
        m.consecutiveFailures = 0;
        bool evaluationFailed = false;
        if (m.stop.enabled) {
            // 1000 is a mark, not a count: it is set when the condition held, and the next good
            // answer ends the record. That answer's words are still stored.
            if (m.stop.counter >= 1000) {
                suffix = ", Event stop    ";
                stop = true;
            } else {
                const int old = m.stop.counter++;
                // Spares the link a condition read per answer: old runs from 0 to 9 unevaluated,
                // so every 11th good answer evaluates, and a false outcome starts again at 0.
                if (old >= 10) {
                    int errType = 0, res = 0;
                    const int r = EvaluateCondition(link, m.stop, &errType, &res);
                    if (r < 0) {
                        j.ReportError(res, errType, m.stop.slave, "");
                        evaluationFailed = true;
                    } else {
                        m.stop.counter = r ? 1000 : 0;
                    }
                }
            }
        }
        if (evaluationFailed) {
            // The samples recorded so far are kept.
            suffix = ", Event Fail";
            stop = true;
            ok = false;
        } else {
            const int taken = m.readIdx;
            m.readIdx = (m.readIdx + 1) % kAnswerSlots;
            int attempts = 0;
            // Refills up to the slot just read, which stays free so that a full ring differs from
            // an empty one. This comes before the parsing to keep the slave supplied with
            // requests; if it fails, the answer in hand is still stored.
            while (m.writeIdx != taken) {
                const int r = QueueWithRetries(j, m.writeIdx, &attempts);
                if (r != 0) {
                    failSuffix(", Comm(P) Stop   ", r);
                    break;
                }
                m.writeIdx = (m.writeIdx + 1) % kAnswerSlots;
            }
            int offset = 0, status = -1;
            const int words = ParseSampleAnswer(answer, sizeof answer, &offset, &status);
            if (words >= 0) {
                ++m.answers;
                m.wordsReceived += words;
                // An empty answer ends the record only if its status has a text; otherwise
                // sampling goes on.
                if (words == 0) {
                    if (const char *s = AnswerStatusSuffix(status)) {
                        suffix = s;
                        stop = true;
                    }
                } else {
                    {
                        std::lock_guard<std::mutex> g(j.lock_);
                        j.statusColour_[1] = static_cast<int32_t>(GetNibbleColour(answer[2]));
                    }
                    uint16_t data[kAnswerCapacity / 2];
                    // Words arrive low byte first: 0x34, 0x12 becomes 0x1234.
                    for (int k = 0; k < words; ++k)
                        data[k] = static_cast<uint16_t>(answer[offset + 2 * k] |
                                                        (answer[offset + 2 * k + 1] << 8));
                    if (StoreWords(j, data, static_cast<std::size_t>(words)))
                        stop = true;
                }
            }
        }
    }

    if (j.userStop) {
        suffix = ", User stop     ";
        stop = true;
    }
    // Whole samples only: 17 words at 4 per sample count as 4.
    j.samplesRecorded = static_cast<int32_t>(j.wordsWritten / static_cast<std::size_t>(wps));
    j.statusSamples = j.samplesRecorded;

    const uint32_t now = link.NowMs();
    if (!stop) {
        if (j.options.trigger && j.samplesRecorded == 0 && !j.wrapped) {
            suffix = ", Wait trigger  ";
            // Waiting for the trigger is no silence, so this wait has no time limit.
            m.timeoutBase = now;
        } else {
            // The time of 2000 samples in milliseconds, but at least 2500: dt = 0.002 gives 4000,
            // dt = 0.001 gives 2500. A sync record only shows its text and never times out.
            const double limit = std::max(2500.0, 2000.0 * j.dt * 1000.0);
            if (static_cast<double>(now - m.timeoutBase) > limit) {
                if (j.options.sync) {
                    suffix = ", Sync      ";
                } else {
                    suffix = ", Time out      ";
                    stop = true;
                }
            } else if (j.options.sync) {
                suffix = ", Sync      ";
            }
        }
    }

    if (now - m.lastDisplay > kDisplayEveryMs || stop) {
        if (++m.displayCounter % 3 == 0) {
            // Words received against the most the answers could carry: 10 answers of 50 words
            // bringing 400 give 80 percent. The counts restart after each display.
            const double use = m.answers > 0 ? 100.0 * m.wordsReceived /
                                                   (static_cast<double>(m.answers) * j.wordsPerAnswer)
                                             : 0.0;
            char text[kStatusCapacity + 1];
            std::snprintf(text, sizeof text, "Buffer use %2.0f%% ", use);
            j.SetStatusLine(2, text, kColourBufferUse);
            j.window_.SetProgress(static_cast<int>(std::clamp(use, 0.0, 100.0)));
            m.answers = m.wordsReceived = 0;
        }
        char text[kStatusCapacity + 1];
        if (j.wrapped)
            std::snprintf(text, sizeof text, "Sample: %7ld, Time %3.3f (circular)%s ",
                          static_cast<long>(j.samplesRecorded), j.options.samples * j.dt, suffix);
        else if (j.options.sync && j.samplesRecorded == 0)
            std::snprintf(text, sizeof text, "%-*s", 80, "--  Wait 'rtrs_act' trigger  --");
        else
            std::snprintf(text, sizeof text, "Collect %7ld samp, Time %3.*f%s",
                          static_cast<long>(j.samplesRecorded), stop ? 3 : 1,
                          j.samplesRecorded * j.dt, suffix);
        j.SetStatusLine(1, text, -1);
        m.lastDisplay = now;
    }

    // A circular record runs past the sample count and ends only through stop.
    if ((j.samplesRecorded < j.options.samples || j.options.circular) && !stop) {
        if (j.samplesRecorded != m.lastSampleCount) {
            m.timeoutBase = now;
            m.lastSampleCount = j.samplesRecorded;
        }
        return kRecContinue;
    }

    j.totalSamples = static_cast<int32_t>(j.totalWordsRead / static_cast<uint64_t>(wps));
    if (j.wrapped) {
        // An answer may end inside a sample: the sample that straddles the
        // write position is partly overwritten and is not stored.
        j.samplesStored = j.options.samples - (j.writePos % static_cast<std::size_t>(wps) ? 1 : 0);
    } else {
        j.samplesStored = j.samplesRecorded;
        j.totalSamples = std::min(j.totalSamples, j.samplesStored);
    }
    // After a failure the answers still due are not waited for, only cancelled.
    if (ok)
        DrainRequests(j);
    link.CancelSamples();
    if (j.samplesRecorded > 0 || j.wrapped)
        return ok ? kRecOk : kRecFailedWithData;
    // No data means failure even after a user stop.
    return kRecFailed;
}

// Posts 0xFFFF to rtrs_act in up to three tries; a failure of all three does not change the
// result.
void RecordSteps::FinishRecord(RecordJob &j, int result)
{
    for (int t = 0; t < 3; ++t) {
        if (j.link_.PostSysVar16(j.slave, kSysRtrsAct, 0xFFFF) == 0)
            break;
        j.link_.SleepMs(100);
    }
    // Only a sync record that reached its exact sample count is armed again. This is settled
    // before the result is posted, and Step reads it afterwards.
    j.rearm = result != kRecFailed && j.options.sync && j.samplesRecorded == j.options.samples &&
              !j.apiStarted && !j.userStop;
    j.window_.PostFinished(result);
}

}  // namespace tavi::record
