// Drives one controller link over a serial port (or, with COMPORT "can",
// the CAN bus of TAVI_CANBUS_PORT through canlib32.dll; with "ecat",
// EtherCAT through the capture library to the slave chain of
// TAVI_ECAT_PORT, or with TAVI_ECAT_ADAPTER the capture library's adapter
// of that name or description) from its command line and prints one line
// per step:
//
//   linkprobe COMPORT [rs485] [seq] [usb] [timeout MS] STEP...
//     open                      open the port with the default settings
//                               (EtherCAT: the first adapter, and the start-up)
//     close                     close it (pending requests end)
//     pause                     print "pause", wait for a line on stdin
//     read SLAVE ADDR           synchronous 32-bit read
//     write SLAVE ADDR VALUE    synchronous 32-bit write with answer
//     burst THREADS COUNT ADDR SPAN
//                               COUNT reads spread over THREADS threads and
//                               slaves 0..2: read i of a thread goes to
//                               address ADDR + 2 * k, k = (n / 3) % SPAN, n counting over
//                               all reads and slave n % 3; each must return slave * 4096 + k
//     inflight THREADS SLAVE ADDR
//                               THREADS synchronous reads, each from its own thread, left
//                               running while the next steps go on
//     join                      wait for those threads; prints how each read ended
//                               (returned/result word) and when the first and the last
//                               ended, in ms after the last close began
//     stats                     CAN: "stats" and the counts of the CAN statistics codes
//                               (code:count), then "tx N rx N", the error counters last read
//     resetcounters             CAN: clear the adapter's error counters
//     bitrate INDEX             CAN: the settings' bit-rate index, set by the reader
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/link/link_engine.h"
#include "tavi/core/medium/can/can_medium.h"
#include "tavi/core/medium/ecat/ecat_medium.h"
#include "tavi/core/medium/ecat/pcap_adapter.h"
#include "tavi/core/medium/serial/serial_port.h"
#include "tavi/core/msgbox/msgbox.h"

using namespace tavi;

namespace {

struct Quiet : link::LinkHandler {};

// Every slave present; the statistics counted.
struct CanCounts : medium::CanEvents {
    std::atomic<int> stats[32] = {};
    void CountStatistic(int code) override { ++stats[code & 31]; }
    bool SlavePresent(int) override { return true; }
    void ShowError(int status, const char *caption) override {}
    uint32_t NowMs() override { return GetTickCount(); }
};

// The master's lines, to standard error (tests show them when they fail).
struct QuietTerminal : ecat::EcatTerminal {
    void Print(uint32_t, const char *text, bool) override { std::fprintf(stderr, "ecat: %s\n", text); }
};

uint32_t Num(const char *s) { return uint32_t(std::strtoul(s, nullptr, 0)); }

}  // namespace

int main(int argc, char **argv)
{
    InitMessageBoxes();
    if (argc < 2) {
        std::fprintf(stderr, "usage: linkprobe COMPORT [rs485] [seq] STEP...\n");
        return 2;
    }
    CommSettings settings = DefaultCommSettings();
    const bool can = !std::strcmp(argv[1], "can");
    const bool ecat = !std::strcmp(argv[1], "ecat");
    settings.comPort = can || ecat ? 1 : int32_t(Num(argv[1]));
    settings.medium = can ? kMediumCan : ecat ? kMediumEtherCat : kMediumSerial;
    CanCounts canCounts;
    medium::CanMedium *canMedium = nullptr;
    bool usb = false;   // the port may vanish and come back (a USB adapter)
    int32_t answerTimeout = 500;   // a loaded test machine may stall the line briefly
    int i = 2;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "rs485"))
            settings.medium = kMediumRs485;
        else if (!std::strcmp(argv[i], "seq"))
            settings.seqNumbering = 1;
        else if (!std::strcmp(argv[i], "usb"))
            usb = true;
        else if (!std::strcmp(argv[i], "timeout") && i + 1 < argc)
            answerTimeout = int32_t(Num(argv[++i]));
        else
            break;
    }
    settings.comOn = 1;
    settings.localSending = 1;
    settings.answerTimeout = answerTimeout;

    // The EtherCAT master and its adapter outlive the engine that reads them.
    QuietTerminal ecatLines;
    std::shared_ptr<ecat::EcatMaster> master;
    std::unique_ptr<ecat::PcapAdapter> adapter;
    RecursiveLock comLock;
    Quiet handler;
    link::LinkEnginePtr engine(new link::LinkEngine(comLock, handler));
    int status = 0;
    struct Inflight {
        std::thread thread;
        int returned = -1;
        int32_t word = -1;
        DWORD end = 0;
    };
    std::vector<std::unique_ptr<Inflight>> inflight;
    DWORD closeStart = 0;
    // Ends the link and waits for reads still running (a closed link ends them).
    auto finish = [&](int code) {
        engine->Stop();
        for (auto &r : inflight)
            r->thread.join();
        return code;
    };
    for (; i < argc; ++i) {
        const char *step = argv[i];
        if (!std::strcmp(step, "open") && can) {
            DWORD error = 0;
            const medium::Canlib *lib = medium::LoadCanlib(&error);
            std::unique_ptr<medium::CanMedium> port;
            if (lib)
                port = medium::CanMedium::Open(*lib, medium::CanLinkConfigFrom(settings, 0), canCounts);
            canMedium = port.get();
            engine->Configure(link::LinkConfigFrom(settings));
            const bool started = port && engine->Start(std::move(port));
            std::printf("open %lu %d\n", (unsigned long)error, started ? 1 : 0);
        } else if (!std::strcmp(step, "open") && ecat) {
            master = std::make_shared<ecat::EcatMaster>(ecatLines);
            adapter.reset(new ecat::PcapAdapter(*master));
            master->SetFrameIo(adapter.get());
            bool opened = adapter->LoadPcap();
            // TAVI_ECAT_ADAPTER: the adapter whose name or description holds
            // this text (a real one in a test's network namespace); else the
            // stand-in library's first.
            std::string name = "\\Device\\NPF_{TAVI-SIM-0}";
            char want[64] = {};
            if (opened && GetEnvironmentVariableA("TAVI_ECAT_ADAPTER", want, sizeof want) > 0) {
                name.clear();
                ecat::PcapDevice *all = nullptr;
                char error[ecat::kPcapErrorSize] = {};
                const ecat::Pcap *pcap = adapter->Library();
                if (pcap->pcap_findalldevs(&all, error) >= 0) {
                    for (ecat::PcapDevice *d = all; d; d = d->next) {
                        const char *description = d->description ? d->description : "";
                        std::printf("adapter %s (%s)\n", d->name ? d->name : "", description);
                        if (name.empty() && d->name && (std::strstr(d->name, want) || std::strstr(description, want)))
                            name = d->name;
                    }
                    pcap->pcap_freealldevs(all);
                } else {
                    std::printf("adapters: %s\n", error);
                }
            }
            opened = opened && !name.empty() && adapter->OpenAdapter(name.c_str(), "linkprobe") == 0;
            engine->Configure(link::LinkConfigFrom(settings));
            const bool started = opened && engine->Start(std::make_unique<medium::EcatMedium>(master));
            const int startup = started ? master->Start() : -1;
            std::printf("open %d %d\n", startup, started && startup == 0 ? 1 : 0);
            if (startup != 0)
                status = 1;
        } else if (!std::strcmp(step, "open")) {
            DWORD error = 0;
            std::unique_ptr<medium::SerialPort> port = medium::SerialPort::Open(&settings, &error);
            if (port)
                port->SetReopenable(usb);
            engine->Configure(link::LinkConfigFrom(settings));
            const bool started = port && engine->Start(std::move(port));
            std::printf("open %lu %d\n", (unsigned long)error, started ? 1 : 0);
            if (!started)
                status = 1;
        } else if (!std::strcmp(step, "stats") && canMedium) {
            std::printf("stats");
            for (int code : {1, 10, 11, 12, 13, 14})
                std::printf(" %d:%d", code, canCounts.stats[code].load());
            std::printf(" tx %lu rx %lu\n", (unsigned long)canMedium->Link().TxErrors(),
                        (unsigned long)canMedium->Link().RxErrors());
        } else if (!std::strcmp(step, "resetcounters") && canMedium) {
            canMedium->Link().ResetErrorCounters();
            std::printf("resetcounters\n");
        } else if (!std::strcmp(step, "bitrate") && canMedium && i + 1 < argc) {
            settings.canBitRate = int32_t(Num(argv[++i]));
            canMedium->Link().Configure(medium::CanLinkConfigFrom(settings, 0));
            std::printf("bitrate %ld\n", (long)settings.canBitRate);
        } else if (!std::strcmp(step, "close")) {
            closeStart = GetTickCount();
            canMedium = nullptr;
            std::printf("close %d\n", engine->Stop() ? 1 : 0);
        } else if (!std::strcmp(step, "read") && i + 2 < argc) {
            const int slave = int(Num(argv[i + 1]));
            const uint32_t address = Num(argv[i + 2]);
            i += 2;
            frame::ControllerFrame f;
            frame::BuildReadFrame(f, address, slave);
            int32_t word = -1;
            uint8_t answer[frame::kFrameCapacity] = {};
            const int r = engine->SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer);
            uint32_t value = 0;
            const int decoded = (r == 0 && word == 0) ? frame::DecodeRead32Answer(answer, &value) : -1;
            std::printf("read %d 0x%lx returned %d word %ld result %d value 0x%08lx\n", slave,
                        (unsigned long)address, r, (long)word, decoded, (unsigned long)value);
        } else if (!std::strcmp(step, "write") && i + 3 < argc) {
            const int slave = int(Num(argv[i + 1]));
            const uint32_t address = Num(argv[i + 2]);
            const uint32_t value = Num(argv[i + 3]);
            i += 3;
            frame::ControllerFrame f;
            frame::BuildWrite32Frame(f, address, slave, value, true);
            int32_t word = -1;
            uint8_t answer[frame::kFrameCapacity] = {};
            const int r = engine->SyncRequest(f, queue::kModeWrite, &word, answer, sizeof answer);
            const int result = (r == 0 && word == 0) ? frame::WriteAnswerResult(answer) : -1;
            std::printf("write %d 0x%lx returned %d word %ld result %d\n", slave, (unsigned long)address, r,
                        (long)word, result);
        } else if (!std::strcmp(step, "pause")) {
            // Waits for a line on standard input (the test changes the line meanwhile).
            std::printf("pause\n");
            std::fflush(stdout);
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                return finish(2);
            continue;
        } else if (!std::strcmp(step, "burst") && i + 4 < argc) {
            const int threads = int(Num(argv[i + 1]));
            const int count = int(Num(argv[i + 2]));
            const uint32_t base = Num(argv[i + 3]);
            const int span = int(Num(argv[i + 4]));
            i += 4;
            std::atomic<int> next{0}, wrong{0}, failed{0};
            const DWORD start = GetTickCount();
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&] {
                    for (int n; (n = next++) < count;) {
                        const int slave = n % 3;
                        const int k = (n / 3) % span;
                        frame::ControllerFrame f;
                        frame::BuildReadFrame(f, base + 2 * uint32_t(k), slave);
                        int32_t word = -1;
                        uint8_t answer[frame::kFrameCapacity] = {};
                        engine->SyncRequest(f, queue::kModeRead, &word, answer, sizeof answer);
                        uint32_t value = 0;
                        if (word != 0 || frame::DecodeRead32Answer(answer, &value) != 0)
                            ++failed;
                        else if (value != uint32_t(slave * 4096 + k))
                            ++wrong;
                    }
                });
            for (auto &t : pool)
                t.join();
            std::printf("burst %d failed %d wrong %d ms %lu\n", count, failed.load(), wrong.load(),
                        (unsigned long)(GetTickCount() - start));
        } else if (!std::strcmp(step, "inflight") && i + 3 < argc) {
            const int threads = int(Num(argv[i + 1]));
            const int slave = int(Num(argv[i + 2]));
            const uint32_t address = Num(argv[i + 3]);
            i += 3;
            for (int t = 0; t < threads; ++t) {
                inflight.push_back(std::make_unique<Inflight>());
                Inflight *r = inflight.back().get();
                r->thread = std::thread([&engine, r, slave, address] {
                    frame::ControllerFrame f;
                    frame::BuildReadFrame(f, address, slave);
                    uint8_t answer[frame::kFrameCapacity] = {};
                    r->returned = engine->SyncRequest(f, queue::kModeRead, &r->word, answer, sizeof answer);
                    r->end = GetTickCount();
                });
            }
            std::printf("inflight %d\n", threads);
        } else if (!std::strcmp(step, "join")) {
            // When the first and the last read ended, in ms after the close
            // began (negative: before it).
            long first = 0, last = 0;
            std::printf("join");
            for (auto &r : inflight) {
                r->thread.join();
                const long ms = long(int32_t(r->end - closeStart));
                if (&r == &inflight.front() || ms < first)
                    first = ms;
                if (&r == &inflight.front() || ms > last)
                    last = ms;
                std::printf(" %d/%ld", r->returned, (long)r->word);
            }
            std::printf(" ms %ld %ld\n", first, last);
            inflight.clear();
        } else {
            std::fprintf(stderr, "unknown step %s\n", step);
            return finish(2);
        }
        std::fflush(stdout);
    }
    return finish(status);
}
