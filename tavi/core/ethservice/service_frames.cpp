/*
 * Turns requests into the little-endian datagrams of the Ethernet service and turns the answers
 * back into structures and printable text. An answer is first sorted by its leading word with
 * ClassifyAnswer; word-0 answers are then split by their kind byte, and the matching parser copies
 * the fields out. Each parser repeats the word or kind test and the length test itself, so it may
 * be called without classifying first, and it leaves its output untouched when it refuses. The
 * code holds no state between calls.
 */
#include "tavi/core/ethservice/service_frames.h"

#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/socket/socket_text.h"

namespace tavi::ethservice {

namespace {

void Put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t *p, std::uint32_t v)
{
    Put16(p, static_cast<std::uint16_t>(v));
    // The low half goes first, so 0x11223344 is laid down as 44 33 22 11.
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t Get16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Get32(const std::uint8_t *p) { return Get16(p) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16); }

// The encoders differ in byte 0 only; bytes 1 to 3 are the same for every command, and the
// arguments start at offset 4.
void PutHeader(std::uint8_t *p, std::uint8_t command)
{
    p[0] = command;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = 0xF4;
}

// A text field of the datagram: up to size bytes, ending at its first NUL.
void CopyField(char *dst, std::size_t dstSize, const std::uint8_t *src, std::size_t size)
{
    const std::size_t n = BoundedLength(reinterpret_cast<const char *>(src), size);
    // One place of dst is kept for the terminator, so a text that fills or exceeds dst is cut to
    // dstSize - 1 characters.
    const std::size_t k = n < dstSize ? n : dstSize - 1;
    std::memcpy(dst, src, k);
    dst[k] = '\0';
}

const char *ProtocolName(std::uint8_t flags) { return (flags & 2) ? "UDP" : "TCP"; }

}  // namespace

const std::uint8_t kRefreshQuery[kDiscoverySize] = {0x00, 0x00, 0x00, 0xF6};
const std::uint8_t kSearchQuery[kDiscoverySize] = {0x00, 0x00, 0x00, 0xF4};

std::size_t EncodeTest(std::uint16_t count, std::uint8_t (&out)[kTestSize])
{
    PutHeader(out, kTest);
    Put16(out + 4, count);
    return kTestSize;
}

std::size_t EncodePortCommand(std::uint8_t command, std::uint16_t port, std::uint16_t argument,
                              std::uint8_t (&out)[kPortCommandSize])
{
    PutHeader(out, command);
    Put16(out + 4, port);
    Put16(out + 6, argument);
    return kPortCommandSize;
}

std::size_t EncodePortStatusQuery(std::uint16_t portIndex, std::uint16_t deviceIndex, std::uint32_t tag,
                                  std::uint8_t (&out)[kPortStatusQuerySize])
{
    PutHeader(out, kPortStatus);
    Put16(out + 4, portIndex);
    Put16(out + 6, deviceIndex);
    Put32(out + 8, tag);
    return kPortStatusQuerySize;
}

std::size_t EncodeVarRequest(std::uint8_t command, std::uint32_t device, std::uint32_t addressWord,
                             std::uint32_t valueOrCount, std::uint8_t (&out)[kVarRequestSize])
{
    PutHeader(out, command);
    Put32(out + 4, device);
    Put32(out + 8, addressWord);
    Put32(out + 12, valueOrCount);
    return kVarRequestSize;
}

std::size_t EncodeNewIp(std::uint32_t device, std::uint32_t newAddress, std::uint16_t basePort,
                        std::uint8_t (&out)[kNewIpSize])
{
    PutHeader(out, kNewIp);
    Put32(out + 4, device);
    Put32(out + 8, newAddress);
    Put16(out + 12, basePort);
    return kNewIpSize;
}

AnswerKind ClassifyAnswer(const std::uint8_t *data, std::size_t n)
{
    if (!data || n < 2)
        return AnswerKind::kTooShort;
    // The word is read low byte first: 0x55AA arrives as the bytes AA 55.
    switch (Get16(data)) {
    case 0:
        return AnswerKind::kDescription;
    case 0x55AA:
        return AnswerKind::kAcknowledge;
    case 0x55AB:
        return AnswerKind::kReadReply;
    default:
        return AnswerKind::kOther;
    }
}

int DescriptionKind(const std::uint8_t *data, std::size_t n)
{
    // Four bytes are needed because the kind sits at offset 3. The result -1 lies outside 0 to
    // 255, so callers can compare it with a kind constant directly and a refused datagram matches
    // none.
    if (!data || n < 4 || Get16(data) != 0)
        return -1;
    return data[3];
}

bool ParseAcknowledge(const std::uint8_t *data, std::size_t n, Acknowledge *out)
{
    if (!data || n < kAcknowledgeSize || Get16(data) != 0x55AA)
        return false;
    Acknowledge a;
    a.command = Get16(data + 2);
    a.result = Get16(data + 4);
    a.firstPort = Get16(data + 6);
    a.portCount = Get16(data + 8);
    a.controllerPort = Get16(data + 10);
    a.pcAddress = Get32(data + 12);
    a.pcPort = Get16(data + 16);
    // Offset 18 is not a multiple of 4; Get32 assembles the word from single bytes, so the packed
    // layout needs no aligned access.
    a.peerAddress = Get32(data + 18);
    a.peerPort = Get16(data + 22);
    a.flags = data[24];
    *out = a;
    return true;
}

std::string AcknowledgeLine(const Acknowledge &a, const char *controller)
{
    return FormatString("connectin UDP acknoladge: PC: %s:%ld -> Contr: %s:%ld  ", IpToText(a.pcAddress).c_str(),
                        static_cast<long>(a.pcPort), controller ? controller : "",
                        static_cast<long>(a.controllerPort));
}

std::string AcknowledgeResultText(const Acknowledge &a, const char *controller)
{
    const char *c = controller ? controller : "";
    switch (a.result) {
    case 0:
        return "Ok";
    case 1:
        return "Ok, already connected";
    case 2:
        // The upper bound is worked out in long, so it does not wrap at 16 bits. With firstPort
        // 3000 and portCount 5 the text names 3000...3003.
        return FormatString("Port num %ld is out of range %ld...%ld", static_cast<long>(a.controllerPort),
                            static_cast<long>(a.firstPort), static_cast<long>(a.firstPort) + a.portCount - 2);
    case 3:
        // Here the peer is whoever holds the controller's socket now, which need not be the PC
        // that asked; bit 1 of flags picks the protocol name.
        return FormatString("Busy! Contr %s:%ld  is connected to %s:%ld, %s", c, static_cast<long>(a.controllerPort),
                            IpToText(a.peerAddress).c_str(), static_cast<long>(a.peerPort), ProtocolName(a.flags));
    case 4:
        return FormatString("Denied close connection, Contr %s:%ld -> %s:%ld , %s", c,
                            static_cast<long>(a.controllerPort), IpToText(a.peerAddress).c_str(),
                            static_cast<long>(a.peerPort), ProtocolName(a.flags));
    case 5:
        return "already disconnected ";
    case 6:
        return "disconnected, ok ";
    default:
        return FormatString("Uknowen err code=%ld", static_cast<long>(a.result));
    }
}

bool ParseReadReply(const std::uint8_t *data, std::size_t n, ReadReply *out)
{
    if (!data || n < kReadReplyHeaderSize || Get16(data) != 0x55AB)
        return false;
    ReadReply r;
    r.addressWord = Get32(data + 2);
    // The 16-bit flag is looked at before the float flag, here and in ReadReplyLines, so a word
    // with both set is treated as 16-bit integers.
    r.elementSize = (r.addressWord & kWord16) ? 2 : 4;
    // Integer division drops a partial last value: a 15-byte datagram of 32-bit values has 9 data
    // bytes, giving count 2 with one byte ignored. A bare header is accepted with count 0.
    r.count = (n - kReadReplyHeaderSize) / r.elementSize;
    // This points into the caller's datagram and owns nothing, so the ReadReply must not be used
    // after that buffer is reused or freed.
    r.values = data + kReadReplyHeaderSize;
    *out = r;
    return true;
}

std::vector<std::string> ReadReplyLines(const ReadReply &r)
{
    std::vector<std::string> lines;
    lines.push_back(FormatString(" ---read from address: %04lx---", static_cast<unsigned long>(r.addressWord)));
    for (std::size_t i = 0; i < r.count && r.values; ++i) {
        const std::uint8_t *p = r.values + i * r.elementSize;
        const long index = static_cast<long>(i);
        if (r.elementSize == 2) {
            const std::uint16_t v = Get16(p);
            // The same bits are shown unsigned in hex and signed in decimal: 0xFFFF prints as
            // 0xffff = -1.
            lines.push_back(FormatString("[%ld] = 0x%04hx = %hd", index, v, static_cast<short>(v)));
        } else if (r.addressWord & kFloat) {
            const std::uint32_t bits = Get32(p);
            float f;
            // The bit pattern is copied, not converted: 0x3F800000 prints as 1.
            std::memcpy(&f, &bits, sizeof f);
            lines.push_back(FormatString("[%ld] = %g", index, static_cast<double>(f)));
        } else {
            const std::uint32_t v = Get32(p);
            lines.push_back(FormatString("[%ld] = 0x%08lx = %ld", index, static_cast<unsigned long>(v),
                                         static_cast<long>(static_cast<std::int32_t>(v))));
        }
    }
    return lines;
}

bool ParseControllerDescription(const std::uint8_t *data, std::size_t n, ControllerDescription *out)
{
    if (DescriptionKind(data, n) != kKindController || n < kControllerDescriptionSize)
        return false;
    ControllerDescription d;
    std::memcpy(d.mac, data + 4, sizeof d.mac);
    d.basePort = Get16(data + 10);
    d.socketsPlusOne = data[12];
    d.flags = Get16(data + 13);
    d.protocolVersion = Get16(data + 15);
    d.slaveId = data[17];
    d.background = data[18];
    // The three text fields are 16 bytes each and need not be terminated; the 17-character arrays
    // leave room for a full field and its NUL.
    CopyField(d.firmware, sizeof d.firmware, data + 34, 16);
    CopyField(d.bootFirmware, sizeof d.bootFirmware, data + 50, 16);
    CopyField(d.fpgaFirmware, sizeof d.fpgaFirmware, data + 66, 16);
    // The cast makes the subtraction wrap in 8 bits before the limits apply: a byte of 3 names 2
    // sockets, 1 gives 0 and is raised to 1, and 0 gives 255 and is lowered to 4.
    int named = static_cast<std::uint8_t>(d.socketsPlusOne - 1);
    if (named < 1)
        named = 1;
    if (named > kMaxControllerSockets)
        named = kMaxControllerSockets;
    d.namedSockets = named;
    for (int i = 0; i < named; ++i) {
        const std::size_t at = kControllerDescriptionSize + 8 * static_cast<std::size_t>(i);
        // Records are 8 bytes each after the fixed 82. With three sockets named and a 98-byte
        // datagram, the records at 82 and 90 fit and the one at 98 does not, so socketCount ends
        // at 2 while namedSockets stays 3. The unread entries keep their zero defaults.
        if (at + 8 > n)
            break;
        d.sockets[i].peerAddress = Get32(data + at);
        d.sockets[i].peerPort = Get16(data + at + 4);
        d.sockets[i].flags = Get16(data + at + 6);
        d.socketCount = i + 1;
    }
    *out = d;
    return true;
}

bool ParsePortStatus(const std::uint8_t *data, std::size_t n, PortStatus *out)
{
    if (DescriptionKind(data, n) != kKindPortStatus || n < kPortStatusSize)
        return false;
    PortStatus s;
    s.portIndex = Get16(data + 4);
    s.deviceIndex = Get16(data + 6);
    s.tag = Get32(data + 8);
    s.portNumber = Get16(data + 12);
    s.transmitSize = Get16(data + 14);
    s.receiveSize = Get16(data + 16);
    s.packetTimeout = Get16(data + 18);
    s.packetMinimum = Get16(data + 20);
    s.slock = data[22];
    s.disMsg = data[23];
    s.portSlaveId = data[24];
    *out = s;
    return true;
}

// Fields are compared one by one because the structure has padding at its end, whose bytes a
// memcmp would also compare. A new field in PortStatus has to be added here too.
bool operator==(const PortStatus &a, const PortStatus &b)
{
    return a.portIndex == b.portIndex && a.deviceIndex == b.deviceIndex && a.tag == b.tag &&
           a.portNumber == b.portNumber && a.transmitSize == b.transmitSize && a.receiveSize == b.receiveSize &&
           a.packetTimeout == b.packetTimeout && a.packetMinimum == b.packetMinimum && a.slock == b.slock &&
           a.disMsg == b.disMsg && a.portSlaveId == b.portSlaveId;
}

bool ParseDeviceServer(const std::uint8_t *data, std::size_t n, std::size_t maxName, DeviceServerDescription *out)
{
    if (DescriptionKind(data, n) != kKindDeviceServer || n < kDeviceServerSize)
        return false;
    DeviceServerDescription d;
    // The smaller of the two limits wins: a maxName of 39 or 25 still takes 10 bytes, while 4
    // would take 4. Going past 10 would run from offset 16 into the hardware address bytes at 26.
    std::size_t take = kDeviceServerNameField;
    if (take > maxName)
        take = maxName;
    CopyField(d.name, sizeof d.name, data + kDeviceServerNameAt, take);
    d.mac[0] = 0x00;
    d.mac[1] = 0x20;
    std::memcpy(d.mac + 2, data + 26, 4);
    *out = d;
    return true;
}

std::string DeviceServerLine(const DeviceServerDescription &d, const char *address, long port)
{
    return FormatString("ip = %s::%ld %s %s Hwid = %02x %02x %02x %02x %02x %02x", address ? address : "", port,
                        "Lantronix", d.name, d.mac[0], d.mac[1], d.mac[2], d.mac[3], d.mac[4], d.mac[5]);
}

}  // namespace tavi::ethservice
