// The EtherCAT master of one controller: it detects the slaves on the bus,
// gives them station addresses 0x20 + position, prepares the two sync
// managers through which the controller frames run, starts the distributed
// clocks, and carries the controller frames through each slave's two
// 1024-byte rings: the in-ring at 0x1C00 (master to slave, its write
// position published at 0x17F0) and the out-ring at 0x1800 (slave to master,
// its write position at 0x17E0). The terminal's services (EEPROM, link and
// loop tests, dumps) share its poll.
//
// Three layers as in any EtherCAT master: pure frame code (ecat_frame.h),
// the adapter that sends and receives raw frames (FrameIo: the packet
// capture library, or a fake in tests), and this protocol logic between
// them. Output goes to an EcatTerminal.
//
// Threads: Poll runs in the reader thread and alone dispatches the answers;
// the commands, the start-up and the services run in the GUI thread and
// wait for what the poll fills in; SendStream runs in the requesting
// threads. Every frame leaves through SendRaw under the send lock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tavi/core/medium/ecat/ecat_frame.h"
#include "tavi/core/sync/clock.h"

namespace tavi::ecat {

// Raw frames in and out. Receive never waits.
class FrameIo {
public:
    virtual ~FrameIo() = default;
    // 0 ready, -1 no capture library, -2 no adapter open.
    virtual int Ready() = 0;
    // 0 sent, -1 failed (Error() tells why).
    virtual int Send(const uint8_t *frame, std::size_t length) = 0;
    // Takes one received frame into buffer: its length, 0 when none waits.
    virtual std::size_t Receive(uint8_t *buffer, std::size_t capacity) = 0;
    virtual std::string Error() = 0;
};

// Where the master's lines go: the EtherCAT test terminal.
class EcatTerminal {
public:
    virtual ~EcatTerminal() = default;
    // A line in the colour (0x00BBGGRR); highlight: on the highlight
    // background.
    virtual void Print(uint32_t colour, const char *text, bool highlight) = 0;
    // The progress window of the EEPROM services.
    virtual void ProgressOpen(const char *title, int range) {}
    virtual void ProgressStep(int position) {}
    virtual void ProgressClose() {}
};

// Colours of the terminal lines.
constexpr uint32_t kColourError = 255;
constexpr uint32_t kColourProgress = 0xC80000;
constexpr uint32_t kColourBanner = 0x640000;
constexpr uint32_t kColourDump = 25600;
constexpr uint32_t kColourAddressedDump = 6553700;
constexpr uint32_t kColourAnswer = 0x9B0000;
constexpr uint32_t kColourBlack = 0;

// Poll results.
constexpr int kPollFrame = 0;
constexpr int kPollWrongSlave = 1;
constexpr int kPollPartial = 2;
constexpr int kPollTimeout = 4;
constexpr int kPollChecksum = 5;
constexpr int kPollNoAdapter = 17;
constexpr int kPollScan = 133;
constexpr int kPollWoken = -1;  // Wake() ended the poll

// Start results.
constexpr int kStartNotReady = -100;

// SendStream results besides 0 and -1 (send failed).
constexpr int kStreamRefused = -2;   // no such slave on the bus, master paused, no bytes
constexpr int kStreamRingFull = -3;  // the slave's in-ring could not take the bytes now

// The slave publishes no read position of its in-ring, so the master keeps
// a budget: the bytes it wrote that the slave may not have taken yet. A
// write that would make them more than the ring holds (a write position
// equal to the read position would read as an empty ring) is refused
// instead of overwriting what the slave has still to read. Written bytes
// count as taken once the slave answered the frame they belonged to (its
// answers come in order, so each answer frees the oldest frame written), or
// once they are kInRingDrainMs old (frames without answer, such as the
// keep-alive); loop test bytes once they came back.
constexpr std::size_t kInRingHold = 1023;
constexpr uint32_t kInRingDrainMs = 50;

constexpr std::size_t kSlaveBufferSize = 100;
constexpr std::size_t kEepromSize = 2048;
constexpr int kMaxPointerFrames = 100;

// Pause states of the poll.
enum PauseState { kRunning = 0, kPauseAsked = 1, kPaused = 2 };

// One slave's stream.
struct EcatSlaveLink {
    uint16_t readOffset = 0;    // how far the master has read the out-ring
    uint16_t writeOffset = 0;   // where the master writes next into the in-ring
    uint16_t slavePointer = 0;  // the out-ring write position the slave published
    uint8_t ring[kRingSize] = {};
    int32_t localWrite = 0, localRead = 0;

    void Clear() { *this = EcatSlaveLink(); }
    void Reset()
    {
        localWrite = localRead = 0;
        readOffset = slavePointer;
    }
    int32_t Held() const { return (localWrite - localRead) & kRingMask; }
    int32_t Room() const { return static_cast<int32_t>(kRingSize) - 1 - Held(); }
};

// Bit of the status word (information bytes 24..25): the slave runs its
// boot loader.
constexpr uint16_t kInfoBootBit = 0x4000;

// One entry of the information table: the slave's information block as it
// was read last (names and status word) and whether the slave answers.
struct EcatSlaveInfo {
    char names[24] = {};  // the slave's name and second name, 12 characters each
    int16_t status = 0;   // the status block: cleared while the slave does not answer the scan
    int32_t alive = 0;

    bool InBoot() const { return (static_cast<uint16_t>(status) & kInfoBootBit) != 0; }
};

// Waits the master takes; tests lengthen the answer waits so that a loaded
// machine does not fail them (an answer ends a wait at once).
struct EcatTiming {
    uint32_t minAnswerWaitMs = 0;   // every answer wait lasts at least this long
    uint32_t pauseWaitMs = 5000;    // for the poll to acknowledge a pause
};

class EcatMaster {
public:
    EcatMaster(EcatTerminal &terminal, Clock &clock = SystemClock());
    ~EcatMaster();
    EcatMaster(const EcatMaster &) = delete;
    EcatMaster &operator=(const EcatMaster &) = delete;

    // The adapter (may be null: nothing is sent). Set before the poll runs.
    void SetFrameIo(FrameIo *io) { io_ = io; }
    void SetTiming(const EcatTiming &t) { timing_ = t; }
    EcatTerminal &Terminal() { return terminal_; }

    // 0; -1 without library ("No valid 'wpcap.dll'"), -2 without adapter.
    int CheckReady();
    // The same without a line: library and adapter there.
    bool AdapterReady() { return io_ && io_->Ready() == 0; }
    int SendRaw(const uint8_t *frame, std::size_t length);
    void PrintPcapError(const char *prefix);
    void Print(uint32_t colour, const char *format, ...);
    void PrintHighlight(uint32_t colour, const char *format, ...);

    // Single-datagram commands, each in a frame of its own: 0 or -1.
    int SetBuf(int slave, uint16_t offset, const uint8_t *data, uint16_t length, uint8_t index);  // FPWR
    int SetBufFRMW(uint16_t offset, uint16_t length, uint8_t index);                             // at 0x20
    int SetBufI(int position, uint16_t offset, const uint8_t *data, uint16_t length, uint8_t index);  // APWR
    int GetBufI(uint16_t offset, uint16_t length, int position, uint8_t index);                  // APRD
    // One datagram per slave of [first, end): FPRD of zeros, or FPWR of each
    // slave's buffer. The answer count expected is the frames built. 0 or -1.
    int GetBuf(uint16_t offset, uint16_t length, int first, int end, uint8_t index);
    int SetBufMany(uint16_t offset, uint16_t length, int first, int end, uint8_t index);
    // The waiting forms: 0 success, 1 failure, -1 send failure.
    int WriteBroadcast(uint16_t offset, const uint8_t *data, uint16_t length, int tries);
    int GetSetBufWaitAns(uint16_t offset, uint16_t length, int first, int end, bool read, int tries);

    // Start-up steps.
    int ConfigPhysAddr();
    int ClearInfo();
    int InitAllSyncMgr(bool clear);
    int ClearSyncMgr();
    int InitBasePointer();
    int BuildPointerReadFrames();
    int ReadInfo();
    int InitDclk();
    void BuildScanFrame();
    // The whole start-up: 0, -1 a step failed, -2 no slaves, -3 too many,
    // -100 not ready.
    int Start();

    int SlaveCount() const { return slaveCount_.load(); }
    bool ErrorFlag() const { return errorFlag_.load() != 0; }
    bool IsSlaveAlive(int slave);
    EcatSlaveInfo Info(int slave);
    // What the last scan found at positions 0..31 (alive: answered); the
    // number of positions that answered, -1 before the first scan answer.
    // Each scan also renews the names and status blocks of the information
    // table (Info) of the slaves below the slave count, and clears those of
    // the slaves that did not answer it; both under one lock, so that the
    // two never disagree.
    int ScanResult(EcatSlaveInfo (&out)[kMaxSlaves]);
    // The loopback test runs: the stream carries test bytes.
    bool TestMode() const { return testMode_.load(); }
    int32_t ClockDelay(int slave);
    // A slave's 100-byte buffer (clock data and "get" results).
    void SlaveBuffer(int slave, uint8_t *out);
    void SetSlaveBuffer(int slave, const uint8_t *data, std::size_t length);
    int PauseState() const { return pause_.load(); }
    // A start-up runs (the slaves' registers are being set up).
    bool Starting() const { return starting_.load(); }

    // The message stream: 0 sent, -1 send failure, kStreamRefused,
    // kStreamRingFull (counted, and a red line on the terminal).
    int SendStream(const uint8_t *bytes, std::size_t length, int slave);
    // Bytes written to the slave's in-ring that it may not have taken yet.
    int InRingHeld(int slave);
    // Writes refused because the slave's in-ring was full.
    int InRingOverruns(int slave);
    // The reader's receive call; *timeoutMs (null or -1: none) is read on
    // every pass. buffer holds at least 256 bytes.
    int Poll(uint8_t *buffer, const std::atomic<int32_t> *timeoutMs);
    void ResetStreams(int first, int end);
    void SendPointerReads();
    // Ends a Poll (returns 4) and every later one until Resume.
    void Stop() { stop_.store(true); }
    void Resume() { stop_.store(false); }
    // Ends the Poll that runs now, or the next one (returns -1).
    void Wake() { wake_.store(true); }
    EcatSlaveLink LinkOf(int slave);
    // Scan interval (the reader shortens it while slaves do not answer).
    void SetScanInterval(uint32_t ms) { scanInterval_.store(ms); }

    // Services of the terminal.
    int ReadEprom(int slave, int start, int count, bool dump);
    const uint8_t *EepromBuffer() const { return eeprom_; }
    void WriteEprom(int slave, const char *path, bool compareOnly);
    void WriteEpromImage(int slave, const uint8_t *bytes, std::size_t size, bool compareOnly);
    int TestLink();
    void LoopTest(int packets, int length, int slave);
    void DumpBytes(const uint8_t *bytes, std::size_t count);
    void DumpAddressed(uint32_t address, const uint8_t *bytes, std::size_t count);

private:
    struct Answer;
    void BeginAnswer(uint8_t index, int expectedFrames);
    bool WaitAnswer(uint32_t ms);
    bool WaitAllFrames(uint32_t ms);
    void AnswerArrived();  // lock_ held
    int SendOne(uint8_t command, uint32_t address, const uint8_t *data, uint16_t length, uint8_t index,
                const char *errorPrefix);
    int SendPerSlave(uint8_t command, uint16_t offset, uint16_t length, int first, int end, uint8_t index);
    int SendFrames(std::vector<std::vector<uint8_t>> &frames, uint8_t index, const char *errorPrefix);
    int Dispatch(const uint8_t *frame, std::size_t length);
    void TakeScanIntoInfo();  // lock_ held
    // The slave's in-ring budget (lock_ held): drops the writes old enough
    // to count as taken and returns the bytes still held.
    std::size_t HeldInRing(int slave, uint32_t now);
    // The slave took bytes of its oldest writes (lock_ held).
    void InRingTaken(int slave, std::size_t bytes);
    void StreamAnswer(const Datagram *d, int n);
    void SendExchange();
    int Deliver(uint8_t *buffer);
    bool AcknowledgePause();
    bool PausePoll();
    // A broadcast of the start-up (2 tries): 0, or 1 with the failure line
    // (format of slave count, answer frames, working counter).
    int BroadcastStep(uint16_t offset, const uint8_t *data, uint16_t length, const char *failure);
    void PrintV(uint32_t colour, bool highlight, const char *format, va_list args);
    int StationSlave(const Datagram &d) const;

    EcatTerminal &terminal_;
    Clock &clock_;
    FrameIo *io_ = nullptr;
    EcatTiming timing_;

    std::mutex sendLock_;
    std::mutex pauseLock_;
    std::atomic<int> pause_{kPaused};
    std::atomic<bool> stop_{false};
    std::atomic<bool> wake_{false};
    std::atomic<bool> polling_{false};
    std::atomic<bool> starting_{false};
    std::atomic<int> slaveCount_{0};
    std::atomic<int> errorFlag_{0};

    // What the poll fills in, under lock_.
    std::mutex lock_;
    std::condition_variable answered_;
    uint8_t awaitIndex_ = 0;
    int expectedFrames_ = 0, receivedFrames_ = 0;
    int wcSum_ = 0;
    bool answerSet_ = false;
    EcatSlaveLink links_[kMaxSlaves];
    struct InRingWrite {
        uint32_t at;         // when it was written
        std::size_t bytes;   // not yet counted as taken
    };
    std::deque<InRingWrite> inRingWrites_[kMaxSlaves];
    int inRingOverruns_[kMaxSlaves] = {};
    int pendingReads_[kMaxSlaves] = {};
    uint8_t slaveData_[kMaxSlaves][kSlaveBufferSize] = {};
    EcatSlaveInfo info_[kMaxSlaves];
    EcatSlaveInfo scanInfo_[kMaxSlaves];
    int scanAnswered_ = -1;
    int32_t clockDelay_[kMaxSlaves] = {};
    uint8_t eeprom_[kEepromSize] = {};
    std::size_t eepromFill_ = 0;

    // Poll-thread state.
    std::vector<std::vector<uint8_t>> pointerFrames_;
    std::vector<int> pointerFrameSlaves_;  // slaves per prepared frame, in order
    std::vector<uint8_t> scanFrame_;
    std::atomic<uint32_t> lastScan_{0};
    std::atomic<uint32_t> scanInterval_{500};
    std::atomic<int> unansweredScans_{0};
    uint32_t lastExchange_ = 0;
    uint32_t lastSend_ = 0;
    int roundRobin_ = 0;
    uint8_t rx_[kMaxFrame + 64];

    // Loop test: the tested slave's delivered bytes are counted, not parsed.
    std::atomic<bool> testMode_{false};
    std::atomic<int> testSlave_{0};
    std::atomic<long> testReceived_{0};
    std::atomic<long> testSum_{0};
    std::condition_variable testEvent_;
};

}  // namespace tavi::ecat
