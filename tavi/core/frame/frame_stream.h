// Cuts the byte stream of a line into frames and says what each frame is.
//
// FrameStream is the receiving half of a reader thread without the thread:
// the thread pushes whatever bytes it read (any split, several frames at
// once), then polls events until none is left. It keeps the bytes of a frame
// candidate until the candidate is complete or proves false, so it never
// loses a real frame behind garbage: a false candidate gives up only its start
// byte and the bytes after it are scanned again.
//
// A wrong length byte on a line that then goes quiet would make the candidate
// wait for bytes that never come. The thread therefore tells the stream the
// time with every push and asks MillisUntilIdle() how long it may block; when
// the line has been quiet for the idle limit, CheckIdle() drops the stalled
// candidates and hands out whatever real frames stood behind them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::frame {

// What a frame is, by its start byte.
enum class FrameKind {
    kAnswer,          // 0xAA or a sequence number (bit 7): answer to a request
    kProcessUpdate,   // 0x33
    kStateFrame,      // 0x44..0x47 ('D'..'G')
    kSlaveMessage,    // 0x55 ('U'): a numbered message of a slave
    kPcu,             // the PCU start byte of a PCU controller: no checksum, L bytes in all
    kRemoteError,     // 0x77: error frame relayed by a remote library instance
    kUnknown,
};

// A PCU start byte of 0 means "no PCU frames". The plain start byte 0xAA is
// never taken as a PCU start byte: every answer would be lost to it.
inline bool PcuActive(uint8_t pcuByte) { return pcuByte != 0 && pcuByte != kStartByte; }

// The PCU start byte is tested first: a PCU controller whose byte equals
// another start byte receives PCU frames under it.
FrameKind ClassifyStart(uint8_t start, uint8_t pcuByte);
inline FrameKind Classify(const uint8_t *frame, uint8_t pcuByte)
{
    return ClassifyStart(frame[0], pcuByte);
}
// True for kinds that complete no request (the reader hands them to their
// handlers instead).
inline bool IsUnsolicited(FrameKind k) { return k != FrameKind::kAnswer && k != FrameKind::kUnknown; }

// Size of a frame that starts with `start` and has the length byte L, or 0
// when L cannot belong to such a frame.
std::size_t FrameSizeFor(uint8_t start, uint8_t L, uint8_t pcuByte);

// Boot-mode tracking of a frame received without error. `applies` is false
// for frames whose byte 2 is not a slave number ('D' and 'E' frames pack
// slaves with groups), which leave every flag alone. Otherwise `slave` is the
// frame's slave (0 for process updates and PCU frames) and `boot` the new flag:
// true when the start byte has bit 7, is not the PCU byte and byte 2 has 0x40.
struct BootTrack {
    bool applies = false;
    int slave = 0;
    bool boot = false;
};
BootTrack TrackBootMode(const uint8_t *frame, uint8_t pcuByte);

enum class StreamEvent {
    kNone,            // nothing more until more bytes arrive (or the line idles)
    kFrame,           // a complete sound frame: Frame(), FrameSize(), Kind()
    kChecksumError,   // a complete candidate with a wrong checksum (link result 5);
                      // its start byte was dropped and the rest is scanned again
};

struct StreamCounters {
    uint64_t frames = 0;
    uint64_t checksumErrors = 0;
    uint64_t garbageBytes = 0;     // bytes skipped while looking for a frame
    uint64_t idleDrops = 0;        // stalled candidates dropped on an idle line
};

class FrameStream {
public:
    // idleLimitMs: quiet time after which a stalled candidate is dropped.
    explicit FrameStream(uint8_t pcuByte = 0, uint32_t idleLimitMs = 50);

    void SetPcuByte(uint8_t pcuByte) { pcu_ = pcuByte; }
    uint8_t PcuByte() const { return pcu_; }
    void SetIdleLimit(uint32_t ms) { idleLimit_ = ms; }

    // Appends received bytes; nowMs is a free-running millisecond tick (it may
    // wrap). Call Poll() until it returns kNone after each push.
    void Push(const uint8_t *bytes, std::size_t count, uint32_t nowMs);
    StreamEvent Poll();

    // The frame of the last kFrame event; valid until the next Push or Poll.
    const uint8_t *Frame() const { return frame_.b; }
    std::size_t FrameSize() const { return frameSize_; }
    FrameKind Kind() const { return kind_; }

    // Bytes held that do not yet form a frame.
    std::size_t Buffered() const { return data_.size() - head_; }
    // After Poll() returned kNone: how many more bytes complete the frame
    // candidate held (2 when none is held: a frame's start and length
    // bytes). A reader that waits for exactly this many never waits for a
    // byte that is not yet due, so it gets each frame the moment it is in.
    std::size_t BytesWanted() const;
    // The size the next frame likely has: the smaller of the last two
    // frames cut (0 before the first). Answers on a busy link mostly repeat
    // their size, so a reader may ask for this many bytes at once when it
    // holds nothing; taking the smaller of two keeps a link whose frames
    // alternate between two sizes from overshooting every other time.
    std::size_t LikelyFrameSize() const;
    // How long the reader may wait for more bytes before CheckIdle() has work:
    // -1 when nothing is buffered (wait as long as the answer time-out says).
    long MillisUntilIdle(uint32_t nowMs) const;
    // When bytes are buffered and the line has been quiet for the idle limit,
    // stalled candidates are given up: returns true, and Poll() then hands out
    // the frames found behind them and consumes the rest.
    bool CheckIdle(uint32_t nowMs);

    // Drops everything buffered (after the medium was purged).
    void Reset();

    const StreamCounters &Counters() const { return counters_; }

private:
    bool IsCandidateStart(uint8_t b) const;
    void Compact();

    uint8_t pcu_;
    uint32_t idleLimit_;
    std::vector<uint8_t> data_;
    std::size_t head_ = 0;
    bool flushing_ = false;
    uint32_t lastByteMs_ = 0;
    ControllerFrame frame_;
    std::size_t frameSize_ = 0;
    std::size_t recentSizes_[2] = {0, 0};   // of the last two frames cut
    FrameKind kind_ = FrameKind::kUnknown;
    StreamCounters counters_;
};

}  // namespace tavi::frame
