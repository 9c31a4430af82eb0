// The simulated device set behind our Pelvaro.dll.
//
// The environment variable PELVARO_DEVICES names a text file that lists the
// devices, one line each, in the order the library numbers them:
//
//   device type=8 version=31 serial=4711 switches=1 buttons=0 monitored=0 state=0x1
//
// with these faults to inject, all optional:
//   setfail=all | setfail=16,18   SetSwitch of these identifiers fails
//   getfail=1                     GetSwitch fails (-1)
//   multifail=1                   GetMultiSwitch / SetMultiSwitch fail (-1)
//   ignoreset=N                   the first N SetSwitch calls report success
//                                 but change nothing
//   dropafter=K                   the device disappears after K calls naming it:
//                                 type 0, every later call fails
// Other lines: "dllversion N" (default 513), "refuse" (the library refuses to
// make its object), "#" comments.
//
// Switch states (bit n = channel n, the identifier 16 + n) persist between
// runs in the file named like the list with ".state" appended; every call is
// appended to the file with ".log" appended, one line each:
//   <milliseconds> Name(arguments)=result
#pragma once
#include <string>
#include <vector>

namespace pelvaro_sim {

struct Device {
    int type = 0;
    int version = 0;
    int serial = 0;
    int switches = 1;
    int buttons = 0;
    int monitored = 0;
    unsigned long state = 0;
    bool setFailAll = false;
    std::vector<int> setFailIds;
    bool getFail = false;
    bool multiFail = false;
    int ignoreSets = 0;
    int dropAfter = -1;      // -1: never
    int calls = 0;           // calls naming this device in this run
};

struct DeviceSet {
    std::vector<Device> devices;
    int dllVersion = 513;
    bool refuse = false;
    std::string listPath;    // empty: no list file
};

// Reads the list named by PELVARO_DEVICES (an empty set when unset or
// unreadable), then the saved switch states.
DeviceSet LoadDeviceSet();
void SaveStates(const DeviceSet &set);
// Appends one line to the call log (nothing without a list file).
void LogCall(const DeviceSet &set, const char *line);
// Whether the list file asks the library to refuse its object.
bool ListRefusesObject();

}  // namespace pelvaro_sim
