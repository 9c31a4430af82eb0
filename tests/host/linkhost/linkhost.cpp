// Loads tavi.dll like a host, makes one controller on a configuration folder
// and runs the commands of its standard input, one result line each:
//
//   linkhost CONFIGFOLDER COMPORT
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//     open | close                   openPort | closePort: "R"
//     sleep MS                       "0" after MS milliseconds
//     get NAME SLAVE                 GetVarN: "R value"
//     stress THREADS COUNT           THREADS threads (at most 6), each on a
//                                    variable of its own, COUNT times: write a
//                                    new value, read it back. "ok rerr werr wrong ms":
//                                    ok reads that returned a value the slave can
//                                    hold (the last write that succeeded, or one
//                                    whose result was an error), rerr and werr the
//                                    reads and writes that returned an error
//                                    result, wrong the reads that returned
//                                    anything else. After an error a thread
//                                    pauses 50 ms, as a host would: until a
//                                    probe read answers, the library answers
//                                    requests to a failed slave at once with
//                                    the stored error
//     delete                         deleteRVX: "0"
//     quit
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

struct {
    SetVarFn SetVarN;
    GetVarFn GetVarN;
} api;

void Load(int, char **)
{
    api.SetVarN = Export<SetVarFn>("SetVarN");
    api.GetVarN = Export<GetVarFn>("GetVarN");
}

// Variables of the demo network that hold integers below 2^24 exactly.
const struct {
    int slave;
    const char *name;
} kTargets[] = {{0, "count"}, {1, "pos"}, {2, "jog2"}, {0, "ref_pos"}, {1, "jog"}, {1, "local_cal"}};

struct Tally {
    std::atomic<int> ok{0}, readErrors{0}, writeErrors{0}, wrong{0};
};

constexpr DWORD kPauseAfterErrorMs = 50;

void StressThread(int t, int count, Tally &tally)
{
    const int slave = kTargets[t].slave;
    const char *name = kTargets[t].name;
    // Values the slave may hold now: the last write that succeeded and every
    // write since whose result was an error (it may have arrived).
    std::vector<double> possible;
    for (int i = 0; i < count; ++i) {
        const double v = double((t + 1) * 100000 + i);
        if (api.SetVarN(name, v, slave, g_handle) != 0) {
            ++tally.writeErrors;
            possible.push_back(v);
            Sleep(kPauseAfterErrorMs);
        } else {
            possible.assign(1, v);
        }
        double got = -1;
        if (api.GetVarN(name, &got, slave, g_handle) != 0) {
            ++tally.readErrors;
            Sleep(kPauseAfterErrorMs);
            continue;
        }
        bool known = false;
        for (double p : possible)
            known = known || p == got;
        if (known || possible.empty()) {
            ++tally.ok;
            possible.assign(1, got);
        } else {
            ++tally.wrong;
            std::fprintf(stderr, "%s of slave %d: read %.0f\n", name, slave, got);
        }
    }
}

bool Run(const std::string &cmd)
{
    const std::vector<std::string> &a = g_args;
    auto num = [&](std::size_t i) { return i < a.size() ? std::atoi(a[i].c_str()) : 0; };
    if (cmd == "quit")
        return false;
    if (PortCommand(cmd))
        return true;
    if (cmd == "sleep") {
        Sleep(DWORD(num(1)));
        std::printf("0");
    } else if (cmd == "get" && a.size() >= 3) {
        double v = 0;
        const int r = api.GetVarN(a[1].c_str(), &v, num(2), g_handle);
        std::printf("%d %.6g", r, v);
    } else if (cmd == "stress") {
        int threads = num(1);
        if (threads < 1)
            threads = 1;
        if (threads > int(sizeof kTargets / sizeof kTargets[0]))
            threads = int(sizeof kTargets / sizeof kTargets[0]);
        Tally tally;
        const DWORD start = GetTickCount();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(StressThread, t, num(2), std::ref(tally));
        for (std::thread &th : pool)
            th.join();
        std::printf("%d %d %d %d %lu", tally.ok.load(), tally.readErrors.load(), tally.writeErrors.load(),
                    tally.wrong.load(),
                    static_cast<unsigned long>(GetTickCount() - start));
    } else if (cmd == "delete") {
        DeleteController();
        std::printf("0");
    } else {
        std::printf("unknown command");
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, {"linkhost CONFIGFOLDER COMPORT", Run, Load, nullptr, 4096});
}
