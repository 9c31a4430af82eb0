// Stands in for the history viewer. Writes to "viewer.txt" in its own
// folder: its command line, its current folder, then one line "3025 W L"
// per message 3025; ends after three messages or 10 s without one.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main()
{
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return 1;
    char *slash = std::strrchr(path, '\\');
    if (!slash)
        return 1;
    std::strcpy(slash + 1, "viewer.txt");
    std::FILE *out = std::fopen(path, "w");
    if (!out)
        return 1;
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    std::fprintf(out, "%s\n%s\n", GetCommandLineA(), folder);
    std::fflush(out);
    for (int got = 0; got < 3;) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT) != WAIT_OBJECT_0)
            break;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == 3025) {
                std::fprintf(out, "3025 %lu %ld\n", (unsigned long)msg.wParam, (long)msg.lParam);
                std::fflush(out);
                ++got;
            }
        }
    }
    std::fclose(out);
    return 0;
}
