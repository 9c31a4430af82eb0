/*
 * Finds text settings in the registry and turns names into file paths. ReadSetting fetches one
 * string, OpenSettingsFile uses it to choose the folder of a bare name before opening the file,
 * and MakeFullPath works on the caller's buffer without the registry. Results are built in local
 * arrays, and a caller's buffer is written only after the checks have passed.
 */
#include "tavi/core/util/settings.h"

#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"

#include <cstring>

namespace tavi {

int ReadSetting(const char *userKey, const char *valueName, char *buffer)
{
    if (!valueName || !buffer)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\olvanta", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        key = nullptr;
        // A machine key that opens but lacks the value ends in 0; the user's key is not tried
        // then.
        if (!userKey || RegOpenKeyExA(HKEY_CURRENT_USER, userKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0;
    }
    char value[kSettingSize + 1];
    DWORD type = 0;
    // The query may fill at most 300 of the 301 bytes, so value[size] is still inside the array.
    DWORD size = kSettingSize;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size > kSettingSize)
        return 0;
    value[size] = '\0';  // a stored string need not carry its terminator
    // 299 characters pass, 300 are refused.
    if (BoundedLength(value, kSettingSize + 1) >= kSettingSize)
        return 0;  // no room for the terminator in the caller's buffer
    CopyText(buffer, kSettingSize, value);
    return 1;
}

HANDLE OpenSettingsFile(const char *name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE templateFile)
{
    char folder[kSettingSize];
    // folder is filled only when ReadSetting returns 1, so it is passed on only under haveFolder.
    bool haveFolder = !(name && std::strchr(name, '\\')) && ReadSetting("Environment", "RVX_SAV", folder) == 1;
    char path[kMaxPathText + 1];
    if (!ComposeSettingsPath(path, sizeof path, name, haveFolder ? folder : nullptr)) {
        SetLastError(name ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

bool MakeFullPath(char *name, std::size_t size, bool cutAtNewline, const char *folder)
{
    if (!name || size == 0 || BoundedLength(name, size) >= size)
        return false;
    char input[kMaxPathText + 1];
    if (!CopyText(input, sizeof input, name))
        return false;
    if (cutAtNewline) {
        if (char *lf = std::strchr(input, '\n'))
            *lf = '\0';
    }
    char joined[kMaxPathText + 1];
    const char *source = input;
    if (folder && *folder && !IsAbsolutePath(input)) {
        if (!JoinPath(joined, sizeof joined, folder, input))
            return false;
        source = joined;
    }
    char full[kMaxPathText + 1];
    // On success n is the length without the terminator; for a buffer that is too small it is the
    // size needed, which the next test catches.
    DWORD n = GetFullPathNameA(source, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full)
        return false;
    if (n + 1 > size)
        return false;
    CopyText(name, size, full);
    return true;
}

}  // namespace tavi
