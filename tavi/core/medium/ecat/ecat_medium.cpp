/*
 * Turns line calls into EtherCAT master calls and maps the poll's results onto the medium's result
 * codes. Outgoing bytes are cut into frames and sent slave by slave; an incoming frame passes
 * through frame_ into the caller's buffer. Wake-ups and scan answers end a read without bytes, so
 * the result has to be checked first.
 */
#include "tavi/core/medium/ecat/ecat_medium.h"

#include <algorithm>
#include <cstring>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::medium {

int EcatMedium::Write(const uint8_t *bytes, std::size_t count)
{
    // The engine hands on what waits to go out, possibly several frames:
    // each goes into the ring of the slave it names.
    int result = kIoDone;
    for (std::size_t at = 0; at < count;) {
        std::size_t n = count - at;
        if (n < 3)
            return kIoFailed;
        // Byte 1 holds the frame length less one: 7 means 8 bytes, cut to what is left.
        n = std::min<std::size_t>(n, static_cast<std::size_t>(bytes[at + 1]) + 1);
        if (master_->SendStream(bytes + at, n, bytes[at + 2] & frame::kSlaveMask) != 0)
            result = kIoFailed;
        at += n;
    }
    return result;
}

int EcatMedium::Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got)
{
    *got = 0;
    // Poll rereads this value on each pass, so a change restarts its timeout.
    timeout_.store(timeoutMs);
    const int result = master_->Poll(frame_, &timeout_);
    switch (result) {
    case ecat::kPollFrame: {
        const std::size_t n = static_cast<std::size_t>(frame_[1]) + 1;
        if (n > count)
            return kIoFailed;
        std::memcpy(buffer, frame_, n);
        *got = n;
        return kIoDone;
    }
    case ecat::kPollWoken:
        return kIoWoken;
    case ecat::kPollScan:
        if (onScan_)
            onScan_();
        return kIoTimeout;
    case ecat::kPollTimeout:
        return kIoTimeout;
    case ecat::kPollNoAdapter:
        return kIoFailed;
    default:
        return result;
    }
}

void EcatMedium::Purge() { master_->ResetStreams(0, ecat::kMaxSlaves); }

}  // namespace tavi::medium
