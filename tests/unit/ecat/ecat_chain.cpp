/*
 * Plays a line of slaves in memory, so that a master can run without hardware. ChainIo::Send
 * passes a copy of the frame to SlaveChain::Process, where the slaves change it one after another,
 * and queues the result for Receive. A register write can set off more work: Write latches times,
 * runs EEPROM commands and calls TakeInRing, which cuts the ring bytes into requests and publishes
 * the answers. Sending, receiving and changes made through With share one lock, so a test that
 * alters the chain while a master is polling has to go through With.
 */
#include "tests/unit/ecat/ecat_chain.h"

#include <algorithm>
#include <cstring>

using namespace tavi::ecat;

namespace ecat_test {

namespace {

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(GetLe(p, 2)); }
// Tells whether the range includes the first byte of reg. The sum is computed as int, so it does
// not wrap at 0xFFFF, and a length of 0 covers nothing.
bool Covers(uint16_t ado, uint16_t length, uint16_t reg) { return ado <= reg && reg < ado + length; }

}  // namespace

SlaveChain::SlaveChain(int devices) : slaves_(devices)
{
    for (int i = 0; i < devices; ++i) {
        SlaveModel &s = slaves_[i];
        const std::string name = "SLAVE" + std::to_string(i), second = "SIM" + std::to_string(i);
        std::memcpy(s.info, name.c_str(), std::min<std::size_t>(name.size(), 11));
        std::memcpy(s.info + 12, second.c_str(), std::min<std::size_t>(second.size(), 11));
        PutLe(s.info + 24, 0x0100 + i, 2);
        std::memcpy(s.mem + kRegInfo, s.info, sizeof s.info);
        // Local clocks far apart; slave 0's receive times wrap between ports.
        s.clockOffset = (i == 0 ? 0xFFFFFFFFull - 150 : 0x1000000ull * i) - nowNs;
        // The pattern differs between slaves and between neighbouring bytes, so a wrong slave or
        // offset shows up: byte 3 of slave 2 is 3 * 7 + 2 = 23.
        for (std::size_t k = 0; k < sizeof s.eeprom; ++k)
            s.eeprom[k] = static_cast<uint8_t>(k * 7 + i);
    }
}

void SlaveChain::Read(SlaveModel &s, uint16_t ado, uint8_t *data, uint16_t length)
{
    for (uint16_t k = 0; k < length; ++k)
        data[k] = ado + k < kMemory ? s.mem[ado + k] : 0;
}

void SlaveChain::Write(int i, uint16_t ado, const uint8_t *data, uint16_t length)
{
    SlaveModel &s = slaves_[i];
    // The bytes are stored before the effects below run, because those read their registers back
    // from memory. Bytes past the end are dropped.
    for (uint16_t k = 0; k < length; ++k)
        if (ado + k < kMemory)
            s.mem[ado + k] = data[k];
    const int n = Devices();
    if (Covers(ado, length, kRegReceiveTimes)) {
        const uint64_t arrive = nowNs + i * kHopNs;
        // The frame passes a slave again on its way back. With three slaves and 100 ns per hop,
        // slave 0 sees it at 0 and 400, slave 1 at 100 and 300, and the last one only at 200, so
        // both its times are equal.
        const uint64_t back = i + 1 < n ? nowNs + (2 * (n - 1) - i) * kHopNs : arrive;
        PutLe(s.mem + kRegReceiveTimes, s.clockOffset + arrive, 4);
        PutLe(s.mem + kRegReceiveTimes + 4, s.clockOffset + back, 4);
        PutLe(s.mem + kRegLocalReceiveTime, s.clockOffset + arrive, 8);
    }
    if (Covers(ado, length, kRegEepromCommand)) {
        const uint32_t word = s.Get32(kRegEepromAddress);
        // The EEPROM address counts 16-bit words, so the byte position is twice that.
        const std::size_t at = static_cast<std::size_t>(word) * 2;
        if (s.mem[kRegEepromCommand] == 1) {
            // A read fetches 8 bytes at once, with 0xFF past the end. A write, below, stores a
            // single word and does nothing unless bit 0 of the control byte is set and the EEPROM
            // is unlocked.
            for (int k = 0; k < 8; ++k)
                s.mem[kRegEepromData + k] = at + k < sizeof s.eeprom ? s.eeprom[at + k] : 0xFF;
        } else if (s.mem[kRegEepromCommand] == 2 && (s.mem[kRegEepromControl] & 1) && !s.eepromLocked) {
            for (int k = 0; k < 2; ++k)
                if (at + k < sizeof s.eeprom)
                    s.eeprom[at + k] = s.mem[kRegEepromData + k];
        }
    }
    if (Covers(ado, length, kRegInfo))
        std::memcpy(s.mem + kRegInfo, s.info, sizeof s.info);  // the firmware fills it in again
    if (Covers(ado, length, kRegSyncManagers)) {
        // Setting up the sync managers again restarts both rings, so half a request from before
        // must not be joined to new bytes.
        s.inRead = s.outWrite = 0;
        s.input.clear();
        PutLe(s.mem + kRegOutPointer, 0, 2);
    }
    if (Covers(ado, length, kRegInPointer))
        TakeInRing(i);
}

void SlaveChain::Release(int slave)
{
    // The flag has to fall first, since TakeInRing returns at once while it is set.
    slaves_[slave].holdsInRing = false;
    TakeInRing(slave);
}

void SlaveChain::TakeInRing(int i)
{
    SlaveModel &s = slaves_[i];
    if (s.holdsInRing)
        return;
    // The register holds an address inside the ring; taking off the ring's start and masking gives
    // the offset up to which bytes wait.
    const uint16_t until = (s.Get16(kRegInPointer) - kRegInRing) & kRingMask;
    std::vector<uint8_t> fresh;
    while (s.inRead != until) {
        fresh.push_back(s.mem[kRegInRing + s.inRead]);
        s.inRead = (s.inRead + 1) & kRingMask;
    }
    if (loopback) {
        Publish(i, fresh);
        return;
    }
    s.input.insert(s.input.end(), fresh.begin(), fresh.end());
    std::vector<uint8_t> out;
    for (;;) {
        // Zero bytes between requests are filler. Byte 1 gives the length without one byte, so a 5
        // there means 6 bytes in all; an incomplete request stays in input until the rest arrives.
        while (!s.input.empty() && s.input.front() == 0)
            s.input.erase(s.input.begin());
        if (s.input.size() < 2 || s.input.size() < s.input[1] + 1u)
            break;
        const std::vector<uint8_t> request(s.input.begin(), s.input.begin() + s.input[1] + 1);
        s.input.erase(s.input.begin(), s.input.begin() + request.size());
        if (answer) {
            const std::vector<uint8_t> a = answer(i, request);
            out.insert(out.end(), a.begin(), a.end());
        }
    }
    if (!out.empty())
        Publish(i, out);
}

void SlaveChain::Publish(int slave, const std::vector<uint8_t> &bytes)
{
    SlaveModel &s = slaves_[slave];
    for (uint8_t b : bytes) {
        s.mem[kRegOutRing + s.outWrite] = b;
        s.outWrite = (s.outWrite + 1) & kRingMask;
    }
    // The position is moved once, after the bytes are in place, so a reader does not see part of
    // an answer.
    PutLe(s.mem + kRegOutPointer, s.outWrite, 2);
}

bool SlaveChain::Process(std::vector<uint8_t> &frame)
{
    if (deaf)
        return false;
    Datagram d[kMaxRecords];
    const int n = ParseDatagrams(frame.data(), frame.size(), d);
    if (n <= 0)
        return false;
    // A slave handles the whole frame before the next one sees it, so later slaves work on data
    // that earlier ones have already changed.
    for (int i = 0; i < Devices(); ++i) {
        SlaveModel &s = slaves_[i];
        for (int k = 0; k < n; ++k) {
            // The datagram points into frame, which may be written, so casting const away is
            // allowed. The data follows a 10-byte header.
            uint8_t *raw = const_cast<uint8_t *>(d[k].datagram);
            uint8_t *data = raw + 10;
            const uint16_t adp = Le16(raw + 2), ado = d[k].Ado(), length = d[k].length;
            bool acted = false;
            switch (d[k].command) {
            case kAPRD:
            case kAPWR:
                if (adp == 0) {
                    if (d[k].command == kAPRD)
                        Read(s, ado, data, length);
                    else
                        Write(i, ado, data, length);
                    acted = true;
                }
                // Each slave passed adds 1, whether it acted or not. Slave 1 is addressed as
                // 0xFFFF: slave 0 raises that to 0, and slave 1 then finds 0 and acts.
                PutLe(raw + 2, adp + 1, 2);
                break;
            case kFPRD:
            case kFPWR:
                // Station address 0 means that none has been assigned yet, so it matches no slave.
                if (adp == s.Get16(kRegStation) && adp != 0) {
                    if (d[k].command == kFPRD)
                        Read(s, ado, data, length);
                    else
                        Write(i, ado, data, length);
                    acted = true;
                }
                break;
            case kBWR:
                if (!s.ignoresBroadcast) {
                    Write(i, ado, data, length);
                    acted = true;
                }
                break;
            case kFRMW:
                // The addressed slave puts its data into the datagram and the others store what
                // they find there, so slaves ahead of it get the data as sent.
                if (adp == s.Get16(kRegStation))
                    Read(s, ado, data, length);
                else
                    Write(i, ado, data, length);
                acted = true;
                break;
            default:
                break;
            }
            if (acted)
                PutLe(data + length, Le16(data + length) + 1, 2);
        }
        // Here the frame turns back and still reaches the master. This comes before the broken
        // link is looked at, so closing the loop in front of the break brings frames home again.
        if (s.mem[kRegLoopControl] == 12)
            break;
        if (i == breakAfter)
            return false;
    }
    frame[6] |= kReturnedMacFirst;
    return true;
}

int ChainIo::Send(const uint8_t *frame, std::size_t length)
{
    std::lock_guard<std::mutex> g(lock_);
    if (failSends)
        return -1;
    std::vector<uint8_t> f(frame, frame + length);
    // The log keeps the frame as sent, before Process changes it. The stream's polls are left out
    // unless asked for, as they would bury the rest.
    if (recordStream || length <= kFrameHeader + 1 || frame[kFrameHeader + 1] > kIdxPointerRead)
        sent_.push_back(f);
    if (chain_.Process(f))
        answers_.push_back(std::move(f));
    // A frame lost in the chain still counts as sent; the master notices only that no answer
    // comes.
    return 0;
}

std::size_t ChainIo::Receive(uint8_t *buffer, std::size_t capacity)
{
    std::lock_guard<std::mutex> g(lock_);
    if (answers_.empty()) {
        if (!flood)
            return 0;
        // The filler is 60 bytes long whatever capacity says, so the buffer must hold that many.
        std::memset(buffer, 0x5A, 60);
        return 60;
    }
    const std::vector<uint8_t> f = std::move(answers_.front());
    answers_.pop_front();
    const std::size_t n = std::min(capacity, f.size());
    std::memcpy(buffer, f.data(), n);
    return n;
}

std::vector<std::vector<uint8_t>> ChainIo::Sent()
{
    std::lock_guard<std::mutex> g(lock_);
    return sent_;
}

void ChainIo::ClearSent()
{
    std::lock_guard<std::mutex> g(lock_);
    sent_.clear();
}

}  // namespace ecat_test
