// Our stand-in for the maker's USB device library: the class CPelvaro with
// the operations the watchdog and switch programs call. The devices are
// simulated (see Pelvaro.cpp for the device list, state file and call log).
//
// Devices are numbered 0 to count - 1 in the order OpenVostrel finds them.
#pragma once
#include <cstddef>
#include <new>

#ifdef PELVARO_BUILD
#define PELVARO_API __declspec(dllexport)
#else
#define PELVARO_API __declspec(dllimport)
#endif

class PELVARO_API CPelvaro {
public:
    // Switch identifiers: channel n of a switch device is SWITCH_0 + n; the
    // lamps of a traffic-light device are red, yellow and green.
    enum SWITCH_IDs {
        SWITCH_0 = 16, SWITCH_1, SWITCH_2, SWITCH_3, SWITCH_4, SWITCH_5, SWITCH_6, SWITCH_7,
        SWITCH_8, SWITCH_9, SWITCH_10, SWITCH_11, SWITCH_12, SWITCH_13, SWITCH_14, SWITCH_15,
        SWITCH_RED = 16, SWITCH_YELLOW = 17, SWITCH_GREEN = 18
    };

    CPelvaro();
    ~CPelvaro();

    // The object can be made on the heap with new (std::nothrow); the
    // library may refuse it (a null pointer then).
    static void *operator new(std::size_t size, const std::nothrow_t &) noexcept;
    static void *operator new(std::size_t size);
    static void operator delete(void *p) noexcept;

    int OpenVostrel();                 // number of devices found
    void CloseVostrel();
    int GetDLLVersion();               // 513 for this version
    int GetUSBType(int device);        // device type number; 0 for no device
    int GetVersion(int device);
    int GetSerialNumber(int device);
    int GetSwitchConfig(int device, int *switches, int *buttons);  // 1 done, 0 failed
    int GetSwitch(int device, int switchId);                        // 1 on, 0 off, -1 failed
    int SetSwitch(int device, int switchId, int state);             // 1 done, 0 failed
    // Channel n of the state word is bit n. Returns the word, -1 on failure;
    // also stores it in *value and the valid channels in *mask when given.
    int GetMultiSwitch(int device, unsigned long *mask, unsigned long *value, int seqNumber);
    int SetMultiSwitch(int device, unsigned long value);            // -1 failed
    int ResetDevice(int device);
    int Quellguard(int device, int timeout1, int timeout2);         // retrigger a watchdog
    int IsMonitoredSwitch(int device);                              // non-zero: monitored

private:
    CPelvaro(const CPelvaro &) = delete;
    CPelvaro &operator=(const CPelvaro &) = delete;
    void *impl_;
};
