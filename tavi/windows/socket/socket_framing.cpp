/*
 * Builds outgoing long and text messages and cuts an incoming byte stream back into whole ones.
 * Feed measures the message at the read position with MessageLength and passes it to Deliver,
 * which picks the sink call by code byte. Whole messages are read in place from the caller's
 * bytes; only an unfinished one is copied to the carry buffer, which the next Feed completes
 * first. That carry and the failure flag are state between calls, so one reassembler serves one
 * stream.
 */
#include "tavi/windows/socket/socket_framing.h"

#include <cstring>

namespace tavi {

MessageKind ClassifyMessageCode(std::uint8_t code)
{
    if (code == kLongMessageCode)
        return MessageKind::Long;
    if (code == kTextMessageCode)
        return MessageKind::Text;
    if (code == kSkippedMessageCode)
        return MessageKind::Skipped;
    if (code == 0x33 || (code >= 0x44 && code <= 0x47) || code == 0x55 || code == 0x77 || code >= 0x80)
        return MessageKind::Frame;
    return MessageKind::BadCode;
}

std::int32_t EncodeLongMessage(std::uint8_t code, std::uint8_t subCode, const void *data, std::int32_t n,
                               std::uint8_t *out)
{
    if (n < 0 || n > kMaxLongData)
        return -1;
    // The length field counts itself and the sub-code but not the code byte: 608 data bytes give
    // 611, stored as 63 02 hex, and 612 bytes in all.
    const std::int32_t length = n + 3;
    out[0] = code;
    out[1] = static_cast<std::uint8_t>(length & 0xFF);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = subCode;
    if (n > 0)
        std::memcpy(out + 4, data, static_cast<std::size_t>(n));
    return n + 4;
}

std::int32_t EncodeTextMessage(const char *line, std::uint8_t *out)
{
    std::size_t length = line ? std::strlen(line) : 0;
    if (length == 0)
        return 0;
    if (length > static_cast<std::size_t>(kMaxTypedLine))
        length = kMaxTypedLine;
    out[0] = kTextMessageCode;
    out[1] = static_cast<std::uint8_t>(length + 1);
    std::memcpy(out + 2, line, length);
    return static_cast<std::int32_t>(length + 2);
}

std::int32_t StreamReassembler::MessageLength(const std::uint8_t *p, std::size_t avail, std::int32_t *lengthField)
{
    if (avail < 2)
        return 0;
    // Codes that nobody knows are measured here too, so the stream stays in step after them. A
    // length byte of 0 gives a total of 1.
    if (p[0] != kLongMessageCode)
        return p[1] + 1;
    if (avail < 3)
        return 0;
    const std::int32_t l = p[1] | (p[2] << 8);
    // The upper bound also protects the carry buffer: the largest accepted field, 611, makes a
    // total of 612, exactly its size.
    if (l < 3 || l - 3 > kMaxLongData) {
        *lengthField = l;
        return -1;
    }
    return l + 1;
}

void StreamReassembler::Deliver(const std::uint8_t *p, std::int32_t length, FramingSink &sink)
{
    switch (ClassifyMessageCode(p[0])) {
    case MessageKind::Long:
        sink.OnLongMessage(p[3], p + 4, length - 4);
        break;
    case MessageKind::Text:
        // Reading p[1] is valid even for a one-byte message, because MessageLength needs two bytes
        // before it gives a total.
        if (p[1] >= 1 && p[1] <= kMaxTextLength)
            sink.OnTextMessage(reinterpret_cast<const char *>(p + 2), p[1] - 1);
        else
            sink.OnTextLengthError(p[1]);
        break;
    case MessageKind::Skipped:
        break;
    case MessageKind::Frame:
        sink.OnFrame(p, length);
        break;
    case MessageKind::BadCode:
        sink.OnBadCode(p[0]);
        break;
    }
}

bool StreamReassembler::Feed(const std::uint8_t *bytes, std::size_t n, FramingSink &sink)
{
    std::size_t pos = 0;
    while (!failed_ && pos < n) {
        std::int32_t field = 0;
        if (carryLength_ > 0) {
            // Finish the message begun by an earlier feed: its header a byte
            // at a time, then the rest at once.
            const std::int32_t total = MessageLength(carry_, carryLength_, &field);
            if (total < 0) {
                failed_ = true;
                sink.OnProtocolError(field);
                break;
            }
            std::size_t take = 1;
            if (total > 0) {
                // This cannot underflow, since a carried message is always shorter than its total;
                // a finished one is delivered in the round that completes it.
                take = static_cast<std::size_t>(total) - carryLength_;
                if (take > n - pos)
                    take = n - pos;
            }
            std::memcpy(carry_ + carryLength_, bytes + pos, take);
            carryLength_ += take;
            pos += take;
            // The added byte may have completed the header. With 23 carried, reading 03 makes the
            // total 4, and the next round takes the last two bytes.
            const std::int32_t now = total > 0 ? total : MessageLength(carry_, carryLength_, &field);
            if (now < 0) {
                failed_ = true;
                sink.OnProtocolError(field);
                break;
            }
            if (now > 0 && carryLength_ >= static_cast<std::size_t>(now)) {
                // A short message of n = 0 is only its code byte: the byte
                // read as its length begins the next message.
                const std::size_t extra = carryLength_ - static_cast<std::size_t>(now);
                carryLength_ = 0;
                Deliver(carry_, now, sink);
                // At most one byte is given back, and it was taken in this round, so pos stays
                // within the current bytes.
                pos -= extra;
            }
            continue;
        }
        const std::int32_t total = MessageLength(bytes + pos, n - pos, &field);
        if (total < 0) {
            failed_ = true;
            sink.OnProtocolError(field);
            break;
        }
        if (total == 0 || static_cast<std::size_t>(total) > n - pos) {
            carryLength_ = n - pos;
            std::memcpy(carry_, bytes + pos, carryLength_);
            break;
        }
        Deliver(bytes + pos, total, sink);
        pos += static_cast<std::size_t>(total);
    }
    return !failed_;
}

void StreamReassembler::Reset()
{
    // Leftover bytes would otherwise become the start of the next stream's first message.
    carryLength_ = 0;
    failed_ = false;
}

}  // namespace tavi
