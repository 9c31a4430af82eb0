// Names of the registry exchange: a device's registry base and the value
// names built from it.
#pragma once
#include <string>

namespace usbtools {

// The maker's key under the registry root.
extern const char kUsbRegistryKey[];

// "%02x-%02x-%08x-%s" of type, version, serial number and suffix; 15
// characters for type and version below 256 and an empty suffix.
std::string FormatRegistryBase(int type, int version, int serial, const char *suffix);

// Registry base followed directly by the value name.
std::string FormatValueName(const char *base, const char *name);

}  // namespace usbtools
