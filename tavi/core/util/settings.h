// The library's registry settings and its settings files.
#pragma once
#include <windows.h>

#include <cstddef>

namespace tavi {

// Size of the buffer that receives a registry setting.
constexpr std::size_t kSettingSize = 300;

// Reads the text value valueName from HKEY_LOCAL_MACHINE "software\olvanta";
// only when that key cannot be opened, from HKEY_CURRENT_USER\userKey
// (callers pass "Environment"). The value must be a string that fits in
// kSettingSize bytes with its terminator; buffer (kSettingSize bytes) then
// receives it terminated and 1 is returned. Otherwise 0 and buffer unchanged.
int ReadSetting(const char *userKey, const char *valueName, char *buffer);

// CreateFileA of a settings file: a name holding a backslash as it stands,
// else in the folder of the setting "RVX_SAV" (the bare name when unset).
// A composed path longer than 399 characters is refused
// (INVALID_HANDLE_VALUE, last error ERROR_FILENAME_EXCED_RANGE).
HANDLE OpenSettingsFile(const char *name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE templateFile);

// Replaces name (size bytes) by its full path; a relative name is taken
// relative to folder when one is given (the process's current folder is not
// touched). With cutAtNewline the name is first cut at its first line feed.
// False (name unchanged) when the path cannot be made or does not fit in
// 399 characters or in size.
bool MakeFullPath(char *name, std::size_t size, bool cutAtNewline, const char *folder);

}  // namespace tavi
