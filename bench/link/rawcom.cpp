// The limit of the serial path: writes one read request for a 32-bit
// variable on a COM port and reads its answer with overlapped I/O, COUNT
// times, and prints "done failed ms".
//
//   rawcom COMPORT COUNT SLAVE ADDRESS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: rawcom COMPORT COUNT SLAVE ADDRESS\n");
        return 2;
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    const int slave = std::atoi(argv[3]);
    const unsigned long address = std::strtoul(argv[4], nullptr, 0);
    HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                              nullptr);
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
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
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
        DWORD moved = 0;
        ResetEvent(wov.hEvent);
        if (!Wait(port, wov, WriteFile(port, frame, sizeof frame, nullptr, &wov), &moved) || moved != sizeof frame) {
            ++failed;
            continue;
        }
        // The answer: start, L = 7, status, four data bytes, checksum.
        unsigned char answer[8];
        DWORD got = 0;
        while (got < sizeof answer) {
            ResetEvent(rov.hEvent);
            moved = 0;
            if (!Wait(port, rov, ReadFile(port, answer + got, sizeof answer - got, nullptr, &rov), &moved) ||
                moved == 0)
                break;
            got += moved;
        }
        if (got != sizeof answer || answer[0] != 0xAA || answer[1] != 7)
            ++failed;
    }
    const DWORD ms = GetTickCount() - start;
    std::printf("%d %d %lu\n", count, failed, static_cast<unsigned long>(ms));
    CloseHandle(port);
    return 0;
}
