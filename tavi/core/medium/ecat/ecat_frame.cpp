/*
 * Builds and splits EtherCAT frames in plain byte buffers. For sending, FrameBuilder appends
 * datagrams behind space kept for the headers, which Finish fills in once the total is known. For
 * receiving, ParseDatagrams walks the same layout and returns records that point into the caller's
 * frame, so that buffer must outlive them.
 */
#include "tavi/core/medium/ecat/ecat_frame.h"

#include <cstring>

namespace tavi::ecat {

const uint8_t kMasterMac[6] = {0x00, 0x22, 0x44, 0x66, 0x88, 0x20};

namespace {

void Put16(uint8_t *p, uint16_t v) { PutLe(p, v, 2); }
uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(GetLe(p, 2)); }

constexpr uint16_t kMoreBit = 0x8000;
constexpr uint16_t kLengthMask = 0x07FF;

}  // namespace

void PutLe(uint8_t *p, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLe(const uint8_t *p, int bytes)
{
    uint64_t v = 0;
    // Starts at the highest byte, so the bytes 34 12 (hex) give 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

std::size_t BuildDatagram(uint32_t address, const uint8_t *data, uint8_t *out, uint16_t length, uint8_t command,
                          bool more, uint8_t index)
{
    // Keeps the length to its 11 bits, so that it cannot spill into the "more" bit; the copy and
    // the returned size use the masked value too.
    length &= kLengthMask;
    out[0] = command;
    out[1] = index;
    Put16(out + 2, static_cast<uint16_t>(address));
    Put16(out + 4, static_cast<uint16_t>(address >> 16));
    Put16(out + 6, static_cast<uint16_t>(length | (more ? kMoreBit : 0)));
    Put16(out + 8, 0);
    if (data)
        std::memcpy(out + 10, data, length);
    else
        std::memset(out + 10, 0, length);
    Put16(out + 10 + length, 0);
    return length + kDatagramOverhead;
}

std::size_t DeclaredFrameLength(const uint8_t *frame, std::size_t captured)
{
    if (captured < kFrameHeader)
        return 0;
    return Get16(frame + kEthernetHeader) & kLengthMask;
}

int ParseDatagrams(const uint8_t *frame, std::size_t length, Datagram *records, int max)
{
    if (length < kFrameHeader || frame[12] != (kEtherType >> 8) || frame[13] != (kEtherType & 0xFF))
        return -1;
    const uint16_t header = Get16(frame + kEthernetHeader);
    if (header >> 12 != 1)
        return -1;
    std::size_t end = kFrameHeader + (header & kLengthMask);
    // The header may claim more than was captured, and short frames may carry padding after the
    // datagrams; the smaller end bounds the walk.
    if (end > length)
        end = length;
    int n = 0;
    std::size_t at = kFrameHeader;
    while (n < max && at + kDatagramOverhead <= end) {
        const uint8_t *d = frame + at;
        const uint16_t word = Get16(d + 6);
        const uint16_t dataLength = word & kLengthMask;
        // The loop condition only ensures room for an empty datagram; this check adds its data,
        // before the working counter behind it is read.
        if (at + dataLength + kDatagramOverhead > end)
            break;
        Datagram &r = records[n++];
        r.datagram = d;
        r.data = d + 10;
        r.command = d[0];
        r.index = d[1];
        r.address = Get16(d + 2) | static_cast<uint32_t>(Get16(d + 4)) << 16;
        r.length = dataLength;
        r.workingCounter = Get16(d + 10 + dataLength);
        at += dataLength + kDatagramOverhead;
        if (!(word & kMoreBit))
            break;
    }
    return n;
}

int SumWorkingCounters(const Datagram *records, int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += records[i].workingCounter;
    return sum;
}

void WriteFrameHeaders(uint8_t *frame, std::size_t datagramBytes)
{
    std::memset(frame, 0xFF, 6);
    std::memcpy(frame + 6, kMasterMac, 6);
    frame[12] = static_cast<uint8_t>(kEtherType >> 8);
    frame[13] = static_cast<uint8_t>(kEtherType);
    // The low 11 bits hold the datagram bytes and bit 12 the type 1 that ParseDatagrams asks for:
    // 16 bytes give 0x1010.
    Put16(frame + kEthernetHeader, static_cast<uint16_t>((datagramBytes & kLengthMask) | 1u << 12));
}

FrameBuilder::FrameBuilder() { std::memset(bytes_, 0, sizeof bytes_); }

bool FrameBuilder::Add(uint8_t command, uint8_t index, uint32_t address, const uint8_t *data, uint16_t length)
{
    if (!Fits(length))
        return false;
    // Done only after the fit check, so a refused datagram leaves the previous one marked as the
    // last. Two datagrams of 4 data bytes start at offsets 16 and 32, and the second call marks
    // the first.
    if (last_)
        Put16(last_ + 6, static_cast<uint16_t>(Get16(last_ + 6) | kMoreBit));
    last_ = bytes_ + kFrameHeader + used_;
    used_ += BuildDatagram(address, data, last_, length, command, false, index);
    return true;
}

const uint8_t *FrameBuilder::Finish(std::size_t *length)
{
    // Leaves used_ alone, so more datagrams may be added afterwards, but Finish must then run
    // again to renew the length. The returned pointer is the builder's own buffer.
    WriteFrameHeaders(bytes_, used_);
    *length = kFrameHeader + used_;
    return bytes_;
}

std::vector<uint8_t> FrameBuilder::Bytes()
{
    std::size_t n = 0;
    const uint8_t *f = Finish(&n);
    return std::vector<uint8_t>(f, f + n);
}

}  // namespace tavi::ecat
