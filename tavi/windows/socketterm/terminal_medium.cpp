#include "tavi/windows/socketterm/terminal_medium.h"

#include <algorithm>
#include <cstring>

namespace tavi {

namespace {

// A wait while the terminal shows service traffic instead of frames: short,
// so that the reader sees the normal mode again soon.
constexpr DWORD kOtherModeWaitMs = 20;

}  // namespace

TerminalMedium::TerminalMedium(ApplTer &terminal, Send send) : terminal_(terminal), send_(std::move(send))
{
    ready_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    wake_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    purged_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

TerminalMedium::~TerminalMedium()
{
    Forget();
    for (HANDLE h : {ready_, wake_, purged_})
        if (h)
            ::CloseHandle(h);
}

void TerminalMedium::Forget()
{
    // The ring must not copy into this object once it is gone: a registered
    // buffer is taken back by emptying the ring.
    if (waiting_) {
        terminal_.ResetRing();
        waiting_ = false;
    }
}

int TerminalMedium::Write(const std::uint8_t *bytes, std::size_t count)
{
    if (closed_.load() || !send_)
        return medium::kIoFailed;
    return send_(bytes, count) == 0 ? medium::kIoDone : medium::kIoFailed;
}

int TerminalMedium::Deliver(std::uint8_t *buffer, std::size_t count, std::size_t *got)
{
    const std::size_t n = std::min(held_, count);
    std::memcpy(buffer, frame_ + offset_, n);
    offset_ += n;
    held_ -= n;
    *got = n;
    return medium::kIoDone;
}

int TerminalMedium::Read(std::uint8_t *buffer, std::size_t count, std::int32_t timeoutMs, std::size_t *got)
{
    *got = 0;
    if (closed_.load() || !ready_ || !wake_ || !purged_)
        return medium::kIoFailed;
    if (held_ > 0) {
        if (waitPurges_ == purges_.load())
            return Deliver(buffer, count, got);
        held_ = 0;
    }
    const DWORD start = ::GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs >= 0) {
            const DWORD spent = ::GetTickCount() - start;
            left = spent >= DWORD(timeoutMs) ? 0 : DWORD(timeoutMs) - spent;
        }
        if (!waiting_) {
            const int r = terminal_.WaitMessage(frame_, sizeof frame_, ready_, &length_);
            if (r == 2) {
                const DWORD w = ::WaitForSingleObject(wake_, std::min<DWORD>(left, kOtherModeWaitMs));
                return w == WAIT_OBJECT_0 ? medium::kIoWoken : medium::kIoTimeout;
            }
            // A purge from here on drops what the ring hands over; one that
            // came before emptied the ring first (and a purge between the
            // registration and this line has signalled purged_).
            waitPurges_ = purges_.load();
            if (r == 0) {
                offset_ = 0;
                held_ = std::size_t(std::max<std::int32_t>(length_, 0));
                return Deliver(buffer, count, got);
            }
            waiting_ = true;
        }
        const HANDLE events[3] = {ready_, wake_, purged_};
        const DWORD w = ::WaitForMultipleObjects(3, events, FALSE, left);
        if (w == WAIT_OBJECT_0) {
            ::ResetEvent(ready_);
            waiting_ = false;
            if (waitPurges_ != purges_.load())
                continue;   // taken before a purge: dropped with the rest
            offset_ = 0;
            held_ = std::size_t(std::max<std::int32_t>(length_, 0));
            return Deliver(buffer, count, got);
        }
        if (w == WAIT_OBJECT_0 + 1)
            return medium::kIoWoken;
        if (w == WAIT_OBJECT_0 + 2) {
            // The ring forgot the buffer when it was emptied: register again.
            waiting_ = false;
            continue;
        }
        if (w == WAIT_TIMEOUT)
            return medium::kIoTimeout;
        return medium::kIoFailed;
    }
}

void TerminalMedium::Purge()
{
    purges_.fetch_add(1);
    terminal_.ResetRing();
    if (purged_)
        ::SetEvent(purged_);
}

void TerminalMedium::Wake()
{
    if (wake_)
        ::SetEvent(wake_);
}

void TerminalMedium::Close()
{
    closed_.store(true);
    Forget();
}

}  // namespace tavi
