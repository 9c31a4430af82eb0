/*
 * Carries out one switch command: find the device, read its old state, then pulse, interval test,
 * setting, secure check, read and reset, in that order. A device is reached either directly
 * through the library object or, when a registry base is given, through registry values; in the
 * second case the object pointer is null throughout. ReadSwitchState and WriteSwitchState hide
 * that choice from the steps. Along the way result collects the exit code, and ok turns it into -1
 * when a step has failed.
 */
#include "usbtools/dravelctl/switch_command.h"

#include "usbtools/common/pelvaro_binding.h"
#include "usbtools/common/registry_names.h"
#include "usbtools/common/usb_registry.h"

#include <windows.h>

#include <cstdio>

namespace usbtools {

const char kDravelctlVersion[] = "5.0.0";

namespace {

// Only printed in debug output; a library of another version is still used.
const int kExpectedLibraryVersion = 513;
const int kBinaryType = 48;

bool AcceptedType(int type)
{
    return type == 8 || type == 48 || type == 40 || type == 7 || type == 5;
}

// Writes state to every switch of the list up to its first 0 entry; succeeds
// only when every write does.
int WriteSwitchList(int device, const int *switches, int state, const std::string &base, CPelvaro *pelvaro)
{
    int ok = 1;
    // Goes on after a failed write so that the remaining switches still get their state. The size
    // check is needed because a list of 16 entries has no closing 0.
    for (int n = 0; n < kSwitchListSize && switches[n] != 0; ++n)
        if (!WriteSwitchState(device, switches[n], state, base, pelvaro)) ok = 0;
    return ok;
}

int ReadMultiSwitch(CPelvaro &pelvaro, int device)
{
    unsigned long word = 0;
    if (pelvaro.GetMultiSwitch(device, nullptr, &word, 0) == -1) return -1;
    return static_cast<int>(word);
}

// The device the command works on, or -1; *type is its type.
int FindDevice(CPelvaro *pelvaro, int count, const SwitchSettings &s, int *foundType)
{
    *foundType = 0;
    // Without the object the registry base already names the device, so there is nothing to
    // search; 0 is a mere placeholder and the type stays 0.
    if (!pelvaro) return 0;
    for (int device = 0; device < count; ++device) {
        int type = pelvaro->GetUSBType(device);
        int serial = pelvaro->GetSerialNumber(device);
        // Printed before the type check, so devices that are passed over show up as well. The
        // registry base shown can be given to -n.
        if (s.debug) {
            int version = pelvaro->GetVersion(device);
            std::printf("Device %d: Type=%d, Version=%d, SerNum=%d\n", device, type, version, serial);
            std::printf("Registry base : %s\n", FormatRegistryBase(type, version, serial, "").c_str());
        }
        // A serial number of 0 or below takes the first device of an accepted type; a matching
        // serial number does not help a device of another type.
        if (AcceptedType(type) && (s.serial <= 0 || s.serial == serial)) {
            *foundType = type;
            return device;
        }
    }
    return -1;
}

}  // namespace

int ReadSwitchState(int device, int switchId, const std::string &registryBase, CPelvaro *pelvaro)
{
    if (!registryBase.empty()) {
        CUsbRegistry registry;
        DWORD state;
        // The base ends in its own dash, so the name becomes, for example,
        // "08-05-00000001-CurrentState". On this route device and switchId are not used.
        if (!registry.ReadDword(FormatValueName(registryBase.c_str(), "CurrentState").c_str(), &state)) return -1;
        return static_cast<int>(state);
    }
    return pelvaro ? pelvaro->GetSwitch(device, switchId) : -1;
}

int WriteSwitchState(int device, int switchId, int state, const std::string &registryBase, CPelvaro *pelvaro)
{
    if (!registryBase.empty()) {
        CUsbRegistry registry;
        const char *base = registryBase.c_str();
        // The state is stored before DoUpdate is set, so whoever reacts to DoUpdate finds the new
        // state in place. Success here means that both values were stored, not that the device has
        // switched.
        if (!registry.WriteDword(FormatValueName(base, "NewState").c_str(), static_cast<DWORD>(state))) return 0;
        return registry.WriteDword(FormatValueName(base, "DoUpdate").c_str(), 1);
    }
    if (!pelvaro) return 0;
    return pelvaro->SetSwitch(device, switchId, state) != 0 ? 1 : 0;
}

int RunSwitchCommand(const char *programName, const SwitchSettings &settings)
{
    // A working copy, because the interval test changes value and intervalCount.
    SwitchSettings s = settings;
    // Constructed for its effect: it makes sure the key exists and settles the root, even when the
    // device is reached directly.
    CUsbRegistry registry;
    int ok = 1;
    int result = -1;

    CPelvaro *pelvaro = nullptr;
    int count = 1;
    if (s.registryBase.empty()) {
        pelvaro = MakePelvaro();
        if (!pelvaro) {
            std::fprintf(stderr, "Can't open Pelvaro!\n");
            return -1;
        }
        count = pelvaro->OpenVostrel();
        if (s.debug) {
            std::printf("%s version %s, Pelvaro version %d, expected %d\n", programName, kDravelctlVersion,
                        pelvaro->GetDLLVersion(), kExpectedLibraryVersion);
            std::printf("OpenVostrel found %d devices\n", count);
        }
    }
    // Every way out closes the devices and frees the object.
    auto finish = [&](int code) {
        // The object is null on the registry route, where nothing was opened. Each return from
        // here on has to go through finish.
        if (pelvaro) {
            pelvaro->CloseVostrel();
            FreePelvaro(pelvaro);
        }
        return code;
    };

    int type;
    const int device = FindDevice(pelvaro, count, s, &type);
    if (device < 0) {
        std::printf("Dravel not found\n");
        return finish(-1);
    }
    if (s.debug && pelvaro) {
        int switches = 0, buttons = 0;
        pelvaro->GetSwitchConfig(device, &switches, &buttons);
        std::printf("switch config got %d switches, %d buttons\n", switches, buttons);
    }

    // The registry route has no combined word, so -b is handled there like an ordinary switch
    // setting.
    const bool binaryOnDevice = s.binary && pelvaro;
    int oldState;
    if (binaryOnDevice) {
        if (type != kBinaryType) {
            std::printf("-b not supported by this device\n");
            return finish(-1);
        }
        oldState = ReadMultiSwitch(*pelvaro, device);
    } else {
        oldState = ReadSwitchState(device, s.switches[0], s.registryBase, pelvaro);
    }
    if (s.debug) std::printf("old switch setting = %d\n", oldState);

    // Nothing to change: one switch already in the requested state. Without
    // a requested state the command goes on, so a read still runs.
    if (s.value != -1 && s.mode == kModeSwitch && oldState == s.value && s.switches[1] == 0 && s.interval <= 0)
        return finish(oldState);

    result = s.value;
    // With several lamps chosen only one is pulsed, the last match winning: red and green pulse
    // green, and yellow goes before both.
    int pulseSwitch = s.switches[0];
    if (s.mode & kModeRed) pulseSwitch = CPelvaro::SWITCH_RED;
    if (s.mode & kModeGreen) pulseSwitch = CPelvaro::SWITCH_GREEN;
    if (s.mode & kModeYellow) pulseSwitch = CPelvaro::SWITCH_YELLOW;

    if (s.pulse) {
        int shot = 2;
        // Each delay stands between two pulses, so the delays 5 and 3 give three pulses and an
        // empty list gives one. shot starts at 2 because the countdown announces the next pulse.
        for (std::size_t next = 0;; ++next, ++shot) {
            if (!WriteSwitchState(device, pulseSwitch, 1, s.registryBase, pelvaro)) {
                ok = 0;
                break;
            }
            Sleep(500);
            if (!WriteSwitchState(device, pulseSwitch, 0, s.registryBase, pelvaro)) {
                ok = 0;
                break;
            }
            result = 0;
            if (next >= s.pulseDelays.size()) break;
            for (int left = s.pulseDelays[next]; left > 0; --left) {
                if (s.debug) std::printf("\rShot %d in %d sec.   ", shot, left);
                Sleep(1000);
            }
            if (s.debug) std::printf("\rs h o t ******                ");
        }
    }

    // A pulse that could not be written goes straight on to the setting.
    while (ok && s.interval > 0) {
        int written = WriteSwitchList(device, s.switches, s.value, s.registryBase, pelvaro);
        if (!written) {
            std::printf("Dravel cannot be reached\n");
            ok = 0;
            break;
        }
        if (s.debug) std::printf("%d", written);
        Sleep(static_cast<DWORD>(s.interval));
        s.value = s.value == 0 ? 1 : 0;
        // With -I the count starts at 1: the first round writes 1 and lowers it to 0, the second
        // writes 0 and ends the loop. A negative count matches neither branch, so only a failed
        // write ends the test.
        if (s.intervalCount > 0) {
            --s.intervalCount;
        } else if (s.intervalCount == 0) {
            result = s.value;
            // Marks that nothing is left to set, so both the setting and the secure check below
            // are skipped.
            s.value = -1;
            break;
        }
    }

    if (s.value != -1) {
        int written;
        if (s.mode & kModeSwitch) {
            if (binaryOnDevice)
                written = pelvaro->SetMultiSwitch(device, static_cast<unsigned long>(s.value)) != -1;
            else
                written = WriteSwitchList(device, s.switches, s.value, s.registryBase, pelvaro);
        } else {
            // Every lamp must take its state, not only the last one written.
            written = 1;
            const struct { int id; int bit; } lamps[] = {
                {CPelvaro::SWITCH_RED, kModeRed},
                {CPelvaro::SWITCH_GREEN, kModeGreen},
                {CPelvaro::SWITCH_YELLOW, kModeYellow},
            };
            // Lamps that were not named are switched off: "r y" gives mode 10, so red and yellow
            // go on and green goes off. Mode 0, from a lone "o", turns all three off.
            for (const auto &lamp : lamps)
                if (!WriteSwitchState(device, lamp.id, (s.mode & lamp.bit) ? 1 : 0, s.registryBase, pelvaro))
                    written = 0;
        }
        if (!written) {
            std::printf("Dravel cannot be reached\n");
            return finish(-1);
        }
    }

    if (s.secure && s.value >= 0) {
        // Each try waits half a second, reads the first switch and writes again on a mismatch; a
        // failed read, -1, counts as one. If no try matches, result keeps the state read last.
        for (int tries = 0; tries < 5; ++tries) {
            Sleep(500);
            result = ReadSwitchState(device, s.switches[0], s.registryBase, pelvaro);
            if (result == s.value) break;
            if (s.debug) std::printf("retry switch!\n");
            if (!WriteSwitchState(device, s.switches[0], s.value, s.registryBase, pelvaro)) {
                ok = 0;
                break;
            }
        }
    }

    if (s.read) {
        if (binaryOnDevice) {
            // The state read here replaces the earlier result and so becomes the exit code.
            result = ReadMultiSwitch(*pelvaro, device);
            if (s.debug) std::printf("state = 0x%04x  -  ", static_cast<unsigned>(result));
            if (s.print) std::printf("%d", result);
        } else {
            result = ReadSwitchState(device, s.switches[0], s.registryBase, pelvaro);
            if (s.print) std::printf("%c\n", result == 1 ? '1' : '0');
        }
    }

    // Comes after the read, so the result still describes the device as it was before the reset.
    if (s.reset && pelvaro) pelvaro->ResetDevice(device);

    return finish(ok ? result : -1);
}

}  // namespace usbtools
