// The protocol between library instances, without sockets or windows: the
// control requests a Remote Net client sends its Local Net server inside
// long socket messages (sub-codes 0 to 6), the client's sequence byte that
// rides in each answered controller frame, the tag under which the server
// queues a client's frame, and the 9-byte error frame with which the server
// answers a frame it could not carry out.
//
// Everything read from the wire is checked before use: every length before
// a byte is read, every slave number, mode and text before it reaches the
// controller. Parsers return false for anything else, and the caller drops
// the request.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::net {

// ---- long messages (socket framing code 0x66) --------------------------

enum SubCode : uint8_t {
    kSubAskSettings = 0,     // client: send me your settings
    kSubSettings = 1,        // server: my 608-byte settings record
    kSubApplySettings = 2,   // client: apply and save this 608-byte record
    kSubSlaveMode = 3,       // client: switch a slave to boot or normal mode
    kSubEthernetLink = 4,    // client: connect or disconnect your Ethernet link
    kSubEthernetAim = 5,     // client: re-aim your Ethernet link
    kSubConfigFile = 6,      // client: make this configuration file the current one
};
constexpr int kSubCodeCount = 7;

constexpr uint8_t kControlMagic0 = 0x55;
constexpr uint8_t kControlMagic1 = 0xD9;
constexpr int kSettingsRecordSize = 608;
constexpr int kSlaveModeSize = 6;
constexpr int kEthernetLinkSize = 5;
constexpr int kEthernetAimSize = 50;
constexpr int kConfigFileSize = 250;
// The host text field of sub-code 5 on the wire, and what the server's
// settings record holds of it (16 bytes with the terminator).
constexpr int kAimHostField = 28;
constexpr int kAimHostMax = 15;
// The configuration name field of sub-code 6 (247 characters at most).
constexpr int kConfigNameField = 248;
constexpr int kConfigNameMax = 247;

// The exact data size of a control request; -1 for sub-codes without one
// (0 has no data, 1 and 2 carry a settings record).
int ControlSize(uint8_t subCode);

// Sub-code 3: slave 0..31, mode 0 boot, 1 normal.
struct SlaveModeRequest {
    int slave = 0;
    int mode = 0;
};
// Sub-code 4: connect (1) or disconnect (0) with the disconnect's close flag;
// the second flag travels but the server does not use it.
struct EthernetLinkRequest {
    int connect = 0;
    int closeFlag = 0;
    int secondFlag = 0;
};
// Sub-code 5: the new peer of the server's Ethernet link.
struct EthernetAimRequest {
    char host[kAimHostMax + 1] = {};
    int32_t remotePort = 0;
    int32_t localPort = 0;
    int32_t protocol = 0;    // 0 TCP, 1 UDP (any other value on the wire reads as UDP)
    int32_t forceFlag = 0;
};
// Sub-code 6: a bare configuration file name.
struct ConfigFileRequest {
    char name[kConfigNameMax + 1] = {};
};

// Builders write exactly ControlSize(subCode) bytes into out.
void BuildSlaveMode(const SlaveModeRequest &r, uint8_t out[kSlaveModeSize]);
void BuildEthernetLink(const EthernetLinkRequest &r, uint8_t out[kEthernetLinkSize]);
// The host text is cut to the wire field (27 characters).
void BuildEthernetAim(const char *host, int32_t remotePort, int32_t localPort, int32_t protocol,
                      int32_t forceFlag, uint8_t out[kEthernetAimSize]);
// The name is cut to 247 characters.
void BuildConfigFile(const char *name, uint8_t out[kConfigFileSize]);

// Parsers: the exact size and the two magic bytes, then the fields.
// A slave above 31 or a mode other than 0 and 1 is refused.
bool ParseSlaveMode(const uint8_t *data, int n, SlaveModeRequest *out);
bool ParseEthernetLink(const uint8_t *data, int n, EthernetLinkRequest *out);
// The host text must end inside its field, fit the settings record's
// address field (15 characters) and be a dotted address or a host name;
// ports must lie in 0..65535.
bool ParseEthernetAim(const uint8_t *data, int n, EthernetAimRequest *out);
// The name must end inside its field and be a bare file name ending in
// ".rvx" (any case): no folder separators, no drive, no "..".
bool ParseConfigFile(const uint8_t *data, int n, ConfigFileRequest *out);
bool IsBareConfigName(const char *name);
// A host text a client may name: a dotted address of four numbers 0..255,
// or a name of letters, digits, '-', '_' and '.' (not starting with '-' or
// '.'), 1..15 characters.
bool IsValidAimHost(const char *text);

// ---- controller frames on the link --------------------------------------

// Frames with message codes 2 to 5 and 24 are not answered and carry no
// sequence byte.
bool CarriesSequence(uint8_t messageCode);

// Bit 7 of the sequence byte: more frames of the same batch follow.
constexpr uint8_t kBatchBit = 0x80;

// A frame from a client, ready to be queued on the server.
struct ClientFrame {
    frame::ControllerFrame frame;   // sequence byte taken out, checksum sound
    uint8_t sequence = 0;
    bool batch = false;
    bool answered = false;
};
// Checks and unpacks a frame a client sent: n must equal L + 1, the
// checksum must be sound, the start byte a request's (bit 7 set: 0xAA or a
// sequence start byte; unsolicited and error start bytes are refused), and
// the frame long enough for its code (5 bytes) and, when it is answered, for
// the sequence byte before the checksum (6 bytes). The sequence byte is
// taken out: L - 1, checksum old - seq - 1.
bool TakeClientFrame(const uint8_t *bytes, int n, ClientFrame *out);

// The tag of a client's frame in the server's rings.
constexpr uint32_t kClientTagBit = 0x10000;
inline uint32_t ClientTag(uint8_t sequence, int client)
{
    return kClientTagBit + uint32_t(sequence) * 256u + uint32_t(client & 0xFF);
}
inline bool IsClientTag(uint32_t tag) { return (tag & kClientTagBit) != 0; }
inline uint8_t TagSequence(uint32_t tag) { return uint8_t(tag >> 8); }
inline int TagClient(uint32_t tag) { return int(tag & 0xFF); }

// The slave's answer to a client: the answer with the client's sequence
// byte inserted before its checksum (L + 1, checksum + seq + 1). n must be
// the answer's L + 1 (at most 255 bytes); out needs n + 1 bytes. Returns the
// size written, 0 when the answer does not fit.
int BuildClientAnswer(const uint8_t *answer, std::size_t n, uint8_t sequence, uint8_t *out, std::size_t capacity);

// ---- the error frame ------------------------------------------------------

constexpr int kErrorFrameSize = 9;
constexpr uint8_t kErrorStart = 0x77;
constexpr uint32_t kRelayedBit = 0x40000000;
constexpr uint8_t kRs485SlaveBit = 0x80;

// [0x77][8][slave | 0x80 on RS485][r16..23][r24..31][r0..7][r8..15][seq][sum]
// with r = result | 0x40000000.
void BuildErrorFrame(int32_t result, int slave, bool rs485, uint8_t sequence, uint8_t out[kErrorFrameSize]);
struct ErrorFrame {
    int slave = 0;
    uint32_t value = 0;      // carries 0x40000000
    uint8_t sequence = 0;
};
bool ParseErrorFrame(const uint8_t *bytes, std::size_t n, ErrorFrame *out);

// ---- unsolicited frames for the clients ------------------------------------

// Process updates (0x33) and state frames (0x44 to 0x47) of the slaves go to
// every client as they came.
bool ForwardedToClients(uint8_t start);
// On RS485 the server tells its clients a state group's new bits with an 'E'
// frame {0x45, 6, slave, group, low, high, sum}.
constexpr int kStateFrameESize = 7;
void BuildStateFrameE(int slave, int group, uint16_t value, uint8_t out[kStateFrameESize]);

}  // namespace tavi::net
