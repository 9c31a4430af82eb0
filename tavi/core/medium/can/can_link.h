// Controller frames over a CAN bus, without the CAN library: a frame goes
// out cut into messages of at most 8 data bytes on the transmit base plus its
// slave number; the slaves answer on the receive base plus their number. The
// answers of each slave are gathered in a ring of their own and handed on
// whole, one frame at a time, the rings taken in turn.
//
// CanLink reaches the bus through CanChannel (the library's calls on one open
// channel) and tells its owner through CanEvents, so that it runs the same
// against the library and against a fake.
//
// Threads: Write and Configure from any thread (the library is safe for
// that); everything else on the reader's thread. The rings are touched by the
// reader only: Purge, the flush after a new configuration and the reset of
// the error counters are requests that the reader carries out at its next
// read.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tavi::medium {

constexpr int kCanSlaveCount = 32;
constexpr std::size_t kCanRingSize = 2000;
constexpr std::size_t kCanMessageBytes = 8;

// Results of the library calls the link relies on.
constexpr int kCanOk = 0;
constexpr int kCanNoMessage = -2;
// Message flags of a received message.
constexpr uint32_t kCanFlagErrorFrame = 0x20;
constexpr uint32_t kCanFlagHardwareOverrun = 0x200;
constexpr uint32_t kCanFlagSoftwareOverrun = 0x400;

// Status statistics of the CAN link (the status window names its rows per
// medium: on CAN, codes 1 and 10 are overruns).
constexpr int kCanStatSoftwareOverrun = 1;
constexpr int kCanStatHardwareOverrun = 10;
constexpr int kCanStatReadError = 11;
constexpr int kCanStatErrorFrame = 12;
constexpr int kCanStatTxErrors = 13;
constexpr int kCanStatRxErrors = 14;
// A slave that sent more than its ring holds: the ring is emptied.
constexpr int kCanStatRingOverflow = kCanStatSoftwareOverrun;

// Link result of a failed read ("Can Err").
constexpr int kCanReadFailed = 13;

// Bit rates: the library's constant and the name the settings window shows,
// by the settings' bit-rate index 0..7.
struct CanBitRate {
    long constant;
    const char *name;
};
constexpr int kCanBitRates = 8;
extern const CanBitRate kCanBitRateTable[kCanBitRates];
// The entry of a bit-rate index; an index outside the table gives 1000K.
const CanBitRate &CanBitRateOf(int32_t index);

struct CanMessage {
    uint32_t id = 0;
    uint8_t data[kCanMessageBytes] = {};
    uint32_t dlc = 0;
    uint32_t flags = 0;
};

// One open channel of the CAN library. Results are the library's status
// (0 done, negative failure; Read and ReadSpecific -2 when nothing waits).
class CanChannel {
public:
    virtual ~CanChannel() = default;
    virtual int Write(uint32_t id, const uint8_t *data, uint32_t dlc, uint32_t flags) = 0;
    // Waits up to ms for a message to read.
    virtual int WaitForMessage(uint32_t ms) = 0;
    virtual int Read(CanMessage &m) = 0;
    // Reads the next message with this identifier, if one waits.
    virtual int ReadSpecific(uint32_t id, CanMessage &m) = 0;
    virtual int ReadErrorCounters(uint32_t *tx, uint32_t *rx, uint32_t *overruns) = 0;
    virtual int ClearErrorCounters() = 0;
    virtual int SetBitRate(long constant) = 0;
};

// What the link tells its owner, on the reader's thread.
class CanEvents {
public:
    virtual ~CanEvents() = default;
    virtual void CountStatistic(int code) = 0;
    // The slave is marked present in the slave database.
    virtual bool SlavePresent(int slave) = 0;
    // A failing library call (kCanOk never comes here).
    virtual void ShowError(int status, const char *caption) {}
    // Milliseconds of a clock that runs on.
    virtual uint32_t NowMs() = 0;
};

struct CanLinkConfig {
    uint32_t txBase = 0x120;
    uint32_t rxBase = 0x160;
    uint32_t flags = 2;
    int32_t bitRateIndex = 7;
    uint8_t pcuByte = 0;   // start byte of the PCU frames (0: none)
};

// The messages of one frame: offsets 0, 8, 16, ... of min(8, rest) bytes, on
// txBase + (byte 2 & 0x1F). Calls send(id, bytes, count) for each in order
// and stops at the first that returns false; returns the messages sent.
template <class Send>
int SplitFrame(const uint8_t *frame, std::size_t length, uint32_t txBase, Send send)
{
    if (length < 3)
        return 0;
    const uint32_t id = txBase + (frame[2] & 0x1F);
    int sent = 0;
    for (std::size_t at = 0; at < length; at += kCanMessageBytes) {
        const std::size_t n = length - at < kCanMessageBytes ? length - at : kCanMessageBytes;
        if (!send(id, frame + at, n))
            break;
        ++sent;
    }
    return sent;
}

// The slave a received message belongs to when it is to be kept: its flags
// share a bit with the settings' flags, it has data, and its identifier is
// the receive base plus 0..31. -1 otherwise. (Whether that slave is present
// is the caller's question.)
int AcceptedSlave(const CanMessage &m, uint32_t rxBase, uint32_t flags);

// One slave's bytes.
class CanRing {
public:
    std::size_t Held() const { return (write_ + kCanRingSize - read_) % kCanRingSize; }
    std::size_t Room() const { return kCanRingSize - 1 - Held(); }
    // False (nothing stored) when the bytes do not fit.
    bool Put(const uint8_t *bytes, std::size_t count);
    // Copies count bytes from offset `skip` without taking them; false when
    // fewer are held.
    bool Peek(uint8_t *out, std::size_t count, std::size_t skip = 0) const;
    bool Get(uint8_t *out, std::size_t count);
    void Clear() { read_ = write_ = 0; }

private:
    uint8_t bytes_[kCanRingSize] = {};
    std::size_t write_ = 0, read_ = 0;
};

class CanLink {
public:
    CanLink(CanChannel &channel, CanEvents &events);
    CanLink(const CanLink &) = delete;
    CanLink &operator=(const CanLink &) = delete;

    // Bases, flags, PCU byte and the bit rate take effect at once; the
    // reader then empties the rings and reads away what waits on the
    // receive identifiers at its next read. Returns the status of setting
    // the bit rate.
    int Configure(const CanLinkConfig &config);

    // Sends a frame; 0, or 1 when the channel refused a message.
    int Write(const uint8_t *frame, std::size_t length);

    // Hands on the next whole frame of the rings (round robin), reading
    // messages while none is whole: 0 with *got bytes, 4 when nothing whole
    // came within timeoutMs (-1: no limit), -1 when Wake() was called, 13
    // on a read error (the rings are then empty).
    int ReadFrame(uint8_t *buffer, std::size_t capacity, int32_t timeoutMs, std::size_t *got);

    // One message from the channel into its slave's ring: 0 stored, -1
    // nothing stored, 13 read error. Waits up to waitMs for it.
    int Receive(uint32_t waitMs);

    // Empties the rings of slaves [first, end) and resets the round robin;
    // with `read`, reads away what waits on their receive identifiers (at
    // most 255 messages each). Reader's thread (or before it runs). A whole
    // flush with `read` is the one a new configuration asks for.
    void Flush(bool read, int first, int end);

    // Requests for the reader, from any thread.
    void Purge() { purge_.store(true); }
    void Wake() { wake_.store(true); }
    void ResetErrorCounters() { resetErrors_.store(true); }

    uint32_t TxErrors() const { return txErrors_.load(); }
    uint32_t RxErrors() const { return rxErrors_.load(); }
    uint32_t WriteFailures() const { return writeFailures_.load(); }
    CanLinkConfig Config() const;
    const CanRing &Ring(int slave) const { return rings_[slave & 31]; }

private:
    void Housekeeping();
    void CheckErrorCounters();
    bool TakeFrame(uint8_t *buffer, std::size_t capacity, std::size_t *got);

    CanChannel &channel_;
    CanEvents &events_;
    mutable std::mutex configLock_;
    CanLinkConfig config_;
    std::atomic<bool> flushDue_{false};
    std::atomic<bool> purge_{false}, wake_{false}, resetErrors_{false};
    std::atomic<uint32_t> txErrors_{0}, rxErrors_{0}, writeFailures_{0};
    CanRing rings_[kCanSlaveCount];
    int roundRobin_ = 0;
};

}  // namespace tavi::medium
