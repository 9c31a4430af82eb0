/*
 * Checks and edits path text in the caller's buffers and creates folders. The separator test
 * underlies both the appending and the trimming of separators, and the folder name check judges
 * one path component, not a whole path.
 */
#include "tavi/core/database/db_path.h"

#include "tavi/core/text/text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

namespace tavi {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool AddSeparator(char *path, std::size_t size)
{
    if (path == nullptr || size == 0)
        return false;
    std::size_t n = BoundedLength(path, size);
    if (n >= size)
        return false;
    if (n == 0 || IsPathSeparator(path[n - 1]))
        return true;
    // Room is needed for the separator and the NUL: with size 4, "ab" fits exactly and "abc" is
    // refused.
    if (n + 2 > size)
        return false;
    path[n] = kPathSeparator;
    path[n + 1] = '\0';
    return true;
}

bool IsSafeFolderName(const char *name)
{
    if (name == nullptr || *name == '\0')
        return false;
    if (std::strstr(name, "..") != nullptr)
        return false;
    for (const char *p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':')
            return false;
    }
    return true;
}

bool MakeFolder(const char *path)
{
    if (path == nullptr || *path == '\0')
        return false;
    // The folder may be given with its trailing separator.
    char buf[512];
    if (!CopyText(buf, sizeof buf, path))
        return false;
    std::size_t n = std::strlen(buf);
    // Stopping at one character keeps a lone root separator.
    while (n > 1 && IsPathSeparator(buf[n - 1]))
        buf[--n] = '\0';
#ifdef _WIN32
    int r = _mkdir(buf);
#else
    int r = mkdir(buf, 0777);
#endif
    if (r == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // EEXIST is also reported for a plain file of that name, so the type is checked.
    struct stat st;
    return stat(buf, &st) == 0 && (st.st_mode & S_IFDIR) != 0;
}

}  // namespace tavi
