// Runs one controller through the exports and logs its traffic with the
// history logger, printing one line per step:
//
//   hisprobe CONFIGFOLDER COMPORT STEP...
//     setcom | setcom485           setComPar(COMPORT, baud 115200, serial or RS485)
//     setcom1                      as setcom with one try and an answer time-out of 300 ms
//     open | close                 openPort | closePort
//     start FILE MAX LINES DISK    HisStart
//     stop | save | view           HisStop | HisSave | HisView
//     read SLAVE ADDR              synchronous 32-bit read
//     write SLAVE ADDR VALUE       synchronous 32-bit write with answer
//     post SLAVE ADDR VALUE        32-bit write without answer (takes no ring entry)
//     burst THREADS COUNT ADDR     COUNT reads from THREADS threads, read n to slave n % 3
//                                  at ADDR + 2 * (n % 16)
//     sleep MS                     a pause
//     waitfile PATH LINES          waits (at most 60 s) until the text file PATH has LINES lines:
//                                  "waitfile 1", or "waitfile 0" after the 60 s
//     watch                        a window of this thread takes the logger's progress
//     progress                     the progress messages so far: count, last written, last final flag
//     nullhandle                   the history exports on a handle that is no controller
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// The library is linked in statically: its exports are plain functions here.
#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/msgbox/msgbox.h"

using namespace tavi;

namespace {

uint32_t Num(const char *s) { return uint32_t(std::strtoul(s, nullptr, 0)); }

int Sync(COMHAND *com, frame::ControllerFrame &f, int32_t mode, int32_t *word)
{
    uint8_t answer[frame::kFrameCapacity] = {};
    *word = -1;
    return com->linkEngine->SyncRequest(f, mode, word, answer, sizeof answer);
}

}  // namespace

int main(int argc, char **argv)
{
    InitMessageBoxes();
    MakeAppState();
    if (argc < 3) {
        std::fprintf(stderr, "usage: hisprobe CONFIGFOLDER COMPORT STEP...\n");
        return 2;
    }
    void *h = openRVX(argv[1], nullptr);
    COMHAND *com = h ? dynamic_cast<COMHAND *>(static_cast<Controller *>(h)) : nullptr;
    if (!com) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    const int port = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const char *step = argv[i];
        if (!std::strcmp(step, "setcom")) {
            std::printf("setcom %d\n", setComPar(port, 8, 1, 0, 0, 0, 0, 0, 500, 50, 6, h));
        } else if (!std::strcmp(step, "setcom1")) {
            std::printf("setcom %d\n", setComPar(port, 8, 1, 0, 0, 0, 0, 0, 300, 50, 1, h));
        } else if (!std::strcmp(step, "setcom485")) {
            std::printf("setcom %d\n", setComPar(port, 8, 0, 0, 0, 0, 0, 0, 500, 50, 6, h));
        } else if (!std::strcmp(step, "open")) {
            std::printf("open %d\n", openPort(h));
        } else if (!std::strcmp(step, "close")) {
            std::printf("close %d\n", closePort(h));
        } else if (!std::strcmp(step, "start") && i + 4 < argc) {
            const int r = HisStart(argv[i + 1], int(Num(argv[i + 2])), int(Num(argv[i + 3])),
                                   int(Num(argv[i + 4])), h);
            i += 4;
            std::printf("start %d\n", r);
        } else if (!std::strcmp(step, "stop")) {
            std::printf("stop %d\n", HisStop(h));
        } else if (!std::strcmp(step, "save")) {
            std::printf("save %d\n", HisSave(h));
        } else if (!std::strcmp(step, "view")) {
            std::printf("view %d\n", HisView(h));
        } else if (!std::strcmp(step, "state")) {
            std::printf("state open %d comOn %d local %d reload %d\n", com->linkEngine->IsOpen() ? 1 : 0,
                        int(com->Settings().comOn), int(com->localSendAllowed.load()), int(com->reloadBusy.load()));
        } else if (!std::strcmp(step, "watch")) {
            HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            com->historyStatusWindow.store(w);
            std::printf("watch %d\n", w ? 1 : 0);
        } else if (!std::strcmp(step, "progress")) {
            int count = 0;
            unsigned long written = 0;
            long final = -1;
            for (MSG msg; PeekMessageA(&msg, nullptr, 2027, 2027, PM_REMOVE);) {
                ++count;
                written = (unsigned long)msg.wParam;
                final = (long)msg.lParam;
            }
            std::printf("progress %d %lu %ld\n", count, written, final);
        } else if (!std::strcmp(step, "sleep") && i + 1 < argc) {
            Sleep(Num(argv[++i]));
        } else if (!std::strcmp(step, "waitfile") && i + 2 < argc) {
            const char *path = argv[i + 1];
            const long want = Num(argv[i + 2]);
            i += 2;
            bool found = false;
            for (const DWORD start = GetTickCount(); !found && GetTickCount() - start < 60000;) {
                long lines = 0;
                if (std::FILE *f = std::fopen(path, "rb")) {
                    for (int c; (c = std::fgetc(f)) != EOF;)
                        lines += c == '\n';
                    std::fclose(f);
                }
                found = lines >= want;
                if (!found)
                    Sleep(20);
            }
            std::printf("waitfile %d\n", found ? 1 : 0);
        } else if (!std::strcmp(step, "nullhandle")) {
            int other = 0;
            void *bad = &other;
            std::printf("nullhandle %d %d %d %d\n", HisStart("x.log", 1000, 10, 0, bad), HisStop(bad),
                        HisSave(bad), HisView(bad));
        } else if (!std::strcmp(step, "read") && i + 2 < argc) {
            frame::ControllerFrame f;
            frame::BuildReadFrame(f, Num(argv[i + 2]), int(Num(argv[i + 1])));
            i += 2;
            int32_t word;
            const int r = Sync(com, f, queue::kModeRead, &word);
            std::printf("read %d %ld\n", r, (long)word);
        } else if (!std::strcmp(step, "write") && i + 3 < argc) {
            frame::ControllerFrame f;
            frame::BuildWrite32Frame(f, Num(argv[i + 2]), int(Num(argv[i + 1])), Num(argv[i + 3]), true);
            i += 3;
            int32_t word;
            const int r = Sync(com, f, queue::kModeWrite, &word);
            std::printf("write %d %ld\n", r, (long)word);
        } else if (!std::strcmp(step, "post") && i + 3 < argc) {
            frame::ControllerFrame f;
            frame::BuildWrite32Frame(f, Num(argv[i + 2]), int(Num(argv[i + 1])), Num(argv[i + 3]), false);
            i += 3;
            queue::RequestSpec spec;
            std::printf("post %d\n", com->linkEngine->EnqueueRequest(f, spec, false));
        } else if (!std::strcmp(step, "burst") && i + 3 < argc) {
            const int threads = int(Num(argv[i + 1]));
            const int count = int(Num(argv[i + 2]));
            const uint32_t base = Num(argv[i + 3]);
            i += 3;
            std::atomic<int> next{0}, failed{0};
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&] {
                    for (int n; (n = next++) < count;) {
                        frame::ControllerFrame f;
                        frame::BuildReadFrame(f, base + 2 * uint32_t(n % 16), n % 3);
                        int32_t word;
                        Sync(com, f, queue::kModeRead, &word);
                        if (word != 0)
                            ++failed;
                    }
                });
            for (auto &t : pool)
                t.join();
            std::printf("burst %d failed %d\n", count, failed.load());
        } else {
            std::fprintf(stderr, "unknown step %s\n", step);
            return 2;
        }
        std::fflush(stdout);
    }
    deleteRVX(h, 1);
    return 0;
}
