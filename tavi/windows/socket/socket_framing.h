// The socket framing: the byte stream that library instances and the socket
// terminals exchange over TCP or UDP. Every message starts with a code byte:
//   0x66 long message  [66][L lo][L hi][sub-code][L - 3 data bytes]  L + 1 bytes
//   0x23 text message  [23][n][n - 1 characters]                     n + 1 bytes
//   0x01 skipped       [01][n][n - 1 bytes]                           n + 1 bytes
//   frame codes        [code][n][n - 1 bytes] (a ControllerFrame)     n + 1 bytes
// Frame codes are 0x33, 0x44..0x47, 0x55, 0x77 and 0x80..0xFF; any other code
// is a message code error whose byte 1 still gives its length.
//
// TCP splits a stream at any byte, so a connection's bytes go through a
// StreamReassembler, which hands on whole messages only, in order, however
// the stream was cut. A long message whose length field is below 3 or whose
// data exceed kMaxLongData is a protocol error: the reassembler stops and the
// connection must be closed (there is no way to find the next message).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

constexpr std::uint8_t kLongMessageCode = 0x66;
constexpr std::uint8_t kTextMessageCode = 0x23;
constexpr std::uint8_t kSkippedMessageCode = 0x01;
// The largest long message data (the communication settings record).
constexpr std::int32_t kMaxLongData = 608;
// A long message with its four header bytes.
constexpr std::int32_t kMaxLongMessage = kMaxLongData + 4;
// Text messages carry 1 to 64 in their length byte; a typed line sends at
// most 63 characters so that its length byte stays within that.
constexpr std::int32_t kMaxTextLength = 64;
constexpr std::int32_t kMaxTypedLine = kMaxTextLength - 1;

enum class MessageKind { Long, Text, Skipped, Frame, BadCode };

MessageKind ClassifyMessageCode(std::uint8_t code);

// [code][(n + 3) lo][(n + 3) hi][sub][n data bytes] into out (room for
// kMaxLongMessage bytes). Returns n + 4, or -1 (nothing written) when n is
// outside 0..kMaxLongData.
std::int32_t EncodeLongMessage(std::uint8_t code, std::uint8_t subCode, const void *data, std::int32_t n,
                               std::uint8_t *out);

// [0x23][length + 1][characters] of a typed line, cut to kMaxTypedLine
// characters, into out (room for kMaxTextLength + 1 bytes). Returns the
// byte count, 0 for an empty line (nothing to send).
std::int32_t EncodeTextMessage(const char *line, std::uint8_t *out);

// What the reassembler hands on, in stream order.
class FramingSink {
public:
    virtual ~FramingSink() = default;
    virtual void OnLongMessage(std::uint8_t subCode, const std::uint8_t *data, std::int32_t length) = 0;
    // A text message of 1 to 64 (its n): n - 1 characters, not terminated.
    virtual void OnTextMessage(const char *text, std::int32_t length) = 0;
    // A text message whose n is 0 or above 64 (skipped as n + 1 bytes).
    virtual void OnTextLengthError(std::int32_t n) = 0;
    // A frame, whole: bytes[0] its code, n + 1 bytes.
    virtual void OnFrame(const std::uint8_t *bytes, std::int32_t length) = 0;
    virtual void OnBadCode(std::uint8_t code) = 0;
    // A long message with an impossible length field; nothing follows.
    virtual void OnProtocolError(std::int32_t lengthField) = 0;
};

class StreamReassembler {
public:
    // Hands every whole message of the bytes (and of what an earlier feed
    // left) to sink. False once a protocol error was met: the rest is
    // dropped, now and at every later feed, until Reset.
    bool Feed(const std::uint8_t *bytes, std::size_t n, FramingSink &sink);
    void Reset();
    bool Failed() const { return failed_; }
    // Bytes of an unfinished message kept for the next feed.
    std::size_t Pending() const { return carryLength_; }

private:
    // The total length of the message that starts at p (avail bytes known):
    // 0 when its header is not complete yet, -1 for a protocol error
    // (*lengthField set).
    static std::int32_t MessageLength(const std::uint8_t *p, std::size_t avail, std::int32_t *lengthField);
    static void Deliver(const std::uint8_t *p, std::int32_t length, FramingSink &sink);

    std::uint8_t carry_[kMaxLongMessage] = {};
    std::size_t carryLength_ = 0;
    bool failed_ = false;
};

}  // namespace tavi
