/*
 * Builds the registry names by plain joining; null parts count as empty.
 */
#include "usbtools/common/registry_names.h"

#include <cstdio>

namespace usbtools {

const char kUsbRegistryKey[] = "SOFTWARE\\Vostrel GmbH\\USB";

std::string FormatRegistryBase(int type, int version, int serial, const char *suffix)
{
    char head[32];
    // Even three full 32-bit values need only 8+1+8+1+8+1 characters and the terminator, 28 of the
    // 32 bytes.
    std::snprintf(head, sizeof head, "%02x-%02x-%08x-", static_cast<unsigned>(type),
                  static_cast<unsigned>(version), static_cast<unsigned>(serial));
    return std::string(head) + (suffix ? suffix : "");
}

std::string FormatValueName(const char *base, const char *name)
{
    return std::string(base ? base : "") + (name ? name : "");
}

}  // namespace usbtools
