// The request engine with its reader thread against an in-process medium
// whose scripted slave answers, stays silent or garbles. Answer time-outs
// pass on a fake clock that the tests advance.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tavi/core/link/link_engine.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/link/fake_clock.h"
#include "tests/unit/link/fake_medium.h"

using namespace tavi;
using namespace tavi::link;
using tavi::frame::ControllerFrame;
using tavi::test::FakeClock;
using tavi::test::FakeMedium;

namespace {

// Answer of a 32-bit read: the value 0x12345678 (or an error answer).
std::vector<uint8_t> ReadAnswer(const std::vector<uint8_t> &req, uint32_t value = 0x12345678)
{
    ControllerFrame f;
    f.b[0] = req[0];
    f.b[1] = 7;
    f.b[2] = req[2] & 0x1F;
    frame::PutValue32(f.b + 3, value);
    frame::FrameChecksum(f);
    return std::vector<uint8_t>(f.b, f.b + 8);
}

std::vector<uint8_t> ErrorAnswer(const std::vector<uint8_t> &req, uint8_t error)
{
    std::vector<uint8_t> a = {req[0], 4, uint8_t(req[2] & 0x1F), error, 0};
    a[4] = frame::SumBytes(a.data(), 4);
    return a;
}

bool IsProbe(const std::vector<uint8_t> &w)
{
    return w.size() == 8 && w[3] == frame::kCodeRead32 && frame::GetAddress24(&w[4]) == frame::kProbeAddress;
}

struct Recorder : LinkHandler {
    std::atomic<int> unsolicited{0}, recoveries{0}, lastRecovery{0}, timeouts{0}, relayed{0};
    void OnRelayedError(int, uint32_t) override { ++relayed; }
    void OnUnsolicitedFrame(frame::FrameKind, const uint8_t *, std::size_t) override { ++unsolicited; }
    void OnLinkRecovered(int r, int, int) override
    {
        lastRecovery = r;
        ++recoveries;
    }
    void ReportLinkFailure(int kind) override
    {
        if (kind == 1)
            ++timeouts;
    }
    void OnBootMode(int slave, bool boot) override
    {
        std::lock_guard<std::mutex> g(bootLock);
        bootModes.emplace_back(slave, boot);
    }
    std::vector<std::pair<int, bool>> BootModes()
    {
        std::lock_guard<std::mutex> g(bootLock);
        return bootModes;
    }
    std::mutex bootLock;
    std::vector<std::pair<int, bool>> bootModes;
};

class LinkEngineTest : public ::testing::Test {
protected:
    void Open(FakeMedium::Slave slave, LinkConfig config = LinkConfig())
    {
        medium = std::make_shared<FakeMedium>(std::move(slave), &clock);
        engine.reset(new LinkEngine(lock, handler, nullptr, &clock));
        engine->Configure(config);
        ASSERT_TRUE(engine->Start(std::make_unique<test::SharedMedium>(medium)));
    }
    void TearDown() override
    {
        if (engine) {
            EXPECT_TRUE(engine->Stop());
        }
    }
    // A synchronous 32-bit read of slave 1.
    int SyncRead(int32_t *word, uint8_t *answer, int slave = 1)
    {
        ControllerFrame f;
        frame::BuildReadFrame(f, 0x100, slave);
        return engine->SyncRequest(f, queue::kModeRead, word, answer, frame::kFrameCapacity);
    }
    // Queues a 32-bit read of slave (its answer into answer, when given);
    // the outcome goes into *word and done.
    int QueueRead(int slave, int32_t *word, Event &done, uint8_t *answer = nullptr)
    {
        ControllerFrame f;
        frame::BuildReadFrame(f, 0x100, slave);
        queue::RequestSpec spec;
        spec.mode = queue::kModeRead;
        spec.resultWord = word;
        spec.answerBuffer = answer;
        spec.answerCapacity = answer ? frame::kFrameCapacity : 0;
        spec.event = done.Handle();
        return engine->EnqueueRequest(f, spec, false);
    }
    // Runs call on another thread while the clock runs on, 10 ms a step,
    // until it returns.
    template <class Call> void WhileClockRuns(Call call)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            call();
            done = true;
        });
        EXPECT_TRUE(test_wait::WaitUntil([&] {
            clock.Advance(10);
            return done.load();
        }));
        t.join();
    }
    // Waits for pred while the clock runs on.
    template <class Pred> bool WaitAdvancing(Pred pred)
    {
        return test_wait::WaitUntil([&] {
            clock.Advance(10);
            return pred();
        });
    }

    FakeClock clock;   // outlives the media and the engine
    RecursiveLock lock;
    Recorder handler;
    std::shared_ptr<FakeMedium> medium;
    LinkEnginePtr engine;
};

LinkConfig Fast(int retries = 3)
{
    LinkConfig c;
    c.answerTimeoutMs = 200;   // long enough for a loaded machine; short for the time-out cases
    c.retries = retries;
    c.retryPauseMs = 5;
    return c;
}

}  // namespace

TEST_F(LinkEngineTest, SyncReadGetsItsAnswer)
{
    Open([](const std::vector<uint8_t> &w) { return ReadAnswer(w); }, Fast());
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity] = {};
    EXPECT_EQ(SyncRead(&word, answer), 0);
    EXPECT_EQ(word, 0);
    uint32_t value = 0;
    EXPECT_EQ(frame::DecodeRead32Answer(answer, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    // Nothing in flight any more: the reader clears the timer just after it
    // woke the caller.
    EXPECT_TRUE(test_wait::WaitUntil([&] { return engine->AnswerTimer() == -1; }));
}

// Every answer tells the owner whether its slave runs the boot loader, so
// that a slave that leaves boot mode loses its flag again.
TEST_F(LinkEngineTest, AnswersTellTheBootModeOfTheirSlave)
{
    std::atomic<bool> boot{true};
    Open(
        [&](const std::vector<uint8_t> &w) {
            std::vector<uint8_t> a = ReadAnswer(w);
            if (boot.load()) {
                a[2] |= frame::kStatusBootBit;
                a[7] = frame::SumBytes(a.data(), 7);
            }
            return a;
        },
        Fast());
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity] = {};
    ASSERT_EQ(SyncRead(&word, answer, 3), 0);
    boot = false;
    ASSERT_EQ(SyncRead(&word, answer, 3), 0);
    const std::vector<std::pair<int, bool>> expected = {{3, true}, {3, false}};
    EXPECT_EQ(handler.BootModes(), expected);
}

// How a slave's reply (or its absence) ends a synchronous request.
TEST_F(LinkEngineTest, ReplyFaultsGiveTheirLinkResults)
{
    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> reply;
        int32_t word;     // result word after the tries
        int tries;        // frames sent (retries 3)
        bool errorAnswer = false;   // the caller gets the slave's error answer
    } cases[] = {
        {"error answer", [](const std::vector<uint8_t> &w) { return ErrorAnswer(w, 5); }, 0, 1, true},
        {"silence", [](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }, 4, 3},
        {"bad checksum",
         [](const std::vector<uint8_t> &w) {
             auto a = ReadAnswer(w);
             a.back() ^= 0xFF;
             return a;
         },
         5, 3},
        // Bytes that start no frame are skipped: the request times out.
        {"no frame start", [](const std::vector<uint8_t> &) { return std::vector<uint8_t>{0x12, 0x07}; }, 4, 3},
        // A frame behind garbage is still found.
        {"garbage before the answer",
         [](const std::vector<uint8_t> &w) {
             auto a = ReadAnswer(w);
             a.insert(a.begin(), {0x00, 0x12});
             return a;
         },
         0, 1},
        {"answer of another request",
         [](const std::vector<uint8_t> &w) {
             auto a = ReadAnswer(w);
             a[0] = 0x81;   // no sequence numbers were sent
             a.back() = frame::SumBytes(a.data(), 7);
             return a;
         },
         15, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.reply, Fast(3));
        int32_t word = -1;
        uint8_t answer[frame::kFrameCapacity] = {};
        int returned = -1;
        WhileClockRuns([&] { returned = SyncRead(&word, answer); });
        EXPECT_EQ(returned, 0);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(int(medium->Written().size()), c.tries);
        EXPECT_EQ(engine->Errors().Get(1), c.word);
        if (c.word == 0) {
            EXPECT_EQ(frame::IsErrorAnswer(answer), c.errorAnswer);
        }
        EXPECT_TRUE(engine->Stop());
    }
}

TEST_F(LinkEngineTest, StoredErrorAnswersAtOnceUntilAProbeSucceeds)
{
    std::atomic<bool> silent{true};
    Open([&](const std::vector<uint8_t> &w) { return silent ? std::vector<uint8_t>() : ReadAnswer(w); }, Fast(1));
    int32_t word = 0;
    uint8_t answer[frame::kFrameCapacity];
    WhileClockRuns([&] { SyncRead(&word, answer); });
    ASSERT_EQ(word, 4);
    ASSERT_EQ(engine->Errors().Get(1), 4);

    // Short cut: no read goes out, one probe does; the slave still sleeps.
    const std::size_t before = medium->Written().size();
    word = -1;
    SyncRead(&word, answer);
    EXPECT_EQ(word, 4);
    auto written = medium->Written();
    ASSERT_EQ(written.size(), before + 1);
    EXPECT_TRUE(IsProbe(written.back()));

    // The unanswered probe times out and keeps the stored error.
    ASSERT_TRUE(WaitAdvancing([&] { return engine->CountPendingTags(0, 1, 1, 2) == 0; }));
    EXPECT_EQ(engine->Errors().Get(1), 4);

    // The slave wakes: the next probe's answer clears the stored error.
    silent = false;
    SyncRead(&word, answer);
    EXPECT_EQ(word, 4);
    EXPECT_TRUE(test_wait::WaitUntil([&] { return engine->Errors().Get(1) == 0; }));
    SyncRead(&word, answer);
    EXPECT_EQ(word, 0);
    EXPECT_FALSE(IsProbe(medium->Written().back()));
}

TEST_F(LinkEngineTest, Rs485TakesNoShortCutTheRequestItselfProbes)
{
    LinkConfig c = Fast(1);
    c.rs485 = true;
    Open([](const std::vector<uint8_t> &w) { return ReadAnswer(w); }, c);
    engine->Errors().Set(1, 4);
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity];
    SyncRead(&word, answer);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(engine->Errors().Get(1), 0);
    ASSERT_EQ(medium->Written().size(), 1u);
    EXPECT_FALSE(IsProbe(medium->Written()[0]));
}

TEST_F(LinkEngineTest, ReloadBusyIsRetriedThenReturnedAndStoresNoError)
{
    Open([](const std::vector<uint8_t> &w) { return ReadAnswer(w); }, Fast(3));
    engine->SetReloadBusy(true);
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity];
    // (the tick count moves in steps under Wine: too coarse for 10 ms)
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SyncRead(&word, answer), queue::kRefuseReloadBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * 5 - 2));   // two retry pauses
    EXPECT_TRUE(medium->Written().empty());
    EXPECT_EQ(engine->Errors().Get(1), 0);
    engine->SetReloadBusy(false);
    EXPECT_EQ(SyncRead(&word, answer), 0);
    EXPECT_EQ(word, 0);
}

TEST_F(LinkEngineTest, ClosedLinkRefusesWith153)
{
    Open([](const std::vector<uint8_t> &w) { return ReadAnswer(w); }, Fast());
    ASSERT_TRUE(engine->Stop());
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity];
    EXPECT_EQ(SyncRead(&word, answer), queue::kRefuseClosed);
    EXPECT_EQ(engine->Errors().Get(1), 0);
}

// Eight callers read one slave at once, each its own address: the frames
// they queue go out in queue order (several in one write when they meet),
// so each caller gets the answer to its own request.
TEST_F(LinkEngineTest, ConcurrentCallersOfOneSlaveGetTheirOwnAnswers)
{
    Open([](const std::vector<uint8_t> &w) { return ReadAnswer(w, frame::GetAddress24(&w[4])); }, Fast(1));
    constexpr int kThreads = 8, kReads = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < kReads; ++n) {
                const uint32_t address = 0x1000 + 0x100 * uint32_t(i) + uint32_t(n);
                ControllerFrame f;
                frame::BuildReadFrame(f, address, 1);
                int32_t word = -1;
                uint8_t answer[frame::kFrameCapacity] = {};
                uint32_t value = 0;
                if (engine->SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer) != 0 || word != 0 ||
                    frame::DecodeRead32Answer(answer, &value) != 0 || value != address)
                    ++wrong;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(int(medium->Written().size()), kThreads * kReads);
}

// Eight callers wait on a slave that never answers (long answer time-out);
// closing the line ends every one of them with an error, at once.
TEST_F(LinkEngineTest, CloseEndsEveryWaiterWithAnError)
{
    LinkConfig c = Fast(1);   // the close ends their only try
    c.answerTimeoutMs = 60000;
    Open([](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }, c);
    std::atomic<int> done{0};
    int32_t words[8];
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            uint8_t answer[frame::kFrameCapacity];
            words[i] = -1;
            SyncRead(&words[i], answer, i);
            ++done;
        });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return medium->Written().size() >= 8; }));
    ASSERT_EQ(medium->Written().size(), 8u);
    EXPECT_TRUE(engine->Stop());
    // Well before the answer time-out.
    EXPECT_TRUE(test_wait::WaitUntil([&] { return done == 8; }, c.answerTimeoutMs / 2));
    for (auto &t : threads)
        t.join();
    for (int32_t w : words)
        EXPECT_EQ(w, kLinkClosed);
    EXPECT_EQ(medium->Written().size(), 8u);   // closed: no retry went out

    // The close was no fault of the slaves: once the line is back, their
    // requests go out at once (no stored error, no probe first).
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(engine->Errors().Get(s), 0) << s;
    medium = std::make_shared<FakeMedium>([](const std::vector<uint8_t> &w) { return ReadAnswer(w); }, &clock);
    ASSERT_TRUE(engine->Start(std::make_unique<test::SharedMedium>(medium)));
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity];
    SyncRead(&word, answer, 3);
    EXPECT_EQ(word, 0);
    ASSERT_EQ(medium->Written().size(), 1u);
    EXPECT_FALSE(IsProbe(medium->Written()[0]));
}

// A port that fails every read (an adapter pulled out): the waiting request
// ends with link result 1, the reader does not spin, and the line still
// closes.
TEST_F(LinkEngineTest, FailingPortEndsRequestsWithoutSpinning)
{
    Open([](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }, Fast(1));
    int32_t word = -1;
    Event ev;
    ASSERT_EQ(QueueRead(2, &word, ev), 0);
    medium->FailReads();
    EXPECT_TRUE(ev.Wait(20000));
    EXPECT_EQ(word, 1);
    // The reader pauses (20 ms) after each failed read: five more reads
    // take at least four pauses, where a spinning reader takes microseconds.
    const int before = medium->Reads();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(test_wait::WaitUntil([&] { return medium->Reads() - before >= 5; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * 20 - 10));
    EXPECT_TRUE(engine->Stop());
}

TEST_F(LinkEngineTest, ProcessUpdateCompletesNoRequest)
{
    LinkConfig c = Fast(1);
    c.answerTimeoutMs = 60000;   // the answer comes when the test sends it
    Open([](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }, c);
    int32_t word = -1;
    uint8_t buf[frame::kFrameCapacity];
    Event ev;
    ASSERT_EQ(QueueRead(0, &word, ev, buf), 0);
    std::vector<uint8_t> update = {0x33, 5, 0, 1, 2, 0};
    update[5] = frame::SumBytes(update.data(), 5);
    medium->Inject(update);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return handler.unsolicited == 1; }));
    EXPECT_EQ(word, -1);   // still waiting for its own answer
    medium->Inject(ReadAnswer(medium->Written()[0]));
    EXPECT_TRUE(ev.Wait(20000));
    EXPECT_EQ(word, 0);
}

// On an RS485 line only one request that expects an answer is ever out,
// and every caller gets its own slave's answer.
TEST_F(LinkEngineTest, Rs485LineCarriesOneRequestAtATime)
{
    LinkConfig c = Fast(1);
    c.rs485 = true;
    c.answerTimeoutMs = 2000;
    // Answers come at once: a second request sent while one is out would
    // have its answer taken for the other slave's.
    auto fake = [&](const std::vector<uint8_t> &w) { return ReadAnswer(w, 0x1000u + (w[2] & 0x1F)); };
    Open(fake, c);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                int32_t word = -1;
                uint8_t answer[frame::kFrameCapacity];
                SyncRead(&word, answer, t);
                uint32_t v = 0;
                if (word != 0 || frame::DecodeRead32Answer(answer, &v) != 0 || v != 0x1000u + t)
                    ++wrong;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(medium->Written().size(), 200u);
}

// The answer comes while the reader is held (its read returns late, and
// the communication lock is kept from it) until after the answer time-out:
// the reader reads what came before it declares the time-out, so the
// request gets its answer instead of a time-out and a purge that drops it;
// also when a process update came before the answer.
TEST_F(LinkEngineTest, AnswerThatCameWhileTheReaderWasHeldCompletesItsRequest)
{
    std::vector<uint8_t> update = {0x33, 5, 0, 1, 2, 0};
    update[5] = frame::SumBytes(update.data(), 5);
    const struct {
        const char *name;
        std::vector<uint8_t> before;   // bytes ahead of the answer
        int unsolicited;
    } cases[] = {{"answer alone", {}, 0}, {"process update first", update, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        handler.unsolicited = 0;
        handler.recoveries = 0;
        LinkConfig c = Fast(1);
        c.answerTimeoutMs = 1000;
        Open([](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }, c);
        int32_t word = -1;
        uint8_t answer[frame::kFrameCapacity] = {};
        Event ev;
        medium->HoldReads();
        ASSERT_EQ(QueueRead(1, &word, ev, answer), 0);
        ASSERT_EQ(medium->Written().size(), 1u);
        // Short steps: the read that waits ends on the clock, well before
        // the answer time-out.
        ASSERT_TRUE(test_wait::WaitUntil([&] {
            clock.Advance(1);
            return medium->ReadsHeld() == 1;
        }));

        lock.Enter();
        std::vector<uint8_t> bytes = k.before;
        const std::vector<uint8_t> a = ReadAnswer(medium->Written()[0]);
        bytes.insert(bytes.end(), a.begin(), a.end());
        medium->Inject(bytes);
        const int done = medium->ReadsDone();
        medium->ReleaseReads();   // the read returns empty; the reader waits for the lock
        const bool readEnded = test_wait::WaitUntil([&] { return medium->ReadsDone() > done; });
        clock.Advance(2 * c.answerTimeoutMs + 1);
        lock.Leave();
        ASSERT_TRUE(readEnded);

        ASSERT_TRUE(ev.Wait(20000));
        EXPECT_EQ(word, 0);
        uint32_t value = 0;
        EXPECT_EQ(frame::DecodeRead32Answer(answer, &value), 0);
        EXPECT_EQ(value, 0x12345678u);
        EXPECT_EQ(medium->Purges(), 0);
        EXPECT_EQ(handler.recoveries.load(), 0);
        EXPECT_EQ(handler.unsolicited.load(), k.unsolicited);
        EXPECT_TRUE(engine->Stop());
    }
}

// A medium read that ignores its wake-up outlasts the stop's bound: the
// stop says so, the engine takes no new medium, and disposing of it leaves
// it (and the medium) in memory for the reader, which returns into it
// later; once that reader has ended the engine may be freed after all.
TEST_F(LinkEngineTest, EngineWhoseReaderDidNotStopIsNeverFreedUnderIt)
{
    Open([](const std::vector<uint8_t> &w) { return ReadAnswer(w); }, Fast(1));
    medium->HoldReads();   // the read that waits now ends on the clock; the next is held
    ASSERT_TRUE(WaitAdvancing([&] { return medium->ReadsHeld() == 1; }));
    EXPECT_FALSE(engine->Stop(100, 2));
    EXPECT_FALSE(engine->Stop(100, 2)) << "a second stop must not report a stopped reader";
    EXPECT_FALSE(engine->ThreadsEnded());
    auto other = std::make_shared<FakeMedium>(nullptr);
    EXPECT_FALSE(engine->Start(std::make_unique<test::SharedMedium>(other)));

    LinkEngine *left = engine.get();
    const int abandoned = LinkEngine::AbandonedCount();
    engine.reset();
    EXPECT_EQ(LinkEngine::AbandonedCount(), abandoned + 1);
    EXPECT_FALSE(medium->Closed()) << "the medium stays with the reader";

    medium->ReleaseReads();
    ASSERT_TRUE(test_wait::WaitUntil([&] { return left->ThreadsEnded(); }));
    EXPECT_FALSE(left->IsOpen());
    LinkEngine::Dispose(left);   // ended now: freed, with its medium
    EXPECT_TRUE(medium->Closed());
    EXPECT_EQ(LinkEngine::AbandonedCount(), abandoned + 1);
}

namespace {

// A reader that is slow to handle what it received: it holds the link lock
// for a while before it completes the request.
struct SlowReader : LinkHandler {
    std::atomic<uint32_t> holdMs{0};
    std::atomic<int> failures{0};
    int OnTraffic(int, int, int, uint32_t, const uint8_t *, std::size_t, bool) override
    {
        if (const uint32_t ms = holdMs.load())
            SleepMs(ms);
        return -1;
    }
    void ReportLinkFailure(int) override { ++failures; }
};

}  // namespace

// The caller's wait ends while the reader, holding the link lock, completes
// the request with its answer: the caller cannot detach the request before
// the reader is done, and then takes the answer instead of a time-out.
TEST(LinkEngineWait, AnswerThatCompletesJustBeforeTheCancelIsTaken)
{
    RecursiveLock lock;
    SlowReader handler;
    auto medium = std::make_shared<FakeMedium>([](const std::vector<uint8_t> &w) { return ReadAnswer(w); });
    LinkEnginePtr held(new LinkEngine(lock, handler));
    LinkEngine &engine = *held;
    LinkConfig c = Fast(1);
    c.answerTimeoutMs = 60000;
    engine.Configure(c);
    ASSERT_TRUE(engine.Start(std::make_unique<test::SharedMedium>(medium)));
    // The reader must take the answer within the caller's wait and then hold
    // the link lock past its end: a second of room for a loaded machine.
    engine.SetSyncWaitLimit(1000);
    handler.holdMs = 3000;   // well past the caller's wait

    ControllerFrame f;
    frame::BuildReadFrame(f, 0x100, 1);
    int32_t word = -1;
    uint8_t answer[frame::kFrameCapacity] = {};
    EXPECT_EQ(engine.SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer), 0);
    EXPECT_EQ(word, 0);
    uint32_t value = 0;
    EXPECT_EQ(frame::DecodeRead32Answer(answer, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(handler.failures.load(), 0);
    EXPECT_EQ(engine.Errors().Get(1), 0);

    // A slave that never answers: the wait ends, the request is detached
    // with 4 and reported, and nothing completes it later.
    handler.holdMs = 0;
    auto silent = std::make_shared<FakeMedium>(nullptr);
    EXPECT_TRUE(engine.Stop());
    ASSERT_TRUE(engine.Start(std::make_unique<test::SharedMedium>(silent)));
    word = -1;
    EXPECT_EQ(engine.SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer), 0);
    EXPECT_EQ(word, 4);
    EXPECT_EQ(handler.failures.load(), 1);
    EXPECT_EQ(engine.Errors().Get(1), 4);
    EXPECT_TRUE(engine.Stop());
}

// Every path that ends pending requests because the line failed or closed
// runs the one recovery sequence: the request ends with the path's link
// result, the line is purged where the path says so (once), and only a link
// error of a full-duplex line hands on to the owner's recovery.
TEST_F(LinkEngineTest, EveryFailurePathEndsInTheRecoverySequence)
{
    using Bytes = std::vector<uint8_t>;
    Event *pending = nullptr;   // the event of the case's read
    Bytes update = {0x33, 5, 0, 1, 2, 0};
    update[5] = frame::SumBytes(update.data(), 5);
    const struct Case {
        const char *name;
        bool rs485;
        std::function<Bytes(const Bytes &)> slave;
        // Makes the pending read of slave 1 fail (its frame: written[0]).
        std::function<void()> fail;
        Recovery expected;
        int32_t word;
    } cases[] = {
        // The engine stamps the send after the frame is written: time moves
        // on until the request has ended, so an advance that came between
        // the write and the stamp is not the only one.
        {"answer time-out", false, [](const Bytes &) { return Bytes(); },
         [this, &pending] {
             for (int i = 0; i < 400; ++i) {
                 clock.Advance(1000);
                 if (pending->Wait(50)) {
                     pending->Set();   // for the case's own wait
                     break;
                 }
             }
         },
         Recovery::OfLinkError(4), 4},
        {"bad checksum", false,
         [](const Bytes &w) {
             Bytes a = ReadAnswer(w);
             a.back() ^= 0xFF;
             return a;
         },
         nullptr, Recovery::OfLinkError(5), 5},
        {"start byte of no pending request", false,
         [](const Bytes &w) {
             Bytes a = ReadAnswer(w);
             a[0] = 0x81;
             a.back() = frame::SumBytes(a.data(), 7);
             return a;
         },
         nullptr, Recovery::OfLinkError(queue::kLinkStartErr), queue::kLinkStartErr},
        {"failed read", false, [](const Bytes &) { return Bytes(); },
         [this] { medium->FailReads(); }, Recovery::OfLinkError(1), 1},
        // Process updates keep the line busy: the time-out scan finds the
        // one slave whose request waited too long, while slave 2's answer
        // came in time.
        {"time-out of one slave on a busy line", false,
         [](const Bytes &w) { return (w[2] & 0x1F) == 2 ? ReadAnswer(w) : Bytes(); },
         [this, update] {
             clock.Advance(150);
             int32_t other = -1;
             uint8_t answer[frame::kFrameCapacity];
             SyncRead(&other, answer, 2);
             EXPECT_EQ(other, 0);
             lock.Enter();   // the update and the time that passed meet in one turn of the reader
             clock.Advance(100);
             medium->Inject(update);
             lock.Leave();
         },
         Recovery::OfLinkError(4, 1, 2), 4},
        {"RS485 failed read", true, [](const Bytes &) { return Bytes(); },
         [this] { medium->FailReads(); }, Recovery::PurgeOnly(1), 1},
        {"closing the line", false, [](const Bytes &) { return Bytes(); },
         [this] { EXPECT_TRUE(engine->Stop()); }, Recovery::EndRequests(kLinkClosed), kLinkClosed},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        handler.recoveries = 0;
        LinkConfig c = Fast(1);
        c.rs485 = k.rs485;
        Open(k.slave, c);
        int32_t word = -1;
        Event ev;
        pending = &ev;
        ASSERT_EQ(QueueRead(1, &word, ev), 0);
        ASSERT_TRUE(test_wait::WaitUntil([&] { return !medium->Written().empty(); }));
        if (k.fail)
            k.fail();
        ASSERT_TRUE(ev.Wait(20000));
        EXPECT_EQ(word, k.word);

        ASSERT_TRUE(test_wait::WaitUntil([&] { return engine->RecoveryCount() >= 1; }));
        const Recovery r = engine->LastRecovery();
        EXPECT_EQ(r.linkResult, k.expected.linkResult);
        EXPECT_EQ(r.first, k.expected.first);
        EXPECT_EQ(r.end, k.expected.end);
        EXPECT_EQ(r.purge, k.expected.purge);
        EXPECT_EQ(r.tellOwner, k.expected.tellOwner);
        EXPECT_EQ(handler.recoveries.load() > 0, k.expected.tellOwner);
        if (k.expected.tellOwner) {
            EXPECT_EQ(handler.lastRecovery.load(), k.expected.linkResult);
        }
        // One purge per run of the sequence that purges, none elsewhere
        // (a failing port fails on, and recovers, again and again).
        EXPECT_EQ(medium->Purges() > 0, k.expected.purge);
        if (k.expected.purge && k.word != 1) {
            EXPECT_EQ(uint32_t(medium->Purges()), engine->RecoveryCount());
        }
        engine->Stop();
    }
}

// A link to another library instance: every answered frame goes out with
// the link's sequence byte before its checksum; the server answers with its
// own start byte and that sequence byte, or with an error frame (0x77) whose
// result, relayed, ends the request; the answer of a request that already
// ended is ignored; a sequence byte out of step ends it with 4 and recovers
// the link with 12.
TEST_F(LinkEngineTest, RemoteNetMatchesAnswersBySequenceByte)
{
    enum Reply { kAnswer, kError, kOutOfStep, kLateFirst };
    struct Case {
        const char *name;
        Reply reply;
        int32_t word;          // result word after the tries (retries 1)
        uint32_t netSync;      // statistics 7
        uint32_t errorFrames;  // statistics 8
    } cases[] = {
        {"answer", kAnswer, 0, 0, 0},
        {"error frame", kError, int32_t(0x40000000 + 153), 0, 1},
        {"sequence out of step", kOutOfStep, 4, 1, 0},
        // The answer of the request before comes first (it timed out).
        {"late answer before the answer", kLateFirst, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> seen;
        Open(
            [&](const std::vector<uint8_t> &w) {
                seen.push_back(w);
                const uint8_t seq = w[w.size() - 2];
                std::vector<uint8_t> a;
                if (c.reply == kError) {
                    a = {0x77, 8, uint8_t(w[2] & 0x1F), 0, 0x40, 153, 0, seq, 0};
                } else {
                    std::vector<uint8_t> plain(w.begin(), w.end() - 2);
                    plain[1] = uint8_t(plain[1] - 1);
                    plain.push_back(0);
                    a = ReadAnswer(plain);
                    a[0] = 0x85;   // the server's own sequence start byte
                    a.back() = c.reply == kOutOfStep ? uint8_t(seq + 1) : seq;
                    a[1] = 8;
                    a.push_back(0);
                }
                a.back() = frame::SumBytes(a.data(), a.size() - 1);
                if (c.reply == kLateFirst) {
                    std::vector<uint8_t> late = a;
                    late[late.size() - 2] = uint8_t(seq - 1);
                    late.back() = frame::SumBytes(late.data(), late.size() - 1);
                    late.insert(late.end(), a.begin(), a.end());
                    return late;
                }
                return a;
            },
            [] {
                LinkConfig cfg = Fast(1);
                cfg.remoteNet = true;
                return cfg;
            }());
        // Two slaves: a failed request leaves its slave's stored error.
        for (int slave = 1; slave <= 2; ++slave) {
            int32_t word = -1;
            uint8_t answer[frame::kFrameCapacity] = {};
            int returned = -1;
            WhileClockRuns([&] { returned = SyncRead(&word, answer, slave); });
            EXPECT_EQ(returned, 0);
            EXPECT_EQ(word, c.word);
            if (c.word == 0) {
                // The caller gets the slave's answer without the sequence byte.
                EXPECT_EQ(answer[1], 7);
                EXPECT_TRUE(frame::FrameIsSound(answer, 8));
                uint32_t value = 0;
                EXPECT_EQ(frame::DecodeRead32Answer(answer, &value), 0);
                EXPECT_EQ(value, 0x12345678u);
            }
        }
        ASSERT_EQ(seen.size(), 2u);
        // Each request carried its own sequence byte before a sound checksum.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i][1], 8);
            EXPECT_TRUE(frame::FrameIsSound(seen[i].data(), seen[i].size()));
            EXPECT_EQ(seen[i][0], 0xAA);
        }
        EXPECT_EQ(uint8_t(seen[1][7] - seen[0][7]), 1);
        EXPECT_EQ(engine->Statistic(kStatNetSync), 2 * c.netSync);
        EXPECT_EQ(engine->Statistic(kStatRemoteError), 2 * c.errorFrames);
        EXPECT_EQ(engine->Statistic(kStatLateAnswer), c.reply == kLateFirst ? 2u : 0u);
        EXPECT_TRUE(test_wait::WaitUntil([&] { return handler.relayed.load() == int(2 * c.errorFrames); }));
        if (c.netSync) {
            EXPECT_EQ(handler.lastRecovery.load(), queue::kLinkNetSync);
        }
        handler.relayed = 0;
        EXPECT_TRUE(engine->Stop());
    }
}
