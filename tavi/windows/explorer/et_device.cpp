/*
 * Turns a description datagram into an EtDevice record and derives from such records the labels,
 * rows, serial number, file name and toolbar state the explorer uses. ParseDescription writes into
 * a fresh record, so a field the datagram does not supply keeps its default, often -1 for "not
 * reported". The text functions test for that mark before they look at flag bits, which is how
 * parsing and display stay in step. No function here keeps state or takes a lock, so a caller that
 * shares a record between threads must guard it.
 */
#include "tavi/windows/explorer/et_device.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/ethservice/service_frames.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/socket/socket_text.h"

namespace tavi::explorer {

namespace {

using namespace ethservice;

// The explorer takes up to 25 characters of a device server's name.
constexpr std::size_t kServerNameChars = 25;

// Taking the array by reference fixes the length at six bytes. The result has 17 characters, such
// as "00 1a 0b 12 34 50", and so fits EtDevice::mac with its terminator.
std::string MacText(const std::uint8_t (&mac)[6])
{
    return FormatString("%02x %02x %02x %02x %02x %02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

const char *YesNo(int value, int bit)
{
    // The test for -1 must come before the mask: -1 has every bit set, so any bit asked for would
    // read "Yes".
    if (value == -1)
        return "-";
    return (value & bit) ? "Yes" : "No";
}

// Negative means not reported and shows as "-"; 0 is a real value and is printed.
std::string Number(long value) { return value < 0 ? std::string("-") : FormatString("%ld", value); }

}  // namespace

bool operator==(const EtPortStatus &a, const EtPortStatus &b)
{
    return a.unanswered == b.unanswered && a.port == b.port;
}

// Address, seen, shownSockets and the port status are left out on purpose. They change through
// polling and display, and counting them would report a changed description when the device sent
// the same one.
bool SameDescription(const EtDevice &a, const EtDevice &b)
{
    if (std::strcmp(a.company, b.company) != 0 || std::strcmp(a.mac, b.mac) != 0 ||
        std::strcmp(a.firmware, b.firmware) != 0 || std::strcmp(a.bootFirmware, b.bootFirmware) != 0 ||
        std::strcmp(a.fpgaFirmware, b.fpgaFirmware) != 0)
        return false;
    if (a.basePort != b.basePort || a.socketCount != b.socketCount || a.flags != b.flags ||
        a.comVersion != b.comVersion || a.slaveId != b.slaveId || a.background != b.background || a.image != b.image)
        return false;
    // Comparing the full array is fine when fewer sockets were reported, because the unused
    // entries hold the same defaults on both sides.
    for (int i = 0; i < kMaxSockets; ++i) {
        const EtSocket &x = a.sockets[i], &y = b.sockets[i];
        if (x.peerAddress != y.peerAddress || x.peerPort != y.peerPort || x.flags != y.flags || x.image != y.image)
            return false;
    }
    return true;
}

bool ParseDescription(const std::uint8_t *data, std::size_t n, const char *source, EtDevice *out)
{
    // The record is built locally and copied at the end, so *out stays untouched whenever false is
    // returned.
    EtDevice d;
    CopyText(d.address, sizeof d.address, source ? source : "");
    switch (DescriptionKind(data, n)) {
    case kKindController: {
        ControllerDescription c;
        // Every socket the device names must be in the datagram.
        if (!ParseControllerDescription(data, n, &c) || c.socketCount < c.namedSockets)
            return false;
        CopyText(d.company, sizeof d.company, kCompanyController);
        CopyText(d.mac, sizeof d.mac, MacText(c.mac).c_str());
        d.basePort = c.basePort;
        // This is the number of sockets the device names, which decides how many tree items
        // appear. The loop below follows the records present in the datagram, which may be more.
        d.socketCount = static_cast<std::uint8_t>(c.namedSockets);
        d.flags = static_cast<std::int16_t>(c.flags);
        d.image = (c.flags & 1) ? kImageBootController : kImageController;
        d.comVersion = static_cast<std::int16_t>(c.protocolVersion);
        d.slaveId = c.slaveId;
        d.background = c.background;
        CopyText(d.firmware, sizeof d.firmware, c.firmware);
        CopyText(d.bootFirmware, sizeof d.bootFirmware, c.bootFirmware);
        CopyText(d.fpgaFirmware, sizeof d.fpgaFirmware, c.fpgaFirmware);
        for (int i = 0; i < c.socketCount; ++i) {
            d.sockets[i].peerAddress = c.sockets[i].peerAddress;
            d.sockets[i].peerPort = c.sockets[i].peerPort;
            d.sockets[i].flags = static_cast<std::int16_t>(c.sockets[i].flags);
            d.sockets[i].image = c.sockets[i].peerAddress ? kImageSocketConnected : kImageSocketFree;
        }
        break;
    }
    case kKindDeviceServer: {
        DeviceServerDescription s;
        if (!ParseDeviceServer(data, n, kServerNameChars, &s))
            return false;
        CopyText(d.company, sizeof d.company, kCompanyDeviceServer);
        CopyText(d.mac, sizeof d.mac, MacText(s.mac).c_str());
        CopyText(d.firmware, sizeof d.firmware, s.name);
        CopyText(d.bootFirmware, sizeof d.bootFirmware, "-");
        CopyText(d.fpgaFirmware, sizeof d.fpgaFirmware, "-");
        // A device server gets a fixed base port, and CoreSerial and ConfigurationFileFor
        // recognise it by that port. Its flags and its socket's flags stay -1, so "Duplex" and
        // "Boot mode" show "-" and the socket label ends in "-> ?".
        d.basePort = kDeviceServerPort;
        d.socketCount = 1;
        d.image = kImageDeviceServer;
        break;
    }
    default:
        return false;
    }
    *out = d;
    return true;
}

// The kind is read back from the company text, so this holds only while ParseDescription writes
// the same constant. A default record, with an empty company, is no controller.
bool IsController(const EtDevice &d) { return std::strcmp(d.company, kCompanyController) == 0; }

// The value -1 has bit 0 set and must be excluded, or a device that reported no flags would seem
// to be in boot mode.
bool InBootMode(const EtDevice &d) { return d.flags != -1 && (d.flags & 1) != 0; }

bool ValidSlaveId(int id) { return id >= 0 && id <= 31; }

bool WantsStopCounter(const EtDevice &d)
{
    // Flags 1 and 5 qualify, 3 does not because bit 1 is set, and -1 already fails in InBootMode.
    return IsController(d) && InBootMode(d) && (d.flags & 2) == 0 && ValidSlaveId(d.slaveId);
}

std::string DeviceLabel(const EtDevice &d)
{
    if (IsController(d))
        return FormatString("%s %s%s", d.address, d.firmware, InBootMode(d) ? " (BOOT)" : "");
    return FormatString("%s %s", d.address, d.company);
}

std::string SocketLabel(const EtDevice &d, int socket)
{
    if (socket < 0 || socket >= kMaxSockets)
        return std::string();
    const EtSocket &s = d.sockets[socket];
    // The sum is made in long, so it cannot wrap at 16 bits: base port 65535 with socket 2 gives
    // 65537.
    const long port = static_cast<long>(d.basePort) + socket;
    if (s.flags == -1)
        return FormatString("Port %ld -> ?", port);
    if (s.peerAddress)
        return FormatString("Port %ld -> %s:%hu, %s", port, IpToText(s.peerAddress).c_str(), s.peerPort,
                            (s.flags & 2) ? "UDP" : "TCP");
    return FormatString("Port %ld", port);
}

std::string CoreSerial(const EtDevice &d)
{
    if (d.basePort == kDeviceServerPort)
        return "-";
    char digits[sizeof d.mac];
    CopyText(digits, sizeof digits, d.mac);
    RemoveSpaces(digits);
    // At least one digit must follow the six that are skipped, otherwise the loop below would
    // start at or past the end of the text.
    if (std::strlen(digits) < 7)
        return "-";
    unsigned long value = 0;
    // Reads at most six digits, 24 bits, so value cannot overflow. For "00 1a 0b 12 34 50" these
    // are 123450 hex; the shift drops the last digit and leaves 12345 hex, printed as 74565.
    for (const char *p = digits + 6; *p && p < digits + 12; ++p) {
        const int h = HexDigit(*p);
        if (h < 0)
            return "-";
        value = value * 16 + static_cast<unsigned long>(h);
    }
    return FormatString("%ld", static_cast<long>(value >> 4));
}

Rows DeviceRows(const EtDevice &d)
{
    return Rows{
        {"Company", d.company},
        {"Mac address", d.mac},
        {"IP", d.address},
        {"Duplex", YesNo(d.flags, 4)},
        {"Boot mode", YesNo(d.flags, 1)},
        {"Num sockets", Number(d.socketCount)},
        {"Base port", Number(d.basePort)},
        {"Firmware", d.firmware},
        {"Firmware Boot", d.bootFirmware},
        {"Firmware Altera", d.fpgaFirmware},
        {"Core S/N", CoreSerial(d)},
        {"Com version", Number(d.comVersion)},
        {"Slave id", Number(d.slaveId)},
        {"BG implemented", YesNo(d.background, 1)},
    };
}

Rows SocketRows(const EtDevice &d, int socket, const std::uint32_t *localAddresses, int localCount,
                bool *noResponse)
{
    *noResponse = false;
    Rows rows;
    if (socket < 0 || socket >= kMaxSockets)
        return rows;
    const EtSocket &s = d.sockets[socket];
    const EtPortStatus &st = d.status[socket];
    const PortStatus &p = st.port;
    // A socket whose flags were not reported is exempt from the "No Response!" display and goes on
    // to show "?" as its peer.
    if (st.unanswered >= 2 && s.flags != -1) {
        *noResponse = true;
        rows.emplace_back("ERROR:", "No Response!");
        return rows;
    }
    std::string peer;
    if (s.flags == -1) {
        peer = "?";
    } else if (s.peerAddress) {
        peer = FormatString("%s:%hu", IpToText(s.peerAddress).c_str(), s.peerPort);
        // The words are compared bit for bit, so both sides must use the same byte order. A null
        // localAddresses ends the loop at once.
        for (int i = 0; i < localCount && localAddresses; ++i)
            if (localAddresses[i] == s.peerAddress) {
                peer += " ( this computer)";
                break;
            }
    } else {
        peer = "None";
    }
    rows.emplace_back("Connected to", peer);
    rows.emplace_back("Protocol", s.flags != -1 && s.peerAddress ? ((s.flags & 2) ? "UDP" : "TCP") : "-");
    // Port number 0 is taken to mean that no port status has been stored yet, and the detail rows
    // are left out.
    if (p.portNumber != 0) {
        rows.emplace_back("Port", FormatString("%ld", static_cast<long>(p.portNumber)));
        rows.emplace_back("Tr buffer size", FormatString("%ld", static_cast<long>(p.transmitSize)));
        rows.emplace_back("Rc buffer size", FormatString("%ld", static_cast<long>(p.receiveSize)));
        rows.emplace_back("Packet timeout  (sdelans_t)", FormatString("%ld", static_cast<long>(p.packetTimeout)));
        rows.emplace_back("Packet min size (soc_min_trpac)", FormatString("%ld", static_cast<long>(p.packetMinimum)));
        rows.emplace_back("slock", FormatString("%ld", static_cast<long>(p.slock)));
        rows.emplace_back("dis_msg", FormatString("%ld", static_cast<long>(p.disMsg)));
        rows.emplace_back("port slave id", FormatString("0x%0x", static_cast<unsigned>(p.portSlaveId)));
    }
    return rows;
}

bool IsSafeFirmwareName(const char *name)
{
    // Two dots in a row are refused first, since the loop below accepts a dot as a character:
    // "v1.2-a" passes, "v1..2" does not.
    if (!name || !*name || std::strstr(name, "..") != nullptr)
        return false;
    for (const char *p = name; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return IsSafePathComponent(name);
}

bool ConfigurationFileFor(const EtDevice &d, const char *folder, char *out, std::size_t size)
{
    if (!out || size == 0)
        return false;
    // Emptied before any check, so a refused name leaves no old path in the caller's buffer.
    out[0] = '\0';
    const bool server = !IsController(d) && d.basePort == kDeviceServerPort;
    const char *name = server ? d.company : d.firmware;
    if (!IsSafeFirmwareName(name))
        return false;
    // The name has at most 24 characters; with ".rvx" and the terminator that makes 29 bytes of
    // the 33 here.
    char file[sizeof d.firmware + 8];
    std::snprintf(file, sizeof file, "%s.rvx", name);
    return JoinPath(out, size, folder, file);
}

ToolbarState ToolbarStateOf(const Selection &s)
{
    ToolbarState t{};
    t.test = s.device;
    t.boot = s.device;
    t.normal = s.device && s.deviceInBoot;
    // Connecting needs a socket without a peer and breaking needs one with a peer, so the two are
    // never enabled together.
    t.connect = s.controller && s.socket && !s.socketHasPeer;
    t.connectSwitch = t.connect;
    t.breakLink = s.socket && s.socketHasPeer;
    t.newIp = s.device;
    return t;
}

}  // namespace tavi::explorer
