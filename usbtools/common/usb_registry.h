// Values under the device maker's registry key, "SOFTWARE\Vostrel GmbH\USB"
// (optionally followed by "\" and a sub-key). The root is process-wide:
// HKEY_LOCAL_MACHINE at start, HKEY_CURRENT_USER for the rest of the process
// once the key cannot be created under HKEY_LOCAL_MACHINE. No key stays open
// between calls.
#pragma once
#include <windows.h>

#include <string>

namespace usbtools {

class CUsbRegistry {
public:
    // Makes sure the key exists (falling back to HKEY_CURRENT_USER); when it
    // cannot be made under either root, shows "Registry open error".
    CUsbRegistry();
    ~CUsbRegistry() {}

    static HKEY GetRootKey();

    // 1 when a value of the asked type (and, for binary values, of exactly
    // that length) was read, else 0.
    int ReadBinary(const char *name, void *buffer, DWORD length, const char *subKey = nullptr);
    int ReadDword(const char *name, DWORD *value, const char *subKey = nullptr);
    // The string is emptied first; a stored string is always read terminated.
    int ReadString(const char *name, std::string &value, const char *subKey = nullptr);

    // A key that cannot be opened, or a value that cannot be set, shows
    // "Can't open Registry". Return 1 when the value was written, else 0.
    int WriteBinary(const char *name, const void *data, DWORD length, const char *subKey = nullptr);
    int WriteDword(const char *name, DWORD value, const char *subKey = nullptr);
    int WriteString(const char *name, const char *value, const char *subKey = nullptr);

private:
    static std::string KeyPath(const char *subKey);
    int Read(const char *name, const char *subKey, DWORD wantType, void *data, DWORD *size);
    int Write(const char *name, const char *subKey, DWORD type, const void *data, DWORD size);
};

}  // namespace usbtools
