/*
 * Carries frames over a CAN channel: outgoing frames are split into messages, incoming messages
 * are collected in one byte ring per slave until a whole frame can be taken out. ReadFrame drives
 * the receiving side in a loop of Housekeeping, TakeFrame and Receive. The rings and the
 * round-robin position are used without a lock, so Flush and ReadFrame must not overlap. Purge,
 * wake, flush and counter reset are flags that the reading loop picks up and clears, and the
 * configuration is copied out under its own lock.
 */
#include "tavi/core/medium/can/can_link.h"

#include <cstring>

#include "tavi/core/frame/frame_stream.h"
#include "tavi/core/medium/medium.h"

namespace tavi::medium {

namespace {

// Longest single wait for a message: the reader looks at its requests (wake,
// purge, new bit rate) at least this often.
constexpr uint32_t kReceiveSliceMs = 2;
// Messages read away per receive identifier when the rings are flushed.
constexpr int kFlushReadLimit = 255;

}  // namespace

// The configuration stores a position in this table, so entries must keep their places. The
// constants do not follow the order of the speeds: index 2 gives -8, index 3 gives -5.
const CanBitRate kCanBitRateTable[kCanBitRates] = {
    {-7, "50K"}, {-6, "62K"}, {-8, "83K"}, {-5, "100K"}, {-4, "125K"}, {-3, "250K"}, {-2, "500K"}, {-1, "1000K"},
};

// An index out of range, such as -1, falls back to the last entry.
const CanBitRate &CanBitRateOf(int32_t index)
{
    return kCanBitRateTable[(index >= 0 && index < kCanBitRates) ? index : kCanBitRates - 1];
}

// The slave number is the distance from the base: with rxBase 0x100, id 0x103 is slave 3. Ids
// below the base are refused first, since the unsigned subtraction would wrap.
int AcceptedSlave(const CanMessage &m, uint32_t rxBase, uint32_t flags)
{
    if ((m.flags & flags) == 0 || m.dlc == 0 || m.id < rxBase)
        return -1;
    const uint32_t slave = m.id - rxBase;
    return slave < uint32_t(kCanSlaveCount) ? int(slave) : -1;
}

// ---- rings ----------------------------------------------------------------

bool CanRing::Put(const uint8_t *bytes, std::size_t count)
{
    // All or nothing: a message stored in part would leave a gap inside a frame.
    if (count > Room())
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        bytes_[write_] = bytes[i];
        write_ = (write_ + 1) % kCanRingSize;
    }
    return true;
}

bool CanRing::Peek(uint8_t *out, std::size_t count, std::size_t skip) const
{
    if (skip + count > Held())
        return false;
    std::size_t at = (read_ + skip) % kCanRingSize;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = bytes_[at];
        at = (at + 1) % kCanRingSize;
    }
    return true;
}

// The read position moves only after Peek has succeeded, so a request for more bytes than are held
// consumes nothing.
bool CanRing::Get(uint8_t *out, std::size_t count)
{
    if (!Peek(out, count))
        return false;
    read_ = (read_ + count) % kCanRingSize;
    return true;
}

// ---- link -----------------------------------------------------------------

CanLink::CanLink(CanChannel &channel, CanEvents &events) : channel_(channel), events_(events) {}

int CanLink::Configure(const CanLinkConfig &config)
{
    {
        std::lock_guard<std::mutex> guard(configLock_);
        config_ = config;
    }
    const int status = channel_.SetBitRate(CanBitRateOf(config.bitRateIndex).constant);
    // Raised last, after the configuration and bit rate are set, so that the reader's flush works
    // with the new receive identifiers.
    flushDue_.store(true);
    return status;
}

CanLinkConfig CanLink::Config() const
{
    std::lock_guard<std::mutex> guard(configLock_);
    return config_;
}

int CanLink::Write(const uint8_t *frame, std::size_t length)
{
    const CanLinkConfig c = Config();
    // Rounded up, so a partly filled last message counts: with 8 bytes per message, a frame of 20
    // bytes needs 3. Write succeeds only if that many were accepted.
    const std::size_t messages = (length + kCanMessageBytes - 1) / kCanMessageBytes;
    const int sent = SplitFrame(frame, length, c.txBase, [&](uint32_t id, const uint8_t *bytes, std::size_t n) {
        return channel_.Write(id, bytes, uint32_t(n), c.flags) == kCanOk;
    });
    if (length >= 3 && std::size_t(sent) == messages)
        return kIoDone;
    writeFailures_.fetch_add(1);
    return kIoFailed;
}

// Handles at most one message. 0 means bytes went into a ring, -1 that nothing usable came,
// kCanReadFailed that the channel reported an error.
int CanLink::Receive(uint32_t waitMs)
{
    channel_.WaitForMessage(waitMs);
    CanMessage m;
    const int status = channel_.Read(m);
    if (status == kCanNoMessage)
        return -1;
    if (status != kCanOk) {
        events_.CountStatistic(kCanStatReadError);
        return kCanReadFailed;
    }
    // An overrun flag tells of other, lost messages; this one is still used, unlike an error
    // frame, which carries no slave data.
    if (m.flags & kCanFlagSoftwareOverrun)
        events_.CountStatistic(kCanStatSoftwareOverrun);
    if (m.flags & kCanFlagHardwareOverrun)
        events_.CountStatistic(kCanStatHardwareOverrun);
    if (m.flags & kCanFlagErrorFrame) {
        events_.CountStatistic(kCanStatErrorFrame);
        return -1;
    }
    const CanLinkConfig c = Config();
    const int slave = AcceptedSlave(m, c.rxBase, c.flags);
    if (slave < 0 || !events_.SlavePresent(slave))
        return -1;
    // The length code is limited to the data bytes a message has, so Put never reads past them.
    const std::size_t n = m.dlc < kCanMessageBytes ? m.dlc : kCanMessageBytes;
    if (!rings_[slave].Put(m.data, n)) {
        // Unread bytes are never overwritten: the slave's frames are lost
        // and the link's time-out recovery resynchronises.
        rings_[slave].Clear();
        events_.CountStatistic(kCanStatRingOverflow);
        return -1;
    }
    return 0;
}

void CanLink::Flush(bool read, int first, int end)
{
    if (first < 0)
        first = 0;
    if (end > kCanSlaveCount)
        end = kCanSlaveCount;
    roundRobin_ = 0;
    if (first == 0 && end == kCanSlaveCount && read)
        flushDue_.store(false);   // what a new configuration asked for is done
    // Read after the flag is cleared: Configure stores its settings before raising the flag, so a
    // change made meanwhile is either seen here or leaves the flag set for another flush.
    const uint32_t rxBase = Config().rxBase;
    for (int s = first; s < end; ++s) {
        rings_[s].Clear();
        if (!read)
            continue;
        CanMessage m;
        // The limit ends the loop even when a slave sends as fast as its messages are read away.
        for (int i = 0; i < kFlushReadLimit && channel_.ReadSpecific(rxBase + uint32_t(s), m) == kCanOk; ++i) {
        }
    }
}

void CanLink::CheckErrorCounters()
{
    if (resetErrors_.exchange(false))
        channel_.ClearErrorCounters();
    uint32_t tx = 0, rx = 0, overruns = 0;
    if (channel_.ReadErrorCounters(&tx, &rx, &overruns) != kCanOk)
        return;
    // Counts one event per change, whatever its size; a fall from 5 to 0 after a reset counts as
    // well.
    if (txErrors_.exchange(tx) != tx)
        events_.CountStatistic(kCanStatTxErrors);
    if (rxErrors_.exchange(rx) != rx)
        events_.CountStatistic(kCanStatRxErrors);
}

void CanLink::Housekeeping()
{
    if (flushDue_.exchange(false))
        Flush(true, 0, kCanSlaveCount);
    if (purge_.exchange(false))
        Flush(false, 0, kCanSlaveCount);
}

// A ring whose first bytes cannot start a frame gives up one byte at a time
// until they can (or it is empty).
bool CanLink::TakeFrame(uint8_t *buffer, std::size_t capacity, std::size_t *got)
{
    const uint8_t pcu = Config().pcuByte;
    for (int i = 0; i < kCanSlaveCount; ++i) {
        // The search starts behind the slave served last, so one busy slave cannot hold back the
        // others.
        const int s = (roundRobin_ + i) % kCanSlaveCount;
        CanRing &ring = rings_[s];
        uint8_t head[2];
        while (ring.Peek(head, 2)) {
            const std::size_t size = frame::FrameSizeFor(head[0], head[1], pcu);
            if (size == 0) {
                ring.Get(head, 1);
                continue;
            }
            // An incomplete frame stays in its ring for a later call, and the next slave's ring is
            // tried.
            if (ring.Held() < size || size > capacity)
                break;
            ring.Get(buffer, size);
            *got = size;
            roundRobin_ = (s + 1) % kCanSlaveCount;
            return true;
        }
    }
    return false;
}

// A negative timeoutMs waits without limit, 0 does not wait, and a positive one is the total time.
// A wake request or a channel error ends the call early.
int CanLink::ReadFrame(uint8_t *buffer, std::size_t capacity, int32_t timeoutMs, std::size_t *got)
{
    *got = 0;
    const uint32_t start = events_.NowMs();
    CheckErrorCounters();
    for (;;) {
        Housekeeping();
        if (TakeFrame(buffer, capacity, got))
            return kIoDone;
        // Tested after TakeFrame, so a complete frame is returned first and the wake request stays
        // set for the next call.
        if (wake_.exchange(false))
            return kIoWoken;
        uint32_t wait = kReceiveSliceMs;
        if (timeoutMs >= 0) {
            // The unsigned difference stays right when the millisecond counter wraps during the
            // wait.
            const uint32_t spent = events_.NowMs() - start;
            if (spent >= uint32_t(timeoutMs) && timeoutMs > 0)
                return kIoTimeout;
            const uint32_t left = uint32_t(timeoutMs) - (spent < uint32_t(timeoutMs) ? spent : uint32_t(timeoutMs));
            // With a timeout of 5 ms and 4 ms spent, the wait is 1 ms rather than the full slice
            // of 2.
            wait = left < wait ? left : wait;
        }
        const int r = Receive(wait);
        if (r == kCanReadFailed) {
            // After a failed read, bytes may be missing; joining the rest to what the rings hold
            // could form false frames.
            Flush(false, 0, kCanSlaveCount);
            return kCanReadFailed;
        }
        // A read that must not wait looks once at what is there.
        if (r != 0 && timeoutMs == 0) {
            if (TakeFrame(buffer, capacity, got))
                return kIoDone;
            return kIoTimeout;
        }
    }
}

}  // namespace tavi::medium
