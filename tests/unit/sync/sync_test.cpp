// The sync seam: worker threads with their stop protocol, the recursive
// lock, events and semaphores; Win32 under Wine, the standard library
// natively (there also under ThreadSanitizer).
#include "tavi/core/sync/event.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/common/wait_until.h"

#ifdef _WIN32
#include <windows.h>

#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/common/win_files.h"
#endif

using namespace tavi;

namespace {

// Under Windows the stop texts go through the message-box gateway, which
// logs them to a file here; natively they go to standard error and are not
// checked.
class Sync : public ::testing::Test {
protected:
#ifdef _WIN32
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        log_ = std::string(dir) + "tavi_sync_test_boxes.log";
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", log_.c_str());
        InitMessageBoxes();
    }
    void TearDown() override { DeleteFileA(log_.c_str()); }
    void ExpectLog(const std::string &expected) const { EXPECT_EQ(test_files::ReadWholeFile(log_), expected); }
    std::string log_;
#else
    void ExpectLog(const std::string &) const {}
#endif
};

struct Loop {
    std::atomic<int> rounds{0};
    std::atomic<bool> sawStop{false};
};

void LoopBody(WorkerControl &control, void *context)
{
    Loop *loop = static_cast<Loop *>(context);
    while (!control.Sleep(200))
        loop->rounds++;
    loop->sawStop = true;
}

// Ignores the stop until released.
struct Deaf {
    Event release{Event::Manual};
    std::atomic<bool> returned{false};
};
void DeafBody(WorkerControl &, void *context)
{
    Deaf *deaf = static_cast<Deaf *>(context);
    deaf->release.Wait(30000);
    deaf->returned = true;
}

const WorkerThread::StopTexts kTexts = {"keep gui thread does not respond", "keep gui thread does not want to die",
                                        nullptr};

}  // namespace

TEST_F(Sync, WorkerStopsOnItsStopWord)
{
    Loop loop;
    WorkerThread worker;
    EXPECT_EQ(worker.Stop(kTexts), WorkerThread::Stopped) << "nothing runs yet";
    ASSERT_TRUE(worker.Start(&LoopBody, &loop));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start(&LoopBody, &loop)) << "one thread at a time";
    EXPECT_EQ(worker.Stop(kTexts), WorkerThread::Stopped);
    EXPECT_TRUE(loop.sawStop);
    EXPECT_FALSE(worker.Running());
    ExpectLog("");

    ASSERT_TRUE(worker.Start(&LoopBody, &loop)) << "started again after a stop";
    EXPECT_EQ(worker.Stop(kTexts), WorkerThread::Stopped);
}

TEST_F(Sync, WorkerThatDoesNotRespondIsReportedAndLeftSafely)
{
    static Deaf deaf;   // outlives the thread, which the test leaves running
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.Start(&DeafBody, &deaf));
        EXPECT_EQ(worker.Stop(kTexts, 100), WorkerThread::NotResponding);
        ExpectLog("\tkeep gui thread does not respond\t0x00000000\n");
    }  // the helper is gone while its thread still runs
    deaf.release.Set();   // the thread ends on the block it shares, not on the helper
    EXPECT_TRUE(test_wait::WaitUntil([] { return deaf.returned.load(); }));
}

TEST_F(Sync, RecursiveLockIsHeldUntilTheLastLeave)
{
    RecursiveLock lock;
    lock.Enter();
    {
        LockGuard again(lock);  // the same thread enters again
    }
    std::atomic<bool> got{true};
    std::thread other([&] {
        got = lock.TryEnter();
        if (got)
            lock.Leave();
    });
    other.join();
    EXPECT_FALSE(got) << "still held once";
    lock.Leave();
    std::thread later([&] {
        got = lock.TryEnter();
        if (got)
            lock.Leave();
    });
    later.join();
    EXPECT_TRUE(got);
}

// A holder that entered several times lets every level go for a pause and
// takes them all again; other threads get in meanwhile and never count as
// the holder.
TEST(RecursiveLockLevels, LeaveAllLetsOthersInAndEnterAgainRestoresTheLevels)
{
    tavi::RecursiveLock lock;
    EXPECT_FALSE(lock.HeldByCaller());
    EXPECT_EQ(lock.LeaveAll(), 0);   // not held: nothing to leave
    lock.Enter();
    lock.Enter();
    lock.Enter();
    EXPECT_TRUE(lock.HeldByCaller());
    bool otherGotIn = false, otherSawHolder = true;
    std::thread([&] {
        otherSawHolder = lock.HeldByCaller();
        otherGotIn = lock.TryEnter();
        if (otherGotIn)
            lock.Leave();
    }).join();
    EXPECT_FALSE(otherGotIn);
    EXPECT_FALSE(otherSawHolder);

    const int levels = lock.LeaveAll();
    EXPECT_EQ(levels, 3);
    EXPECT_FALSE(lock.HeldByCaller());
    std::thread([&] {
        otherGotIn = lock.TryEnter();
        if (otherGotIn)
            lock.Leave();
    }).join();
    EXPECT_TRUE(otherGotIn);

    lock.EnterAgain(levels);
    EXPECT_TRUE(lock.HeldByCaller());
    lock.Leave();
    lock.Leave();
    EXPECT_TRUE(lock.HeldByCaller());
    lock.Leave();
    EXPECT_FALSE(lock.HeldByCaller());
}

// An auto-reset event wakes one wait per signal; a manual one stays set
// until reset; a semaphore never counts past its maximum.
TEST(SyncObjects, EventsAndSemaphoresCountTheirSignals)
{
    Event autoReset(Event::Auto);
    EXPECT_FALSE(autoReset.Wait(0));
    ASSERT_TRUE(autoReset.Set());
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0)) << "the wait took the signal";

    Event manual(Event::Manual, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.Wait(0));
    ASSERT_TRUE(SetEventHandle(manual.Handle()));
    EXPECT_TRUE(manual.Wait(0));

    // A signal given by another thread ends a wait without a limit.
    std::thread setter([&] { autoReset.Set(); });
    EXPECT_TRUE(autoReset.Wait(kWaitForever));
    setter.join();

    Semaphore permits(1, 2);
    EXPECT_TRUE(permits.Acquire(0));
    EXPECT_FALSE(permits.Acquire(0));
    EXPECT_TRUE(permits.Release(2));
    EXPECT_FALSE(permits.Release()) << "past the maximum";
    EXPECT_TRUE(permits.Acquire(0));
    EXPECT_TRUE(permits.Acquire(0));
    EXPECT_FALSE(permits.Acquire(0));

    // Eight threads share two permits: never more than two hold one.
    Semaphore two(2, 2);
    std::atomic<int> holders{0}, most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                ASSERT_TRUE(two.Acquire(kWaitForever));
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --holders;
                two.Release();
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_LE(most.load(), 2);
    EXPECT_GE(most.load(), 1);
}
