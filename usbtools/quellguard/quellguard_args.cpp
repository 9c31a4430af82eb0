/*
 * Turns the command line into flags and positional numbers written straight into the caller's
 * options, so whatever is left out keeps its preset value.
 */
#include "usbtools/quellguard/quellguard_args.h"

#include "usbtools/common/int_text.h"

namespace usbtools {

bool ParseQuellguardArgs(int argc, const char *const *argv, QuellguardOptions &options, std::string &error)
{
    int i = 1;
    // Only the character after the dash counts: "-loop" works as "-l", and a leading "-5" is
    // skipped as an unknown option.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        switch (argv[i][1]) {
        case 'd': case 'D': options.debug = 1; break;
        case 'l': case 'L': options.loop = 1; break;
        case 'r': case 'R': options.reset = 1; break;
        default: break;
        }
    }
    struct Number { int *value; const char *message; };
    const Number numbers[] = {
        {&options.timeout1, "illegal timeout 1 ("},
        {&options.timeout2, "illegal timeout 2 ("},
        {&options.pause, "illegal time between calms ("},
    };
    for (const Number &n : numbers) {
        // Numbers fill by position: "-l 5 0" sets both timeouts and leaves pause at 1.
        if (i >= argc) break;
        // A negative pause would become a sleep of weeks: refused like an
        // unreadable number.
        if (!ReadDecimal(argv[i], n.value) || (n.value == &options.pause && options.pause < 0)) {
            error = std::string(n.message) + argv[i] + ")\n";
            return false;
        }
        ++i;
    }
    // Arguments after the third number are not looked at.
    return true;
}

}  // namespace usbtools
