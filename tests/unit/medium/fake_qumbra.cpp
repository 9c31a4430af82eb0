// Stand-in for the outside port lister: writes "qumbra.sav" into the
// settings folder with two ports (COM23, COM24 a USB adapter) and signals
// "qumbraevent". With FAKE_QUMBRA=silent it exits without doing either.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavi/core/util/settings.h"

int main()
{
    const char *mode = std::getenv("FAKE_QUMBRA");
    if (mode && !std::strcmp(mode, "silent"))
        return 0;
    std::vector<uint8_t> file(4 + 2 * 408, 0);
    auto put = [&](std::size_t at, int32_t v) { std::memcpy(&file[at], &v, 4); };
    put(0, 2);
    std::strcpy(reinterpret_cast<char *>(&file[4]), "Communications Port (COM23)");
    put(4 + 400, 0);
    put(4 + 404, 23);
    std::strcpy(reinterpret_cast<char *>(&file[4 + 408]), "USB Serial Port (COM24)");
    put(4 + 408 + 400, 1);
    put(4 + 408 + 404, 24);
    HANDLE f = tavi::OpenSettingsFile("qumbra.sav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return 1;
    DWORD n = 0;
    WriteFile(f, file.data(), DWORD(file.size()), &n, nullptr);
    CloseHandle(f);
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "qumbraevent");
    if (!event)
        return 1;
    SetEvent(event);
    CloseHandle(event);
    return 0;
}
