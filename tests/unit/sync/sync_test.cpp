#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/event.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include "tests/unit/common/win_files.h"

using namespace tavi;

namespace {

class Sync : public ::testing::Test {
protected:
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
    std::string Log() const { return test_files::ReadWholeFile(log_); }
    std::string log_;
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
HANDLE g_release = nullptr;
void DeafBody(WorkerControl &, void *)
{
    WaitForSingleObject(g_release, 30000);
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
    EXPECT_EQ(Log(), "");

    ASSERT_TRUE(worker.Start(&LoopBody, &loop)) << "started again after a stop";
    EXPECT_EQ(worker.Stop(kTexts), WorkerThread::Stopped);
}

TEST_F(Sync, WorkerThatDoesNotRespondIsReportedAndLeftSafely)
{
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.Start(&DeafBody, nullptr));
        EXPECT_EQ(worker.Stop(kTexts, 100), WorkerThread::NotResponding);
        EXPECT_EQ(Log(), "\tkeep gui thread does not respond\t0x00000000\n");
    }  // the helper is gone while its thread still runs
    SetEvent(g_release);
    Sleep(100);  // the thread ends on the block it shares, not on the helper
    CloseHandle(g_release);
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
