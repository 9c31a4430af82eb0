// The message stream through the slaves' rings, and the poll that runs it
// and dispatches every answer of the bus.
#include <algorithm>
#include <cstring>

#include "tavi/core/medium/ecat/ecat_master.h"

namespace tavi::ecat {

namespace {

constexpr uint32_t kExchangeResetMs = 10;
// Poll counts the scan it is just sending as well, so with 2 the third in a row without an answer
// clears the slave set.
constexpr int kMaxScansUnanswered = 2;
constexpr std::size_t kMinFrame = 5;

}  // namespace

// Books the bytes against the slave's in-ring, then sends data and new write pointer in one frame.
// A refusal leaves the write offset alone. The booking is an estimate of what the slave has not
// taken yet; InRingTaken and the drain time in HeldInRing lower it.
int EcatMaster::SendStream(const uint8_t *bytes, std::size_t length, int slave)
{
    if (slave < 0 || slave >= slaveCount_.load() || slave >= kMaxSlaves || pause_.load() != kRunning ||
        length == 0 || length > kInRingHold)
        return kStreamRefused;
    FrameBuilder b;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        const uint32_t now = clock_.NowMs();
        held = HeldInRing(slave, now);
        // The length alone fits, as checked above, so an overrun implies held > 0. That is why a
        // nonzero held serves below as the mark of a refusal.
        if (held + length > kInRingHold) {
            ++inRingOverruns_[slave];
        } else {
            inRingWrites_[slave].push_back({now, length});
            held = 0;
        }
    }
    if (held > 0) {
        Print(kColourError, "In-ring of slave %ld full: %ld bytes not taken yet, %ld bytes refused", long(slave),
              long(held), long(length));
        return kStreamRingFull;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        EcatSlaveLink &l = links_[slave];
        const std::size_t w = l.writeOffset;
        // A write over the ring's end is split: 30 bytes at 10 before the end become 10 there and
        // 20 at the start, and the new offset is 20.
        const std::size_t first = std::min(length, kRingSize - w);
        b.Add(kFPWR, kIdxStreamWrite, StationAddress(slave, static_cast<uint16_t>(kRegInRing + w)), bytes,
              static_cast<uint16_t>(first));
        if (first < length)
            b.Add(kFPWR, kIdxStreamWrite, StationAddress(slave, kRegInRing), bytes + first,
                  static_cast<uint16_t>(length - first));
        l.writeOffset = static_cast<uint16_t>((w + length) & kRingMask);
        // The slave is given a register address, not a bare offset. The pointer record comes after
        // the data records, so the slave learns of the bytes only once they are in its ring.
        const uint16_t published = static_cast<uint16_t>(kRegInRing + l.writeOffset);
        const uint8_t pointer[2] = {static_cast<uint8_t>(published), static_cast<uint8_t>(published >> 8)};
        b.Add(kFPWR, kIdxStreamWrite, StationAddress(slave, kRegInPointer), pointer, 2);
    }
    std::size_t n = 0;
    const uint8_t *f = b.Finish(&n);
    return SendRaw(f, n);
}

// The caller must hold lock_, as the list of writes is changed here.
std::size_t EcatMaster::HeldInRing(int slave, uint32_t now)
{
    std::deque<InRingWrite> &writes = inRingWrites_[slave];
    // Writes older than the drain time count as taken even without an answer, or lost answers
    // would block the ring for good. The unsigned difference stays right when the millisecond
    // clock wraps.
    while (!writes.empty() && now - writes.front().at > kInRingDrainMs)
        writes.pop_front();
    std::size_t held = 0;
    for (const InRingWrite &w : writes)
        held += w.bytes;
    return held;
}

// Takes bytes off the oldest writes first: with 10 and 6 booked, 12 taken removes the first and
// leaves 4 of the second. Bytes beyond all bookings are ignored. The caller must hold lock_.
void EcatMaster::InRingTaken(int slave, std::size_t bytes)
{
    std::deque<InRingWrite> &writes = inRingWrites_[slave];
    while (bytes > 0 && !writes.empty()) {
        const std::size_t n = std::min(bytes, writes.front().bytes);
        writes.front().bytes -= n;
        bytes -= n;
        if (writes.front().bytes == 0)
            writes.pop_front();
    }
}

int EcatMaster::InRingHeld(int slave)
{
    if (slave < 0 || slave >= kMaxSlaves)
        return 0;
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(HeldInRing(slave, clock_.NowMs()));
}

int EcatMaster::InRingOverruns(int slave)
{
    std::lock_guard<std::mutex> g(lock_);
    return slave >= 0 && slave < kMaxSlaves ? inRingOverruns_[slave] : 0;
}

void EcatMaster::ResetStreams(int first, int end)
{
    std::lock_guard<std::mutex> g(lock_);
    // The end is cut to the slaves present, so a caller can pass kMaxSlaves to mean all of them.
    end = std::min({end, slaveCount_.load(), kMaxSlaves});
    for (int s = std::max(first, 0); s < end; ++s)
        links_[s].Reset();
}

// Turns an asked pause into a reached one and tells whether the stream may run. The poll calls it
// between its steps, so whoever asked sees kPaused only when the poll has come to such a point.
bool EcatMaster::AcknowledgePause()
{
    std::lock_guard<std::mutex> g(pauseLock_);
    if (pause_.load() == kPauseAsked)
        pause_.store(kPaused);
    return pause_.load() == kRunning;
}

void EcatMaster::SendPointerReads()
{
    if (!AcknowledgePause())
        return;
    {
        // One round of pointer reads at a time: the next goes out when the
        // answers are in, or when the exchange timer gave them up.
        std::lock_guard<std::mutex> g(lock_);
        // One slave with an open read holds back the round for all.
        for (int s = 0; s < kMaxSlaves; ++s)
            if (pendingReads_[s] > 0)
                return;
        for (int s = 0; s < slaveCount_.load() && s < kMaxSlaves; ++s)
            ++pendingReads_[s];
    }
    for (auto &f : pointerFrames_)
        SendRaw(f.data(), f.size());
    lastSend_ = clock_.NowMs();
}

// Runs the bus until there is something to report: a frame or line error, a scan result, a
// wake-up, the timeout or a missing adapter. Each pass sends a due scan, takes at most one
// received frame, and then looks for a complete message in the local rings. While paused it goes
// on scanning and dispatching service answers, but neither asks for nor delivers stream bytes.
int EcatMaster::Poll(uint8_t *buffer, const std::atomic<int32_t> *timeoutMs)
{
    if (!io_ || io_->Ready() != 0) {
        SleepMs(1);
        return kPollNoAdapter;
    }
    // Clears the flag on each way out of the loop.
    struct Polling {
        std::atomic<bool> &flag;
        explicit Polling(std::atomic<bool> &f) : flag(f) { flag.store(true); }
        ~Polling() { flag.store(false); }
    } polling(polling_);

    uint32_t start = clock_.NowMs();
    int32_t timeout = timeoutMs ? timeoutMs->load() : -1;
    while (!stop_.load()) {
        // The exchange consumes the request, so one wake-up ends one poll.
        if (wake_.exchange(false))
            return kPollWoken;
        const bool running = AcknowledgePause();
        const uint32_t now = clock_.NowMs();
        const int32_t t = timeoutMs ? timeoutMs->load() : -1;
        // A changed timeout counts from now, not from the start of the poll; a negative one means
        // no limit.
        if (t != timeout) {
            timeout = t;
            start = now;
        }
        if (timeout >= 0 && now - start > static_cast<uint32_t>(timeout))
            return kPollTimeout;

        if (now - lastScan_.load() > scanInterval_.load()) {
            const int unanswered = ++unansweredScans_;
            SendRaw(scanFrame_.data(), scanFrame_.size());
            lastScan_.store(now);
            if (unanswered > kMaxScansUnanswered) {
                // Nothing answers the scans: no slave on the bus.
                std::lock_guard<std::mutex> g(lock_);
                for (EcatSlaveInfo &e : scanInfo_)
                    e = EcatSlaveInfo();
                TakeScanIntoInfo();
                scanAnswered_ = 0;
                return kPollScan;
            }
        }

        const std::size_t got = io_->Receive(rx_, sizeof rx_);
        if (got > 0) {
            if (Dispatch(rx_, got) == kPollScan)
                return kPollScan;
        } else {
            // A lost answer would leave its pending count above zero and stop every later round,
            // so the counts are dropped after this time without an exchange.
            if (running && now - lastExchange_ > kExchangeResetMs) {
                lastExchange_ = now;
                std::lock_guard<std::mutex> g(lock_);
                std::fill(std::begin(pendingReads_), std::end(pendingReads_), 0);
            }
            SendPointerReads();
        }

        // Tried even when nothing was received, since one answer can bring several messages and
        // each poll returns just one.
        if (running) {
            const int delivered = Deliver(buffer);
            if (delivered >= 0)
                return delivered;
        }
        if (got == 0) {
            // Nothing came: give the answer a moment right after a send,
            // else do not spin.
            if (clock_.NowMs() - lastSend_ <= 1)
                YieldThread();
            else
                SleepMs(1);
        }
    }
    return kPollTimeout;
}

// Sorts a received frame by the index of its first record: service answers go to the waiting
// service or the terminal, the low indexes to the stream. Returns kPollScan for a scan answer and
// 0 otherwise, so only a scan ends the poll from here.
int EcatMaster::Dispatch(const uint8_t *frame, std::size_t length)
{
    Datagram d[kMaxRecords];
    const int n = ParseDatagrams(frame, length, d);
    if (n <= 0)
        return 0;
    const uint8_t index = d[0].index;
    switch (index) {
    case kIdxBroadcast:
    case kIdxClock: {
        std::lock_guard<std::mutex> g(lock_);
        // An answer that comes after its service stopped waiting must not count for the next one.
        if (awaitIndex_ != index)
            return 0;
        wcSum_ += SumWorkingCounters(d, n);
        if (index == kIdxClock) {
            for (int i = 0; i < n; ++i) {
                const int s = static_cast<int>(d[i].Adp()) - kStationBase;
                if (d[i].command == kFPRD && d[i].workingCounter == 1 && s >= 0 && s < kMaxSlaves)
                    std::memcpy(slaveData_[s], d[i].data, std::min<std::size_t>(d[i].length, kSlaveBufferSize));
            }
        }
        // A request may span several frames; the waiter is released when the last expected one is
        // in.
        if (++receivedFrames_ >= expectedFrames_)
            AnswerArrived();
        return 0;
    }
    case kIdxGet:
        for (int i = 0; i < n; ++i) {
            char line[160];
            int used = std::snprintf(line, sizeof line,
                                     "%ld) Working counter=%ld, command=%ld, num bytes=%ld address =%08x", long(i),
                                     long(d[i].workingCounter), long(d[i].command), long(d[i].length),
                                     static_cast<unsigned>(d[i].address));
            if (d[i].command == kFPRD)
                std::snprintf(line + used, sizeof line - used, " slave=%ld", long(d[i].Adp()) - kStationBase);
            terminal_.Print(d[i].workingCounter ? kColourAnswer : kColourBlack, line, false);
            if (d[i].workingCounter)
                DumpAddressed(d[i].address, d[i].data, d[i].length);
        }
        return 0;
    case kIdxEepromRead: {
        if (n != 1 || d[0].command != kFPRD || d[0].workingCounter != 1 || d[0].length < 8)
            return 0;
        std::lock_guard<std::mutex> g(lock_);
        // answerSet_ keeps a second answer from overwriting the block before ReadEprom has moved
        // eepromFill_ on.
        if (awaitIndex_ != index || answerSet_ || eepromFill_ + 8 > kEepromSize)
            return 0;
        std::memcpy(eeprom_ + eepromFill_, d[0].data, 8);
        ++receivedFrames_;
        AnswerArrived();
        return 0;
    }
    case kIdxSet: {
        // Byte 6 is the first byte of the Ethernet source address; here it tells a returned frame
        // from one going out.
        const bool back = frame[6] != 0;
        char line[200];
        std::snprintf(line, sizeof line,
                      "%snumdatagram=%ld, first cmd=%02x:  first wc=%ld,  num bytes=%ld address =%08x",
                      back ? "--Rec, " : "--Send: ", long(n), d[0].command, long(d[0].workingCounter),
                      long(d[0].length), static_cast<unsigned>(d[0].address));
        terminal_.Print(kColourDump, line, false);
        DumpBytes(frame, length);
        return 0;
    }
    case kIdxLinkTest: {
        if (d[0].command != kAPRD)
            return 0;
        std::lock_guard<std::mutex> g(lock_);
        if (awaitIndex_ != index)
            return 0;
        // Not a working counter here: TestLink reads the returned position address from this field
        // as the number of slaves.
        wcSum_ = d[0].Adp();
        ++receivedFrames_;
        AnswerArrived();
        return 0;
    }
    case kIdxScan: {
        // The scan reads the information block at each position in turn:
        // what answered there is the slave set on the bus now.
        std::lock_guard<std::mutex> g(lock_);
        int answered = 0;
        for (int p = 0; p < kMaxSlaves; ++p) {
            EcatSlaveInfo &e = scanInfo_[p];
            // Emptied first, so a position that did not answer keeps nothing of an earlier scan.
            e = EcatSlaveInfo();
            if (p >= n || d[p].command != kAPRD || d[p].workingCounter == 0 || d[p].length < kInfoBytes)
                continue;
            std::memcpy(e.names, d[p].data, sizeof e.names);
            // Low byte first: 0x34 and 0x12 give 0x1234.
            e.status = static_cast<int16_t>(d[p].data[24] | d[p].data[25] << 8);
            e.alive = 1;
            ++answered;
        }
        TakeScanIntoInfo();
        scanAnswered_ = answered;
        unansweredScans_.store(0);
        return kPollScan;
    }
    case kIdxInfo: {
        std::lock_guard<std::mutex> g(lock_);
        for (int i = 0; i < n; ++i) {
            const int s = static_cast<int>(d[i].Adp()) - kStationBase;
            if (d[i].workingCounter != 1 || s < 0 || s >= kMaxSlaves || d[i].length < kInfoBytes)
                continue;
            std::memcpy(info_[s].names, d[i].data, sizeof info_[s].names);
            info_[s].status = static_cast<int16_t>(d[i].data[24] | d[i].data[25] << 8);
            info_[s].alive = 1;
        }
        if (awaitIndex_ == index && ++receivedFrames_ >= expectedFrames_)
            AnswerArrived();
        return 0;
    }
    default:
        // Stream answers are dropped while a pause is asked or reached, so the link state stays
        // still.
        if (index < kIdxBroadcast && pause_.load() == kRunning)
            StreamAnswer(d, n);
        return 0;
    }
}

void EcatMaster::TakeScanIntoInfo()
{
    // The slaves have the station addresses of their positions: their
    // information entries take what the scan read, or lose their status
    // block when nothing answered. Whether a slave is alive stays the
    // stream's to say.
    const int count = std::min(slaveCount_.load(), kMaxSlaves);
    for (int s = 0; s < count; ++s) {
        std::memcpy(info_[s].names, scanInfo_[s].names, sizeof info_[s].names);
        info_[s].status = scanInfo_[s].status;
    }
}

// Stores ring bytes and new slave pointers, and starts the next exchange once no slave has a
// pointer read open. The exchange thus keeps itself going from answer to answer, with
// SendPointerReads starting it when the line is quiet.
void EcatMaster::StreamAnswer(const Datagram *d, int n)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        for (int i = 0; i < n; ++i) {
            const int s = StationSlave(d[i]);
            if (s < 0 || d[i].command != kFPRD)
                continue;
            EcatSlaveLink &l = links_[s];
            if (d[i].index == kIdxPointerRead && d[i].length >= 2) {
                // Counted down even when the slave did not answer, because the frame itself is
                // back.
                if (pendingReads_[s] > 0)
                    --pendingReads_[s];
                if (d[i].workingCounter == 1) {
                    // The mask strips the ring's base address and leaves the offset.
                    l.slavePointer = static_cast<uint16_t>((d[i].data[0] | d[i].data[1] << 8) & kRingMask);
                    info_[s].alive = 1;
                } else {
                    info_[s].alive = 0;
                }
            } else if (d[i].index == kIdxRingRead && d[i].workingCounter == 1) {
                // The exchange asked for no more than the ring had room for.
                const std::size_t take = std::min<std::size_t>(d[i].length, l.Room());
                for (std::size_t k = 0; k < take; ++k) {
                    l.ring[l.localWrite] = d[i].data[k];
                    l.localWrite = (l.localWrite + 1) & kRingMask;
                }
            }
        }
        for (int s = 0; s < kMaxSlaves; ++s)
            if (pendingReads_[s] > 0)
                return;
    }
    lastExchange_ = clock_.NowMs();
    // Called after the lock is released, as SendExchange takes it itself.
    SendExchange();
}

// Asks each slave for the bytes between our read offset and its published pointer, and for the
// pointer again. Requests share frames as far as they fit and are sent after the lock is released.
void EcatMaster::SendExchange()
{
    std::vector<std::vector<uint8_t>> frames;
    FrameBuilder b;
    const auto flush = [&] {
        if (!b.Empty())
            frames.push_back(b.Bytes());
        b.Clear();
    };
    {
        std::lock_guard<std::mutex> g(lock_);
        const int count = std::min(slaveCount_.load(), kMaxSlaves);
        for (int s = 0; s < count; ++s) {
            EcatSlaveLink &l = links_[s];
            // New bytes, as many as the local ring has room for; the rest
            // stays in the slave's ring for the next exchange.
            std::size_t fresh = (l.slavePointer - l.readOffset) & kRingMask;
            fresh = std::min<std::size_t>(fresh, l.Room());
            if (fresh > 0) {
                const std::size_t first = std::min<std::size_t>(fresh, kRingSize - l.readOffset);
                // Room for the data, one record header per part, and the pointer read that
                // follows, so that a slave's records stay in one frame.
                const std::size_t need = fresh + kDatagramOverhead * (first < fresh ? 2 : 1) + 2 + kDatagramOverhead;
                if (b.Used() >= kStreamReadLimit || b.Used() + need > kMaxFrameDatagramBytes)
                    flush();
                b.Add(kFPRD, kIdxRingRead, StationAddress(s, static_cast<uint16_t>(kRegOutRing + l.readOffset)),
                      nullptr, static_cast<uint16_t>(first));
                if (first < fresh)
                    b.Add(kFPRD, kIdxRingRead, StationAddress(s, kRegOutRing), nullptr,
                          static_cast<uint16_t>(fresh - first));
                // Moves on with the request, so the next exchange asks for the bytes behind these.
                l.readOffset = static_cast<uint16_t>((l.readOffset + fresh) & kRingMask);
            }
            if (b.Used() > kStreamPointerLimit)
                flush();
            b.Add(kFPRD, kIdxPointerRead, StationAddress(s, kRegOutPointer), nullptr, 2);
            ++pendingReads_[s];
        }
    }
    flush();
    for (auto &f : frames)
        SendRaw(f.data(), f.size());
    lastSend_ = clock_.NowMs();
}

// Looks through the local rings for one message and returns its poll result, or -1 when there is
// none. The search starts behind the slave served last, so a busy slave cannot starve the others.
// With no slaves the loop does not run, and nothing is divided by zero.
int EcatMaster::Deliver(uint8_t *buffer)
{
    std::lock_guard<std::mutex> g(lock_);
    const int count = std::min(slaveCount_.load(), kMaxSlaves);
    for (int k = 1; k <= count; ++k) {
        const int s = (roundRobin_ + k) % count;
        EcatSlaveLink &l = links_[s];
        if (testMode_.load() && s == testSlave_.load()) {
            // The loop test counts what comes back instead of parsing it.
            const int32_t held = l.Held();
            long sum = 0;
            for (int32_t i = 0; i < held; ++i) {
                sum += l.ring[l.localRead];
                l.localRead = (l.localRead + 1) & kRingMask;
            }
            if (held > 0) {
                InRingTaken(s, static_cast<std::size_t>(held));
                testReceived_ += held;
                testSum_ += sum;
                testEvent_.notify_all();
            }
            continue;
        }
        // Zero bytes before a start byte are filler between messages.
        while (l.Held() > 0 && l.ring[l.localRead] == 0)
            l.localRead = (l.localRead + 1) & kRingMask;
        const int32_t held = l.Held();
        if (held == 0)
            continue;
        roundRobin_ = s;
        const auto at = [&](int32_t i) { return l.ring[(l.localRead + i) & kRingMask]; };
        const int32_t frameLength = at(1) + 1;
        // An incomplete message stays in the ring and is looked at again in a later call. With
        // fewer than kMinFrame bytes held, the length read from byte 1 may be stale, and this
        // check keeps it from being used.
        if (held < static_cast<int32_t>(kMinFrame) || held < frameLength)
            return kPollPartial;
        uint8_t sum = 0;
        for (int32_t i = 0; i < frameLength; ++i) {
            buffer[i] = at(i);
            // The last byte is the sum of the others modulo 256: 81 04 02 10 in hex adds up to 97,
            // so the fifth byte must be 97.
            if (i < frameLength - 1)
                sum = static_cast<uint8_t>(sum + buffer[i]);
        }
        // Moved on before the checks, so a message with a wrong slave or sum is dropped whole and
        // not read again.
        l.localRead = (l.localRead + frameLength) & kRingMask;
        if ((buffer[2] & 0x1F) != s)
            return kPollWrongSlave;
        if (sum != buffer[frameLength - 1])
            return kPollChecksum;
        // An answer (start byte with bit 7): the slave has taken at least
        // the oldest frame still counted.
        if ((buffer[0] & 0x80) != 0 && !inRingWrites_[s].empty())
            InRingTaken(s, inRingWrites_[s].front().bytes);
        return kPollFrame;
    }
    return -1;
}

}  // namespace tavi::ecat
