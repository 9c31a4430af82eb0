/*
 * Builds, checks, stores and compares the communication settings record. Bytes from a file are
 * laid over the defaults, get the start values forced on them and are then sanitised; host values
 * go into an existing record and through the same sanitiser. DecideSettingsChange then compares
 * the old and new records with the state of the link and reports what has to be reopened or
 * updated. The last functions pack and unpack the configuration path request and map message codes
 * to counters. All state is passed in by the caller.
 */
#include "tavi/core/settings/comm_settings.h"

#include "tavi/core/text/text.h"

#include <cstdio>
#include <cstring>

namespace tavi {

// The position is what gets stored in baudIndex, so the order must stay as it is, although it does
// not rise throughout: index 10 is 256000 and 11 is 230400.
const int32_t kBaudTable[kBaudCount] = {1200,   2400,   4800,   9600,   19200,  38400,  56000,
                                        57600,  115200, 128000, 256000, 230400, 460800, 921600};

namespace {

constexpr int32_t kDefaultBaudIndex = 8;
constexpr int32_t kDefaultRetries = 8;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Cuts the text at its last byte; the 16-byte address keeps at most 15 characters.
template <std::size_t N>
void Terminate(char (&field)[N])
{
    field[N - 1] = '\0';
}

}  // namespace

CommSettings DefaultCommSettings()
{
    CommSettings s;
    // Fields not set below stay 0, among them protocol (TCP), parity (even), the local port and
    // switches such as comOn, which CommSettingsFromBytes turns on.
    std::memset(&s, 0, sizeof s);
    s.comPort = 1;
    s.baudIndex = kDefaultBaudIndex;
    s.medium = kMediumSerial;
    s.answerTimeout = 150;
    s.retries = kDefaultRetries;
    s.retryPause = 250;
    s.canTxBase = 0x120;
    s.canRxBase = 0x160;
    s.canBitRate = 7;
    s.canFlags = 2;
    s.remotePort = kDefaultRemotePort;
    s.showTerminal = 1;
    return s;
}

void SanitizeCommSettings(CommSettings &s)
{
    Terminate(s.ipAddress);
    Terminate(s.ecatAdapter);
    Terminate(s.ecatDescription);
    // Indexes move to the nearest end, so a baud index of 20 becomes 13. Retries below are
    // replaced instead: 200 becomes 8, not 150.
    s.baudIndex = Clamp(s.baudIndex, 0, kBaudCount - 1);
    s.canBitRate = Clamp(s.canBitRate, 0, kCanBitRateCount - 1);
    if (s.retries < 1 || s.retries > 150)
        s.retries = kDefaultRetries;
    // A time-out below 1 ms would make the reader wait without limit.
    if (s.answerTimeout < 1)
        s.answerTimeout = 1;
    if (s.retryPause < 0)
        s.retryPause = 0;
    s.canPacing = Clamp(s.canPacing, 0, 1000);
    if (s.protocol < 0 || s.protocol > 1)
        s.protocol = 0;
    if (s.parity < 0 || s.parity >= kParityCount)
        s.parity = 0;
    if (s.medium < kMediumRs485 || s.medium > kMediumEtherCat)
        s.medium = kMediumSerial;
}

int32_t BaudRateOf(int32_t baudIndex)
{
    // Checked here too, so that a record that has not been sanitised cannot read outside the
    // table.
    if (baudIndex < 0 || baudIndex >= kBaudCount)
        baudIndex = kDefaultBaudIndex;
    return kBaudTable[baudIndex];
}

CommSettings CommSettingsFromBytes(const void *data, std::size_t size)
{
    CommSettings s = DefaultCommSettings();
    // A 100-byte record ends after noDelay, so showTerminal keeps its default 1 and both EtherCAT
    // texts stay empty. Bytes beyond the record size are ignored.
    if (data != nullptr && size > 0)
        std::memcpy(&s, data, size < sizeof s ? size : sizeof s);
    // Every start takes these, whatever the file holds.
    s.msgPolling = 1;
    s.msgText = 1;
    s.localSending = 1;
    s.comOn = 1;
    s.seqNumbering = 1;
    s.stateRecovery = 1;
    s.parity = 0;
    // Runs last so that it sees the final mix of defaults, file bytes and forced values.
    SanitizeCommSettings(s);
    return s;
}

bool LoadCommSettingsFile(const char *path, CommSettings &out)
{
    unsigned char buf[sizeof(CommSettings)];
    std::size_t n = 0;
    bool read = false;
    if (path != nullptr) {
        if (std::FILE *f = std::fopen(path, "rb")) {
            n = std::fread(buf, 1, sizeof buf, f);
            // The error flag has to be read before fclose. An empty file is no error: it counts as
            // read and goes through CommSettingsFromBytes with 0 bytes.
            read = !std::ferror(f);
            std::fclose(f);
            if (!read)
                n = 0;
        }
    }
    if (!read) {
        out = DefaultCommSettings();
        return false;
    }
    out = CommSettingsFromBytes(buf, n);
    return true;
}

bool SaveCommSettingsFile(const char *path, const CommSettings &s)
{
    if (path == nullptr)
        return false;
    std::FILE *f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    // The caller's record is const, so the texts are terminated in a copy; numeric fields are
    // written as they stand.
    CommSettings copy = s;
    Terminate(copy.ipAddress);
    Terminate(copy.ecatAdapter);
    Terminate(copy.ecatDescription);
    bool ok = std::fwrite(&copy, 1, sizeof copy, f) == sizeof copy;
    // Buffered bytes may reach the disk only at fclose, so its result counts. It stands on the
    // left of && so that the file is closed even after a failed write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

void PutComPar(CommSettings &s, const ComParValues &v, bool extended)
{
    s.comPort = v.comPort;
    s.baudIndex = v.baudIndex;
    s.medium = v.medium;
    s.canTxBase = v.canTxBase;
    s.canRxBase = v.canRxBase;
    s.canBitRate = v.canBitRate;
    s.canFlags = v.canFlag != 0 ? 2 : 4;
    s.answerTimeout = v.answerTimeout;
    s.retryPause = v.retryPause;
    s.retries = v.retries;
    s.localPort = 0;
    if (extended) {
        if (v.ipAddress != nullptr)
            CopyText(s.ipAddress, sizeof s.ipAddress, v.ipAddress);
        s.remotePort = v.remotePort;
        // Follows from the port alone: 10001 gives 0, 10002 gives 1. The plain call sets protocol
        // 0 but leaves the stored address, remote port and no-delay untouched.
        s.protocol = v.remotePort == kDefaultRemotePort ? 0 : 1;
        s.noDelay = v.noDelay;
        s.showTerminal = 0;
    } else {
        s.protocol = 0;
    }
    // Values may change here, so GetComPar can return others than were put in: retries 0 reads
    // back as 8.
    SanitizeCommSettings(s);
}

ComParReadback GetComPar(const CommSettings &s)
{
    ComParReadback r;
    std::memset(&r, 0, sizeof r);
    r.comPort = s.comPort;
    r.baudIndex = s.baudIndex;
    r.medium = s.medium;
    r.canTxBase = s.canTxBase;
    r.canRxBase = s.canRxBase;
    r.canBitRate = s.canBitRate;
    // Reverses PutComPar's mapping, but only as a switch: a canFlag of 5 is stored as 2 and reads
    // back as 1.
    r.canFlag = s.canFlags == 2 ? 1 : 0;
    r.ignored = 0;
    r.answerTimeout = s.answerTimeout;
    r.retryPause = s.retryPause;
    r.retries = s.retries;
    std::memcpy(r.ipAddress, s.ipAddress, sizeof r.ipAddress);
    r.ipAddress[sizeof r.ipAddress - 1] = '\0';
    r.remotePort = s.remotePort;
    r.noDelay = s.noDelay;
    return r;
}

SettingsChange DecideSettingsChange(const CommSettings &o, const CommSettings &n, const LinkState &link)
{
    SettingsChange c;
    // A closed medium forces a reopen even when the records are equal. Changed time-outs and
    // retries reopen nothing.
    c.reopen = o.comPort != n.comPort || o.baudIndex != n.baudIndex || o.parity != n.parity ||
               o.medium != n.medium || !link.mediumOpen;
    if (n.medium == kMediumEthernet) {
        // Address and ports matter only when the new medium is Ethernet. A socket that exists but
        // is not connected also asks for a reopen, so applying the same record again retries the
        // connection.
        c.reopen = c.reopen ||
                   std::strncmp(o.ipAddress, n.ipAddress, sizeof o.ipAddress) != 0 ||
                   o.remotePort != n.remotePort || o.localPort != n.localPort ||
                   o.protocol != n.protocol ||
                   (link.ethernetSocketExists && !link.ethernetConnected);
    }
    if (n.medium == kMediumEtherCat) {
        c.reopen = c.reopen || std::memcmp(o.ecatAdapter, n.ecatAdapter, sizeof o.ecatAdapter) != 0 ||
                   std::memcmp(o.ecatDescription, n.ecatDescription, sizeof o.ecatDescription) != 0;
    }
    // Depends on a CAN link existing, not on the new medium, and can be set together with reopen.
    c.canRestart = link.canLinkExists &&
                   (o.canBitRate != n.canBitRate || o.canTxBase != n.canTxBase ||
                    o.canRxBase != n.canRxBase || o.canFlags != n.canFlags);
    c.terminalUpdate = n.medium == kMediumEthernet && link.ethernetSocketExists &&
                       (o.noDelay != n.noDelay || o.showTerminal != n.showTerminal);
    c.leaveEtherCat = o.medium == kMediumEtherCat && n.medium != kMediumEtherCat;
    return c;
}

bool BuildCnfFileRecord(const char *path, uint8_t (&out)[kCnfFileRecordSize])
{
    std::memset(out, 0, sizeof out);
    out[0] = 0x55;
    out[1] = 0xD9;
    if (path == nullptr)
        return false;
    std::size_t n = std::strlen(path);
    // The 3 bytes kept back are the two prefix bytes and a closing zero, which the memset above
    // supplies. On failure out still holds the prefix and zeros.
    if (n > kCnfFileRecordSize - 3)
        return false;
    std::memcpy(out + 2, path, n);
    return true;
}

bool ParseCnfFileRecord(const uint8_t *data, std::size_t size, char *path, std::size_t pathSize)
{
    if (path != nullptr && pathSize > 0)
        path[0] = '\0';
    if (data == nullptr || size < 2 || data[0] != 0x55 || data[1] != 0xD9)
        return false;
    // The size test above keeps size - 2 from wrapping below zero. A 300-byte buffer is searched
    // only as far as a 250-byte record reaches, which leaves 248 bytes for path and terminator.
    std::size_t avail = size > kCnfFileRecordSize ? kCnfFileRecordSize - 2 : size - 2;
    std::size_t n = BoundedLength(reinterpret_cast<const char *>(data + 2), avail);
    if (n >= avail || n == 0 || path == nullptr || n >= pathSize)
        return false;  // unterminated, empty, or too long for the caller
    std::memcpy(path, data + 2, n);
    path[n] = '\0';
    return true;
}

// Codes 4 to 9 trade places (4 with 7, 5 with 6, 8 with 9) and 24 takes index 19, so the counted
// codes fill 0 to 19 without a clash. A caller must test for 255 before using the result as an
// index.
uint8_t TrafficIndexOfCode(uint8_t code)
{
    switch (code) {
    case 4: return 7;
    case 5: return 6;
    case 6: return 5;
    case 7: return 4;
    case 8: return 9;
    case 9: return 8;
    case 24: return 19;
    default: break;
    }
    if (code <= 3 || (code >= 10 && code <= 18))
        return code;
    return 255;
}

}  // namespace tavi
