// The record engine through a simulated slave: arming, sampling in linear
// and circular mode, answer statuses, the fall-back read after a lost
// answer, conditions, trigger modes and the end of a record.
#include <gtest/gtest.h>

#include "fake_record_link.h"
#include "tavi/core/result/result_text.h"
#include "tavi/tools/record/record_files.h"

namespace rectest {
namespace {

// The same SimVar feeds both sides of a test: Rig makes a window row from it and hands it to the
// link as the source of samples. The generator in the middle is what ExpectSamples recomputes the
// wanted values from.
const SimVar kCounter{"counter", kCounter32, kCounterAddr};
const SimVar kSineVar{"sine", kSine, kSineAddr};
const SimVar kSaw{"saw", kSaw16, kSawAddr};
// The recorded value of this one is a single bit. ExpectSamples wants bit 3 of the generated word,
// so a raw 8 gives 1 and a raw 7 gives 0.
const SimVar kState{"bitstate", kStateBit, kStatusAddr};

RecSlaveInfo DefaultInfo()
{
    RecSlaveInfo i;
    i.defined = true;
    i.coreType = 5;
    i.recBufAddress = 0x1000;
    // With 125-word answers the seventeenth covers words 2000 to 2124 and so crosses this end. The
    // lost-answer test relies on that for its wrapped row, and a different length here would move
    // the crossing.
    i.recBufLength = 2048;
    i.rpTrs = 0x500;
    i.rpFifo = 0x504;
    i.rnumvar = 0x508;
    i.hasTrigMode = true;
    return i;
}

// Joins a job to a simulated link and window, and offers helpers to run a record and compare its
// buffer with the generators. The window holds a pointer to the job inside the same object, so a
// copied Rig would still point at the old job.
struct Rig {
    FakeLink link;
    FakeWindow win;
    // Declared last because it is built from link and win. Members are created in declaration
    // order and destroyed in reverse, so both outlive the job.
    RecordJob job{link, win, 0};

    explicit Rig(std::vector<SimVar> vars, int32_t samples = 1000)
    {
        win.job = &job;
        link.info = DefaultInfo();
        // The link samples the variables in the order of the window rows. ExpectSamples depends on
        // this when it pairs job.vars[v] with link.sampled[v].
        link.sampled = vars;
        for (const SimVar &v : vars)
            win.rows.push_back(MakeVar(v));
        job.options.samples = samples;
        job.options.rate = 1;
    }
    // Arms and steps until the record ends: the step result, or -1 when
    // arming refused, -2 when the record did not end.
    int Run(int maxSteps = 200000)
    {
        // Both refusal codes, 1 and 2, become -1 here. A test that has to tell them apart calls
        // Arm itself.
        if (job.Arm() != 0)
            return -1;
        // The step limit turns a record that does not end into a failed expectation instead of a
        // test that hangs.
        for (int n = 0; win.state != kRecEnded && n < maxSteps; ++n)
            job.Step();
        return win.finished.empty() ? -2 : win.finished.back();
    }
    std::string Line(int n)
    {
        // One character more than the capacity leaves room for the terminating NUL, and sizeof
        // passes that full size on.
        char text[kStatusCapacity + 1];
        job.StatusLine(n, text, sizeof text, nullptr);
        return text;
    }
    // Sample i of the buffer (time order) equals the generators at tick k0 + i.
    void ExpectSamples(int64_t k0, int32_t count)
    {
        // A fatal assertion returns from this helper and not from the calling test, which goes on
        // with the failure recorded. A zero word count has to stop here because the index
        // arithmetic below depends on it.
        ASSERT_GT(job.wordsPerSample, 0);
        for (int32_t i = 0; i < count; ++i) {
            // Translates a position in time into a word position. Once the buffer has wrapped, the
            // oldest sample no longer lies at word 0, so the write position is needed as well.
            const std::size_t at = SampleIndex(job.buffer.size(), job.wordsPerSample, job.wrapped,
                                               job.writePos, i);
            // The whole sample must lie inside the buffer before DecodeSample gets a pointer to
            // it. Equality is allowed, since the last sample may end exactly at the buffer's end.
            ASSERT_LE(at + job.wordsPerSample, job.buffer.size());
            for (int v = 0; v < job.varCount; ++v) {
                const double got = DecodeSample(&job.buffer[at], job.vars[v]);
                // k0 is the tick of the oldest stored sample. It is 0 for a linear record and
                // larger for a circular one that has overwritten its beginning.
                const uint32_t raw = GenValue(link.sampled[v].gen, k0 + i);
                double want;
                switch (link.sampled[v].gen) {
                // The generator returns unsigned bits. The cast gives them the sign of the
                // recorded integer, so 0xFFFFFFFF is wanted as -1.
                case kCounter32: want = static_cast<int32_t>(raw); break;
                case kSine: {
                    float f;
                    // The raw word is the bit pattern of a float. Copying the bytes keeps the
                    // pattern, whereas a cast would convert the integer value.
                    std::memcpy(&f, &raw, 4);
                    want = f;
                    break;
                }
                // Keeps the low 16 bits and reads them as signed, so 0x8000 is wanted as -32768.
                case kSaw16: want = static_cast<int16_t>(raw); break;
                default: want = (raw >> 3) & 1; break;
                }
                // Exact comparison is right here: 32-bit integers and floats fit in a double
                // without rounding, so a difference means a wrong word or a shifted sample.
                ASSERT_EQ(got, want) << "sample " << i << " variable " << v;
            }
        }
    }
};

TEST(RecordEngine, LinearRecordsExactSamplesForEveryLayout)
{
    // The three-word row splits samples between answers: 41 samples take 123 of the 125 words, and
    // the last two words begin a sample that the next answer completes.
    struct Case {
        std::vector<SimVar> vars;
        int wordsPerSample;
        int answerWords;
        bool oddLength;
    } cases[] = {
        {{kSaw}, 1, 125, false},
        {{kCounter}, 2, 124, true},
        {{kCounter, kSaw}, 3, 125, false},
        {{kCounter, kSineVar, kSaw, kState}, 6, 60, false},
    };
    for (const Case &c : cases) {
        Rig rig(c.vars, 1000);
        rig.link.wordsPerAnswer = c.answerWords;
        rig.link.oddLength = c.oddLength;
        ASSERT_EQ(rig.Run(), kRecOk) << c.wordsPerSample;
        // The sample width is the sum over its variables. In the last row the counter and the sine
        // take two words each, the saw and the state one each, which makes 6.
        EXPECT_EQ(rig.job.wordsPerSample, c.wordsPerSample);
        // The count must be exact even when the last answer holds more than is needed. Sixteen
        // answers of 124 words give 992 two-word samples, so the second row ends part of the way
        // through the seventeenth.
        EXPECT_EQ(rig.job.samplesRecorded, 1000);
        EXPECT_EQ(rig.job.samplesStored, 1000);
        rig.ExpectSamples(0, 1000);
        EXPECT_NE(rig.Line(1).find("Collect    1000 samp"), std::string::npos) << rig.Line(1);
        // Started with 1, stopped with 0xFFFF.
        ASSERT_FALSE(rig.link.posts.empty());
        // The casts give the pair the element types that the link stores, int and uint16_t, so
        // that the two sides can be compared.
        EXPECT_EQ(rig.link.posts.front(), std::make_pair(int(kSysRtrsAct), uint16_t(1)));
        EXPECT_EQ(rig.link.posts.back(), std::make_pair(int(kSysRtrsAct), uint16_t(0xFFFF)));
        EXPECT_EQ(rig.link.arrayWritten.size(), c.vars.size());
    }
}

TEST(RecordEngine, CircularKeepsTheLastSamplesInTimeOrder)
{
    struct Case {
        std::vector<SimVar> vars;
        int32_t samples;
        int answerWords;
        int answers;
    } cases[] = {
        {{kSaw}, 300, 125, 6},             // 750 words: 2.5 wraps
        {{kCounter, kSaw}, 200, 125, 13},  // answers end inside a sample
        {{kSaw}, 10, 125, 3},              // one answer is longer than the buffer
    };
    for (const Case &c : cases) {
        Rig rig(c.vars, c.samples);
        // A circular record does not end when the buffer is full. It goes on over the oldest words
        // until it is stopped, which is why this test steps the job by hand instead of calling
        // Run.
        rig.job.options.circular = true;
        rig.link.wordsPerAnswer = c.answerWords;
        ASSERT_EQ(rig.job.Arm(), 0);
        while (rig.link.answersGiven < c.answers)
            rig.job.Step();
        // The request does not end the record on the spot. The job needs further steps to reach
        // kRecEnded, and the loop below allows it up to 100.
        rig.job.RequestStop();
        for (int n = 0; rig.win.state != kRecEnded && n < 100; ++n)
            rig.job.Step();
        ASSERT_EQ(rig.win.finished.back(), kRecOk);
        EXPECT_TRUE(rig.job.wrapped);
        const int wps = rig.job.wordsPerSample;
        // Taken from the job and not computed as answers times 125, so the expectation matches
        // what was really read by the time the record ended.
        const int64_t received = static_cast<int64_t>(rig.job.totalWordsRead);
        // Whole samples only: a sample cut by the write position is left out.
        const int32_t stored = c.samples - (rig.job.writePos % wps ? 1 : 0);
        EXPECT_EQ(rig.job.samplesStored, stored);
        // The first stored tick is the number of whole samples received less those kept. If 1625
        // words arrive in the 600-word buffer, the write position is 425, two words into a sample:
        // 199 samples remain of the 541 received, and they start at tick 342.
        rig.ExpectSamples(received / wps - stored, stored);
        EXPECT_NE(rig.Line(1).find("(circular), User stop"), std::string::npos) << rig.Line(1);
    }
}

TEST(RecordEngine, AnswerStatusesStopOrContinue)
{
    struct Case {
        // The second byte is the length and decides whether the fourth is a status. With length 4
        // a value of 100 ends the record as busy, with length 2 the same value is passed over.
        std::vector<uint8_t> answer;
        const char *suffix;  // null: the record goes on
    } cases[] = {
        {{0xAA, 4, 0x10, 1}, ", buffer full"},
        {{0xAA, 4, 0x10, 100}, ", Link busy"},
        {{0xAA, 4, 0x10, 104}, ", Link err"},
        {{0xAA, 4, 0x10, 252}, ", Boot mode"},
        {{0xAA, 4, 0x10, 7}, nullptr},
        // Too short to hold anything: byte 3 is the checksum, not a status.
        {{0xAA, 3, 0x10, 1}, nullptr},
        {{0xAA, 2, 0x10, 100}, nullptr},
        {{0xAA, 1, 0x10, 252}, nullptr},
    };
    for (const Case &c : cases) {
        Rig rig({kSaw}, 500);
        // Queued before the job is armed, so the scripted answer comes before any sample data.
        rig.link.scripted.push_back(c.answer);
        const int r = rig.Run();
        if (c.suffix) {
            EXPECT_EQ(r, kRecFailed) << c.suffix;  // nothing was recorded
            EXPECT_NE(rig.Line(1).find(c.suffix), std::string::npos) << rig.Line(1);
        } else {
            EXPECT_EQ(r, kRecOk) << int(c.answer[1]);
            EXPECT_EQ(rig.job.samplesRecorded, 500);
            // Starting at tick 0 without a gap shows that the ignored answer neither added words
            // to the buffer nor cost any samples.
            rig.ExpectSamples(0, 500);
        }
    }
}

TEST(RecordEngine, LostAnswerIsRecoveredFromTheFifo)
{
    // Each row spoils a single answer. The last three fields are the counters expected from the
    // fall-back read: done, done across the FIFO end, and failed.
    struct Case {
        int lost;
        bool silent;
        bool overrun;
        int32_t length;
        int result;
        int rcv, rcvwrap, rcvfail;
    } cases[] = {
        {3, false, false, 2048, kRecOk, 1, 0, 0},
        {17, false, false, 2048, kRecOk, 1, 1, 0},   // the span wraps the FIFO end
        {3, true, false, 2048, kRecOk, 0, 0, 0},     // never answered: bounded wait
        {3, false, true, 2048, kRecFailedWithData, 1, 0, 1},
        {3, false, false, 0, kRecFailedWithData, 0, 0, 0},  // no FIFO to re-read
    };
    for (const Case &c : cases) {
        // 3000 samples of three words need 72 answers of 125 words, so even a loss at answer 17
        // falls well inside the record.
        Rig rig({kCounter, kSaw}, 3000);
        rig.link.info.recBufLength = c.length;
        (c.silent ? rig.link.silentAnswers : rig.link.lostAnswers).insert(c.lost);
        rig.link.overrunOnFallback = c.overrun;
        EXPECT_EQ(rig.Run(), c.result) << c.lost;
        // One error is counted in each row, whether or not the data could be recovered.
        EXPECT_EQ(rig.job.stats.srerr, 1);
        EXPECT_EQ(rig.job.stats.rcv, c.rcv);
        EXPECT_EQ(rig.job.stats.rcvwrap, c.rcvwrap);
        EXPECT_EQ(rig.job.stats.rcvfail, c.rcvfail);
        if (c.result == kRecOk) {
            EXPECT_EQ(rig.job.samplesRecorded, 3000);
            // The tick sequence must run on through the place of the loss. A span read twice or
            // left out would shift the later samples and fail here.
            rig.ExpectSamples(0, 3000);
        } else {
            EXPECT_NE(rig.Line(1).find(", Comm Stop"), std::string::npos) << rig.Line(1);
            // The answers that arrived before the loss are kept, which is what separates
            // kRecFailedWithData from kRecFailed.
            EXPECT_GT(rig.job.samplesRecorded, 0);
        }
    }
}

TEST(RecordEngine, StopConditionActsOneAnswerAfterItHolds)
{
    // Far more samples than the test takes, so that the condition ends the record and not the
    // sample count.
    Rig rig({kSaw}, 100000);
    rig.link.variables["speed"] = RecLookup{0x200, 0, false};
    // The condition holds from the very start. The answers taken before the stop therefore show
    // when the job looks at it, not when the value changed.
    rig.link.values[0x200] = 5;
    rig.job.options.stopEvent = true;
    std::strcpy(rig.job.options.stopCondition, "speed>=5");
    EXPECT_EQ(rig.Run(), kRecOk);
    // Evaluated at the 11th answer, acted on at the 12th.
    EXPECT_EQ(rig.link.answersGiven, 12 + 2);  // plus the two drained
    // The twelfth answer still counts, which gives 1500 samples of one word. The answers drained
    // after the stop add nothing.
    EXPECT_EQ(rig.job.samplesRecorded, 12 * 125);
    EXPECT_NE(rig.Line(1).find(", Event stop"), std::string::npos);
}

TEST(RecordEngine, ConditionReadFailureKeepsTheSamples)
{
    Rig rig({kSaw}, 100000);
    rig.link.variables["speed"] = RecLookup{0x200, 0, false};
    rig.job.options.stopEvent = true;
    std::strcpy(rig.job.options.stopCondition, "speed>5");
    ASSERT_EQ(rig.job.Arm(), 0);
    // Lets some answers through while reads still work, so that there are samples to keep when the
    // condition can no longer be read.
    while (rig.link.answersGiven < 5)
        rig.job.Step();
    rig.link.readFailure = 104;
    for (int n = 0; rig.win.state != kRecEnded && n < 1000; ++n)
        rig.job.Step();
    ASSERT_EQ(rig.win.finished.back(), kRecFailedWithData);
    // The failure is reported once, although the job is stepped on until the record has ended.
    EXPECT_EQ(rig.win.errors, 1);
    rig.ExpectSamples(0, rig.job.samplesRecorded);
}

TEST(RecordEngine, StartConditionWaitsThenTriggers)
{
    Rig rig({kSaw}, 250);
    rig.link.states["ready"] = 12;
    // A state that reads 0 makes the condition false. The condition text is just the state's name,
    // with no comparison.
    rig.link.stateValues[12] = 0;
    rig.job.options.startEvent = true;
    std::strcpy(rig.job.options.startCondition, "ready");
    ASSERT_EQ(rig.job.Arm(), 0);
    for (int n = 0; n < 20; ++n)
        rig.job.Step();
    EXPECT_EQ(rig.win.state, kRecWaitStart);
    // A record is started by posting 1 to the slave, so an empty list shows that sampling has not
    // begun while the job waits.
    EXPECT_TRUE(rig.link.posts.empty());
    rig.link.stateValues[12] = 1;
    for (int n = 0; rig.win.state != kRecEnded && n < 1000; ++n)
        rig.job.Step();
    EXPECT_EQ(rig.win.finished.back(), kRecOk);
    // Tick 0 is the first sample after the condition came true; nothing from the waiting time gets
    // into the buffer.
    rig.ExpectSamples(0, 250);
}

TEST(RecordEngine, TimeOutRules)
{
    // Normal mode: no sample for 2.5 s ends the record.
    {
        Rig rig({kSaw}, 100);
        rig.link.noDataAnswers = 1000000;
        EXPECT_EQ(rig.Run(), kRecFailed);
        EXPECT_NE(rig.Line(1).find(", Time out"), std::string::npos) << rig.Line(1);
        // The link keeps its own clock in milliseconds, so the 2.5 seconds pass in simulated time
        // and the test does not really wait.
        EXPECT_GE(rig.link.now, 2500u);
    }
    // Hardware trigger: no time-out before the first sample.
    {
        Rig rig({kSaw}, 100);
        rig.job.options.trigger = true;
        rig.link.noDataAnswers = 20000;
        ASSERT_EQ(rig.job.Arm(), 0);
        // Runs the simulated clock to 10 seconds, four times the limit that ends a normal record.
        // The state check leaves the loop early if the job ends after all.
        while (rig.link.now < 10000 && rig.win.state != kRecEnded)
            rig.job.Step();
        EXPECT_EQ(rig.win.state, kRecSampling);
        EXPECT_NE(rig.Line(1).find(", Wait trigger"), std::string::npos) << rig.Line(1);
        EXPECT_EQ(rig.link.writes.back(), std::make_pair(int(kSysRecTrigMode), 1u));
        rig.job.RequestStop();
        for (int n = 0; rig.win.state != kRecEnded && n < 100; ++n)
            rig.job.Step();
        // A stop during the wait ends the record as failed because no sample has arrived.
        EXPECT_EQ(rig.win.finished.back(), kRecFailed);
    }
}

TEST(RecordEngine, SyncRecordRearmsWithOnlyTheRate)
{
    // Created before the rigs and so destroyed after them, which keeps the folder in place for as
    // long as a job may store files.
    TempFolder folder("tavi_record_sync");
    // 125 one-word samples fill exactly one answer, which keeps the first record of the chain
    // short.
    Rig rig({kSaw}, 125);
    rig.job.options.sync = true;
    ASSERT_EQ(rig.Run(), kRecOk);
    EXPECT_EQ(rig.link.syncRuns, 1);
    EXPECT_TRUE(rig.job.rearm);
    // Both logs are emptied so that whatever they hold afterwards comes from the re-arm.
    rig.link.writes.clear();
    rig.link.arrayWritten.clear();
    // The window stores the result and arms the next record at once.
    rig.job.OnRecordFinished(kRecOk);
    EXPECT_EQ(rig.win.state, kRecStart);
    // The slave still has the variable table and settings of the first record, so the next one
    // must not send them again.
    EXPECT_TRUE(rig.link.writes.empty());
    EXPECT_TRUE(rig.link.arrayWritten.empty());
    rig.job.options.rate = 2;
    rig.job.RequestStop();  // a stop during the next record ends the chain
    for (int n = 0; rig.win.state != kRecEnded && n < 1000; ++n)
        rig.job.Step();
    EXPECT_FALSE(rig.job.rearm);

    // A stop that comes after a full record but before its result is
    // stored is not lost by the re-arm.
    Rig late({kSaw}, 125);
    late.job.options.sync = true;
    ASSERT_EQ(late.Run(), kRecOk);
    ASSERT_TRUE(late.job.rearm);
    late.job.RequestStop();
    late.job.OnRecordFinished(kRecOk);
    // Idle and not kRecStart: the stop was asked for while rearm was already set, and it must win
    // when the result is stored.
    EXPECT_EQ(late.win.state, kRecIdle);
    EXPECT_FALSE(late.job.recordingActive);
}

TEST(RecordEngine, ArmingRefusals)
{
    // Variables of two slaves.
    {
        Rig rig({kSaw, kCounter});
        rig.win.rows[1].slave = 3;
        // Arm returns 0 when the record is armed, 1 when it refuses with an error text, and 2 when
        // it refuses silently because a record is running.
        EXPECT_EQ(rig.job.Arm(), 1);
        EXPECT_NE(rig.job.ErrorText().find("All variables should belong to the same slave"), std::string::npos);
    }
    // No variable.
    {
        Rig rig({});
        EXPECT_EQ(rig.job.Arm(), 1);
        EXPECT_NE(rig.job.ErrorText().find("No valid variables to be record"), std::string::npos);
    }
    // The address table cannot be written.
    {
        Rig rig({kSaw});
        rig.link.failArrayWrite = 104;
        EXPECT_EQ(rig.job.Arm(), 1);
        char text[400];
        // The wanted text comes from the shared formatter, so this test checks which code and name
        // are reported, followed by 32 blanks.
        tavi::FormatResultText(104, "rvar_addr", 0, text, sizeof text, nullptr);
        EXPECT_EQ(rig.job.ErrorText(), std::string(text) + std::string(32, ' '));
        EXPECT_EQ(rig.win.caption, "Data collection ver 2.119");
        EXPECT_FALSE(rig.job.recordingActive);
    }
    // Start while recording: no report, and neither the slave nor a stop
    // just asked for is touched.
    {
        Rig rig({kSaw}, 100000);
        ASSERT_EQ(rig.job.Arm(), 0);
        rig.job.Step();
        rig.job.RequestStop();
        // With no record running, this value makes Arm write rfifo_full, as the last block shows.
        // Set here, it proves that the check for a running record comes first.
        rig.link.rtrsActRead = 1;
        const auto writes = rig.link.writes.size();
        EXPECT_EQ(rig.job.Arm(), 2);
        EXPECT_EQ(rig.link.writes.size(), writes);
        EXPECT_TRUE(rig.job.userStop);
        EXPECT_EQ(rig.win.errors, 0);
        // An API-started session reports it.
        rig.job.apiStarted = true;
        EXPECT_EQ(rig.job.Arm(), 1);
        EXPECT_NE(rig.job.ErrorText().find("Record session is already active"), std::string::npos);
    }
    // A slave still recording gets rfifo_full.
    {
        Rig rig({kSaw});
        rig.link.rtrsActRead = 1;
        ASSERT_EQ(rig.job.Arm(), 0);
        // It must be the first write, so that the old recording is ended before the slave is set
        // up for the new one.
        EXPECT_EQ(rig.link.writes.front(), std::make_pair(int(kSysRfifoFull), 1u));
    }
}

TEST(RecordEngine, SamplesAndRateAreClamped)
{
    Rig rig({kSaw});
    rig.job.options.samples = 3;
    rig.job.options.rate = 0;
    // The limits are written back into the options, so the window and the record use the same
    // corrected numbers.
    rig.job.UpdateTiming();
    EXPECT_EQ(rig.job.options.samples, kMinSamples);
    EXPECT_EQ(rig.job.options.rate, kMinRate);
    EXPECT_DOUBLE_EQ(rig.job.dt, 0.001);
}

TEST(RecordEngine, SampleLayoutRule)
{
    // Several rows differ from a neighbour in a single field, so a failure points to one clause.
    // The address 0x080000 takes one word at page0, but two with board kind 1 or without a page0.
    struct Case {
        uint32_t address;
        bool clip;
        int core;
        // -100 stands for a slave without a page0. Only one clause of the rule looks at this
        // field.
        int32_t page0;
        int board;
        int words;
    } cases[] = {
        {0x20000100, false, 5, -100, 0, 2},  // float
        {0x20000100, true, 5, -100, 0, 2},   // a float stays two words
        {0x000100, true, 5, -100, 0, 1},     // clipped
        {0x040100, false, 0, -100, 0, 1},    // core 0: inside the 16-bit mask
        {0x000100, false, 0, -100, 0, 2},
        {0x100000, false, 5, -100, 0, 1},    // L <= A <= 2L
        {0x200001, false, 5, -100, 0, 2},
        {0x080000, false, 5, 0x080000, 0, 1},  // at page0
        {0x080000, false, 5, 0x080000, 1, 2},  // board kind 1
        {0x080000, false, 5, -100, 0, 2},      // no page0: the clause is off
        {0x400000, false, 12, -100, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VariableWords(c.address, c.clip, c.core, c.page0, c.board), c.words) << std::hex << c.address;
}

}  // namespace
}  // namespace rectest
