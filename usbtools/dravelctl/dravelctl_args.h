// Command line of the switch program:
//   Dravelctl [-n device] [0 | 1] [-...]
// or, started under the name "Tervane":
//   Tervane [serial] ON | OFF
#pragma once
#include <string>
#include <vector>

namespace usbtools {

// Mode bits: switch mode, or the lamps of a traffic-light device.
enum : int { kModeSwitch = 1, kModeRed = 2, kModeGreen = 4, kModeYellow = 8 };

const int kSwitchListSize = 16;

// What the switch command is asked to do.
struct SwitchSettings {
    int debug = 0;
    int read = 0;            // read the state at the end; it becomes the exit code
    int print = 0;           // also print it
    int secure = 0;          // check a setting and repeat it
    int value = -1;          // requested state; -1: no setting
    int serial = -1;         // 0 or negative: any device
    int mode = kModeSwitch;
    int binary = 0;          // all channels as one word
    int reset = 0;           // reset the device at the end
    int interval = 0;        // interval test: ms between changes; 0: none
    int intervalCount = -1;  // -1 endless
    bool pulse = false;      // pulse the switch; pulseDelays are the seconds between pulses
    std::vector<int> pulseDelays;
    // Switch identifiers (channel n is 16 + n); the first 0 ends the list.
    int switches[kSwitchListSize] = {16};
    std::string registryBase;  // non-empty: reach the device through the registry
};

struct DravelctlCommand {
    SwitchSettings settings;
    bool usage = false;
    bool version = false;
    bool list = false;
};

// Reads the arguments (argv[0] is the program name as started). Returns false
// when the program must end with exit code -1; message then holds the text to
// print first (empty for a bad "Tervane" command line).
bool ParseDravelctlArgs(int argc, const char *const *argv, DravelctlCommand &command, std::string &message);

}  // namespace usbtools
