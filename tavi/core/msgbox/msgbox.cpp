/*
 * Sends boxes and beeps either to the system or to a log file, depending on a flag that
 * InitMessageBoxes sets from the environment. That call has to come before the first box, since
 * the path and script are plain buffers filled before the flag is raised and only read afterwards.
 * In logged mode a line is appended under a lock and a scripted or default button is returned at
 * once. The error and exception boxes are built on Beep and ShowBox and so follow the same switch.
 */
#include "tavi/core/msgbox/msgbox.h"

#include "tavi/core/msgbox/box_log.h"
#include "tavi/core/text/text.h"

namespace tavi {
namespace {

char g_logPath[MAX_PATH];
char g_answers[512];   // TAVI_MSGBOX_ANSWER: scripted answers of logged boxes
volatile LONG g_logged = 0;
// Made by static initialisation, before any export runs.
struct LogLock {
    CRITICAL_SECTION cs;
    LogLock() { InitializeCriticalSection(&cs); }
    ~LogLock() { DeleteCriticalSection(&cs); }
} g_logLock;

void AppendLine(const char *caption, const char *text, UINT style)
{
    // A longer box is cut to 2047 bytes, line feed included.
    char line[2048];
    std::size_t n = FormatBoxLogLine(line, sizeof line, caption, text, style);
    EnterCriticalSection(&g_logLock.cs);
    // Append access places the line at the end of the file, and OPEN_ALWAYS creates the file when
    // needed. If the open fails the line is dropped and the box is still answered.
    HANDLE f = CreateFileA(g_logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, line, static_cast<DWORD>(n), &written, nullptr);
        CloseHandle(f);
    }
    LeaveCriticalSection(&g_logLock.cs);
}

}  // namespace

void InitMessageBoxes()
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TAVI_MSGBOX_LOG", path, sizeof path);
    // The call returns 0 for an unset variable and the size needed when the value does not fit, so
    // both tests are required.
    if (n > 0 && n < sizeof path) {
        CopyText(g_logPath, sizeof g_logPath, path);
        const DWORD a = GetEnvironmentVariableA("TAVI_MSGBOX_ANSWER", g_answers, sizeof g_answers);
        if (a == 0 || a >= sizeof g_answers)
            g_answers[0] = '\0';
        // Raised last: the interlocked write is a full barrier, so a thread that sees 1 also sees
        // the finished path and script.
        InterlockedExchange(&g_logged, 1);
    } else {
        InterlockedExchange(&g_logged, 0);
    }
}

bool MessageBoxesLogged()
{
    // Exchanging 0 for 0 never changes the flag; it is an atomic read.
    return InterlockedCompareExchange(&g_logged, 0, 0) != 0;
}

int ShowBox(const char *text, const char *caption, UINT style, HWND owner)
{
    if (MessageBoxesLogged()) {
        AppendLine(caption ? caption : "", text ? text : "", style);
        return ScriptedBoxAnswer(g_answers, caption, style);
    }
    return MessageBoxA(owner, text, caption, style);
}

int ShowBoxIndirect(const MSGBOXPARAMSA &params)
{
    if (MessageBoxesLogged()) {
        AppendLine(params.lpszCaption ? params.lpszCaption : "", params.lpszText ? params.lpszText : "",
                   params.dwStyle);
        return ScriptedBoxAnswer(g_answers, params.lpszCaption, params.dwStyle);
    }
    MSGBOXPARAMSA copy = params;
    return MessageBoxIndirectA(&copy);
}

void Beep(UINT type)
{
    if (MessageBoxesLogged()) {
        AppendLine("(beep)", "", type);
        return;
    }
    MessageBeep(type);
}

int ShowOsError(const char *caption, UINT style)
{
    // Taken before any other call can overwrite it.
    DWORD error = GetLastError();
    char *text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer through the cast argument, to be released
    // with LocalFree. IGNORE_INSERTS is needed because no arguments are passed for placeholders in
    // the system's text.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<char *>(&text), 0, nullptr);
    if (n == 0 || text == nullptr)
        return 0;
    Beep(MB_OK);
    int answer = ShowBox(text, caption, style | MB_TOPMOST | MB_TASKMODAL);
    LocalFree(text);
    return answer;
}

int ShowExceptionBox(const char *text, UINT style)
{
    Beep(MB_OK);
    return ShowBox(text, "Error", style | MB_TOPMOST);
}

}  // namespace tavi
