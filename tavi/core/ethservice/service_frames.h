// The Ethernet service frames: the UDP datagrams on port 30718 with which the
// library talks to the Ethernet interface of a controller or to a device
// server (opening and closing the controller's UDP socket for this PC,
// reading and writing variables, a new IP address, discovery, port status),
// and the answers that come back, with the texts the terminals print.
//
// Multi-byte numbers are little-endian; an IPv4 address word has the first
// number of the dotted form in its low byte (as a socket address holds it).
// Every parser checks the datagram's length before it reads a byte: a
// datagram too short for its kind is refused, and texts are copied bounded
// and terminated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavi::ethservice {

constexpr std::uint16_t kServicePort = 30718;
// The data port of a device server: TCP-style, needs no "udpinit".
constexpr std::int32_t kDirectPort = 10001;

enum Command : std::uint8_t {
    kTest = 1,
    kUdpInit = 2,
    kUdpClose = 3,
    kPortStatus = 4,
    kSetVar = 5,
    kNewIp = 6,
    kGetVar = 7,
};

// Lengths of the requests.
constexpr std::size_t kTestSize = 6;
constexpr std::size_t kPortCommandSize = 8;
constexpr std::size_t kPortStatusQuerySize = 12;
constexpr std::size_t kVarRequestSize = 16;
constexpr std::size_t kNewIpSize = 14;
constexpr std::size_t kDiscoverySize = 4;

// Whether a link on this protocol (0 TCP, 1 UDP) and data port needs the
// device told first ("udpinit"), and "udpclose" when it ends.
inline bool NeedsUdpInit(std::int32_t protocol, std::int32_t remotePort)
{
    return protocol != 0 && remotePort != kDirectPort;
}

// ---- requests: each writes its bytes into out and returns their count.
std::size_t EncodeTest(std::uint16_t count, std::uint8_t (&out)[kTestSize]);
// "udpinit" (kUdpInit, argument 0) and "udpclose" (kUdpClose, the close flag).
std::size_t EncodePortCommand(std::uint8_t command, std::uint16_t port, std::uint16_t argument,
                              std::uint8_t (&out)[kPortCommandSize]);
std::size_t EncodePortStatusQuery(std::uint16_t portIndex, std::uint16_t deviceIndex, std::uint32_t tag,
                                  std::uint8_t (&out)[kPortStatusQuerySize]);
// kSetVar (value) or kGetVar (count) to the device of address word device.
std::size_t EncodeVarRequest(std::uint8_t command, std::uint32_t device, std::uint32_t addressWord,
                             std::uint32_t valueOrCount, std::uint8_t (&out)[kVarRequestSize]);
std::size_t EncodeNewIp(std::uint32_t device, std::uint32_t newAddress, std::uint16_t basePort,
                        std::uint8_t (&out)[kNewIpSize]);
// The discovery datagrams (to the broadcast address).
extern const std::uint8_t kRefreshQuery[kDiscoverySize];  // 00 00 00 F6: every device describes itself
extern const std::uint8_t kSearchQuery[kDiscoverySize];   // 00 00 00 F4

// ---- answers, told apart by their first 16-bit word.
enum class AnswerKind {
    kTooShort,     // not even the first word
    kDescription,  // word 0: a device description or port status (byte 3 the kind)
    kAcknowledge,  // 0x55AA
    kReadReply,    // 0x55AB
    kOther,
};
AnswerKind ClassifyAnswer(const std::uint8_t *data, std::size_t n);

// The kinds of a description (byte 3 of a word-0 answer).
constexpr std::uint8_t kKindController = 0xE5;
constexpr std::uint8_t kKindPortStatus = 0xE6;
constexpr std::uint8_t kKindDeviceServer = 0xF5;
// The kind byte, or -1 when the datagram is not a description of 4 bytes or more.
int DescriptionKind(const std::uint8_t *data, std::size_t n);

// Acknowledgement of "udpinit" or "udpclose" (25 bytes).
constexpr std::size_t kAcknowledgeSize = 25;
struct Acknowledge {
    std::uint16_t command = 0;
    std::uint16_t result = 0;
    std::uint16_t firstPort = 0;
    std::uint16_t portCount = 0;        // the last port is first + count - 2
    std::uint16_t controllerPort = 0;
    std::uint32_t pcAddress = 0;
    std::uint16_t pcPort = 0;
    std::uint32_t peerAddress = 0;      // whom the controller's socket serves
    std::uint16_t peerPort = 0;
    std::uint8_t flags = 0;             // bit 1: the peer uses UDP
};
bool ParseAcknowledge(const std::uint8_t *data, std::size_t n, Acknowledge *out);
// Results 0 ("Ok") and 1 ("Ok, already connected") mean the link is served.
inline bool AcknowledgeAccepts(std::uint16_t result) { return result <= 1; }
// Whether an acknowledgement answers this command for this data port (a
// late one of another command or of an earlier port does not).
inline bool AcknowledgeMatches(const Acknowledge &a, std::uint8_t command, std::uint16_t port)
{
    return a.command == command && a.controllerPort == port;
}
// "connectin UDP acknoladge: PC: %s:%ld -> Contr: %s:%ld  " with the
// controller's address text (the sender of the acknowledgement).
std::string AcknowledgeLine(const Acknowledge &a, const char *controller);
// The text of the result (see the table of results).
std::string AcknowledgeResultText(const Acknowledge &a, const char *controller);
// Whether the result's text prints in the error colour (2, 3, 4 and unknown).
inline bool AcknowledgeResultIsError(std::uint16_t result) { return !(result <= 1 || result == 5 || result == 6); }

// Values read (answer of kGetVar): the address word at 2, the values from
// byte 6, 16-bit when the word has kWord16 set, else 32-bit (float with kFloat).
constexpr std::size_t kReadReplyHeaderSize = 6;
constexpr std::uint32_t kWord16 = 0x100000;
constexpr std::uint32_t kFloat = 0x20000000;
struct ReadReply {
    std::uint32_t addressWord = 0;
    std::size_t elementSize = 4;
    // Values wholly inside the datagram (a trailing part of one is dropped).
    std::size_t count = 0;
    const std::uint8_t *values = nullptr;
};
bool ParseReadReply(const std::uint8_t *data, std::size_t n, ReadReply *out);
// The printed lines: " ---read from address: %04x---", then one per value.
std::vector<std::string> ReadReplyLines(const ReadReply &r);

// Controller description (kind 0xE5).
constexpr std::size_t kControllerDescriptionSize = 82;  // without its socket records
constexpr int kMaxControllerSockets = 4;
struct ControllerSocket {
    std::uint32_t peerAddress = 0;  // 0: none
    std::uint16_t peerPort = 0;
    std::uint16_t flags = 0;        // bit 1 UDP
};
struct ControllerDescription {
    std::uint8_t mac[6] = {};
    std::uint16_t basePort = 0;
    std::uint8_t socketsPlusOne = 0;
    std::uint16_t flags = 0;        // bit 0 boot mode, bit 2 duplex
    std::uint16_t protocolVersion = 0;
    std::uint8_t slaveId = 0;
    std::uint8_t background = 0;    // bit 0: background program implemented
    char firmware[17] = {};
    char bootFirmware[17] = {};
    char fpgaFirmware[17] = {};
    // Sockets the device names: its count minus 1 as an 8-bit value (0
    // gives 255), limited to 1..4.
    int namedSockets = 0;
    // Those whose records lie wholly inside the datagram.
    int socketCount = 0;
    ControllerSocket sockets[kMaxControllerSockets] = {};
};
bool ParseControllerDescription(const std::uint8_t *data, std::size_t n, ControllerDescription *out);

// Port status (kind 0xE6, 25 bytes).
constexpr std::size_t kPortStatusSize = 25;
struct PortStatus {
    std::uint16_t portIndex = 0;
    std::uint16_t deviceIndex = 0;
    std::uint32_t tag = 0;
    std::uint16_t portNumber = 0;
    std::uint16_t transmitSize = 0;
    std::uint16_t receiveSize = 0;
    std::uint16_t packetTimeout = 0;
    std::uint16_t packetMinimum = 0;
    std::uint8_t slock = 0;
    std::uint8_t disMsg = 0;
    std::uint8_t portSlaveId = 0;
};
bool ParsePortStatus(const std::uint8_t *data, std::size_t n, PortStatus *out);
// Two answers alike in every field (echoes included).
bool operator==(const PortStatus &a, const PortStatus &b);
inline bool operator!=(const PortStatus &a, const PortStatus &b) { return !(a == b); }

// Device server description (kind 0xF5): the name text from byte 16, the
// last four bytes of the hardware address at 26..29 (the first two are 00
// 20); its one port is 10001. The name's field ends where the hardware
// address begins: 10 characters at most, without a terminator when it is
// that long.
constexpr std::size_t kDeviceServerSize = 30;
constexpr std::size_t kDeviceServerNameAt = 16;
constexpr std::size_t kDeviceServerNameField = 10;
constexpr std::size_t kMaxDeviceServerName = 39;
struct DeviceServerDescription {
    char name[kMaxDeviceServerName + 1] = {};
    std::uint8_t mac[6] = {};
    std::int32_t basePort = kDirectPort;
};
// maxName: the characters taken of the name (39 in the terminal, 25 in the
// explorer); never more than its field holds.
bool ParseDeviceServer(const std::uint8_t *data, std::size_t n, std::size_t maxName,
                       DeviceServerDescription *out);
// "ip = %s::%ld %s %s Hwid = %02x %02x %02x %02x %02x %02x"
std::string DeviceServerLine(const DeviceServerDescription &d, const char *address, long port);

}  // namespace tavi::ethservice
