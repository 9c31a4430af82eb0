#include "tavi/windows/socketterm/receive_ring.h"

#include <cstring>

namespace tavi {

ReceiveRing::ReceiveRing(std::int32_t size, Signal signal) : signal_(signal)
{
    if (size > 0) {
        capacity_ = size;
        data_.resize(static_cast<std::size_t>(capacity_));
        // A ring too small for the rule wraps after every block.
        threshold_ = capacity_ > kThresholdRoom ? capacity_ - kThresholdRoom : 0;
    }
    size_ = capacity_;
}

void ReceiveRing::SetIdentification(std::uint8_t byte, std::int32_t adjustment)
{
    std::lock_guard<std::mutex> g(lock_);
    idByte_ = byte;
    adjustment_ = adjustment;
}

std::int32_t ReceiveRing::Fill() const
{
    std::int32_t fill = write_ - read_;
    if (fill < 0)
        fill += size_;
    return fill;
}

std::uint8_t ReceiveRing::At(std::int32_t offset) const
{
    std::int32_t i = read_ + offset;
    if (i >= size_)
        i -= size_;
    return data_[static_cast<std::size_t>(i)];
}

ReceiveRing::Write ReceiveRing::Put(const std::uint8_t *bytes, std::int32_t n)
{
    std::lock_guard<std::mutex> g(lock_);
    if (n <= 0)
        return Write::Stored;
    const std::int32_t total = Fill() + n;
    // Room behind the write position: up to the reader when it lies ahead,
    // else up to the end of the buffer.
    const std::int32_t room = write_ < read_ ? read_ - write_ - 1 : capacity_ - write_;
    if (capacity_ == 0 || n > kMaxBlock || total >= size_ || n > room) {
        read_ = write_ = 0;
        size_ = capacity_;
        return Write::Overflow;
    }
    std::memcpy(data_.data() + write_, bytes, static_cast<std::size_t>(n));
    write_ += n;
    if (write_ >= threshold_ && read_ <= write_) {
        if (read_ == write_) {
            read_ = write_ = 0;
            size_ = capacity_;
        } else if (read_ > 0) {
            // Wrap where the data end; the reader follows them there.
            size_ = write_;
            write_ = 0;
        }
        // With the reader still at 0 the ring cannot wrap (the positions
        // would meet): the next block overflows unless it is read first.
    }
    if (waitBuffer_) {
        const std::int32_t got = TakeLocked(waitBuffer_, waitSize_);
        if (got > 0) {
            if (waitLength_)
                *waitLength_ = got;
            void *event = waitEvent_;
            waitBuffer_ = nullptr;
            waitLength_ = nullptr;
            waitEvent_ = nullptr;
            if (signal_)
                signal_(event);
        }
    }
    return Write::Stored;
}

std::int32_t ReceiveRing::TakeLocked(std::uint8_t *buffer, std::int32_t bufferSize)
{
    for (;;) {
        const std::int32_t fill = Fill();
        if (fill < 2)
            return 0;
        std::int32_t length = At(1) + 1;
        if (idByte_ != 0 && At(0) == idByte_)
            length += adjustment_;
        const bool bad = length < kMinMessage || length > bufferSize;
        // A message too short to hold its own header still takes its two
        // header bytes with it when it is dropped.
        if (length < 2)
            length = 2;
        if (length > fill)
            return 0;
        if (!bad)
            for (std::int32_t i = 0; i < length; ++i)
                buffer[i] = At(i);
        read_ += length;
        if (read_ >= size_) {
            read_ -= size_;
            size_ = capacity_;
        }
        if (read_ == write_) {
            read_ = write_ = 0;
            size_ = capacity_;
        }
        if (!bad)
            return length;
        ++dropped_;
    }
}

int ReceiveRing::Take(std::uint8_t *buffer, std::int32_t bufferSize, void *event, std::int32_t *length)
{
    std::lock_guard<std::mutex> g(lock_);
    const std::int32_t got = TakeLocked(buffer, bufferSize);
    if (got > 0) {
        waitBuffer_ = nullptr;
        waitLength_ = nullptr;
        waitEvent_ = nullptr;
        if (length)
            *length = got;
        return 0;
    }
    waitBuffer_ = buffer;
    waitSize_ = bufferSize;
    waitLength_ = length;
    waitEvent_ = event;
    return 1;
}

void ReceiveRing::Reset()
{
    std::lock_guard<std::mutex> g(lock_);
    read_ = write_ = 0;
    size_ = capacity_;
    waitBuffer_ = nullptr;
    waitLength_ = nullptr;
    waitEvent_ = nullptr;
}

std::int32_t ReceiveRing::ReadPos() const
{
    std::lock_guard<std::mutex> g(lock_);
    return read_;
}
std::int32_t ReceiveRing::WritePos() const
{
    std::lock_guard<std::mutex> g(lock_);
    return write_;
}
std::int32_t ReceiveRing::CurrentSize() const
{
    std::lock_guard<std::mutex> g(lock_);
    return size_;
}
std::int32_t ReceiveRing::Dropped() const
{
    std::lock_guard<std::mutex> g(lock_);
    return dropped_;
}

void ReceiveRing::PlaceEmptyAt(std::int32_t pos)
{
    std::lock_guard<std::mutex> g(lock_);
    read_ = write_ = pos;
}

}  // namespace tavi
