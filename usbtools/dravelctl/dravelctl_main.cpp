// Dravelctl: switches a USB switch or traffic-light device, reads, pulses and
// tests its switches, resets it and lists the attached devices.
#include "usbtools/common/pelvaro_binding.h"
#include "usbtools/dravelctl/dravelctl_args.h"
#include "usbtools/dravelctl/switch_command.h"

#include <cstdio>

namespace {

// The text has to be kept in step with the parser and the command by hand; the 0.5 seconds given
// for a pulse, for instance, are the Sleep(500) in RunSwitchCommand.
void PrintUsage(const char *programName)
{
    std::printf("Usage: %s [-n device] [0 | 1] [-...]\n", programName);
    std::printf("       -n device   use device with this serial number or registry base\n");
    std::printf("       0 | 1       turns switch off(0) or on(1)\n");
    std::printf("   r | y | g | o   turns red, yellow, green on or all off\n");
    std::printf("       -r          read the current setting\n");
    std::printf("       -R          return the current setting\n");
    std::printf("       -# switch#  select switch for multiple switch device, first=0, multiple comma seperated\n");
    std::printf("       -b\t\t\t binary mode, set or read all channels together, channel binary coded (1,2,4,8,16,....)\n");
    std::printf("       -i nnn      interval test, turn endless on/off and wait nnn ms between state change\n");
    std::printf("       -I nnn      interval test, turn once on/off and wait nnn ms between state change\n");
    std::printf("       -p t1 .. tn pulse, turn the switch 0.5 sec. on, then off wait t1 sec., turn on,off wait t2 sec.etc\n");
    std::printf("       -s          secure switching - wait and ask if switching was done\n");
    std::printf("       -v          print version\n");
    std::printf("       -h          print command usage\n");
    std::printf("       -l          list devices\n");
    std::printf("       -t          reseT the device\n");
    std::printf("       -d          print debug infos\n");
}

// Lists each device that the library reports, whatever its type, whereas the switch command works
// only with certain types. Returns -1 with or without devices, so the exit code says nothing about
// how many were found.
int ListDevices()
{
    CPelvaro *pelvaro = usbtools::MakePelvaro();
    if (!pelvaro) {
        std::fprintf(stderr, "Can't open Pelvaro!\n");
        return -1;
    }
    int count = pelvaro->OpenVostrel();
    // Device numbers run from 0 to count - 1; a count of 0 or less prints nothing.
    for (int device = 0; device < count; ++device) {
        int type = pelvaro->GetUSBType(device);
        int version = pelvaro->GetVersion(device);
        int serial = pelvaro->GetSerialNumber(device);
        std::printf("Device %d: Type=%d, Version=%d, SerNum=%d\n", device, type, version, serial);
    }
    // The devices are closed while the object still exists, and only then is it freed.
    pelvaro->CloseVostrel();
    usbtools::FreePelvaro(pelvaro);
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    // argc may be 0, in which case argv[0] is not a usable name.
    const char *programName = argc > 0 ? argv[0] : "Dravelctl";
    usbtools::DravelctlCommand command;
    std::string message;
    if (!usbtools::ParseDravelctlArgs(argc, argv, command, message)) {
        // The message can contain the user's own argument, so it is printed through "%s"; a
        // percent sign in it would otherwise be taken as a format.
        std::printf("%s", message.c_str());
        return -1;
    }
    if (command.usage) PrintUsage(programName);
    // Version is looked at before the list, so with both options only the version is printed.
    // Either one ends the run before a switch is touched.
    if (command.version) {
        std::printf("%s version %s\n", programName, usbtools::kDravelctlVersion);
        return -1;
    }
    if (command.list) return ListDevices();
    return usbtools::RunSwitchCommand(programName, command.settings);
}
