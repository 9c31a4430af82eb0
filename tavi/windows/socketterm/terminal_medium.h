// A controller link over a socket terminal: the controller's frames go to
// the peer through a send function (the terminal's socket), and the frames
// the peer sends come back whole from the terminal's receive ring, one per
// read. The Ethernet link and the Remote Net link both read this way.
//
// Lifetime: the medium registers its own buffer with the terminal's ring
// while a read waits; the owner destroys the medium (after the reader has
// stopped) before the terminal. Close and the destructor take the buffer
// back from the ring.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "tavi/core/medium/medium.h"
#include "tavi/windows/socketterm/appl_ter.h"

namespace tavi {

class TerminalMedium : public medium::Medium {
public:
    // Sends the bytes to the peer: 0 when they went out, 1 when not.
    using Send = std::function<int(const std::uint8_t *bytes, std::size_t count)>;

    TerminalMedium(ApplTer &terminal, Send send);
    ~TerminalMedium() override;
    TerminalMedium(const TerminalMedium &) = delete;
    TerminalMedium &operator=(const TerminalMedium &) = delete;

    int Write(const std::uint8_t *bytes, std::size_t count) override;
    // One whole message of the ring (what does not fit count is handed out
    // by the next reads). While the terminal is not in its normal display
    // mode nothing is read: the wait ends on its time-out or Wake.
    int Read(std::uint8_t *buffer, std::size_t count, std::int32_t timeoutMs, std::size_t *got) override;
    // Empties the ring; a message already taken but not yet read is dropped.
    void Purge() override;
    void Wake() override;
    // Takes the buffer back from the ring; later reads and writes fail.
    void Close() override;

private:
    int Deliver(std::uint8_t *buffer, std::size_t count, std::size_t *got);
    void Forget();

    ApplTer &terminal_;
    Send send_;
    HANDLE ready_ = nullptr;
    HANDLE wake_ = nullptr;
    HANDLE purged_ = nullptr;
    std::atomic<std::uint32_t> purges_{0};
    std::atomic<bool> closed_{false};
    // Reader thread only.
    bool waiting_ = false;          // buffer registered with the ring
    std::uint32_t waitPurges_ = 0;  // purges_ when it was registered
    std::int32_t length_ = 0;       // what the ring copied in
    std::size_t offset_ = 0;        // handed out of a message so far
    std::size_t held_ = 0;          // bytes of a message still to hand out
    std::uint8_t frame_[ReceiveRing::kMaxBlock] = {};
};

}  // namespace tavi
