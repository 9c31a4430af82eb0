// What the host programs built with the library's modules (instead of
// loading tavi.dll) share: the library's process state and the one
// controller they run on. Include after "tavi.h" with TAVI_BUILD defined.
#pragma once
#include <windows.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/msgbox/msgbox.h"

namespace static_host {

// Makes the process state and a controller on the folder argv[1]; null,
// after a line on standard error, when there are fewer than minArgs
// arguments or openRVX fails. *handle receives the controller's handle.
inline tavi::COMHAND *OpenController(int argc, char **argv, int minArgs, const char *usage, void **handle)
{
    tavi::InitMessageBoxes();
    tavi::MakeAppState();
    if (argc < minArgs) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return nullptr;
    }
    *handle = openRVX(argv[1], nullptr);
    tavi::COMHAND *com =
        *handle ? dynamic_cast<tavi::COMHAND *>(static_cast<tavi::Controller *>(*handle)) : nullptr;
    if (!com)
        std::fprintf(stderr, "openRVX failed\n");
    return com;
}

// Hands this thread's waiting messages to their windows.
inline void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Pumps until done() or 30 s passed; done()'s last value.
template <class F> bool PumpUntil(F done)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (done())
            return true;
        if (GetTickCount() - start > 30000)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// The words of a command line.
inline std::vector<std::string> Words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Says "READY", then runs the commands of standard input (one line each,
// up to "quit" or its end), printing run's answer line to each. before, when
// given, runs ahead of every command.
template <class Run> void CommandLoop(Run run, void (*before)() = nullptr)
{
    std::printf("READY\n");
    std::fflush(stdout);
    char line[1024];
    while (std::fgets(line, sizeof line, stdin)) {
        if (before)
            before();
        const std::vector<std::string> a = Words(line);
        if (a.empty())
            continue;
        if (a[0] == "quit")
            break;
        std::printf("%s\n", run(a).c_str());
        std::fflush(stdout);
    }
}

// Runs the commands of standard input on this thread, one result line each
// after a first line "READY", while this thread's message loop serves its
// windows (a reader thread hands the lines over). "quit", or the end of the
// input, deletes the controller and returns 0.
template <class Run> int RunCommandLoop(void *handle, Run run)
{
    static std::mutex lock;
    static std::deque<std::string> lines;
    const UINT command = WM_APP + 1;
    const DWORD mainThread = GetCurrentThreadId();
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
    std::thread([mainThread, command] {
        char line[512];
        while (std::fgets(line, sizeof line, stdin)) {
            {
                std::lock_guard<std::mutex> g(lock);
                lines.emplace_back(line);
            }
            PostThreadMessageA(mainThread, command, 0, 0);
        }
        {
            std::lock_guard<std::mutex> g(lock);
            lines.emplace_back("quit");
        }
        PostThreadMessageA(mainThread, command, 0, 0);
    }).detach();
    std::printf("READY\n");
    std::fflush(stdout);
    for (;;) {
        if (GetMessageA(&m, nullptr, 0, 0) <= 0)
            break;
        if (m.message != command || m.hwnd) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
            continue;
        }
        for (;;) {
            std::string line;
            {
                std::lock_guard<std::mutex> g(lock);
                if (lines.empty())
                    break;
                line = lines.front();
                lines.pop_front();
            }
            const std::vector<std::string> a = Words(line);
            if (a.empty())
                continue;
            if (a[0] == "quit") {
                deleteRVX(handle, 1);
                std::fflush(stdout);
                return 0;
            }
            std::printf("%s\n", run(a).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace static_host
