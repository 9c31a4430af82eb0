/*
 * Brings the bus from unknown slaves to running rings and clocks, and offers the addressed and
 * broadcast commands that this takes. A waiting command first arms a shared answer record under
 * lock_ (awaited index, frames expected, working counter sum), then sends, then sleeps until the
 * poll has filled the record in or the time is up. There is just one such record, so waiting
 * commands must follow one another and not overlap. Start pauses the poll, numbers and counts the
 * slaves, resets their registers, reads their information and starts the clocks; the later steps
 * rely on the slave count found first.
 */
#include "tavi/core/medium/ecat/ecat_master.h"

#include "tavi/core/medium/ecat/ecat_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tavi::ecat {

namespace {

// With 32 positions this gives two detection frames, of 20 and 12 datagrams. kExpected in
// ConfigPhysAddr is that frame count, so the two must change together.
constexpr int kDetectPerFrame = 20;
// The waits below are upper bounds, since an answer ends them early; timing_.minAnswerWaitMs can
// lengthen them.
constexpr uint32_t kDetectWaitMs = 100;
constexpr uint32_t kBroadcastWaitMs = 50;
constexpr uint32_t kGetSetWaitMs = 100;
constexpr uint32_t kInfoWaitMs = 200;
constexpr int kDriftFrames = 200;
constexpr uint8_t kClockStart = 0x77;

}  // namespace

EcatMaster::EcatMaster(EcatTerminal &terminal, Clock &clock) : terminal_(terminal), clock_(clock)
{
    // Dated back by one whole interval, so the first scan is already due when the master is built.
    // The unsigned difference stays right even if the clock has counted less than an interval.
    lastScan_.store(clock_.NowMs() - scanInterval_.load());
    BuildScanFrame();
}

EcatMaster::~EcatMaster() = default;

// ---- output -------------------------------------------------------------

void EcatMaster::PrintV(uint32_t colour, bool highlight, const char *format, va_list args)
{
    // Longer lines are cut to 511 characters plus the terminating zero.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    terminal_.Print(colour, line, highlight);
}

void EcatMaster::Print(uint32_t colour, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(colour, false, format, args);
    va_end(args);
}

void EcatMaster::PrintHighlight(uint32_t colour, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(colour, true, format, args);
    va_end(args);
}

// Without an adapter object there is no error text to ask for, and the line holds the prefix
// alone.
void EcatMaster::PrintPcapError(const char *prefix)
{
    const std::string error = io_ ? io_->Error() : std::string();
    Print(kColourError, "%s%s", prefix, error.c_str());
}

// Prints 16 bytes to a line with a wider gap after the eighth, so 20 bytes give a line of 16 and
// one of 4. A full line takes 16 * 3 + 2 characters and the terminating zero, 51 in all, which
// fits the array. A count of 0 prints nothing.
void EcatMaster::DumpBytes(const uint8_t *bytes, std::size_t count)
{
    for (std::size_t at = 0; at < count; at += 16) {
        char line[96];
        std::size_t used = 0;
        for (std::size_t i = at; i < count && i < at + 16; ++i) {
            used += std::snprintf(line + used, sizeof line - used, "%02x ", bytes[i]);
            if (i - at == 7)
                used += std::snprintf(line + used, sizeof line - used, "  ");
        }
        terminal_.Print(kColourDump, line, false);
    }
}

// Lays the bytes out as DumpBytes does, with the address of each line's first byte in front: from
// 0x100 the lines start with 00000100 and 00000110. The label only counts up from the address
// given; the data is read from bytes.
void EcatMaster::DumpAddressed(uint32_t address, const uint8_t *bytes, std::size_t count)
{
    for (std::size_t at = 0; at < count; at += 16) {
        char line[112];
        std::size_t used = std::snprintf(line, sizeof line, "%08x: ", static_cast<unsigned>(address + at));
        for (std::size_t i = at; i < count && i < at + 16; ++i) {
            used += std::snprintf(line + used, sizeof line - used, "%02x ", bytes[i]);
            if (i - at == 7)
                used += std::snprintf(line + used, sizeof line - used, "  ");
        }
        terminal_.Print(kColourAddressedDump, line, false);
    }
}

// ---- sending ------------------------------------------------------------

int EcatMaster::CheckReady()
{
    // A missing adapter object counts as a missing library. Other values than 0 and -1 are all
    // reported and returned as -2.
    const int ready = io_ ? io_->Ready() : -1;
    if (ready == -1)
        Print(kColourError, "No valid '%s'", "wpcap.dll");
    else if (ready != 0)
        Print(kColourError, "No valid network device");
    return ready == 0 ? 0 : (ready == -1 ? -1 : -2);
}

int EcatMaster::SendRaw(const uint8_t *frame, std::size_t length)
{
    if (!io_ || io_->Ready() != 0)
        return -1;
    // Commands and streams send from different threads; the lock lets one frame at a time into the
    // adapter. It is taken here and not by the callers, and the mutex is not recursive, so a
    // caller must not hold it.
    std::lock_guard<std::mutex> g(sendLock_);
    return io_->Send(frame, length) == 0 ? 0 : -1;
}

// Only sends. A caller that wants the answer calls BeginAnswer beforehand and WaitAnswer
// afterwards. Data that does not fit a datagram returns -1 without a line, while a failed send
// also prints the adapter's error.
int EcatMaster::SendOne(uint8_t command, uint32_t address, const uint8_t *data, uint16_t length, uint8_t index,
                        const char *errorPrefix)
{
    FrameBuilder b;
    if (!b.Add(command, index, address, data, length))
        return -1;
    std::size_t n = 0;
    const uint8_t *f = b.Finish(&n);
    if (SendRaw(f, n) != 0) {
        PrintPcapError(errorPrefix);
        return -1;
    }
    return 0;
}

int EcatMaster::SetBuf(int slave, uint16_t offset, const uint8_t *data, uint16_t length, uint8_t index)
{
    return SendOne(kFPWR, StationAddress(slave, offset), data, length, index, "SetBuf: ");
}

// With FRMW the addressed slave, here the first one, supplies the value and the slaves behind it
// take it over. InitDclk uses this to spread the first slave's time along the bus.
int EcatMaster::SetBufFRMW(uint16_t offset, uint16_t length, uint8_t index)
{
    return SendOne(kFRMW, StationAddress(0, offset), nullptr, length, index, "SetBufFRMW: ");
}

int EcatMaster::SetBufI(int position, uint16_t offset, const uint8_t *data, uint16_t length, uint8_t index)
{
    return SendOne(kAPWR, PositionAddress(position, offset), data, length, index, "SetBufI: ");
}

int EcatMaster::GetBufI(uint16_t offset, uint16_t length, int position, uint8_t index)
{
    return SendOne(kAPRD, PositionAddress(position, offset), nullptr, length, index, "GetBufI: ");
}

// A failed send ends the call only for the indexes kIdxGet and kIdxClock. For others the error is
// printed, the remaining frames still go out and the result is 0; the caller then notices the loss
// because WaitAllFrames comes up short.
int EcatMaster::SendFrames(std::vector<std::vector<uint8_t>> &frames, uint8_t index, const char *errorPrefix)
{
    // The answers expected are the frames that go out.
    BeginAnswer(index, static_cast<int>(frames.size()));
    for (auto &f : frames) {
        if (SendRaw(f.data(), f.size()) != 0) {
            PrintPcapError(errorPrefix);
            if (index == kIdxGet || index == kIdxClock)
                return -1;
        }
    }
    return 0;
}

int EcatMaster::SendPerSlave(uint8_t command, uint16_t offset, uint16_t length, int first, int end, uint8_t index)
{
    // One datagram per slave, as many to a frame as the limit lets in.
    std::vector<std::vector<uint8_t>> frames;
    FrameBuilder b;
    end = std::min(end, kMaxSlaves);
    for (int s = std::max(first, 0); s < end; ++s) {
        // The frame is closed before the datagram that would pass the limit. The test for an empty
        // builder keeps a single oversized datagram from pushing out a frame with nothing in it.
        if (b.Used() + length + kDatagramOverhead > kMultiSlaveLimit && !b.Empty()) {
            frames.push_back(b.Bytes());
            b.Clear();
        }
        uint8_t data[kSlaveBufferSize] = {};
        if (command == kFPWR) {
            // Held just for the copy and released before anything is sent, so the poll can go on
            // filling in answers.
            std::lock_guard<std::mutex> g(lock_);
            std::memcpy(data, slaveData_[s], length);
        }
        b.Add(command, index, StationAddress(s, offset), command == kFPWR ? data : nullptr, length);
    }
    if (!b.Empty())
        frames.push_back(b.Bytes());
    return SendFrames(frames, index, "GetBuf: ");
}

int EcatMaster::GetBuf(uint16_t offset, uint16_t length, int first, int end, uint8_t index)
{
    return SendPerSlave(kFPRD, offset, length, first, end, index);
}

int EcatMaster::SetBufMany(uint16_t offset, uint16_t length, int first, int end, uint8_t index)
{
    // SendPerSlave copies this many bytes out of a 100-byte buffer into a local array of the same
    // size, hence the cap.
    return SendPerSlave(kFPWR, offset, std::min<uint16_t>(length, kSlaveBufferSize), first, end, index);
}

// ---- answers ------------------------------------------------------------

void EcatMaster::BeginAnswer(uint8_t index, int expectedFrames)
{
    std::lock_guard<std::mutex> g(lock_);
    awaitIndex_ = index;
    expectedFrames_ = expectedFrames;
    receivedFrames_ = 0;
    wcSum_ = 0;
    answerSet_ = false;
}

void EcatMaster::AnswerArrived()
{
    answerSet_ = true;
    answered_.notify_all();
}

// The flag is tested under the lock, so an answer that came before the wait began ends it at once,
// and a spurious wake-up does not.
bool EcatMaster::WaitAnswer(uint32_t ms)
{
    ms = std::max(ms, timing_.minAnswerWaitMs);
    std::unique_lock<std::mutex> l(lock_);
    answered_.wait_for(l, std::chrono::milliseconds(ms), [this] { return answerSet_; });
    return answerSet_;
}

bool EcatMaster::WaitAllFrames(uint32_t ms)
{
    WaitAnswer(ms);
    std::lock_guard<std::mutex> g(lock_);
    // Decided by the frame count and not by how the wait ended, so an incomplete set counts as a
    // failure.
    return receivedFrames_ >= expectedFrames_;
}

// Turns a station address back into a slave index: with three slaves, 0x22 gives 2 and 0x23 gives
// -1. While the slave count is 0, as during ConfigPhysAddr, no address is accepted.
int EcatMaster::StationSlave(const Datagram &d) const
{
    const int s = static_cast<int>(d.Adp()) - kStationBase;
    return s >= 0 && s < slaveCount_.load() && s < kMaxSlaves ? s : -1;
}

// ---- waiting commands -----------------------------------------------------

int EcatMaster::WriteBroadcast(uint16_t offset, const uint8_t *data, uint16_t length, int tries)
{
    const int count = slaveCount_.load();
    bool any = false;
    int wc = 0;
    for (int t = 0; t < tries; ++t) {
        BeginAnswer(kIdxBroadcast, 1);
        // The register offset goes into the upper half of the address and 0 into the lower: 0x0120
        // becomes 0x01200000.
        if (SendOne(kBWR, static_cast<uint32_t>(offset) << 16, data, length, kIdxBroadcast, "SetBuf: ") != 0)
            return -1;
        WaitAnswer(kBroadcastWaitMs);
        std::lock_guard<std::mutex> g(lock_);
        if (receivedFrames_ > 0) {
            any = true;
            wc = wcSum_;
            if (wc == count || (count == 0 && wc != 0))
                return 0;
        }
    }
    if (count == 0)
        return 1;
    if (any)
        Print(kColourError, "Erorr write broadcast: wc=%ld while numslaves=%ld. (address =%04x, len=%ld)", long(wc),
              long(count), offset, long(length));
    else
        Print(kColourError, "No response for write broadcast to address =%04x, len=%ld", offset, long(length));
    return 1;
}

// Reads into, or writes from, the per-slave buffers, so a caller puts its data there before a
// write and fetches it from there after a read. Each slave of the range has to add one to the
// working counter. For that sum to match, the range must lie within 0 to kMaxSlaves, to which
// SendPerSlave trims what it sends.
int EcatMaster::GetSetBufWaitAns(uint16_t offset, uint16_t length, int first, int end, bool read, int tries)
{
    bool all = false;
    int wc = 0;
    for (int t = 0; t < tries; ++t) {
        const int sent = read ? GetBuf(offset, length, first, end, kIdxClock)
                              : SetBufMany(offset, length, first, end, kIdxClock);
        if (sent != 0)
            return -1;
        all = WaitAllFrames(kGetSetWaitMs);
        if (all) {
            std::lock_guard<std::mutex> g(lock_);
            wc = wcSum_;
            if (wc == end - first)
                return 0;
            // A complete set of answers with a wrong counter is final; another try is made only
            // when frames are missing.
            break;
        }
    }
    if (all)
        Print(kColourError, "Erorr GetSetBufWaitAns: wc=%ld while expected=%ld. (address =%04x, len=%ld)", long(wc),
              long(end - first), offset, long(length));
    else
        Print(kColourError, "GetSetBufWaitAns: No response from address =%04x, len=%ld, startSl=%ld, endSl=%ld",
              offset, long(length), long(first), long(end));
    return 1;
}

// ---- start-up -------------------------------------------------------------

int EcatMaster::ConfigPhysAddr()
{
    // Set to 0 first, so that StationSlave accepts no answer under an old address while the slaves
    // are renumbered.
    slaveCount_.store(0);
    {
        std::lock_guard<std::mutex> g(lock_);
        for (int s = 0; s < kMaxSlaves; ++s) {
            links_[s].Clear();
            inRingWrites_[s].clear();   // the sync managers set up anew empty the slave's rings
            info_[s] = EcatSlaveInfo();
            pendingReads_[s] = 0;
        }
        scanAnswered_ = -1;
    }
    constexpr int kExpected = 2;
    int tries = 0;
    for (tries = 1; tries <= 2; ++tries) {
        BeginAnswer(kIdxBroadcast, kExpected);
        FrameBuilder b;
        for (int p = 0; p < kMaxSlaves; ++p) {
            // The address is sent low byte first. The highest, 0x20 + 31 = 0x3F, still fits in the
            // low byte.
            uint8_t value[2] = {static_cast<uint8_t>(kStationBase + p), 0};
            b.Add(kAPWR, kIdxBroadcast, PositionAddress(p, kRegStation), value, 2);
            if ((p + 1) % kDetectPerFrame == 0 || p + 1 == kMaxSlaves) {
                std::size_t n = 0;
                const uint8_t *f = b.Finish(&n);
                if (SendRaw(f, n) != 0) {
                    PrintPcapError("SetBufI: ");
                    return -1;
                }
                b.Clear();
            }
        }
        WaitAllFrames(kDetectWaitMs);
        std::lock_guard<std::mutex> g(lock_);
        if (receivedFrames_ >= kExpected) {
            slaveCount_.store(wcSum_);
            break;
        }
        // Silence in the first try means no bus to ask again; only a partial set is worth the
        // second try. The slave count then stays 0.
        if (receivedFrames_ == 0)
            break;
    }
    // When both tries run out the loop leaves tries at 3, hence the limit of 2 in the line.
    Print(kColourProgress, "Found %ld slaves,   try=%ld, expectedNumSend=%ld", long(slaveCount_.load()),
          long(std::min(tries, 2)), long(kExpected));
    return 0;
}

int EcatMaster::InitAllSyncMgr(bool clear)
{
    uint8_t config[16] = {};
    if (!clear) {
        const uint8_t sm[16] = {0xE0, 0x17, 0x02, 0x00, 0x20, 0x00, 0x01, 0x00,
                                0xF0, 0x17, 0x02, 0x00, 0x24, 0x00, 0x01, 0x00};
        std::memcpy(config, sm, sizeof config);
    }
    return BroadcastStep(kRegSyncManagers, config, sizeof config,
                         "Fail initAllSyncMgr to all %ld slaves: numsend=%ld  wcresult=%ld");
}

// Each call already broadcasts up to twice, so the clearing goes out at most four times before it
// counts as failed.
int EcatMaster::ClearSyncMgr()
{
    if (InitAllSyncMgr(true) == 0)
        return 0;
    return InitAllSyncMgr(true);
}

// The format must take exactly three long values, in the order slave count, frames, working
// counter. They are copied under the lock and printed after its release. A send failure is also
// returned as 1.
int EcatMaster::BroadcastStep(uint16_t offset, const uint8_t *data, uint16_t length, const char *failure)
{
    if (WriteBroadcast(offset, data, length, 2) == 0)
        return 0;
    long frames, wc;
    {
        std::lock_guard<std::mutex> g(lock_);
        frames = receivedFrames_;
        wc = wcSum_;
    }
    Print(kColourError, failure, long(slaveCount_.load()), frames, wc);
    return 1;
}

int EcatMaster::InitBasePointer()
{
    // Low byte first this is 0x1C00, the start of the in-ring.
    const uint8_t base[2] = {0x00, 0x1C};
    return BroadcastStep(kRegInPointer, base, 2, "Fail init code  to all %ld slaves: numsend=%ld  wcresult=%ld");
}

int EcatMaster::ClearInfo()
{
    const uint8_t zeros[64] = {};
    return BroadcastStep(kRegInfo, zeros, sizeof zeros,
                         "Fail clear all info  to all %ld slaves: numsend=%ld  wcresult=%ld");
}

// Prepares the frames once, so that the poll can send them again without building them. Entry i of
// pointerFrameSlaves_ is the number of slaves asked in frame i, so the two vectors must grow
// together. The poll uses both, so rebuild them only while it is paused.
int EcatMaster::BuildPointerReadFrames()
{
    pointerFrames_.clear();
    pointerFrameSlaves_.clear();
    const int count = slaveCount_.load();
    if (count <= 0)
        return -2;
    FrameBuilder b;
    int inFrame = 0;
    for (int s = 0; s < count; ++s) {
        if (b.Used() + 2 + kDatagramOverhead > kMultiSlaveLimit) {
            if (static_cast<int>(pointerFrames_.size()) >= kMaxPointerFrames) {
                Print(kColourError, "Number of buffer to read pointers exed limit %ld", long(kMaxPointerFrames));
                return -3;
            }
            pointerFrames_.push_back(b.Bytes());
            pointerFrameSlaves_.push_back(inFrame);
            b.Clear();
            inFrame = 0;
        }
        b.Add(kFPRD, kIdxPointerRead, StationAddress(s, kRegOutPointer), nullptr, 2);
        ++inFrame;
    }
    pointerFrames_.push_back(b.Bytes());
    pointerFrameSlaves_.push_back(inFrame);
    return 0;
}

int EcatMaster::ReadInfo()
{
    {
        // Emptied before the request, so a slave that does not answer is left as not alive instead
        // of keeping its old entry.
        std::lock_guard<std::mutex> g(lock_);
        for (auto &i : info_)
            i = EcatSlaveInfo();
    }
    if (GetBuf(kRegInfo, kInfoBytes, 0, slaveCount_.load(), kIdxInfo) != 0)
        return -1;
    return WaitAllFrames(kInfoWaitMs) ? 0 : 1;
}

int EcatMaster::InitDclk()
{
    const int count = slaveCount_.load();
    int r = 0;
    const uint8_t zero = 0;
    // Declared ahead of the first goto, because a jump to fail may not skip an initialisation. The
    // locked steps below have their own blocks for the same reason, and to release lock_ before
    // the next command takes it.
    std::vector<uint32_t> port0(count), port1(count);
    std::vector<int32_t> delays(count);
    // Writing to this register makes every slave latch the arrival time of the frame at its ports;
    // the value written does not matter. The times read next therefore all belong to this one
    // frame.
    if ((r = WriteBroadcast(kRegReceiveTimes, &zero, 1, 2)) != 0)
        goto fail;
    if ((r = GetSetBufWaitAns(kRegReceiveTimes, 8, 0, count, true, 2)) != 0)
        goto fail;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (int s = 0; s < count; ++s) {
            port0[s] = static_cast<uint32_t>(GetLe(slaveData_[s], 4));
            port1[s] = static_cast<uint32_t>(GetLe(slaveData_[s] + 4, 4));
        }
        ClockDelays(port0.data(), port1.data(), count, delays.data());
        for (int s = 0; s < count; ++s) {
            clockDelay_[s] = delays[s];
            // The delay replaces the times just read in the slave's buffer, from which the
            // following write sends it.
            PutLe(slaveData_[s], static_cast<uint32_t>(delays[s]), 4);
        }
    }
    if ((r = GetSetBufWaitAns(kRegSystemTimeDelay, 4, 0, count, false, 2)) != 0)
        goto fail;
    if ((r = GetSetBufWaitAns(kRegLocalReceiveTime, 8, 0, count, true, 2)) != 0)
        goto fail;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The negated receive time, modulo 2^64, becomes the offset, so each slave's system time
        // counts from the latched frame. A slave that latched 1000 gets 2^64 - 1000, and at local
        // time 1500 its system time is 500.
        for (int s = 0; s < count; ++s)
            PutLe(slaveData_[s], 0 - GetLe(slaveData_[s], 8), 8);
    }
    if ((r = GetSetBufWaitAns(kRegSystemTimeOffset, 8, 0, count, false, 2)) != 0)
        goto fail;
    // These frames are sent back to back without waiting for answers; repeating them lets the
    // slaves' clocks settle on the first one's before the start command goes out.
    for (int i = 0; i < kDriftFrames; ++i)
        if ((r = SetBufFRMW(kRegSystemTime, 8, kIdxDrift)) != 0)
            goto fail;
    if ((r = WriteBroadcast(kRegAlControl, &kClockStart, 1, 2)) != 0)
        goto fail;
    return 0;
fail:
    Print(kColourError, "fail in initDclk");
    return r;
}

// The frame addresses slaves by position, so it depends on neither station addresses nor the slave
// count. That is why it can be built once in the constructor.
void EcatMaster::BuildScanFrame()
{
    FrameBuilder b;
    for (int p = 0; p < kMaxSlaves; ++p) {
        // Tested before adding, so the last datagram may reach past the limit.
        if (b.Used() >= kScanLimit) {
            Print(kColourError, "buffer ForScanSbuf exed size");
            break;
        }
        b.Add(kAPRD, kIdxScan, PositionAddress(p, kRegInfo), nullptr, kInfoBytes);
    }
    scanFrame_ = b.Bytes();
}

// Asks the poll to pause and waits up to pauseWaitMs for it to acknowledge. True means that pause_
// is kPaused; after a timeout the request stays in place.
bool EcatMaster::PausePoll()
{
    {
        std::lock_guard<std::mutex> g(pauseLock_);
        if (pause_.load() == kPaused)
            return true;
        pause_.store(kPauseAsked);
    }
    // The poll acknowledges at the top of every pass; without a poll there
    // is nobody to ask.
    const uint32_t start = clock_.NowMs();
    while (clock_.NowMs() - start < timing_.pauseWaitMs) {
        if (pause_.load() == kPaused)
            return true;
        if (!polling_.load()) {
            std::lock_guard<std::mutex> g(pauseLock_);
            pause_.store(kPaused);
            return true;
        }
        SleepMs(1);
    }
    return pause_.load() == kPaused;
}

// Runs the steps in the order the slaves need and stops at the first failure of those that set up
// registers. The poll is set running again only at the very end, so an early return after the
// pause leaves the master paused. Finding no slaves returns -2 without raising the error flag.
int EcatMaster::Start()
{
    // Clears the flag on every way out, including the early returns.
    struct Starting {
        std::atomic<bool> &flag;
        explicit Starting(std::atomic<bool> &f) : flag(f) { flag.store(true); }
        ~Starting() { flag.store(false); }
    } starting(starting_);
    errorFlag_.store(0);
    unansweredScans_.store(0);
    if (CheckReady() != 0)
        return kStartNotReady;
    if (!PausePoll()) {
        Print(kColourError, "The poll does not pause");
        errorFlag_.store(1);
        return -1;
    }
    lastScan_.store(clock_.NowMs());

    if (ConfigPhysAddr() != 0) {
        Print(kColourError, "Fail to init all Phisical address");
        return -1;
    }
    const int count = slaveCount_.load();
    if (count == 0) {
        Print(kColourError, "No slaves detected");
        return -2;
    }
    // The tables are sized for kMaxSlaves, so this has to come before the steps that index them by
    // the count.
    if (count > kMaxSlaves) {
        Print(kColourError, "to mach slave, limit is %ld", long(kMaxSlaves));
        errorFlag_.store(1);
        return -3;
    }
    const char *failure = nullptr;
    // Each condition sends its broadcasts as it is tested, and the else chain keeps later steps
    // from running after a failure. The sync managers are cleared before they are set up anew.
    if (ClearInfo() != 0)
        failure = "Fail to clear all slave info";
    else if (ClearSyncMgr() != 0 || InitAllSyncMgr(false) != 0)
        failure = "Fail to init all Sync mgr";
    else if (InitBasePointer() != 0)
        failure = "Fail to init base addr";
    if (failure) {
        Print(kColourError, "%s", failure);
        errorFlag_.store(1);
        return -1;
    }
    BuildPointerReadFrames();
    ResetStreams(0, count);
    // ClearInfo has zeroed the information blocks, so ReadInfo finds only what the slaves have
    // written since; this gives them time for it.
    SleepMs(50);
    ReadInfo();
    InitDclk();
    std::lock_guard<std::mutex> g(pauseLock_);
    pause_.store(kRunning);
    return 0;
}

bool EcatMaster::IsSlaveAlive(int slave)
{
    if (slave < 0 || slave >= slaveCount_.load() || slave >= kMaxSlaves)
        return false;
    std::lock_guard<std::mutex> g(lock_);
    return info_[slave].alive != 0;
}

// Bounded by the table size and not by the slave count. An index outside the table gives an empty
// entry, which reads as not alive.
EcatSlaveInfo EcatMaster::Info(int slave)
{
    std::lock_guard<std::mutex> g(lock_);
    return slave >= 0 && slave < kMaxSlaves ? info_[slave] : EcatSlaveInfo();
}

int EcatMaster::ScanResult(EcatSlaveInfo (&out)[kMaxSlaves])
{
    // One lock over the copy and the count, so both belong to the same scan.
    std::lock_guard<std::mutex> g(lock_);
    for (int p = 0; p < kMaxSlaves; ++p)
        out[p] = scanInfo_[p];
    return scanAnswered_;
}

int32_t EcatMaster::ClockDelay(int slave)
{
    std::lock_guard<std::mutex> g(lock_);
    // An index outside the table also gives 0, which a caller cannot tell from a real delay of 0.
    return slave >= 0 && slave < kMaxSlaves ? clockDelay_[slave] : 0;
}

// The caller's array must hold kSlaveBufferSize bytes. The index is masked and not refused: 33
// reads the buffer of slave 1.
void EcatMaster::SlaveBuffer(int slave, uint8_t *out)
{
    std::lock_guard<std::mutex> g(lock_);
    std::memcpy(out, slaveData_[slave & (kMaxSlaves - 1)], kSlaveBufferSize);
}

void EcatMaster::SetSlaveBuffer(int slave, const uint8_t *data, std::size_t length)
{
    std::lock_guard<std::mutex> g(lock_);
    // Data beyond 100 bytes is dropped; shorter data leaves the rest of the buffer as it was.
    std::memcpy(slaveData_[slave & (kMaxSlaves - 1)], data, std::min(length, kSlaveBufferSize));
}

// Returns a copy, ring included, that does not follow later changes by the poll.
EcatSlaveLink EcatMaster::LinkOf(int slave)
{
    std::lock_guard<std::mutex> g(lock_);
    return links_[slave & (kMaxSlaves - 1)];
}

}  // namespace tavi::ecat
