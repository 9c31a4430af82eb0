// Paths of the configuration folder. The library joins folder and name with
// the platform's separator (a backslash on Windows); both separators are
// accepted when a path is examined, so the same code runs natively.
#pragma once
#include <cstddef>

namespace tavi {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

bool IsPathSeparator(char c);

// Appends the separator to a non-empty path that does not end in one.
// Returns false (path unchanged) when it does not fit into size bytes.
bool AddSeparator(char *path, std::size_t size);

// Joining folder and name: JoinPath (tavi/core/util/path_util.h) with
// kPathSeparator.

// A name that becomes one folder or file name inside a folder: not empty,
// no separator of either kind, no drive colon, no "..", no control
// characters. Anything else could reach outside its folder. Slave names are
// also words of the configuration file, which blanks separate, so a blank
// is refused too: a name written with one would not read back.
bool IsSafeFolderName(const char *name);

// Creates a folder; an existing folder is no error.
bool MakeFolder(const char *path);

}  // namespace tavi
