// Test runner: starts a program with a command line of our choosing (so its
// first argument can be any name) and writes its full 32-bit exit code, as
// a signed decimal number, to a file; a shell under Wine would see only the
// low byte of it.
//
//   usbrun <exit-code file> <time limit ms> <program file> <command line>
//
// The program inherits the runner's standard handles and environment. When
// it runs past the time limit it is ended and the file says "timeout".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: usbrun <exit-code file> <time limit ms> <program file> <command line>\n");
        return 2;
    }
    const char *exitFile = argv[1];
    const DWORD limit = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    std::string commandLine = argv[4];

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    // Wine on a heavily loaded machine now and then fails a start with an
    // internal error before the program ran at all: that is tried again.
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string line = commandLine;   // CreateProcessA may write into it
        if (CreateProcessA(argv[3], &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            error = 0;
            break;
        }
        error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR)
            break;
        Sleep(1000);
    }
    if (error != 0) {
        std::fprintf(stderr, "usbrun: cannot start %s (error %lu)\n", argv[3], error);
        return 2;
    }
    std::string outcome;
    if (WaitForSingleObject(pi.hProcess, limit) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        outcome = std::to_string(static_cast<long>(static_cast<LONG>(code)));
    } else {
        TerminateProcess(pi.hProcess, 3);
        WaitForSingleObject(pi.hProcess, 5000);
        outcome = "timeout";
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    FILE *f = std::fopen(exitFile, "w");
    if (!f) return 2;
    std::fprintf(f, "%s\n", outcome.c_str());
    std::fclose(f);
    return 0;
}
