/*
 * Builds and checks paths in caller-supplied buffers. The editing helpers measure the existing
 * text with BoundedLength and refuse one that lacks its terminator. Lengths are checked before
 * anything is appended, so a refusal does not leave a partly edited name. ComposeSettingsPath
 * chooses between a plain copy and JoinPath.
 */
#include "tavi/core/util/path_util.h"

#include "tavi/core/text/text.h"

#include <cstring>

namespace tavi {

bool AddBackslash(char *path, std::size_t size)
{
    if (!path || size == 0)
        return false;
    std::size_t n = BoundedLength(path, size);
    if (n >= size)
        return false;  // not terminated within its buffer
    if (n == 0 || path[n - 1] == '\\')
        return true;
    // Needs room for the backslash and the terminator: "c:\a" has n = 4 and needs 6 bytes.
    if (n + 2 > size)
        return false;
    path[n] = '\\';
    path[n + 1] = '\0';
    return true;
}

bool ReplaceExtension(char *name, std::size_t size, const char *ext)
{
    if (!name || size == 0)
        return false;
    std::size_t n = BoundedLength(name, size);
    if (n >= size)
        return false;
    // Without a dot in the file part the cut stays at the end, so the extension is simply
    // appended.
    std::size_t cut = n;
    for (std::size_t i = n; i-- > 0;) {
        if (name[i] == '\\' || name[i] == '/')
            break;
        if (name[i] == '.') {
            cut = i;
            break;
        }
    }
    std::size_t extLen = ext ? std::strlen(ext) : 0;
    // "map.txt" with ".gpp" has cut 3 and needs 3 + 4 + 1 = 8 bytes. A null ext just removes the
    // old extension.
    if (cut + extLen + 1 > size)
        return false;
    std::memcpy(name + cut, ext ? ext : "", extLen);
    name[cut + extLen] = '\0';
    return true;
}

bool IsAbsolutePath(const char *path)
{
    if (!path)
        return false;
    if (path[0] == '\\' || path[0] == '/')
        return true;
    // The drive form needs no slash after the colon, so "c:name" counts as well.
    return path[0] != '\0' && path[1] == ':';
}

bool IsSafePathComponent(const char *name)
{
    if (!name || !*name)
        return false;
    bool onlyDotsAndBlanks = true;
    for (const char *p = name; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '/' || c == ':' || c < 0x20)
            return false;
        if (c != '.' && c != ' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

bool JoinPath(char *out, std::size_t size, const char *folder, const char *name, char separator)
{
    if (!out || size == 0)
        return false;
    // Cleared before folder and name are measured, so neither may point into out.
    out[0] = '\0';
    std::size_t f = folder ? std::strlen(folder) : 0;
    std::size_t n = name ? std::strlen(name) : 0;
    bool sep = f > 0 && folder[f - 1] != '\\' && folder[f - 1] != '/';
    // "a" and "b" need 4 bytes: two characters, the separator and the terminator.
    if (f + (sep ? 1 : 0) + n + 1 > size)
        return false;
    if (f)
        std::memcpy(out, folder, f);
    // Advancing f here makes the name and the terminator land after the separator.
    if (sep)
        out[f++] = separator;
    if (n)
        std::memcpy(out + f, name, n);
    out[f + n] = '\0';
    return true;
}

bool ComposeSettingsPath(char *out, std::size_t size, const char *name, const char *folder)
{
    if (!name) {
        if (out && size)
            out[0] = '\0';
        return false;
    }
    if (std::strchr(name, '\\')) {
        bool fits = CopyText(out, size, name);
        // CopyText leaves a cut text when the name is too long; it is emptied so that a wrong path
        // cannot be used.
        if (!fits && out && size)
            out[0] = '\0';
        return fits && out && size;
    }
    return JoinPath(out, size, folder, name);
}

}  // namespace tavi
