#include "tavi/core/medium/serial/serial_port.h"

#include <cstdio>
#include <algorithm>
#include <initializer_list>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/clock.h"

namespace tavi::medium {

namespace {

constexpr DWORD kQueueSize = 100000;
constexpr DWORD kQueueStep = 4000;
// How long after the line was last busy the reader watches for bytes with
// reads that return at once before it falls back to a waited read. A
// quiet line gets no such read after this.
constexpr int64_t kWatchAfterActiveUs = 2000;

void DeviceName(int32_t comPort, char *out, std::size_t size)
{
    std::snprintf(out, size, "\\\\.\\COM%ld", long(comPort));
}

HANDLE OpenDevice(int32_t comPort)
{
    char name[32];
    DeviceName(comPort, name, sizeof name);
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

// Shows the system's text of the last error under caption; keeps the error.
DWORD Report(const char *caption)
{
    const DWORD error = GetLastError();
    ShowOsError(caption, MB_OK);
    return error ? error : ERROR_GEN_FAILURE;
}

int BaudIndexOf(DWORD rate)
{
    for (int i = 0; i < kBaudCount; ++i)
        if (DWORD(kBaudTable[i]) == rate)
            return i;
    return -1;
}

}  // namespace

char ParityChar(int32_t parity)
{
    static const char kParity[kParityCount] = {'E', 'O', 'N'};
    return (parity >= 0 && parity < kParityCount) ? kParity[parity] : 'E';
}

DWORD TestOpenSerialPort(int32_t comPort)
{
    HANDLE h = OpenDevice(comPort);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    CloseHandle(h);
    return 0;
}

std::unique_ptr<SerialPort> SerialPort::Open(CommSettings *s, DWORD *error)
{
    *error = 0;
    if (s->baudIndex == kBaudIndexUnsupported)
        s->baudIndex = kBaudIndexReplacement;
    std::unique_ptr<SerialPort> port(new SerialPort);
    port->baud_ = BaudRateOf(s->baudIndex);
    port->readEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    port->writeEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    port->wakeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!port->readEvent_ || !port->writeEvent_ || !port->wakeEvent_) {
        *error = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
        return nullptr;
    }

    char name[32];
    DeviceName(s->comPort, name, sizeof name);
    port->comPort_ = s->comPort;
    port->handle_ = OpenDevice(s->comPort);
    if (port->handle_ == INVALID_HANDLE_VALUE) {
        char caption[64];
        std::snprintf(caption, sizeof caption, "error com port: %s ", name);
        *error = Report(caption);
        return nullptr;  // the destructor releases the events
    }

    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port->handle_, &dcb)) {
        *error = Report(" Get com structure Error");
        return nullptr;
    }
    dcb.DCBlength = sizeof dcb;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    char mode[64];
    std::snprintf(mode, sizeof mode, "baud=%ld parity=%c data=8 stop=1", long(port->baud_),
                  ParityChar(s->parity));
    if (!BuildCommDCBA(mode, &dcb)) {
        *error = Report(" Set com structure Error");
        return nullptr;
    }
    port->dcb_ = dcb;
    if (!SetCommState(port->handle_, &dcb)) {
        char caption[64];
        std::snprintf(caption, sizeof caption, " Set com Error, port %ld", long(s->comPort));
        Report(caption);
        DCB actual = {};
        actual.DCBlength = sizeof actual;
        if (GetCommState(port->handle_, &actual)) {
            port->dcb_ = actual;
            const int index = BaudIndexOf(actual.BaudRate);
            if (index >= 0) {
                s->baudIndex = index;
                port->baud_ = kBaudTable[index];
            }
        }
    } else {
        DWORD queue = kQueueSize;
        while (!SetupComm(port->handle_, queue, queue)) {
            if (queue <= kQueueStep) {
                *error = Report("Fail to alocate buffres");
                return nullptr;
            }
            queue -= kQueueStep;
        }
    }

    // A read ends once it has the bytes it asked for (the reader asks for
    // what completes its frame, or more when more are waiting); our own
    // bounded wait ends it otherwise. No interval time-out: it would hold
    // every answer back by a quiet gap (and where timers tick in whole
    // milliseconds, by one to two of them).
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 65535;
    t.WriteTotalTimeoutConstant = 65535;
    port->timeouts_ = t;
    SetCommTimeouts(port->handle_, &t);
    port->Purge();
    SetCommMask(port->handle_, EV_TXEMPTY);
    return port;
}

SerialPort::~SerialPort()
{
    Close();
    for (HANDLE *h : {&readEvent_, &writeEvent_, &wakeEvent_})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
}

void SerialPort::Close()
{
    AcquireSRWLockExclusive(&handleLock_);
    if (handle_ != INVALID_HANDLE_VALUE) {
        CancelIo(handle_);
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    ReleaseSRWLockExclusive(&handleLock_);
}

void SerialPort::Reopen()
{
    const DWORD now = GetTickCount();
    if (handle_ == INVALID_HANDLE_VALUE && now - lastReopen_ < kReopenPauseMs)
        return;
    lastReopen_ = now;
    AcquireSRWLockExclusive(&handleLock_);
    if (handle_ != INVALID_HANDLE_VALUE) {
        CancelIo(handle_);
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    HANDLE h = OpenDevice(comPort_);
    if (h != INVALID_HANDLE_VALUE) {
        DCB dcb = dcb_;
        SetCommState(h, &dcb);   // a port that refuses keeps its own rate, as at the first opening
        SetupComm(h, kQueueSize, kQueueSize);
        COMMTIMEOUTS t = timeouts_;
        SetCommTimeouts(h, &t);
        immediateReads_ = false;
        SetCommMask(h, EV_TXEMPTY);
        PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        handle_ = h;
    }
    ReleaseSRWLockExclusive(&handleLock_);
}

void SerialPort::Wake()
{
    if (wakeEvent_)
        SetEvent(wakeEvent_);
}

void SerialPort::Purge()
{
    AcquireSRWLockShared(&handleLock_);
    if (handle_ != INVALID_HANDLE_VALUE)
        PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    ReleaseSRWLockShared(&handleLock_);
}

int SerialPort::Write(const uint8_t *bytes, std::size_t count)
{
    AcquireSRWLockShared(&handleLock_);
    const int r = WriteLocked(bytes, count);
    ReleaseSRWLockShared(&handleLock_);
    return r;
}

int SerialPort::WriteLocked(const uint8_t *bytes, std::size_t count)
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return kIoFailed;
    // Each write is finished (or cancelled) before the next one starts, so
    // its buffer and OVERLAPPED are never reused while the driver holds them.
    // The bound is the time the bytes take on the line plus a second.
    const DWORD limit = 1000 + DWORD(uint64_t(count) * 11 * 1000 / uint64_t(baud_ > 0 ? baud_ : 1200));
    writeOv_ = {};
    writeOv_.hEvent = writeEvent_;   // WriteFile resets it
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, DWORD(count), nullptr, &writeOv_)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return kIoFailed;
        if (WaitForSingleObject(writeEvent_, limit) != WAIT_OBJECT_0) {
            CancelIo(handle_);
            GetOverlappedResult(handle_, &writeOv_, &written, TRUE);
            return kIoFailed;
        }
    }
    if (!GetOverlappedResult(handle_, &writeOv_, &written, TRUE) || written != count)
        return kIoFailed;
    lastActiveUs_.store(MicrosecondsNow());
    return kIoDone;
}

// Switches the handle's reads between returning at once with what is
// waiting (on) and waiting for the bytes they ask for (off). False when the
// port refused: reads then stay as they were.
bool SerialPort::SetImmediateReads(bool on)
{
    if (immediateReads_ == on)
        return true;
    COMMTIMEOUTS t = timeouts_;
    if (on) {
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = 0;
    }
    if (!SetCommTimeouts(handle_, &t))
        return false;
    immediateReads_ = on;
    return true;
}

int SerialPort::Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got)
{
    *got = 0;
    if (handle_ == INVALID_HANDLE_VALUE && reopenable_)
        Reopen();
    if (handle_ == INVALID_HANDLE_VALUE)
        return kIoFailed;
    // Soon after the line was busy: watch what is waiting (a cheap call)
    // until what the reader expects is in, then take it with a read that
    // returns at once. The watch ends with the time given or its window;
    // what came meanwhile is taken at once, else a waited read follows.
    const int64_t start = MicrosecondsNow();
    const int64_t limitUs = timeoutMs < 0 ? INT64_MAX : start + int64_t(timeoutMs) * 1000;
    std::size_t waiting = 0;
    int64_t now = start;
    for (;;) {
        if (const int line = LineErrors(&waiting))
            return line;
        if (waiting >= expected_ || now - lastActiveUs_.load() >= kWatchAfterActiveUs || now >= limitUs)
            break;
        YieldThread();
        now = MicrosecondsNow();
    }
    if (timeoutMs > 0)
        timeoutMs = int32_t(std::max<int64_t>(0, (limitUs - now) / 1000));
    int result;
    if (waiting > 0 && SetImmediateReads(true)) {
        result = ReadWaiting(buffer, std::min(count, waiting), timeoutMs, got);
    } else {
        if (!SetImmediateReads(false))
            return kIoFailed;
        // Ask for what the reader expects, or for everything already
        // waiting when that is more: the read then ends as soon as the
        // frame is in, and a burst of frames is taken in one read.
        result = ReadWaiting(buffer, std::min(count, std::max<std::size_t>({expected_, waiting, 1})), timeoutMs, got);
    }
    if (*got > 0)
        lastActiveUs_.store(MicrosecondsNow());
    return result;
}

// One read of `want` bytes (a read that returns at once takes what is
// there), ended after timeoutMs or by Wake().
int SerialPort::ReadWaiting(uint8_t *buffer, std::size_t want, int32_t timeoutMs, std::size_t *got)
{
    readOv_ = {};
    readOv_.hEvent = readEvent_;   // ReadFile resets it
    DWORD n = 0;
    int result = kIoDone;
    if (!ReadFile(handle_, buffer, DWORD(want), nullptr, &readOv_)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            if (reopenable_)
                Reopen();
            return kIoFailed;
        }
        HANDLE events[2] = {readEvent_, wakeEvent_};
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
        if (w != WAIT_OBJECT_0) {
            // Never leave a read pending: it would take bytes meant for the
            // next one. What it received so far is kept.
            CancelIo(handle_);
            result = w == WAIT_OBJECT_0 + 1 ? kIoWoken : w == WAIT_TIMEOUT ? kIoTimeout : kIoFailed;
        }
    }
    if (!GetOverlappedResult(handle_, &readOv_, &n, TRUE) && result == kIoDone &&
        GetLastError() != ERROR_OPERATION_ABORTED) {
        result = kIoFailed;
        if (reopenable_) {   // the device went away under the read (a pulled adapter)
            Reopen();
            return result;
        }
    }
    *got = n > want ? want : n;
    if (*got > 0 && result != kIoFailed)
        result = kIoDone;
    else if (result == kIoDone)
        result = kIoTimeout;
    const int line = LineErrors();
    if (line) {
        *got = 0;   // the bytes of a damaged transfer are not trusted
        return line;
    }
    return result;
}

// The port's error flags, read and cleared; each maps to a link result, a
// later match replacing an earlier one. The medium is purged after one.
// *waiting (when asked): the bytes received and not yet read.
int SerialPort::LineErrors(std::size_t *waiting)
{
    DWORD flags = 0;  // some drivers leave it unwritten
    COMSTAT stat = {};
    if (!ClearCommError(handle_, &flags, &stat))
        return 0;
    if (waiting)
        *waiting = stat.cbInQue;
    if (flags == 0)
        return 0;
    int code = 3;
    if (flags & CE_OVERRUN)
        code = 8;
    if (flags & CE_RXPARITY)
        code = 7;
    if (flags & CE_RXOVER)
        code = 9;
    if (flags & (CE_FRAME | CE_IOE | CE_TXFULL | CE_BREAK))
        code = 10;
    Purge();
    return code;
}

}  // namespace tavi::medium
