// The communication settings record: its layout (stored raw in "comtavi.sav"
// and sent whole between library instances), its defaults, the one sanitiser
// every record passes whatever its source, the settings file, the values of
// the host's settings calls, and the decision which parts of a link a new
// record changes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

#pragma pack(push, 1)
struct CommSettings {
    int32_t comPort;            // COM port number
    int32_t baudIndex;          // index into kBaudTable
    int32_t medium;             // CommMedium
    int32_t answerTimeout;      // ms
    int32_t msgPolling;         // message-number scan and reaction to message announcements
    int32_t msgText;            // slave message text switch of the message poller
    int32_t localSending;       // requests without the privileged flag allowed
    int32_t comOn;              // communication on
    int32_t retries;            // retries of a synchronous request, 1..150
    char ipAddress[16];         // Ethernet medium: address text, always terminated
    int32_t reserved;
    int32_t canPacing;          // every n-th poll step sleeps 1 ms (0 never)
    int32_t retryPause;         // ms
    int32_t parity;             // 0 even, 1 odd, 2 none
    int32_t canTxBase;          // CAN transmit identifier base
    int32_t canRxBase;          // CAN receive identifier base
    int32_t canBitRate;         // CAN bit-rate index 0..7
    int32_t canFlags;
    int16_t localPort;          // local port of the Ethernet socket
    int16_t protocol;           // 0 TCP, 1 UDP
    int32_t seqNumbering;       // sequence numbering switch
    int32_t remotePort;
    int32_t noDelay;            // socket option 1 of the Ethernet socket
    int32_t showTerminal;       // show the Ethernet terminal window
    int32_t stateRecovery;      // state-list requests and queue recovery steps
    char ecatAdapter[250];      // EtherCAT capture device name, always terminated
    char ecatDescription[250];  // EtherCAT adapter description, always terminated
};
#pragma pack(pop)

static_assert(sizeof(CommSettings) == 608, "settings record is 608 bytes");
static_assert(offsetof(CommSettings, comPort) == 0, "layout");
static_assert(offsetof(CommSettings, baudIndex) == 4, "layout");
static_assert(offsetof(CommSettings, medium) == 8, "layout");
static_assert(offsetof(CommSettings, answerTimeout) == 12, "layout");
static_assert(offsetof(CommSettings, msgPolling) == 16, "layout");
static_assert(offsetof(CommSettings, msgText) == 20, "layout");
static_assert(offsetof(CommSettings, localSending) == 24, "layout");
static_assert(offsetof(CommSettings, comOn) == 28, "layout");
static_assert(offsetof(CommSettings, retries) == 32, "layout");
static_assert(offsetof(CommSettings, ipAddress) == 36, "layout");
static_assert(offsetof(CommSettings, reserved) == 52, "layout");
static_assert(offsetof(CommSettings, canPacing) == 56, "layout");
static_assert(offsetof(CommSettings, retryPause) == 60, "layout");
static_assert(offsetof(CommSettings, parity) == 64, "layout");
static_assert(offsetof(CommSettings, canTxBase) == 68, "layout");
static_assert(offsetof(CommSettings, canRxBase) == 72, "layout");
static_assert(offsetof(CommSettings, canBitRate) == 76, "layout");
static_assert(offsetof(CommSettings, canFlags) == 80, "layout");
static_assert(offsetof(CommSettings, localPort) == 84, "layout");
static_assert(offsetof(CommSettings, protocol) == 86, "layout");
static_assert(offsetof(CommSettings, seqNumbering) == 88, "layout");
static_assert(offsetof(CommSettings, remotePort) == 92, "layout");
static_assert(offsetof(CommSettings, noDelay) == 96, "layout");
static_assert(offsetof(CommSettings, showTerminal) == 100, "layout");
static_assert(offsetof(CommSettings, stateRecovery) == 104, "layout");
static_assert(offsetof(CommSettings, ecatAdapter) == 108, "layout");
static_assert(offsetof(CommSettings, ecatDescription) == 358, "layout");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is stored raw, little-endian");
#endif

enum CommMedium : int32_t {
    kMediumRs485 = 0,
    kMediumSerial = 1,  // RS232 or USB serial
    kMediumCan = 2,
    kMediumEthernet = 3,
    kMediumEtherCat = 4,
};

constexpr int kBaudCount = 14;
extern const int32_t kBaudTable[kBaudCount];
constexpr int kCanBitRateCount = 8;
constexpr int kParityCount = 3;
constexpr int32_t kDefaultRemotePort = 10001;
constexpr const char *kSettingsFileName = "comtavi.sav";

// The record of a controller that has no settings file.
CommSettings DefaultCommSettings();

// Brings any record into the range the library can use, whatever its source
// (settings file, host call, setup window, another library instance): text
// fields terminated; baud index limited to 0..13 and CAN bit-rate index to
// 0..7; retries outside 1..150 become 8; answer time-out at least 1 ms,
// retry pause at least 0, CAN pacing 0..1000; protocol outside 0..1 becomes
// 0; parity outside the parity table and medium outside 0..4 take their
// defaults.
void SanitizeCommSettings(CommSettings &s);

// Bits per second of a baud index; an index outside the table gives the
// rate of the default index 8.
int32_t BaudRateOf(int32_t baudIndex);

// Loading the settings file: starts from the defaults, lays the first bytes
// of data (up to 608) over them, forces the values that every start takes
// (switches on, parity 0) and sanitises. A short record leaves the rest of
// the defaults in place.
CommSettings CommSettingsFromBytes(const void *data, std::size_t size);

// Reads the settings file; a missing or unreadable file gives the defaults.
// Returns true when the file was read.
bool LoadCommSettingsFile(const char *path, CommSettings &out);

// Writes the 608 bytes anew. Returns false when the file cannot be created
// or written (the caller reports it).
bool SaveCommSettingsFile(const char *path, const CommSettings &s);

// The values of the host's settings calls, in their order.
struct ComParValues {
    int32_t comPort = 0;
    int32_t baudIndex = 0;
    int32_t medium = 0;
    int32_t canTxBase = 0;
    int32_t canRxBase = 0;
    int32_t canBitRate = 0;
    int32_t canFlag = 0;      // non-zero: CAN flags 2, else 4
    int32_t ignored = 0;      // always 0 when read back
    int32_t answerTimeout = 0;
    int32_t retryPause = 0;
    int32_t retries = 0;
    // the extended call only
    const char *ipAddress = nullptr;  // null keeps the stored address
    int32_t remotePort = 0;
    int32_t noDelay = 0;
};

// Puts the values of the settings call into a copy of the controller's
// record (then sanitised). Extended: also the address, remote port (10001
// selects TCP, any other UDP), no-delay and show-terminal 0; plain: TCP.
void PutComPar(CommSettings &s, const ComParValues &v, bool extended);

// The stored values in the order of the settings call; canFlag is 1 when
// the CAN flags are 2, else 0; the ignored value is 0.
struct ComParReadback {
    int32_t comPort, baudIndex, medium, canTxBase, canRxBase, canBitRate, canFlag, ignored,
        answerTimeout, retryPause, retries;
    char ipAddress[16];
    int32_t remotePort, noDelay;
};
ComParReadback GetComPar(const CommSettings &s);

// What applying a new record changes on the open link.
struct LinkState {
    bool mediumOpen = false;
    bool canLinkExists = false;
    bool ethernetSocketExists = false;
    bool ethernetConnected = false;
};
struct SettingsChange {
    bool reopen = false;          // close and open the medium again
    bool canRestart = false;      // reopen the CAN link only
    bool terminalUpdate = false;  // no-delay or show-terminal switch of the Ethernet link
    bool leaveEtherCat = false;   // the old medium was EtherCAT, the new one is not
};
SettingsChange DecideSettingsChange(const CommSettings &oldS, const CommSettings &newS,
                                    const LinkState &link);

// The request that makes another library instance load a configuration:
// 250 bytes {0x55, 0xD9, path of at most 247 characters, zero fill}.
constexpr std::size_t kCnfFileRecordSize = 250;
// Returns false (path not put in) when the path is longer than 247 characters.
bool BuildCnfFileRecord(const char *path, uint8_t (&out)[kCnfFileRecordSize]);
// Takes the path out of a received record; false when the prefix is wrong,
// the path is empty, unterminated within the record, or does not fit.
bool ParseCnfFileRecord(const uint8_t *data, std::size_t size, char *path, std::size_t pathSize);

// Traffic counter index of a message code; 255 for codes that are not counted.
uint8_t TrafficIndexOfCode(uint8_t code);

}  // namespace tavi
