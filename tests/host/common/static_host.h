// What the host programs built with the library's modules (instead of
// loading tavi.dll) share: the library's process state and the one
// controller they run on. Include after "tavi.h" with TAVI_BUILD defined.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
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

}  // namespace static_host
