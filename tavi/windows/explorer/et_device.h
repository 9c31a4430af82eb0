// What the network explorer knows of one device on the network: the
// record it keeps per controller or device server (EtDevice), how a
// description datagram becomes one, and the texts the explorer shows of it
// (tree labels, Name/Value rows, the configuration file of "Connect +
// switch").
//
// Everything here comes from the wire: every datagram is checked against
// its length before it is read, texts are copied bounded and terminated,
// slave ids are checked before they address a slave, and a firmware name
// becomes a file name only when it cannot leave the configuration folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavi/core/ethservice/service_frames.h"

namespace tavi::explorer {

constexpr int kMaxDevices = 20;
constexpr int kMaxSockets = ethservice::kMaxControllerSockets;
constexpr std::uint16_t kDeviceServerPort = ethservice::kDirectPort;

// Images of the tree (the selected form is the next one).
constexpr std::uint8_t kImageComputer = 20;
constexpr std::uint8_t kImageDeviceServer = 21;
constexpr std::uint8_t kImageBootController = 23;
constexpr std::uint8_t kImageController = 25;
constexpr std::uint8_t kImageSocketFree = 27;
constexpr std::uint8_t kImageSocketConnected = 29;
constexpr std::uint8_t kImageNotReported = 0xFF;

// The last port status of a socket: what the device answered to the last
// query that was stored, and how many queries went unanswered since.
struct EtPortStatus {
    std::uint16_t unanswered = 0;
    ethservice::PortStatus port;
};
bool operator==(const EtPortStatus &a, const EtPortStatus &b);
inline bool operator!=(const EtPortStatus &a, const EtPortStatus &b) { return !(a == b); }

struct EtSocket {
    std::uint32_t peerAddress = 0;  // 0: none
    std::uint16_t peerPort = 0;
    std::int16_t flags = -1;        // bit 1 UDP; -1 not reported
    std::uint8_t image = kImageNotReported;
};

struct EtDevice {
    // ---- the table's own
    char address[20] = {};          // the dotted address the description came from (the key)
    std::uint32_t addressWord = 0;
    std::int32_t seen = 0;
    // ---- the description (compared to detect a change)
    char company[12] = {};
    char mac[22] = {};
    char firmware[25] = {};         // a device server's name
    char bootFirmware[25] = {};
    char fpgaFirmware[26] = {};
    std::uint16_t basePort = 0;
    std::uint8_t socketCount = 0;   // 1..4
    std::int16_t flags = -1;        // bit 0 boot mode, bit 1, bit 2 duplex; -1 not reported
    std::int16_t comVersion = -1;
    std::int16_t slaveId = -1;
    std::int16_t background = -1;   // bit 0 implemented
    std::uint8_t image = 0;
    EtSocket sockets[kMaxSockets];
    // ---- what the window shows
    std::int32_t shownSockets = 0;
    EtPortStatus status[kMaxSockets];
};

// The compared part of two descriptions (company to the last socket).
bool SameDescription(const EtDevice &a, const EtDevice &b);

constexpr const char *kCompanyController = "Olvanta";
constexpr const char *kCompanyDeviceServer = "Lantronix";

// A controller (0xE5) or device server (0xF5) description received from
// source: true with *out filled. Any other kind, or a datagram too short for
// its kind (a controller's socket records included), gives false.
bool ParseDescription(const std::uint8_t *data, std::size_t n, const char *source, EtDevice *out);
bool IsController(const EtDevice &d);
bool InBootMode(const EtDevice &d);
// A slave number taken from the wire addresses a slave only when 0..31.
bool ValidSlaveId(int id);
// A controller in boot mode (flag bit 0) whose bit 1 is clear, with a valid
// slave id, is sent "stopcnt" while "Boot holding" is on.
bool WantsStopCounter(const EtDevice &d);

// "%s %s" (address, firmware) with " (BOOT)" in boot mode for a
// controller; "%s %s" (address, company) for any other device.
std::string DeviceLabel(const EtDevice &d);
// "Port %ld -> ?", "Port %ld -> %s:%hu, %s" or "Port %ld".
std::string SocketLabel(const EtDevice &d, int socket);
// "Core S/N": the hardware address digits from the seventh on, read as hex
// and shifted right by 4; "-" for a device server (base port 10001).
std::string CoreSerial(const EtDevice &d);

using Rows = std::vector<std::pair<std::string, std::string>>;
// The Name/Value rows of a device item.
Rows DeviceRows(const EtDevice &d);
// The rows of a socket item; noResponse true when the list shows only
// "ERROR:" "No Response!" (two or more queries unanswered).
Rows SocketRows(const EtDevice &d, int socket, const std::uint32_t *localAddresses, int localCount,
                bool *noResponse);

// The configuration file of "Connect + switch": "<name>.rvx" in folder,
// named after the firmware (after the company for a device server). The
// name comes from the network: only letters, digits, '_', '.' and '-' are
// taken, no "..", nothing empty. False (out empty) when refused or too long.
bool ConfigurationFileFor(const EtDevice &d, const char *folder, char *out, std::size_t size);
bool IsSafeFirmwareName(const char *name);

// Which toolbar commands are enabled.
struct Selection {
    bool device = false;        // a device (or one of its sockets) is selected
    bool deviceInBoot = false;
    bool socket = false;        // a socket is selected
    bool socketHasPeer = false;
    bool controller = false;    // the explorer has a controller object
};
struct ToolbarState {
    bool test, boot, normal, connect, connectSwitch, breakLink, newIp;
};
ToolbarState ToolbarStateOf(const Selection &s);

}  // namespace tavi::explorer
