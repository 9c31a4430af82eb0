/*
 * Turns the command line into a DravelctlCommand without touching a device. Arguments are read
 * from left to right, so a later one can override an earlier one, and options with operands move
 * the index past them. On an error the parser stops, leaves the settings made so far in place and
 * hands back a text for the caller to print. Started under its other name, the program takes a
 * much shorter syntax.
 */
#include "usbtools/dravelctl/dravelctl_args.h"

#include "usbtools/common/int_text.h"

#include <cstring>

namespace usbtools {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The format must contain "%s", since replace throws when find comes back empty-handed. Returns
// false so that callers can return its result directly.
bool Fail(std::string &message, const char *format, const char *argument)
{
    message = format;
    message.replace(message.find("%s"), 2, argument);
    return false;
}

// "n,n,..." of one- or two-digit channel numbers into the switch list from
// position 0 on; positions not given keep their entries.
bool ParseSwitchList(const char *text, int *switches)
{
    const char *p = text;
    for (int n = 0; *p && n < kSwitchListSize;) {
        if (!IsDigit(*p)) return false;
        int number = *p++ - '0';
        if (IsDigit(*p)) number = number * 10 + (*p++ - '0');
        // Channel n has the identifier 16 + n, so "0,3,12" fills the list with 16, 19 and 28. No
        // identifier can be 0, which is the end mark.
        switches[n++] = number + 16;
        if (*p != ',') break;
        ++p;
    }
    return true;
}

bool ParseTervane(int argc, const char *const *argv, SwitchSettings &s)
{
    int i = 1;
    int serial;
    // The serial number is optional: for "Tervane 123 ON" the index moves on to "ON", while for
    // "Tervane ON" no number is found and it stays.
    if (i < argc && ReadDecimal(argv[i], &serial)) {
        s.serial = serial;
        ++i;
    }
    if (i >= argc) return false;
    if (!std::strcmp(argv[i], "ON")) s.value = 1;
    else if (!std::strcmp(argv[i], "OFF")) s.value = 0;
    else return false;
    return true;
}

}  // namespace

bool ParseDravelctlArgs(int argc, const char *const *argv, DravelctlCommand &command, std::string &message)
{
    message.clear();
    SwitchSettings &s = command.settings;
    // The name must match exactly; with a path or an extension in front or behind, the normal
    // syntax applies.
    if (argc > 0 && !std::strcmp(argv[0], "Tervane")) return ParseTervane(argc, argv, s);

    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const bool last = i + 1 >= argc;
        switch (arg[0]) {
        // Lamps add up while switch mode goes off: "r g" takes mode from 1 to 2 and then to 6.
        // Setting value to 0 only marks that something is to be set; the mode bits say which lamps
        // are lit.
        case 'r': case 'R': s.mode = (s.mode | kModeRed) & ~kModeSwitch; s.value = 0; continue;
        case 'y': case 'Y': s.mode = (s.mode | kModeYellow) & ~kModeSwitch; s.value = 0; continue;
        case 'g': case 'G': s.mode = (s.mode | kModeGreen) & ~kModeSwitch; s.value = 0; continue;
        case 'o': case 'O': s.mode &= ~kModeSwitch; s.value = 0; continue;
        case '-': break;
        default:
            if (IsDigit(arg[0])) {
                s.value = LeadingDigits(arg);
                continue;
            }
            return Fail(message, "illegal argument %s\n", arg);
        }
        switch (arg[1]) {
        case '#':
            // Checked before argv[++i], which would otherwise step past the last argument.
            if (last) return Fail(message, "missing switch %s\n", arg);
            if (!ParseSwitchList(argv[++i], s.switches)) return Fail(message, "illegal switch number %s\n", argv[i]);
            break;
        case 'b': case 'B': s.binary = 1; break;
        case 'd': case 'D': s.debug = 1; break;
        case 'h': case 'H': command.usage = true; break;
        case 'I':
            // One more round after the first gives a single on and off; the default of -1 keeps
            // the test running.
            s.intervalCount = 1;
            // fall through
        case 'i': {
            if (last) return Fail(message, "missing interval %s\n", arg);
            int interval;
            if (!ReadDecimal(argv[++i], &interval) || interval < 1)
                return Fail(message, "illegal interval %s\n", argv[i]);
            s.interval = interval;
            // The test begins with switching on, unless a later argument changes the value.
            s.value = 1;
            break;
        }
        case 'l': case 'L': command.list = true; break;
        case 'n': case 'N':
            if (last) return Fail(message, "missing serial number %s\n", arg);
            ++i;
            // 15 characters is the length of a registry base with an empty suffix, such as
            // "08-05-00000001-"; any other length must be a number.
            if (std::strlen(argv[i]) == 15) {
                s.registryBase = argv[i];
            } else if (!ReadDecimal(argv[i], &s.serial)) {
                return Fail(message, "illegal serial number %s\n", argv[i]);
            }
            break;
        case 'p': case 'P': {
            if (last) return Fail(message, "missing pulse delay %s\n", arg);
            s.pulse = true;
            s.pulseDelays.clear();
            int delay;
            // Takes numbers greedily: "-p 5 3 0" gives the delays 5 and 3 and leaves 0 as the
            // requested state, but in "-p 5 1" the 1 is a delay too.
            while (i + 1 < argc && ReadDecimal(argv[i + 1], &delay) && delay >= 1) {
                s.pulseDelays.push_back(delay);
                ++i;
            }
            // The argument that ends the list is read as one of its own.
            break;
        }
        case 'r': s.read = 1; s.print = 1; break;
        case 'R': s.read = 1; break;
        case 's': case 'S': s.secure = 1; break;
        case 't': case 'T': s.reset = 1; break;
        case 'v': case 'V': command.version = true; break;
        default: return Fail(message, "illegal argument %s\n", arg);
        }
    }
    return true;
}

}  // namespace usbtools
