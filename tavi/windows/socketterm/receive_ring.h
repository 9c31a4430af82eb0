// The receive ring of a socket terminal: the socket's reader writes the
// messages it receives into it, and the communication handler's reader
// takes whole messages out (a message is the socket framing's short form:
// its length is the byte after its first byte plus 1, adjusted by the
// identification byte's adjustment when it starts with that byte).
//
// The ring wraps where the data end once the write position reaches the
// threshold (size minus 8192), so every block of up to kMaxBlock bytes is
// stored in one piece. A block that does not fit in the free room empties
// the ring (an overflow, reported to the caller). A registered waiter gets
// the next whole message copied into its buffer and its event signalled.
//
// Messages shorter than 4 bytes (no slave or code byte) and messages longer
// than the waiter's buffer are dropped and counted, never handed on.
//
// Thread safety: every operation takes the ring's own lock, a leaf lock;
// the waiter's signal runs under it and must only set an event.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavi {

class ReceiveRing {
public:
    static constexpr std::int32_t kMaxBlock = 8092;
    static constexpr std::int32_t kThresholdRoom = 8192;
    static constexpr std::int32_t kMinMessage = 4;
    using Signal = void (*)(void *event);

    enum class Write { Stored, Overflow };

    // size 0: no ring (every write overflows). Rings read in normal mode
    // should hold at least 2 * kThresholdRoom bytes.
    ReceiveRing(std::int32_t size, Signal signal);

    void SetIdentification(std::uint8_t byte, std::int32_t adjustment);
    // Stores a block; a waiter whose message became whole is served.
    Write Put(const std::uint8_t *bytes, std::int32_t n);
    // 0: a whole message was copied into buffer (*length its size) and
    // taken out; 1: none yet, buffer and event are registered and the event
    // will be signalled when one has been copied.
    int Take(std::uint8_t *buffer, std::int32_t bufferSize, void *event, std::int32_t *length);
    // Both positions 0, the waiter forgotten.
    void Reset();

    std::int32_t Capacity() const { return capacity_; }
    std::int32_t ReadPos() const;
    std::int32_t WritePos() const;
    std::int32_t CurrentSize() const;
    std::int32_t Dropped() const;
    // For tests: places both positions at pos in an empty ring.
    void PlaceEmptyAt(std::int32_t pos);

private:
    std::int32_t Fill() const;
    std::uint8_t At(std::int32_t offset) const;
    // A whole message at the read position copied out; 0 when none is
    // there (short ones are dropped on the way).
    std::int32_t TakeLocked(std::uint8_t *buffer, std::int32_t bufferSize);

    mutable std::mutex lock_;
    Signal signal_;
    std::vector<std::uint8_t> data_;
    std::int32_t capacity_ = 0;
    std::int32_t threshold_ = 0;
    std::int32_t size_ = 0;   // the wrap point
    std::int32_t read_ = 0;
    std::int32_t write_ = 0;
    std::uint8_t idByte_ = 0;
    std::int32_t adjustment_ = 0;
    std::uint8_t *waitBuffer_ = nullptr;
    std::int32_t waitSize_ = 0;
    std::int32_t *waitLength_ = nullptr;
    void *waitEvent_ = nullptr;
    std::int32_t dropped_ = 0;
};

}  // namespace tavi
