// The short text that names a controller's medium in window titles, e.g.
// "com3 (USB), 115200", "com1, RS485 57600", "Enet->10.0.0.2:10001".
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::medium {

struct MediumTextInputs {
    bool remoteNetOpen = false;
    bool ethernetSocketOpen = false;
    const char *ipAddress = "";       // up to 15 characters are used
    int32_t remotePort = 0;
    bool etherCatPresent = false;
    int32_t medium = 1;               // 0 RS485, 1 serial, 2 CAN, 3 Ethernet, 4 EtherCAT
    int32_t comPort = 1;
    bool usbPort = false;             // the port list marks the COM port as USB
    int32_t baudRate = 115200;        // of the settings' baud index
    const char *canBitRateName = "";  // of the settings' CAN bit-rate index
    bool localNetServing = false;     // the caller asks for it and a Local Net server runs
};

// Writes the text into out (size bytes, always terminated, cut to fit).
void FormatMediumText(char *out, std::size_t size, const MediumTextInputs &in);

}  // namespace tavi::medium
