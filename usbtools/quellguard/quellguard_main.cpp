// Quellguard: retriggers every attached USB watchdog device once, or with
// -l in a loop until no watchdog device answers any more.
#include "usbtools/common/pelvaro_binding.h"
#include "usbtools/quellguard/quellguard_args.h"

#include <windows.h>

#include <cstdio>

using usbtools::QuellguardOptions;

namespace {

// Sleeps whole seconds; a long pause is split so the millisecond count
// never overflows.
void SleepSeconds(int seconds)
{
    for (int left = seconds; left > 0;) {
        int chunk = left > 3600 ? 3600 : left;
        Sleep(static_cast<DWORD>(chunk) * 1000u);
        left -= chunk;
    }
}

// One look at every device; returns how many were retriggered.
int RetriggerPass(CPelvaro &pelvaro, int count, const QuellguardOptions &o)
{
    int retriggered = 0;
    for (int device = 0; device < count; ++device) {
        int type = pelvaro.GetUSBType(device);
        if (type == 5 || type == 6) {
            if (o.reset) {
                if (o.debug) std::printf("first do a reset and wait 1 s\n");
                pelvaro.ResetDevice(device);
                Sleep(1000);
            }
            int state = pelvaro.GetSwitch(device, 17);
            if (o.debug) std::printf("current state = %d\n", state);
            pelvaro.Quellguard(device, o.timeout1, o.timeout2);
        } else if (type == 7) {
            pelvaro.Quellguard(device, o.timeout1, o.timeout2);
            if (o.debug) std::printf("Quellguard(%d,%d)\n", o.timeout1, o.timeout2);
        } else if (type == 8 && pelvaro.IsMonitoredSwitch(device)) {
            pelvaro.Quellguard(device, o.timeout1, o.timeout1);
            if (o.debug) std::printf("Quellguard(%d) Monitored Switch\n", o.timeout1);
        } else {
            continue;
        }
        ++retriggered;
        if (o.loop) SleepSeconds(o.pause);
    }
    return retriggered;
}

}  // namespace

int main(int argc, char **argv)
{
    QuellguardOptions options;
    std::string error;
    if (!usbtools::ParseQuellguardArgs(argc, argv, options, error)) {
        std::printf("%s", error.c_str());
        return 1;
    }

    CPelvaro pelvaro;
    int count = pelvaro.OpenVostrel();
    if (options.debug) std::printf("OpenVostrel found %d devices\n", count);
    do {
        if (RetriggerPass(pelvaro, count, options) == 0) {
            std::printf("No appropriate device found\n");
            break;
        }
    } while (options.loop);
    pelvaro.CloseVostrel();
    return 0;
}
