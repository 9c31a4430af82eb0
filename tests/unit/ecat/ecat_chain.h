// A chain of simulated EtherCAT slaves behind the master's frame interface:
// register memory per slave, the datagrams of a frame walked in bus order
// with the working counter, the information block, the stream rings (whole
// answer frames only are published), EEPROM, loop control and the latching
// of receive times. Frames are answered at once, in the sending thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tavi/core/medium/ecat/ecat_master.h"

namespace ecat_test {

constexpr std::size_t kMemory = 0x2000;
constexpr uint64_t kHopNs = 100;

struct SlaveModel {
    uint8_t mem[kMemory] = {};
    uint8_t eeprom[tavi::ecat::kEepromSize] = {};
    uint16_t inRead = 0;    // how far the slave has taken its in-ring
    uint16_t outWrite = 0;  // where the slave writes its out-ring next
    std::vector<uint8_t> input;  // in-ring bytes not yet a whole frame
    uint8_t info[tavi::ecat::kInfoBytes] = {};  // what the firmware keeps in the information block
    uint64_t clockOffset = 0;
    bool ignoresBroadcast = false;
    bool holdsInRing = false;   // the firmware takes nothing from its in-ring meanwhile
    bool eepromLocked = false;

    uint16_t Get16(uint16_t at) const { return static_cast<uint16_t>(tavi::ecat::GetLe(mem + at, 2)); }
    uint32_t Get32(uint16_t at) const { return static_cast<uint32_t>(tavi::ecat::GetLe(mem + at, 4)); }
    uint64_t Get64(uint16_t at) const { return tavi::ecat::GetLe(mem + at, 8); }
};

class SlaveChain {
public:
    explicit SlaveChain(int devices);

    // Walks the frame through the slaves; false when it does not come back.
    bool Process(std::vector<uint8_t> &frame);

    SlaveModel &Slave(int i) { return slaves_[i]; }
    int Devices() const { return static_cast<int>(slaves_.size()); }

    // Answers of the slave engine: a request frame in, the bytes to publish.
    // Default: none. Loopback copies the in-ring bytes to the out-ring.
    std::function<std::vector<uint8_t>(int slave, const std::vector<uint8_t> &request)> answer;
    bool loopback = false;
    int breakAfter = -1;  // the link behind this position is broken
    bool deaf = false;    // no frame comes back
    uint64_t nowNs = 1000000;

    // Writes bytes into a slave's out-ring and publishes its new position.
    void Publish(int slave, const std::vector<uint8_t> &bytes);
    // A slave that held its in-ring takes what waits there now.
    void Release(int slave);

private:
    void Read(SlaveModel &s, uint16_t ado, uint8_t *data, uint16_t length);
    void Write(int i, uint16_t ado, const uint8_t *data, uint16_t length);
    void TakeInRing(int i);

    std::vector<SlaveModel> slaves_;
};

// The chain as the master's adapter.
class ChainIo : public tavi::ecat::FrameIo {
public:
    explicit ChainIo(SlaveChain &chain) : chain_(chain) {}
    int Ready() override { return ready; }
    int Send(const uint8_t *frame, std::size_t length) override;
    std::size_t Receive(uint8_t *buffer, std::size_t capacity) override;
    std::string Error() override { return "simulated send failure"; }

    // The frames sent so far (a copy).
    std::vector<std::vector<uint8_t>> Sent();
    void ClearSent();

    // Changes the chain while the poll may be sending.
    template <class F> void With(F change)
    {
        std::lock_guard<std::mutex> g(lock_);
        change(chain_);
    }

    std::atomic<int> ready{0};
    std::atomic<bool> failSends{false};
    std::atomic<bool> flood{false};         // a foreign frame waits whenever nothing else does
    std::atomic<bool> recordStream{false};  // also keep the stream's own polls (index 0 and 1)

private:
    SlaveChain &chain_;
    std::mutex lock_;
    std::deque<std::vector<uint8_t>> answers_;
    std::vector<std::vector<uint8_t>> sent_;
};

}  // namespace ecat_test
