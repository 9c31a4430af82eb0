// A synchronous request made on the engine's own reader thread (a host
// callback does that) is refused at once instead of waiting for an answer
// that only the blocked thread could deliver; the link goes on afterwards.
#include <gtest/gtest.h>

#include <atomic>

#include "tavi/core/link/link_engine.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/link/fake_medium.h"

using namespace tavi;
using tavi::frame::ControllerFrame;

namespace {

std::vector<uint8_t> ReadAnswer(const std::vector<uint8_t> &req)
{
    ControllerFrame f;
    f.b[0] = req[0];
    f.b[1] = 7;
    f.b[2] = req[2] & 0x1F;
    frame::PutValue32(f.b + 3, 0x12345678);
    frame::FrameChecksum(f);
    return std::vector<uint8_t>(f.b, f.b + 8);
}

int SyncRead(link::LinkEngine &engine, int32_t *word)
{
    ControllerFrame f;
    frame::BuildReadFrame(f, 0x100, 1);
    uint8_t answer[frame::kFrameCapacity] = {};
    return engine.SyncRequest(f, queue::kModeRead, word, answer, sizeof answer);
}

// Calls back into the engine from the frame hook, as a host callback would.
struct CallingHandler : link::LinkHandler {
    link::LinkEngine *engine = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> result{-1}, word{-1};
    std::atomic<DWORD> ms{0};
    void OnUnsolicitedFrame(frame::FrameKind, const uint8_t *, std::size_t) override
    {
        const DWORD start = GetTickCount();
        int32_t w = -1;
        result = SyncRead(*engine, &w);
        word = w;
        ms = GetTickCount() - start;
        ++calls;
    }
};

TEST(ReaderThread, SynchronousRequestFromTheReaderIsRefusedAtOnce)
{
    RecursiveLock lock;
    CallingHandler handler;
    auto medium = std::make_shared<test::FakeMedium>([](const std::vector<uint8_t> &w) { return ReadAnswer(w); });
    link::LinkEnginePtr holder(new link::LinkEngine(lock, handler));
    link::LinkEngine &engine = *holder;
    handler.engine = &engine;
    link::LinkConfig config;
    // A request that did wait would take 10 s (the reader that could end it
    // is busy in this very call), far more than a loaded machine adds to a
    // refusal.
    config.answerTimeoutMs = 10000;
    config.retries = 1;
    engine.Configure(config);
    ASSERT_TRUE(engine.Start(std::make_unique<test::SharedMedium>(medium)));
    EXPECT_FALSE(engine.IsReaderThread());

    std::vector<uint8_t> update = {0x33, 5, 0, 0, 0, 0};
    update[5] = frame::SumBytes(update.data(), 5);
    medium->Inject(update);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return handler.calls.load() > 0; }));
    ASSERT_EQ(handler.calls.load(), 1);
    EXPECT_EQ(handler.result.load(), queue::kRefuseOnReader);
    EXPECT_EQ(handler.word.load(), queue::kRefuseOnReader);
    EXPECT_LT(handler.ms.load(), 5000u);
    // Nothing went out for it, and it is not the slave's stored error.
    EXPECT_TRUE(medium->Written().empty());
    EXPECT_EQ(engine.Errors().Get(1), 0);

    // The same request from another thread gets its answer.
    int32_t word = -1;
    EXPECT_EQ(SyncRead(engine, &word), 0);
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(engine.Stop());
}

}  // namespace
