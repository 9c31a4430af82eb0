// Controller frames through the link engine over the EtherCAT medium, to a
// chain of simulated slaves that answer them through their rings.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tavi/core/link/link_engine.h"
#include "tavi/core/medium/ecat/ecat_medium.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/ecat/ecat_chain.h"

using namespace tavi;
using ecat_test::ChainIo;
using ecat_test::SlaveChain;

namespace {

// Swallows what the master prints, since the tests below judge by return values, error words and
// counters and not by text.
class QuietTerminal : public ecat::EcatTerminal {
public:
    void Print(uint32_t, const char *, bool) override {}
};

// The value slave s answers to a read of address a.
uint32_t ValueOf(int slave, uint32_t address) { return 0x1000u * (slave + 1) + address; }

// Builds the eight bytes a slave puts in its ring: start byte taken from the request, L = 7 (the
// frame size less one), slave number, four value bytes and the checksum. The 24-bit address is
// read from byte 4 of the request, so the answer proves that the address arrived.
std::vector<uint8_t> ReadAnswer(int slave, const std::vector<uint8_t> &request)
{
    frame::ControllerFrame f;
    f.b[0] = request[0];
    f.b[1] = 7;
    f.b[2] = static_cast<uint8_t>(slave);
    frame::PutValue32(f.b + 3, ValueOf(slave, frame::GetAddress24(&request[4])));
    frame::FrameChecksum(f);
    return std::vector<uint8_t>(f.b, f.b + 8);
}

class EcatLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The partial answer is a one-shot: partialFrom goes back to -1 before the return, so the
        // next request to that slave is answered whole. The three bytes sent carry L = 7, which
        // promises eight.
        chain.answer = [this](int slave, const std::vector<uint8_t> &request) {
            if (partialFrom.load() == slave) {
                partialFrom = -1;
                return std::vector<uint8_t>{0xAA, 0x07, static_cast<uint8_t>(slave)};
            }
            return ReadAnswer(slave, request);
        };
        master = std::make_shared<ecat::EcatMaster>(terminal);
        master->SetFrameIo(&io);
        ecat::EcatTiming t;
        t.minAnswerWaitMs = 2000;
        master->SetTiming(t);
        engine.reset(new link::LinkEngine(lock, handler));
        link::LinkConfig config;
        config.answerTimeoutMs = 2000;
        config.retries = 1;
        engine->Configure(config);
        // The engine starts before the master because the start-up needs the medium polled to
        // receive its answers.
        ASSERT_TRUE(engine->Start(std::make_unique<medium::EcatMedium>(master)));
        ASSERT_EQ(master->Start(), 0);
    }
    void TearDown() override { EXPECT_TRUE(engine->Stop()); }

    // Returns the result of SyncRequest and passes the slave's error word out through word. The
    // buffer is zeroed first, so value reads 0 if no answer was copied into it.
    int Read(int slave, uint32_t address, int32_t *word, uint32_t *value)
    {
        frame::ControllerFrame f;
        frame::BuildReadFrame(f, address, slave);
        uint8_t answer[frame::kFrameCapacity] = {};
        const int r = engine->SyncRequest(f, queue::kModeRead, word, answer, sizeof answer);
        *value = frame::GetValue32(answer + 3);
        return r;
    }

    SlaveChain chain{3};
    ChainIo io{chain};
    QuietTerminal terminal;
    std::shared_ptr<ecat::EcatMaster> master;
    RecursiveLock lock;
    link::LinkHandler handler;
    link::LinkEnginePtr engine;
    std::atomic<int> partialFrom{-1};
};

TEST_F(EcatLink, SyncReadsOfEverySlave)
{
    for (int slave = 0; slave < 3; ++slave) {
        int32_t word = -1;
        uint32_t value = 0;
        ASSERT_EQ(Read(slave, 0x100 + slave, &word, &value), 0) << slave;
        EXPECT_EQ(word, 0) << slave;
        EXPECT_EQ(value, ValueOf(slave, 0x100 + slave)) << slave;
    }
}

// 320 requests, with threads at the same k spread over the slaves. The addresses are all different
// (k stays below 0x100), so an answer handed to the wrong thread shows as a wrong value. For t =
// 2, k = 5 slave 1 is read at 0x2205 and must give 0x4205. The threads just count, and the check
// follows the join.
TEST_F(EcatLink, EightThreadsLoseNothing)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 40; ++k) {
                const int slave = (t + k) % 3;
                const uint32_t address = 0x2000 + t * 0x100 + k;
                int32_t word = -1;
                uint32_t value = 0;
                const int r = Read(slave, address, &word, &value);
                if (r != 0 || word != 0 || value != ValueOf(slave, address))
                    ++wrong;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A slave that publishes part of a frame fails the pending request; the
// line's recovery restarts the streams and the next request goes through.
TEST_F(EcatLink, PartialFrameFailsTheRequestAndTheStreamsRestart)
{
    partialFrom = 1;
    // Starts at 0 so that the check for a nonzero word proves the failed request wrote it.
    int32_t word = 0;
    uint32_t value = 0;
    Read(1, 0x10, &word, &value);
    EXPECT_NE(word, 0);
    EXPECT_GE(engine->RecoveryCount(), 1u);
    ASSERT_TRUE(test_wait::WaitUntil([&] {
        const ecat::EcatSlaveLink l = master->LinkOf(1);
        return l.Held() == 0;
    }));
    // The slave's stored error holds the failure until a probe read is
    // answered through the restarted stream.
    Read(1, 0x20, &word, &value);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return engine->Errors().Get(1) == 0; }));
    ASSERT_EQ(Read(1, 0x20, &word, &value), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(value, ValueOf(1, 0x20));
}

}  // namespace
