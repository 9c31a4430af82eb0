// Stands in for the outside programs (operator application, history viewer,
// editor, compiler, named programs). Appends to the file named by
// TAVI_PROG_LOG one line "start PID TID|COMMAND LINE|CURRENT FOLDER" and one
// "exe PID PATH" (the program file that runs), then one line "msg PID M W L"
// per thread message and "end PID" when it ends. Ends on 3024 or 2033 unless
// TAVI_PROG_IGNORE_STOP is 1 or its own file name without ".exe" (a
// stubborn program); always when the file named by TAVI_PROG_QUIT exists,
// or after two minutes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Env(const char *name)
{
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return (n == 0 || n >= sizeof value) ? std::string() : std::string(value);
}

void Log(const std::string &line)
{
    const std::string path = Env("TAVI_PROG_LOG");
    if (path.empty())
        return;
    HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

int main()
{
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    const unsigned long pid = GetCurrentProcessId();
    char head[64];
    std::snprintf(head, sizeof head, "start %lu %lu|", pid, (unsigned long)GetCurrentThreadId());
    Log(std::string(head) + GetCommandLineA() + "|" + folder);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::snprintf(head, sizeof head, "exe %lu ", pid);
    Log(head + std::string(self));
    std::string name = std::strrchr(self, '\\') ? std::strrchr(self, '\\') + 1 : self;
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    const std::string ignore = Env("TAVI_PROG_IGNORE_STOP");
    const bool stubborn = ignore == "1" || _stricmp(ignore.c_str(), name.c_str()) == 0;
    const std::string quit = Env("TAVI_PROG_QUIT");
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < 120000) {
        if (!quit.empty() && GetFileAttributesA(quit.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        bool stop = false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            char line[96];
            std::snprintf(line, sizeof line, "msg %lu %u %lu %ld", pid, msg.message, (unsigned long)msg.wParam,
                          (long)msg.lParam);
            Log(line);
            if ((msg.message == 3024 || msg.message == 2033) && !stubborn)
                stop = true;
        }
        if (stop)
            break;
    }
    std::snprintf(head, sizeof head, "end %lu", pid);
    Log(head);
    return 0;
}
