/*
 * Runs an outside program to list the serial ports and keeps the result for the whole process. A
 * refresh resolves the program's folder, starts it, waits for its named event, and only then reads
 * and parses the result file. The new list is built privately and swapped in under the lock that
 * the lookups also take, so a slow lister never blocks them.
 */
#include "tavi/core/medium/serial/port_lister.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tavi/core/sync/lock.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"

namespace tavi::medium {

namespace {

// Created on first use, so it is ready even when called during another file's static
// initialisation.
RecursiveLock &ListLock()
{
    static RecursiveLock lock;
    return lock;
}

std::vector<SSerInfo> &SharedList()
{
    static std::vector<SSerInfo> list;
    return list;
}

// Folder of the library (or of the program it is linked into), with a
// trailing backslash; empty when it cannot be found.
bool LibraryFolder(char *out, std::size_t size)
{
    DWORD n = GetModuleFileNameA(LibraryInstance(), out, DWORD(size));
    // A return equal to the buffer size means the path was cut, and a cut path would name the
    // wrong folder.
    if (n == 0 || n >= size)
        return false;
    char *slash = std::strrchr(out, '\\');
    if (!slash)
        return false;
    slash[1] = '\0';
    return true;
}

int ReadResultFile(std::vector<SSerInfo> &list)
{
    HANDLE f = OpenSettingsFile(kPortListerFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return kPortListOk;  // no file: no ports
    // 4 + 80 * 408 = 32644 bytes, the largest file the parser can use; anything beyond is left
    // unread.
    const std::size_t limit = 4 + kMaxSerialPorts * kPortRecordSize;
    std::vector<uint8_t> data(limit);
    std::size_t size = 0;
    DWORD n = 0;
    // A read may return less than asked, so it repeats until the end of the file (n is 0), an
    // error or a full buffer. What arrived is still parsed, and the parser rejects a cut record.
    while (size < limit && ReadFile(f, data.data() + size, DWORD(limit - size), &n, nullptr) && n > 0)
        size += n;
    CloseHandle(f);
    const int r = ParsePortListFile(data.data(), size, list);
    if (r != kPortListOk)
        list.clear();
    return r;
}

}  // namespace

int EnumSerialPorts(std::vector<SSerInfo> &list, int readFlag, const char *listerFolder, unsigned waitMs)
{
    list.clear();
    char folder[MAX_PATH];
    if (listerFolder && listerFolder[0]) {
        if (std::snprintf(folder, sizeof folder, "%s", listerFolder) >= int(sizeof folder))
            return kPortListNoStart;
        const std::size_t len = std::strlen(folder);
        if (folder[len - 1] != '\\' && folder[len - 1] != '/') {
            // The added backslash and the terminator must both fit: with 260 bytes, a folder of
            // 258 characters is the longest that can still take one.
            if (len + 1 >= sizeof folder)
                return kPortListNoStart;
            folder[len] = '\\';
            folder[len + 1] = '\0';
        }
    } else if (!LibraryFolder(folder, sizeof folder)) {
        return kPortListNoStart;
    }
    char program[MAX_PATH + 16];
    char commandLine[MAX_PATH + 32];
    if (std::snprintf(program, sizeof program, "%s%s", folder, kPortListerProgram) >= int(sizeof program) ||
        std::snprintf(commandLine, sizeof commandLine, "\"%s\" %d", program, readFlag) >= int(sizeof commandLine))
        return kPortListNoStart;

    // Created before the program starts, so a signal sent before the wait begins is kept. It is
    // auto-reset and starts unsignalled.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kPortListerEvent);
    if (!event)
        return kPortListNoStart;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The program is named by its full path: nothing is looked up in the
    // current folder or on the search path, and no handle is inherited.
    if (!CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &si, &pi)) {
        CloseHandle(event);
        return kPortListNoStart;
    }
    // Closing these handles does not end the program; completion is learned from the event alone,
    // so a lister that times out keeps running.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const bool signalled = WaitForSingleObject(event, waitMs) == WAIT_OBJECT_0;
    CloseHandle(event);
    if (!signalled)
        return kPortListNoSignal;
    // With a readFlag of 0 the lister still runs and is waited for, but its file is not read and
    // the list stays empty.
    if (readFlag == 0)
        return kPortListOk;
    return ReadResultFile(list);
}

int RefreshSerialPorts(const char *listerFolder, unsigned waitMs)
{
    std::vector<SSerInfo> fresh;
    const int r = EnumSerialPorts(fresh, 1, listerFolder, waitMs);  // no lock while it runs
    LockGuard guard(ListLock());
    // Swapped in on failure too, so a failed refresh empties the shared list instead of keeping
    // old ports.
    SharedList().swap(fresh);
    return r;
}

std::vector<SSerInfo> SerialPortsSnapshot()
{
    LockGuard guard(ListLock());
    return SharedList();
}

int FindSerialPort(int32_t comNumber)
{
    LockGuard guard(ListLock());
    // The index fits the list only as it is now; a later refresh may move or remove the entry.
    return FindSerialPort(SharedList(), comNumber);
}

bool IsUsbSerialPort(int32_t comNumber)
{
    // Held across both the search and the read, so a refresh cannot swap the list while the index
    // is in use.
    LockGuard guard(ListLock());
    const int i = FindSerialPort(SharedList(), comNumber);
    return i >= 0 && SharedList()[std::size_t(i)].usb != 0;
}

}  // namespace tavi::medium
