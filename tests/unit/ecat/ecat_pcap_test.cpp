// The master through the packet capture library as the product loads it
// ("wpcap.dll", here our stand-in, which carries the frames over loopback
// UDP), to a chain of simulated slaves behind a UDP socket of this test;
// controller frames through the link engine over it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavi/core/link/link_engine.h"
#include "tavi/core/medium/ecat/ecat_medium.h"
#include "tavi/core/medium/ecat/pcap_adapter.h"
#include "tests/unit/ecat/udp_chain.h"

using namespace tavi;
using namespace tavi::ecat;
using ecat_test::UdpChain;

namespace {

// Collects the master's text for prefix searches. The lock is there because lines may be printed
// on the engine's thread while the test searches.
class Lines : public EcatTerminal {
public:
    void Print(uint32_t colour, const char *text, bool) override
    {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(text);
    }
    bool Has(const std::string &prefix)
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto &l : lines_)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

std::vector<uint8_t> ReadAnswer(int slave, const std::vector<uint8_t> &request)
{
    frame::ControllerFrame f;
    f.b[0] = request[0];
    f.b[1] = 7;
    f.b[2] = static_cast<uint8_t>(slave);
    // The value depends on slave and address: slave 2 at 0x42 gives 0x5242. The addresses used
    // stay below 0x100, so no two slaves share a value.
    frame::PutValue32(f.b + 3, 0x5000u + slave * 0x100 + frame::GetAddress24(&request[4]));
    frame::FrameChecksum(f);
    return std::vector<uint8_t>(f.b, f.b + 8);
}

TEST(EcatPcap, TrustedFrameLength)
{
    std::vector<uint8_t> frame(64, 0);
    // Bytes 14 and 15 are the EtherCAT header, low byte first: 0x101E has length 30 in its low 11
    // bits and type 1 on top. With 14 bytes of Ethernet header and these 2 the frame is 46 bytes,
    // the result when the capture lengths cannot be right.
    frame[14] = 30;  // 30 datagram bytes
    frame[15] = 0x10;
    struct Case {
        uint32_t captured, length;
        std::size_t expect;
    };
    const Case cases[] = {
        {60, 60, 60},         // sane header
        {0xDEAD, 60, 46},     // captured above the length: the EtherCAT header decides
        {70000, 70000, 46},   // above the snapshot
        {4, 4, 46},           // shorter than the headers
    };
    for (const Case &c : cases) {
        PcapHeader h = {0, 0, c.captured, c.length};
        EXPECT_EQ(TrustedFrameLength(h, frame.data()), c.expect) << c.captured;
    }
    frame[14] = 0;
    frame[15] = 0;
    // With the capture lengths and the EtherCAT header both unusable there is no length to fall
    // back on, and the result is 0.
    PcapHeader bad = {0, 0, 1, 0};
    EXPECT_EQ(TrustedFrameLength(bad, frame.data()), 0u);
}

TEST(EcatPcap, MasterOverTheCaptureLibrary)
{
    UdpChain bus(3);
    bus.chain.answer = ReadAnswer;
    // The port is known once the chain's socket exists, and it has to be in the environment before
    // the library is loaded and the adapter opened.
    SetEnvironmentVariableA("TAVI_ECAT_PORT", std::to_string(bus.port).c_str());

    Lines lines;
    auto master = std::make_shared<EcatMaster>(lines);
    EcatTiming t;
    t.minAnswerWaitMs = 3000;
    master->SetTiming(t);
    PcapAdapter adapter(*master);
    ASSERT_TRUE(adapter.LoadPcap());
    EXPECT_TRUE(lines.Has("tavi test packet capture"));
    // An empty device name is refused with 1, and the adapter can still be opened afterwards.
    EXPECT_EQ(adapter.OpenAdapter("", "none"), 1);
    EXPECT_TRUE(lines.Has("not delected device atapter"));
    ASSERT_EQ(adapter.OpenAdapter("\\Device\\NPF_{TAVI-SIM-0}", "Simulated EtherCAT adapter 0"), 0);
    EXPECT_TRUE(lines.Has("Device name selected:"));
    // The master gets the adapter as its frame io once it is open, and before anything polls or
    // sends.
    master->SetFrameIo(&adapter);

    RecursiveLock lock;
    link::LinkHandler handler;
    link::LinkEnginePtr engine(new link::LinkEngine(lock, handler));
    link::LinkConfig config;
    config.answerTimeoutMs = 3000;
    config.retries = 1;
    engine->Configure(config);
    // As in the link test, the engine runs first so that the medium is polled when the start-up
    // waits for its answers.
    ASSERT_TRUE(engine->Start(std::make_unique<medium::EcatMedium>(master)));
    ASSERT_EQ(master->Start(), 0);
    EXPECT_EQ(master->SlaveCount(), 3);
    for (int slave = 0; slave < 3; ++slave) {
        frame::ControllerFrame f;
        frame::BuildReadFrame(f, 0x40 + slave, slave);
        int32_t word = -1;
        uint8_t answer[frame::kFrameCapacity] = {};
        ASSERT_EQ(engine->SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer), 0) << slave;
        EXPECT_EQ(word, 0) << slave;
        EXPECT_EQ(frame::GetValue32(answer + 3), 0x5000u + slave * 0x100 + 0x40 + slave) << slave;
    }
    // The engine stops before the adapter closes, because its reader receives through that
    // adapter.
    EXPECT_TRUE(engine->Stop());
    adapter.CloseAdapter();
}

}  // namespace
