// The switch command of the switch program, carried out on one device
// through the device library or, with a registry base, through the registry
// values another program serves.
#pragma once
#include "platform/pelvaro/Pelvaro.h"
#include "usbtools/dravelctl/dravelctl_args.h"

namespace usbtools {

extern const char kDravelctlVersion[];

// The state of one switch: 1 on, 0 off, -1 when it cannot be read. With a
// registry base (non-empty) the "CurrentState" value; otherwise the library's
// answer when there is a device object.
int ReadSwitchState(int device, int switchId, const std::string &registryBase, CPelvaro *pelvaro);

// Sets one switch; 1 done, 0 failed. With a registry base writes "NewState"
// and then "DoUpdate" = 1 (not when "NewState" could not be written).
int WriteSwitchState(int device, int switchId, int state, const std::string &registryBase, CPelvaro *pelvaro);

// Runs the command and returns the program's exit code.
int RunSwitchCommand(const char *programName, const SwitchSettings &settings);

}  // namespace usbtools
