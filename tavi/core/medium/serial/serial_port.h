// The serial line as a medium: an overlapped COM port opened with the
// communication settings (port number, baud rate, parity), 8 data bits, one
// stop bit, no flow control.
#pragma once
#include <atomic>
#include <memory>

#include <windows.h>

#include "tavi/core/medium/medium.h"
#include "tavi/core/settings/comm_settings.h"

namespace tavi::medium {

// Baud index 10 (256000 bit/s) is opened as index 9 (128000 bit/s).
constexpr int32_t kBaudIndexUnsupported = 10;
constexpr int32_t kBaudIndexReplacement = 9;
// Parity character of a parity index ('E' for anything outside the table).
char ParityChar(int32_t parity);

class SerialPort : public Medium {
public:
    ~SerialPort() override;

    // Opens "\\.\COM<n>" with the settings. Each failure shows its box
    // ("error com port: %s ", " Get com structure Error", " Set com
    // structure Error", "Fail to alocate buffres") and leaves nothing open:
    // returns null and *error the system error. A port that refuses the line
    // settings (" Set com Error, port %ld") stays open with the rate it
    // has; *settings then holds that rate's index when it is in the table.
    // settings->baudIndex 10 becomes 9. Boxes are shown: call without the
    // communication lock.
    static std::unique_ptr<SerialPort> Open(CommSettings *settings, DWORD *error);

    int Write(const uint8_t *bytes, std::size_t count) override;
    int Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got) override;
    void ExpectBytes(std::size_t count) override { expected_ = count; }
    void Purge() override;
    void Wake() override;
    void Close() override;

    HANDLE Handle() const { return handle_; }

    // A USB serial adapter may vanish and come back under the same name:
    // when allowed, a read that fails at once closes the port and opens it
    // again with the same line settings (at most every kReopenPauseMs; until
    // it succeeds every read and write fails).
    void SetReopenable(bool on) { reopenable_ = on; }
    static constexpr DWORD kReopenPauseMs = 250;

private:
    SerialPort() = default;
    int LineErrors(std::size_t *waiting = nullptr);
    int WriteLocked(const uint8_t *bytes, std::size_t count);
    void Reopen();
    bool SetImmediateReads(bool on);
    int ReadWaiting(uint8_t *buffer, std::size_t want, int32_t timeoutMs, std::size_t *got);

    // The handle changes only on the reader's thread (Read, Reopen) and in
    // Close; Write and Purge hold this lock shared so that it never changes
    // under them.
    SRWLOCK handleLock_ = SRWLOCK_INIT;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    int32_t comPort_ = 0;
    DCB dcb_ = {};
    COMMTIMEOUTS timeouts_ = {};
    bool reopenable_ = false;
    DWORD lastReopen_ = 0;
    int32_t baud_ = 115200;
    std::size_t expected_ = 1;   // bytes the next read waits for (reader's thread)
    HANDLE readEvent_ = nullptr;
    HANDLE writeEvent_ = nullptr;
    HANDLE wakeEvent_ = nullptr;
    OVERLAPPED readOv_ = {};
    OVERLAPPED writeOv_ = {};
    // Soon after the line was last busy (a write, or bytes received) an
    // answer is likely on its way: the reader then looks at what is waiting
    // and takes it with a read that returns at once, instead of a waited
    // read whose completion costs a round trip through the system. The
    // port's read time-outs say which kind a read is (reader's thread).
    std::atomic<int64_t> lastActiveUs_{0};
    bool immediateReads_ = false;
};

// The test-open of the settings calls: 0 when "\\.\COM<n>" can be opened
// (and it is closed again at once), else the system error.
DWORD TestOpenSerialPort(int32_t comPort);

}  // namespace tavi::medium
