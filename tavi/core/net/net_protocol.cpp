/*
 * Packs and unpacks the byte layouts that library instances exchange: control requests, client
 * frames, error frames and state frames. Builders fill the caller's buffer; parsers check size and
 * then magic bytes or checksum before using a field, and write *out only once the whole input is
 * accepted, so a false return leaves it unchanged. For an answered client frame the sequence byte
 * is taken out on arrival and kept beside the frame, and BuildClientAnswer puts one back into the
 * reply. The functions share no mutable state.
 */
#include "tavi/core/net/net_protocol.h"

#include <cctype>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/windows/socket/socket_text.h"

namespace tavi::net {

namespace {

// The size is compared before a byte is read, so a caller that passes may use every offset below
// size.
bool HasMagic(const uint8_t *data, int n, int size)
{
    return data != nullptr && n == size && data[0] == kControlMagic0 && data[1] == kControlMagic1;
}

void PutMagic(uint8_t *out)
{
    out[0] = kControlMagic0;
    out[1] = kControlMagic1;
}

// Lowest byte first: 8080 (0x1F90) becomes 90 1F 00 00. The unsigned copy gives negative values a
// defined bit pattern to shift.
void PutI32(uint8_t *p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(u >> (8 * i));
}

int32_t GetI32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A text field of the wire (size bytes) into out (room for max + 1): it
// must end inside the field and hold 1..max characters.
bool TakeTextField(const uint8_t *field, int size, int max, char *out)
{
    // The search stays inside the field. A field without a terminator gives length -1 and is
    // refused by the same test as an empty one.
    const void *end = std::memchr(field, 0, std::size_t(size));
    const int length = end ? int(static_cast<const uint8_t *>(end) - field) : -1;
    if (length < 1 || length > max)
        return false;
    std::memcpy(out, field, std::size_t(length));
    out[length] = '\0';
    return true;
}

bool EndsWithRvx(const char *name, std::size_t n)
{
    static const char kExt[] = ".rvx";
    // At least one character must precede the extension, so ".rvx" alone is refused.
    if (n <= 4)
        return false;
    // The cast keeps bytes of 0x80 and above from reaching tolower as negative values, for which
    // it is undefined.
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[n - 4 + i])) != kExt[i])
            return false;
    return true;
}

}  // namespace

int ControlSize(uint8_t subCode)
{
    switch (subCode) {
    case kSubSlaveMode: return kSlaveModeSize;
    case kSubEthernetLink: return kEthernetLinkSize;
    case kSubEthernetAim: return kEthernetAimSize;
    case kSubConfigFile: return kConfigFileSize;
    default: return -1;
    }
}

void BuildSlaveMode(const SlaveModeRequest &r, uint8_t out[kSlaveModeSize])
{
    PutMagic(out);
    out[2] = uint8_t(r.slave);
    out[3] = uint8_t(r.mode);
    // The last two bytes are fixed at zero; ParseSlaveMode does not look at them.
    out[4] = 0;
    out[5] = 0;
}

void BuildEthernetLink(const EthernetLinkRequest &r, uint8_t out[kEthernetLinkSize])
{
    PutMagic(out);
    out[2] = uint8_t(r.connect);
    out[3] = uint8_t(r.closeFlag);
    out[4] = uint8_t(r.secondFlag);
}

void BuildEthernetAim(const char *host, int32_t remotePort, int32_t localPort, int32_t protocol,
                      int32_t forceFlag, uint8_t out[kEthernetAimSize])
{
    // Cleared first so that no stale bytes are sent. The host takes bytes 2 to 29, the four
    // numbers 30 to 45, and 46 to 49 stay zero.
    std::memset(out, 0, kEthernetAimSize);
    PutMagic(out);
    CopyText(reinterpret_cast<char *>(out + 2), kAimHostField, host ? host : "");
    PutI32(out + 30, remotePort);
    PutI32(out + 34, localPort);
    PutI32(out + 38, protocol);
    PutI32(out + 42, forceFlag);
}

void BuildConfigFile(const char *name, uint8_t out[kConfigFileSize])
{
    std::memset(out, 0, kConfigFileSize);
    PutMagic(out);
    CopyText(reinterpret_cast<char *>(out + 2), kConfigNameField, name ? name : "");
}

bool ParseSlaveMode(const uint8_t *data, int n, SlaveModeRequest *out)
{
    if (!HasMagic(data, n, kSlaveModeSize) || data[2] > frame::kSlaveMask || data[3] > 1)
        return false;
    out->slave = data[2];
    out->mode = data[3];
    return true;
}

bool ParseEthernetLink(const uint8_t *data, int n, EthernetLinkRequest *out)
{
    if (!HasMagic(data, n, kEthernetLinkSize))
        return false;
    // Any nonzero byte counts as connect, while the two flags are passed on as they came.
    out->connect = data[2] != 0 ? 1 : 0;
    out->closeFlag = data[3];
    out->secondFlag = data[4];
    return true;
}

bool IsValidAimHost(const char *text)
{
    if (!text)
        return false;
    // The limit lies above kAimHostMax, so that an overlong text can still measure as more than
    // 15.
    const std::size_t n = BoundedLength(text, kAimHostMax + 2);
    return n >= 1 && n <= std::size_t(kAimHostMax) && text[0] != '-' && text[0] != '.' && IsValidHostText(text);
}

bool ParseEthernetAim(const uint8_t *data, int n, EthernetAimRequest *out)
{
    if (!HasMagic(data, n, kEthernetAimSize))
        return false;
    char host[kAimHostMax + 1] = {};
    if (!TakeTextField(data + 2, kAimHostField, kAimHostMax, host) || !IsValidAimHost(host))
        return false;
    const int32_t remotePort = GetI32(data + 30), localPort = GetI32(data + 34);
    if (remotePort < 0 || remotePort > 65535 || localPort < 0 || localPort > 65535)
        return false;
    // The whole zero-filled array is copied, so the bytes after the terminator are zero as well.
    std::memcpy(out->host, host, sizeof host);
    out->remotePort = remotePort;
    out->localPort = localPort;
    out->protocol = GetI32(data + 38) == 0 ? 0 : 1;
    out->forceFlag = GetI32(data + 42);
    return true;
}

bool IsBareConfigName(const char *name)
{
    if (!name)
        return false;
    const std::size_t n = BoundedLength(name, kConfigNameMax + 2);
    // The test for ".." applies anywhere in the name, so "a..rvx" is refused too.
    return n >= 1 && n <= std::size_t(kConfigNameMax) && IsSafePathComponent(name) &&
           std::strstr(name, "..") == nullptr && EndsWithRvx(name, n);
}

bool ParseConfigFile(const uint8_t *data, int n, ConfigFileRequest *out)
{
    if (!HasMagic(data, n, kConfigFileSize))
        return false;
    ConfigFileRequest r;
    if (!TakeTextField(data + 2, kConfigNameField, kConfigNameMax, r.name) || !IsBareConfigName(r.name))
        return false;
    *out = r;
    return true;
}

bool CarriesSequence(uint8_t code)
{
    return !((code >= frame::kCodeWrite16 && code <= frame::kCodeFlash) || code == frame::kCodeWordAndData);
}

bool TakeClientFrame(const uint8_t *bytes, int n, ClientFrame *out)
{
    // start, L, slave, code, checksum at least; the sequence byte before
    // the checksum of an answered frame makes six.
    if (!bytes || n < 5 || n > int(frame::kMaxFrameSize) || n != int(bytes[1]) + 1)
        return false;
    // The checksum is tested over the frame as sent. This must precede the removal of the sequence
    // byte, which changes both length and checksum.
    if (!(bytes[0] & frame::kSequenceBit) || !frame::FrameIsSound(bytes, std::size_t(n)))
        return false;
    ClientFrame c;
    std::memcpy(c.frame.b, bytes, std::size_t(n));
    c.answered = CarriesSequence(bytes[3]);
    if (c.answered) {
        if (n < 6 || frame::RemoveLinkSequence(c.frame.b, std::size_t(n), &c.sequence) != frame::kResultOk)
            return false;
        // Sequence 0x85 sets batch, and c.sequence keeps bit 7. A frame that is not answered
        // leaves sequence 0 and batch false.
        c.batch = (c.sequence & kBatchBit) != 0;
    }
    *out = c;
    return true;
}

int BuildClientAnswer(const uint8_t *answer, std::size_t n, uint8_t sequence, uint8_t *out, std::size_t capacity)
{
    // The answer grows by one byte, so both the frame limit and capacity need room beyond n: 8
    // bytes with L 7 go out as 9 with L 8.
    if (!answer || n < 4 || n > frame::kMaxFrameSize - 1 || n != std::size_t(answer[1]) + 1 || capacity < n + 1)
        return 0;
    // The insertion works in place on this copy, so a later return of 0 leaves out already
    // overwritten.
    std::memcpy(out, answer, n);
    if (frame::InsertLinkSequence(out, capacity, sequence) != frame::kResultOk)
        return 0;
    return int(n + 1);
}

void BuildErrorFrame(int32_t result, int slave, bool rs485, uint8_t sequence, uint8_t out[kErrorFrameSize])
{
    out[0] = kErrorStart;
    out[1] = kErrorFrameSize - 1;
    // Masking keeps the slave number out of the RS485 bit: slave 3 on RS485 is sent as 0x83.
    out[2] = uint8_t((slave & frame::kSlaveMask) | (rs485 ? kRs485SlaveBit : 0));
    // Result 5 becomes 0x40000005 and travels as 00 40 05 00.
    frame::PutValue32(out + 3, uint32_t(result) | kRelayedBit);
    out[7] = sequence;
    // Comes last because it covers the bytes before it. It is given no size, so out[1] must
    // already be set.
    frame::FrameChecksum(out);
}

bool ParseErrorFrame(const uint8_t *bytes, std::size_t n, ErrorFrame *out)
{
    if (!bytes || n != std::size_t(kErrorFrameSize) || bytes[0] != kErrorStart || bytes[1] != kErrorFrameSize - 1 ||
        !frame::FrameIsSound(bytes, n))
        return false;
    // The mask drops the RS485 bit, so 0x83 reads as slave 3. The relayed bit stays in value for
    // the caller to remove.
    out->slave = bytes[2] & frame::kSlaveMask;
    out->value = frame::DecodeRemoteErrorValue(bytes);
    out->sequence = bytes[7];
    return true;
}

bool ForwardedToClients(uint8_t start)
{
    return start == frame::kStartProcessUpdate || (start >= frame::kStartStateFirst && start <= frame::kStartStateLast);
}

void BuildStateFrameE(int slave, int group, uint16_t value, uint8_t out[kStateFrameESize])
{
    out[0] = 0x45;
    out[1] = kStateFrameESize - 1;
    out[2] = uint8_t(slave);
    out[3] = uint8_t(group);
    // Value 0x0102 is sent as 02 01.
    frame::PutValue16(out + 4, value);
    frame::FrameChecksum(out);
}

}  // namespace tavi::net
