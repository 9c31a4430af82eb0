// Parameter files asked for by slave messages, on a controller whose line is
// an in-process medium: the reader thread that hands an operation to its
// worker goes on at once, so the other slaves of the line are served while
// workers start slowly.
#include "tavi/core/controller/rvx_int.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/common/win_files.h"
#include "tests/unit/link/fake_medium.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_files::ExampleConfig;
using test_files::TempFolder;
using test_wait::WaitUntil;

// Reads give 7, answered 32-bit writes succeed; nothing else is answered.
Bytes Answer(const Bytes &w)
{
    if (w.size() < 4 || w.size() != std::size_t(w[1]) + 1 || !tavi::frame::FrameIsSound(w.data(), w.size()))
        return {};
    Bytes a;
    if (w[3] == tavi::frame::kCodeRead32)
        a = {w[0], 7, w[2], 0, 0, 7, 0, 0};
    else if (w[3] == tavi::frame::kCodeWrite32Answered)
        a = {w[0], 4, w[2], 0, 0};
    else
        return {};
    tavi::frame::FrameChecksum(a.data());
    return a;
}

// A controller whose parameter-file workers wait at their first step until
// the test lets them go, as threads that are slow to start.
class SlowWorkers : public tavi::RvxInt {
public:
    SlowWorkers(const std::string &settings, const std::string &env)
        : RvxInt(false, ExampleConfig().c_str(), nullptr, settings.c_str(), env.c_str())
    {
    }
    ~SlowWorkers() override { Release(); }
    void Release() { go_.Set(); }
    std::atomic<int> held{0};

protected:
    void ParamWorkerStarting() override
    {
        ++held;
        go_.Wait(60000);
    }

private:
    tavi::Event go_{tavi::Event::Manual};
};

TEST(ParamFileHandOver, OtherSlavesAreServedWhileWorkersStartSlowly)
{
    SetEnvironmentVariableA("TAVI_MSGBOX_LOG", (TempFolder() + "tavi_param_handover_boxes.log").c_str());
    tavi::InitMessageBoxes();
    const std::string settings = TempFolder() + "tavi_param_handover_com.sav";
    const std::string env = TempFolder() + "tavi_param_handover_env.sav";
    DeleteFileA(settings.c_str());
    auto com = std::make_unique<SlowWorkers>(settings, env);

    tavi::CommSettings s = com->Settings();
    s.medium = tavi::kMediumSerial;
    s.answerTimeout = 60000;   // a stalled reader must show as a late answer, not a recovery
    s.retries = 1;
    s.msgPolling = 1;          // slave messages are taken
    s.comOn = 1;
    s.localSending = 1;
    com->SetComSettings(s);
    com->linkEngine->Configure(tavi::link::LinkConfigFrom(s));
    auto line = std::make_shared<tavi::test::FakeMedium>(Answer);
    ASSERT_TRUE(com->linkEngine->Start(std::make_unique<tavi::test::SharedMedium>(line)));
    com->mediumHandle.store(1234);

    // Slave 0 asks for its parameter file "params1" to be loaded (message
    // 4), many times in one burst: the reader hands each to a worker of its
    // own inside the communication lock.
    constexpr int kWorkers = 25;
    Bytes burst;
    for (int i = 0; i < kWorkers; ++i) {
        Bytes u = {tavi::frame::kStartMessage, 5, 0, 4, 0, 0};
        tavi::frame::FrameChecksum(u.data());
        burst.insert(burst.end(), u.begin(), u.end());
    }
    line->Inject(burst);

    // A read of slave 1 queued behind them is answered while every worker
    // still waits to start. A reader that waited for each worker (a second
    // each) would keep it out for far longer than the limit.
    std::atomic<bool> done{false};
    int32_t word = -1;
    std::thread reader([&] {
        tavi::frame::ControllerFrame f;
        tavi::frame::BuildReadFrame(f, 0x100, 1);
        uint8_t answer[tavi::frame::kFrameCapacity] = {};
        com->linkEngine->SyncRequest(f, tavi::queue::kModeRead, &word, answer, sizeof answer);
        done = true;
    });
    const bool answered = WaitUntil([&] { return done.load(); }, 10000);
    EXPECT_TRUE(answered) << "the request of slave 1 waited behind the workers' start";
    if (answered) {
        EXPECT_EQ(word, 0);
        EXPECT_TRUE(WaitUntil([&] { return com->held.load() == kWorkers; }, 30000)) << com->held.load();
        EXPECT_EQ(com->ParamFilesRunning(), kWorkers);
    }

    // The line closes first, so the released workers end at once.
    EXPECT_TRUE(com->linkEngine->Stop());
    com->Release();
    reader.join();
    EXPECT_TRUE(WaitUntil([&] { return com->ParamFilesRunning() == 0; }, 30000));
    com.reset();
    DeleteFileA(settings.c_str());
    DeleteFileA(env.c_str());
}

}  // namespace
