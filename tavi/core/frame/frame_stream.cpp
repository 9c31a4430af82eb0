/*
 * Cuts pushed bytes into frames using one buffer and a read offset: Push appends at the end, and
 * Poll moves head_ past garbage, false candidates and finished frames. A candidate's start and
 * length bytes fix how many bytes Poll waits for; except in PCU frames, the checksum then decides.
 * CheckIdle only sets flushing_, and the dropping happens in the Poll calls that follow. A reader
 * therefore pushes, polls until kNone, waits as BytesWanted and MillisUntilIdle advise, and polls
 * again once CheckIdle returns true.
 */
#include "tavi/core/frame/frame_stream.h"

#include <cstring>

namespace tavi::frame {

FrameKind ClassifyStart(uint8_t start, uint8_t pcuByte)
{
    if (PcuActive(pcuByte) && start == pcuByte)
        return FrameKind::kPcu;
    if (start & kSequenceBit)
        return FrameKind::kAnswer;
    if (start == kStartProcessUpdate)
        return FrameKind::kProcessUpdate;
    if (start >= kStartStateFirst && start <= kStartStateLast)
        return FrameKind::kStateFrame;
    if (start == kStartMessage)
        return FrameKind::kSlaveMessage;
    if (start == kStartRemoteError)
        return FrameKind::kRemoteError;
    return FrameKind::kUnknown;
}

// The length byte of a PCU frame counts the whole frame, while in other kinds it leaves out one
// byte: L 7 means 7 bytes for PCU and 8 otherwise. Poll takes a 0 as proof of a false start.
std::size_t FrameSizeFor(uint8_t start, uint8_t L, uint8_t pcuByte)
{
    switch (ClassifyStart(start, pcuByte)) {
    case FrameKind::kUnknown:
        return 0;
    case FrameKind::kPcu:
        return L >= 2 ? L : 0;
    default:
        return L >= kMinL ? std::size_t(L) + 1 : 0;
    }
}

BootTrack TrackBootMode(const uint8_t *frame, uint8_t pcuByte)
{
    BootTrack t;
    switch (ClassifyStart(frame[0], pcuByte)) {
    case FrameKind::kAnswer:
        t.applies = true;
        t.slave = frame[2] & kSlaveMask;
        t.boot = (frame[2] & kStatusBootBit) != 0;
        break;
    case FrameKind::kProcessUpdate:
    case FrameKind::kPcu:
        t.applies = true;
        t.slave = 0;
        break;
    case FrameKind::kStateFrame:
        // 'F' and 'G' carry the slave in byte 2; 'D' and 'E' pack slaves with
        // state groups, so their byte 2 names no single slave.
        if (frame[0] >= 0x46) {
            t.applies = true;
            t.slave = frame[2] & kSlaveMask;
        }
        break;
    case FrameKind::kSlaveMessage:
        t.applies = true;
        t.slave = frame[2] & kSlaveMask;
        break;
    default:
        break;
    }
    return t;
}

FrameStream::FrameStream(uint8_t pcuByte, uint32_t idleLimitMs)
    : pcu_(pcuByte), idleLimit_(idleLimitMs)
{
    data_.reserve(2 * kMaxFrameSize);
}

bool FrameStream::IsCandidateStart(uint8_t b) const
{
    return ClassifyStart(b, pcu_) != FrameKind::kUnknown;
}

void FrameStream::Compact()
{
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    } else if (head_ >= 4096 && head_ * 2 >= data_.size()) {
        // The consumed part is at least half the buffer here, so the bytes moved never outnumber
        // those dropped.
        data_.erase(data_.begin(), data_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

void FrameStream::Push(const uint8_t *bytes, std::size_t count, uint32_t nowMs)
{
    if (count == 0 || !bytes)
        return;
    Compact();
    data_.insert(data_.end(), bytes, bytes + count);
    lastByteMs_ = nowMs;
    // Fresh bytes may complete the stalled candidate, so it gets the full idle limit again.
    flushing_ = false;
}

StreamEvent FrameStream::Poll()
{
    while (head_ < data_.size()) {
        const uint8_t start = data_[head_];
        if (!IsCandidateStart(start)) {
            ++head_;
            ++counters_.garbageBytes;
            continue;
        }
        const std::size_t avail = data_.size() - head_;
        // With one byte held, 0 means not yet known rather than impossible, hence the avail test
        // that follows.
        const std::size_t size = avail < 2 ? 0 : FrameSizeFor(start, data_[head_ + 1], pcu_);
        if (avail >= 2 && size == 0) {  // impossible length: not a frame start
            ++head_;
            ++counters_.garbageBytes;
            continue;
        }
        if (avail < 2 || avail < size) {  // incomplete candidate
            if (!flushing_)
                break;
            ++head_;
            ++counters_.idleDrops;
            continue;
        }
        const uint8_t *p = data_.data() + head_;
        const FrameKind kind = ClassifyStart(start, pcu_);
        if (kind != FrameKind::kPcu && SumBytes(p, size - 1) != p[size - 1]) {
            ++head_;  // give up only the start byte: a real frame may begin inside
            ++counters_.checksumErrors;
            return StreamEvent::kChecksumError;
        }
        // A size is at most 255 + 1, which fits frame_; the copy keeps Frame() independent of
        // later erasing in data_.
        std::memcpy(frame_.b, p, size);
        frameSize_ = size;
        recentSizes_[1] = recentSizes_[0];
        recentSizes_[0] = size;
        kind_ = kind;
        head_ += size;
        ++counters_.frames;
        return StreamEvent::kFrame;
    }
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
        flushing_ = false;
    }
    return StreamEvent::kNone;
}

std::size_t FrameStream::BytesWanted() const
{
    const std::size_t avail = Buffered();
    if (avail < 2)
        return 2 - avail;
    // With 3 bytes of an L 7 answer held, this gives 8 - 3 = 5 bytes still wanted.
    const std::size_t size = FrameSizeFor(data_[head_], data_[head_ + 1], pcu_);
    return size > avail ? size - avail : 1;
}

std::size_t FrameStream::LikelyFrameSize() const
{
    if (recentSizes_[1] == 0)
        return recentSizes_[0];
    return recentSizes_[0] < recentSizes_[1] ? recentSizes_[0] : recentSizes_[1];
}

long FrameStream::MillisUntilIdle(uint32_t nowMs) const
{
    if (Buffered() == 0)
        return -1;
    // Unsigned subtraction survives a tick wrap: last byte at 0xFFFFFFF0 and now 0x10 give 32 ms
    // of quiet, leaving 18 of a 50 ms limit.
    const uint32_t quiet = nowMs - lastByteMs_;
    return quiet >= idleLimit_ ? 0 : long(idleLimit_ - quiet);
}

bool FrameStream::CheckIdle(uint32_t nowMs)
{
    if (Buffered() == 0 || nowMs - lastByteMs_ < idleLimit_)
        return false;
    flushing_ = true;
    return true;
}

void FrameStream::Reset()
{
    // The last frame, the recent sizes and the counters stay. lastByteMs_ may go stale, as it is
    // not read while nothing is buffered.
    data_.clear();
    head_ = 0;
    flushing_ = false;
}

}  // namespace tavi::frame
