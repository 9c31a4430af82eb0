// The limit of the serial path: writes one read request for a 32-bit
// variable on a COM port and reads its answer, COUNT times, and prints
// "done failed ms". Two ways, as a plain program would:
//   overlapped (default): the handle opened with FILE_FLAG_OVERLAPPED, each
//     write and read waited for at once;
//   blocking: the handle opened without it, a blocking WriteFile and a
//     blocking ReadFile of exactly the answer's 8 bytes.
//
//   rawcom COMPORT COUNT SLAVE ADDRESS [overlapped|blocking]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Wait(HANDLE port, OVERLAPPED &ov, BOOL started, DWORD *moved)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(ov.hEvent, 2000) != WAIT_OBJECT_0) {
        CancelIo(port);
        return false;
    }
    return GetOverlappedResult(port, &ov, moved, FALSE) != FALSE;
}

// One round trip on a handle opened for overlapped I/O.
bool RoundTripOverlapped(HANDLE port, const unsigned char *frame, DWORD size, unsigned char *answer,
                         DWORD answerSize, OVERLAPPED &wov, OVERLAPPED &rov)
{
    DWORD moved = 0;
    ResetEvent(wov.hEvent);
    if (!Wait(port, wov, WriteFile(port, frame, size, nullptr, &wov), &moved) || moved != size)
        return false;
    DWORD got = 0;
    while (got < answerSize) {
        ResetEvent(rov.hEvent);
        moved = 0;
        if (!Wait(port, rov, ReadFile(port, answer + got, answerSize - got, nullptr, &rov), &moved) || moved == 0)
            return false;
        got += moved;
    }
    return true;
}

// One round trip on a handle opened without it: the read returns once all
// the answer's bytes are in (or at the port's total time-out).
bool RoundTripBlocking(HANDLE port, const unsigned char *frame, DWORD size, unsigned char *answer,
                       DWORD answerSize)
{
    DWORD moved = 0;
    if (!WriteFile(port, frame, size, &moved, nullptr) || moved != size)
        return false;
    DWORD got = 0;
    while (got < answerSize) {
        moved = 0;
        if (!ReadFile(port, answer + got, answerSize - got, &moved, nullptr) || moved == 0)
            return false;
        got += moved;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: rawcom COMPORT COUNT SLAVE ADDRESS [overlapped|blocking]\n");
        return 2;
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    const int slave = std::atoi(argv[3]);
    const unsigned long address = std::strtoul(argv[4], nullptr, 0);
    const bool blocking = argc > 5 && std::strcmp(argv[5], "blocking") == 0;
    HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              blocking ? 0 : FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s: %lu\n", name, GetLastError());
        return 2;
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    SetCommState(port, &dcb);
    COMMTIMEOUTS t = {};
    // Overlapped: a read returns what has come as soon as something has.
    // Blocking: a read waits for all it asks for; both give up after 1 s.
    t.ReadIntervalTimeout = blocking ? 0 : MAXDWORD;
    t.ReadTotalTimeoutMultiplier = blocking ? 0 : MAXDWORD;
    t.ReadTotalTimeoutConstant = 1000;
    SetCommTimeouts(port, &t);
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);

    unsigned char frame[8] = {0xAA, 7, static_cast<unsigned char>(slave), 0,
                              static_cast<unsigned char>(address >> 16), static_cast<unsigned char>(address >> 8),
                              static_cast<unsigned char>(address), 0};
    for (int i = 0; i < 7; ++i)
        frame[7] = static_cast<unsigned char>(frame[7] + frame[i]);
    OVERLAPPED wov = {}, rov = {};
    wov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    rov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int failed = 0;
    const DWORD start = GetTickCount();
    for (int n = 0; n < count; ++n) {
        // The answer: start, L = 7, status, four data bytes, checksum.
        unsigned char answer[8] = {};
        const bool ok = blocking ? RoundTripBlocking(port, frame, sizeof frame, answer, sizeof answer)
                                 : RoundTripOverlapped(port, frame, sizeof frame, answer, sizeof answer, wov, rov);
        if (!ok || answer[0] != 0xAA || answer[1] != 7)
            ++failed;
    }
    const DWORD ms = GetTickCount() - start;
    std::printf("%d %d %lu\n", count, failed, static_cast<unsigned long>(ms));
    CloseHandle(port);
    return 0;
}
