/*
 * Reads and writes typed values under the maker's registry key, opening and closing the key within
 * each call. The typed readers all go through Read and the typed writers through Write, which hold
 * the error handling. They share one process-wide root that the constructor settles, so an object
 * has to be constructed before the root can be relied on.
 */
#include "usbtools/common/usb_registry.h"

#include "usbtools/common/registry_names.h"
#include "usbtools/common/usb_msgbox.h"

#include <cstring>

namespace usbtools {
namespace {

// Changed only by the constructor, and never back; later objects start from the root chosen
// earlier.
HKEY g_root = HKEY_LOCAL_MACHINE;

// String values are read into the first 4095 bytes of this buffer; the byte
// behind them is for the terminator, since a stored string need not carry
// its own.
const DWORD kStringRoom = 4095;
char g_stringBuffer[kStringRoom + 1];

bool CreateKey(HKEY root, const std::string &path)
{
    HKEY key;
    // Opens the key if it exists already. Full access is asked for, so a key the user may not
    // write also counts as a failure and leads to the fallback.
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void ShowWriteError()
{
    UsbMessageBox(nullptr, "Can't open Registry", nullptr, MB_OK);
}

}  // namespace

CUsbRegistry::CUsbRegistry()
{
    const std::string path = KeyPath(nullptr);
    if (CreateKey(g_root, path)) return;
    g_root = HKEY_CURRENT_USER;
    if (!CreateKey(g_root, path))
        UsbMessageBox(nullptr, "Registry open error", "ERROR", MB_OK);
}

HKEY CUsbRegistry::GetRootKey()
{
    return g_root;
}

std::string CUsbRegistry::KeyPath(const char *subKey)
{
    std::string path = kUsbRegistryKey;
    if (subKey) {
        path += '\\';
        path += subKey;
    }
    return path;
}

int CUsbRegistry::Read(const char *name, const char *subKey, DWORD wantType, void *data, DWORD *size)
{
    HKEY key;
    if (RegOpenKeyExA(g_root, KeyPath(subKey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD type = REG_NONE;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE *>(data), size);
    RegCloseKey(key);
    // A value of another type gives 0 although its bytes may already be in data, so callers must
    // not use the buffer after a 0.
    return rc == ERROR_SUCCESS && type == wantType ? 1 : 0;
}

int CUsbRegistry::ReadBinary(const char *name, void *buffer, DWORD length, const char *subKey)
{
    DWORD size = length;
    // The query succeeds for shorter values too, so the length is compared: 6 stored bytes do not
    // satisfy a request for 8.
    return Read(name, subKey, REG_BINARY, buffer, &size) && size == length ? 1 : 0;
}

int CUsbRegistry::ReadDword(const char *name, DWORD *value, const char *subKey)
{
    // Read into a local first, so *value stays untouched on failure.
    DWORD v = 0, size = sizeof v;
    if (!Read(name, subKey, REG_DWORD, &v, &size) || size != sizeof v) return 0;
    *value = v;
    return 1;
}

int CUsbRegistry::ReadString(const char *name, std::string &value, const char *subKey)
{
    value.clear();
    DWORD size = kStringRoom;
    if (!Read(name, subKey, REG_SZ, g_stringBuffer, &size)) return 0;
    // size is the number of bytes stored; the 0 goes right behind them, at index 4095 at the most,
    // which is the spare byte.
    g_stringBuffer[size < kStringRoom ? size : kStringRoom] = 0;
    value = g_stringBuffer;
    return 1;
}

int CUsbRegistry::Write(const char *name, const char *subKey, DWORD type, const void *data, DWORD size)
{
    HKEY key;
    LONG rc;
    // A sub-key is created on demand, while the main key is only opened because the constructor
    // has made it.
    if (subKey)
        rc = RegCreateKeyExA(g_root, KeyPath(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr);
    else
        rc = RegOpenKeyExA(g_root, KeyPath(nullptr).c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) {
        ShowWriteError();
        return 0;
    }
    rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        ShowWriteError();
        return 0;
    }
    return 1;
}

int CUsbRegistry::WriteBinary(const char *name, const void *data, DWORD length, const char *subKey)
{
    return Write(name, subKey, REG_BINARY, data, length);
}

int CUsbRegistry::WriteDword(const char *name, DWORD value, const char *subKey)
{
    return Write(name, subKey, REG_DWORD, &value, sizeof value);
}

int CUsbRegistry::WriteString(const char *name, const char *value, const char *subKey)
{
    if (!value) value = "";
    // The stored size includes the terminator: "ab" is written as 3 bytes.
    return Write(name, subKey, REG_SZ, value, static_cast<DWORD>(std::strlen(value) + 1));
}

}  // namespace usbtools
