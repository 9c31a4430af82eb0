// The byte pipe under a controller link: what the request engine and its
// reader thread need of a medium, whatever carries the bytes (a serial port,
// or an in-process fake in tests).
//
// Writes come from any thread, one at a time (the engine lets one thread
// write at a time, outside its communication lock, so a Purge may come
// during a write); reads come only from the reader thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::medium {

// Results of Read and Write; 1, 4 and 0 are link results of their own.
constexpr int kIoDone = 0;
constexpr int kIoFailed = 1;     // the medium refused or lost the transfer
constexpr int kIoTimeout = 4;    // fewer bytes than asked within the time
constexpr int kIoWoken = -1;     // Wake() ended the wait
// Any other positive result of Read is a line error, given as its link
// result (3 line error, 7 parity, 8 overrun, 9 receive overflow, 10 framing
// or other): the medium has purged itself.

class Medium {
public:
    virtual ~Medium() = default;

    // Sends all bytes; returns 0 or 1 (failed). Returns once the bytes are
    // handed to the line (bounded).
    virtual int Write(const uint8_t *bytes, std::size_t count) = 0;

    // Receives up to count bytes: waits up to timeoutMs (-1: no limit) for
    // the first byte, takes what follows it at once, and returns 0 with
    // *got > 0; 4 when nothing came in time, -1 when Wake() was called, 1 on
    // a failure (or a line error, see above). *got holds the bytes received
    // in every case.
    virtual int Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got) = 0;

    // Tells the reader's next Read how many bytes complete what it holds
    // (the rest of a frame, or a frame's first two bytes). A medium that
    // can wait for a byte count (a serial port) then returns as soon as
    // that many came, or everything already waiting when that is more,
    // instead of waiting for the line to go quiet. Others ignore it.
    virtual void ExpectBytes(std::size_t count) { (void)count; }

    // Drops everything received and not yet read, and whatever waits to go
    // out.
    virtual void Purge() = 0;

    // Ends a Read that waits now, or the next one when none waits.
    virtual void Wake() = 0;

    // Releases the line. Called once the reader has stopped.
    virtual void Close() = 0;
};

}  // namespace tavi::medium
