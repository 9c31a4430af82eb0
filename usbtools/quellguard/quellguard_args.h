// Command line of the watchdog program:
//   Quellguard [options] [time-out 1 [time-out 2 [pause]]]
#pragma once
#include <string>

namespace usbtools {

struct QuellguardOptions {
    int debug = 0;
    int loop = 0;
    int reset = 0;
    int timeout1 = 1;
    int timeout2 = 0;
    int pause = 1;      // seconds between retriggers in loop mode
};

// Options come first ("-d" debug, "-l" loop, "-r" reset, either case; others
// are ignored), then up to three decimal numbers. Returns false with the
// message to print in error when a number cannot be read or the pause is
// negative.
bool ParseQuellguardArgs(int argc, const char *const *argv, QuellguardOptions &options, std::string &error);

}  // namespace usbtools
