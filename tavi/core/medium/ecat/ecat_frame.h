// EtherCAT frames and datagrams as plain bytes: the Ethernet and EtherCAT
// headers the master sends, one datagram at a time, and the split of a
// received frame into its datagrams. No platform here: the adapter sends and
// receives the bytes, the master decides what they mean.
//
// A datagram: command, index, address (16-bit ADP then 16-bit ADO, little
// endian), length word (bits 0-10 the data length, bit 15 "more datagrams
// follow"), interrupt word, data, working counter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavi::ecat {

constexpr uint16_t kEtherType = 0x88A4;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kFrameHeader = 16;       // Ethernet header + EtherCAT header
constexpr std::size_t kDatagramOverhead = 12;  // header 10 + working counter 2
// The Ethernet payload holds at most 1500 bytes: EtherCAT header + datagrams.
constexpr std::size_t kMaxFrameDatagramBytes = 1498;
constexpr std::size_t kMaxFrame = kFrameHeader + kMaxFrameDatagramBytes;
// Datagram bytes the master puts into one frame of per-slave datagrams.
constexpr std::size_t kMultiSlaveLimit = 1374;
constexpr std::size_t kStreamReadLimit = 1362;     // before a ring read
constexpr std::size_t kStreamPointerLimit = 1371;  // before a pointer read
constexpr std::size_t kScanLimit = 1348;
constexpr int kMaxRecords = 120;

constexpr int kMaxSlaves = 32;
constexpr uint16_t kStationBase = 0x20;

enum Command : uint8_t {
    kAPRD = 1,
    kAPWR = 2,
    kFPRD = 4,
    kFPWR = 5,
    kBWR = 8,
    kFRMW = 14,
};

// Index bytes: whose answer a received frame is (its first datagram's).
enum Index : uint8_t {
    kIdxRingRead = 0,
    kIdxPointerRead = 1,
    kIdxStreamWrite = 2,
    kIdxBroadcast = 0x80,
    kIdxGet = 0x81,
    kIdxEepromRead = 0x82,
    kIdxSet = 0x83,
    kIdxLinkTest = 0x84,
    kIdxScan = 0x85,
    kIdxEepromWrite = 0x86,
    kIdxInfo = 0x87,
    kIdxClock = 0x88,
    kIdxDrift = 0x89,
};

// Slave memory.
enum Register : uint16_t {
    kRegStation = 0x0010,
    kRegDlControl = 0x0100,
    kRegLoopControl = 0x0101,
    kRegAlControl = 0x0120,
    kRegEepromConfig = 0x0500,
    kRegEepromControl = 0x0502,
    kRegEepromCommand = 0x0503,
    kRegEepromAddress = 0x0504,
    kRegEepromData = 0x0508,
    kRegSyncManagers = 0x0830,
    kRegReceiveTimes = 0x0900,
    kRegSystemTime = 0x0910,
    kRegLocalReceiveTime = 0x0918,
    kRegSystemTimeOffset = 0x0920,
    kRegSystemTimeDelay = 0x0928,
    kRegInfo = 0x1700,
    kRegOutPointer = 0x17E0,  // the slave's out-ring write position
    kRegInPointer = 0x17F0,   // the master's in-ring write position (0x1C00 + offset)
    kRegOutRing = 0x1800,
    kRegInRing = 0x1C00,
};
constexpr std::size_t kInfoBytes = 26;
constexpr std::size_t kRingSize = 1024;
constexpr uint16_t kRingMask = 0x3FF;

// The master's source address; the slaves return its frames with 0x02 added
// to the first byte.
extern const uint8_t kMasterMac[6];
constexpr uint8_t kReturnedMacFirst = 0x02;

// Address words: position addressing (ADP = minus the position) and station
// addressing (ADP = 0x20 + slave).
constexpr uint32_t PositionAddress(int position, uint16_t offset)
{
    return static_cast<uint16_t>(-position) | static_cast<uint32_t>(offset) << 16;
}
constexpr uint32_t StationAddress(int slave, uint16_t offset)
{
    return static_cast<uint16_t>(kStationBase + slave) | static_cast<uint32_t>(offset) << 16;
}

// Little-endian values of `bytes` bytes (1..8), as the slaves keep them.
void PutLe(uint8_t *p, uint64_t value, int bytes);
uint64_t GetLe(const uint8_t *p, int bytes);

// Writes one datagram at out; returns its size (length + 12). data may be
// null for zeros.
std::size_t BuildDatagram(uint32_t address, const uint8_t *data, uint8_t *out, uint16_t length, uint8_t command,
                          bool more, uint8_t index);
inline std::size_t BuildReadDatagram(uint32_t address, uint8_t *out, uint16_t length, uint8_t command, bool more,
                                     uint8_t index)
{
    return BuildDatagram(address, nullptr, out, length, command, more, index);
}

struct Datagram {
    const uint8_t *datagram = nullptr;
    const uint8_t *data = nullptr;
    uint32_t address = 0;
    uint16_t length = 0;
    uint16_t workingCounter = 0;
    uint8_t command = 0;
    uint8_t index = 0;
    uint16_t Adp() const { return static_cast<uint16_t>(address); }
    uint16_t Ado() const { return static_cast<uint16_t>(address >> 16); }
};

// Splits a received frame (Ethernet header included) into at most max
// records, following the "more" bits. Everything is bounded by the captured
// length and by the EtherCAT header's length: a datagram that does not fit
// ends the list. Returns the records, or -1 when the frame is no EtherCAT
// frame of type 1.
int ParseDatagrams(const uint8_t *frame, std::size_t length, Datagram *records, int max = kMaxRecords);
int SumWorkingCounters(const Datagram *records, int n);

// The datagram bytes an EtherCAT frame says it carries (its header), or 0
// when it is too short to say; for capture headers that cannot be trusted.
std::size_t DeclaredFrameLength(const uint8_t *frame, std::size_t captured);

// One frame being put together: the headers, then datagrams; each added
// datagram sets the "more" bit of the one before it.
class FrameBuilder {
public:
    FrameBuilder();
    void Clear() { used_ = 0; last_ = nullptr; }
    // Datagram bytes so far.
    std::size_t Used() const { return used_; }
    bool Empty() const { return used_ == 0; }
    // False (nothing added) when the datagram would not fit the frame.
    bool Add(uint8_t command, uint8_t index, uint32_t address, const uint8_t *data, uint16_t length);
    bool Fits(uint16_t length) const { return used_ + length + kDatagramOverhead <= kMaxFrameDatagramBytes; }
    // Writes the EtherCAT header; returns the frame bytes and their count.
    const uint8_t *Finish(std::size_t *length);
    // Finish, as a copy.
    std::vector<uint8_t> Bytes();

private:
    uint8_t bytes_[kMaxFrame];
    std::size_t used_ = 0;
    uint8_t *last_ = nullptr;
};

// Writes the Ethernet header (broadcast destination, the master's source,
// ether type) and the EtherCAT header for datagramBytes.
void WriteFrameHeaders(uint8_t *frame, std::size_t datagramBytes);

}  // namespace tavi::ecat
