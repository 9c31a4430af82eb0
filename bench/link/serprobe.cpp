// Where a serial round trip spends its time: the same read request as
// rawcom, written and answered COUNT times, with the answer read in one of
// several ways, and the cost of single calls the reader might make. Prints
// one line per mode: "MODE done failed us-per-round-trip (write us)".
//
//   serprobe COMPORT COUNT [MODE...]
//
// Modes (all when none is named):
//   exact     one read of the answer's 8 bytes (no time-outs of the port)
//   split     a read of the 2 header bytes, then one of the other 6
//   anybyte   one read of up to 512 bytes with the "return at the first
//             bytes" time-outs (MAXDWORD, MAXDWORD, 100 ms)
//   interval  one read of up to 512 bytes ended by a 1 ms interval time-out
//   nowlimit  exact, with no write time-out set on the port
//   noevent   exact, the write's OVERLAPPED without an event
//   clear     exact, plus ClearCommError after each read
//   status    exact, plus ClearCommError before each read (bytes waiting)
//   events    exact, plus a fresh event made and closed per round trip and a
//             semaphore taken and given, as a synchronous caller does
//   handoff   the reads run on a second thread as the link's reader does
//             (header, then the rest), which signals the writer's event
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HANDLE g_port;
OVERLAPPED g_wov, g_rov;
unsigned char g_frame[8];

bool Wait(OVERLAPPED &ov, BOOL started, DWORD *moved, DWORD ms = 2000)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    if (!started && WaitForSingleObject(ov.hEvent, ms) != WAIT_OBJECT_0) {
        CancelIo(g_port);
        GetOverlappedResult(g_port, &ov, moved, TRUE);
        return *moved != 0;
    }
    return GetOverlappedResult(g_port, &ov, moved, FALSE) != FALSE;
}

void SetTimeouts(DWORD interval, DWORD writeLimit = 1000)
{
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = interval;
    t.WriteTotalTimeoutConstant = writeLimit;
    SetCommTimeouts(g_port, &t);
}

int g_pendingWrites = 0;

bool g_writeWithoutEvent = false;

bool WriteRequest()
{
    DWORD moved = 0;
    if (g_writeWithoutEvent) {   // the handle itself signals the end of the write
        OVERLAPPED ov = {};
        if (!WriteFile(g_port, g_frame, sizeof g_frame, nullptr, &ov)) {
            ++g_pendingWrites;
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
        }
        return GetOverlappedResult(g_port, &ov, &moved, TRUE) && moved == sizeof g_frame;
    }
    const BOOL done = WriteFile(g_port, g_frame, sizeof g_frame, nullptr, &g_wov);
    if (!done)
        ++g_pendingWrites;
    return Wait(g_wov, done, &moved) && moved == sizeof g_frame;
}

// Reads `want` bytes with reads of at most `step` bytes each.
DWORD ReadBytes(unsigned char *buffer, DWORD want, DWORD step)
{
    DWORD got = 0;
    while (got < want) {
        DWORD moved = 0;   // ReadFile resets the event itself
        const DWORD n = want - got < step ? want - got : step;
        if (!Wait(g_rov, ReadFile(g_port, buffer + got, n, nullptr, &g_rov), &moved) || moved == 0)
            break;
        got += moved;
    }
    return got;
}

bool anyByteSet_ = false;

bool ReadAnswer(const char *mode)
{
    unsigned char answer[512];
    DWORD got = 0;
    if (!std::strcmp(mode, "split")) {
        got = ReadBytes(answer, 2, 2);
        if (got == 2)
            got += ReadBytes(answer + 2, DWORD(answer[1]) - 1, 512);
    } else if (!std::strcmp(mode, "anybyte")) {
        // Where reads honour it, this setting ends a read at its first
        // bytes. Wine's reads wait for all they asked for (the total
        // time-out does not end them either): each round trip then shows
        // as this probe's own 2 s bound.
        COMMTIMEOUTS t = {};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = 100;
        t.WriteTotalTimeoutConstant = 1000;
        if (!anyByteSet_) {
            SetCommTimeouts(g_port, &t);
            anyByteSet_ = true;
        }
        DWORD moved = 0;
        if (Wait(g_rov, ReadFile(g_port, answer, sizeof answer, nullptr, &g_rov), &moved, 2000))
            got = moved;
    } else if (!std::strcmp(mode, "interval")) {
        while (got < 8) {
            DWORD moved = 0;
            ResetEvent(g_rov.hEvent);
            if (!Wait(g_rov, ReadFile(g_port, answer + got, sizeof answer - got, nullptr, &g_rov), &moved) ||
                moved == 0)
                break;
            got += moved;
        }
    } else {
        if (!std::strcmp(mode, "status")) {
            DWORD flags = 0;
            COMSTAT stat = {};
            ClearCommError(g_port, &flags, &stat);
        }
        got = ReadBytes(answer, 8, 8);
        if (!std::strcmp(mode, "clear")) {
            DWORD flags = 0;
            COMSTAT stat = {};
            ClearCommError(g_port, &flags, &stat);
        }
    }
    return got == 8 && answer[0] == 0xAA && answer[1] == 7;
}

struct Handoff {
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    volatile LONG stop = 0;
    volatile LONG ok = 0;
};

// Reads as the link's reader thread does: a read of the two header bytes
// is always pending; when it ends, the bytes waiting and the rest of the
// frame are read, and the writer is signalled.
DWORD WINAPI HandoffReader(LPVOID arg)
{
    Handoff *h = static_cast<Handoff *>(arg);
    while (!h->stop) {
        unsigned char answer[512];
        if (ReadBytes(answer, 2, 2) != 2)
            continue;
        DWORD flags = 0;
        COMSTAT stat = {};
        ClearCommError(g_port, &flags, &stat);
        const DWORD rest = DWORD(answer[1]) - 1;
        h->ok = ReadBytes(answer + 2, rest, 512) == rest && answer[0] == 0xAA && answer[1] == 7;
        SetEvent(h->done);
    }
    return 0;
}

void Run(const char *mode, int count)
{
    SetTimeouts(!std::strcmp(mode, "interval") ? 1 : 0, !std::strcmp(mode, "nowlimit") ? 0 : 1000);
    anyByteSet_ = false;
    PurgeComm(g_port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    g_writeWithoutEvent = !std::strcmp(mode, "noevent");
    const bool events = !std::strcmp(mode, "events");
    const bool handoff = !std::strcmp(mode, "handoff");
    HANDLE permits = CreateSemaphoreA(nullptr, 8, 8, nullptr);
    Handoff h;
    HANDLE thread = handoff ? CreateThread(nullptr, 0, HandoffReader, &h, 0, nullptr) : nullptr;
    int failed = 0;
    long long writeTicks = 0;
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (int n = 0; n < count; ++n) {
        HANDLE e = nullptr;
        if (events) {
            WaitForSingleObject(permits, INFINITE);
            e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        }
        LARGE_INTEGER w0, w1;
        QueryPerformanceCounter(&w0);
        const bool wrote = WriteRequest();
        QueryPerformanceCounter(&w1);
        writeTicks += w1.QuadPart - w0.QuadPart;
        if (!wrote) {
            ++failed;
            continue;
        }
        bool ok;
        if (handoff) {
            WaitForSingleObject(h.done, INFINITE);
            ok = h.ok != 0;
        } else {
            ok = ReadAnswer(mode);
        }
        if (events) {
            SetEvent(e);
            WaitForSingleObject(e, INFINITE);
            CloseHandle(e);
            ReleaseSemaphore(permits, 1, nullptr);
        }
        if (!ok)
            ++failed;
    }
    QueryPerformanceCounter(&b);
    if (thread) {
        h.stop = 1;
        WriteRequest();   // the answer ends the reader's last read
        WaitForSingleObject(thread, 2000);
        CloseHandle(thread);
    }
    CloseHandle(permits);
    const double us = double(b.QuadPart - a.QuadPart) * 1e6 / double(f.QuadPart) / (count ? count : 1);
    std::printf("%-9s %d %d %.0f (write %.0f, %d pending)\n", mode, count, failed, us,
                double(writeTicks) * 1e6 / double(f.QuadPart) / (count ? count : 1), g_pendingWrites);
    g_pendingWrites = 0;
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: serprobe COMPORT COUNT [MODE...]\n");
        return 2;
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    g_port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                         nullptr);
    if (g_port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s: %lu\n", name, GetLastError());
        return 2;
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(g_port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    SetCommState(g_port, &dcb);
    const unsigned char request[7] = {0xAA, 7, 0, 0, 0x00, 0x01, 0x02};
    std::memcpy(g_frame, request, 7);
    g_frame[7] = 0;
    for (int i = 0; i < 7; ++i)
        g_frame[7] = static_cast<unsigned char>(g_frame[7] + g_frame[i]);
    g_wov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_rov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    static const char *all[] = {"exact", "split", "interval", "clear", "status", "events", "handoff", "noevent"};
    if (argc > 3) {
        for (int i = 3; i < argc; ++i)
            Run(argv[i], count);
    } else {
        for (const char *m : all)
            Run(m, count);
    }

    // Single calls, timed alone.
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    const int n = 2000;
    auto report = [&](const char *what) {
        std::printf("call %-16s %.1f us\n", what, double(b.QuadPart - a.QuadPart) * 1e6 / double(f.QuadPart) / n);
    };
    QueryPerformanceCounter(&a);
    for (int i = 0; i < n; ++i) {
        DWORD flags = 0;
        COMSTAT stat = {};
        ClearCommError(g_port, &flags, &stat);
    }
    QueryPerformanceCounter(&b);
    report("ClearCommError");
    COMMTIMEOUTS t = {};
    QueryPerformanceCounter(&a);
    for (int i = 0; i < n; ++i)
        SetCommTimeouts(g_port, &t);
    QueryPerformanceCounter(&b);
    report("SetCommTimeouts");
    QueryPerformanceCounter(&a);
    for (int i = 0; i < n; ++i)
        ResetEvent(g_rov.hEvent);
    QueryPerformanceCounter(&b);
    report("ResetEvent");
    QueryPerformanceCounter(&a);
    for (int i = 0; i < n; ++i)
        CloseHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    QueryPerformanceCounter(&b);
    report("Create+CloseEvent");
    QueryPerformanceCounter(&a);
    for (int i = 0; i < n; ++i) {
        DWORD moved = 0;
        ResetEvent(g_rov.hEvent);
        unsigned char c;
        if (!ReadFile(g_port, &c, 1, nullptr, &g_rov) && GetLastError() == ERROR_IO_PENDING) {
            CancelIo(g_port);
            GetOverlappedResult(g_port, &g_rov, &moved, TRUE);
        }
    }
    QueryPerformanceCounter(&b);
    report("Read+CancelIo");
    // A read whose bytes are all there already (the answer had time to come).
    SetTimeouts(0);
    double readyUs = 0;
    int pending = 0;
    const int m = 200;
    for (int i = 0; i < m; ++i) {
        WriteRequest();
        Sleep(5);
        unsigned char answer[8];
        DWORD moved = 0;
        QueryPerformanceCounter(&a);
        if (!ReadFile(g_port, answer, sizeof answer, nullptr, &g_rov) && GetLastError() == ERROR_IO_PENDING) {
            ++pending;
            WaitForSingleObject(g_rov.hEvent, 1000);
        }
        GetOverlappedResult(g_port, &g_rov, &moved, TRUE);
        QueryPerformanceCounter(&b);
        readyUs += double(b.QuadPart - a.QuadPart) * 1e6 / double(f.QuadPart);
    }
    std::printf("call %-16s %.1f us (%d of %d pending)\n", "ReadFile ready", readyUs / m, pending, m);
    QueryPerformanceCounter(&a);
    for (int i = 0; i < n; ++i)
        SetEvent(g_rov.hEvent);
    QueryPerformanceCounter(&b);
    report("SetEvent");
    CloseHandle(g_port);
    return 0;
}
