// Path helpers. Folders are held with a trailing backslash. A path joined
// from parts never overflows its buffer: when the result would not fit the
// helper refuses (returns false) and leaves the buffer as documented.
#pragma once
#include <cstddef>

namespace tavi {

// Longest path the library composes (terminator excluded).
constexpr std::size_t kMaxPathText = 399;

// Appends a backslash to a non-empty path that does not end in one.
// False (path unchanged) when there is no room.
bool AddBackslash(char *path, std::size_t size);

// Cuts name at the '.' of its file part (a dot in a folder name does not
// count) and appends ext, which includes its dot (".gpp").
// False (name unchanged) when the result would not fit.
bool ReplaceExtension(char *name, std::size_t size, const char *ext);

// True for "c:...", "\..." and "/..." paths.
bool IsAbsolutePath(const char *path);

// A name from outside (a slave message, a peer, a client) that is to become
// one component of a path: not empty, no '\\', '/' or ':' (no drive
// letters), no control characters, and not made of dots and blanks only
// (".", "..", ". ." would climb out or be cut by the system).
bool IsSafePathComponent(const char *name);

// out = folder + (separator when folder ends in neither '\\' nor '/') + name.
// An empty or null folder gives name alone. False (out empty) when it would
// not fit. Paths the library hands to Windows use the backslash; modules that
// also run natively pass their platform's separator.
bool JoinPath(char *out, std::size_t size, const char *folder, const char *name, char separator = '\\');

// The path of a settings file: a name holding a backslash is used as it
// stands; otherwise it goes into folder (the settings folder, null when none
// is set, then the bare name is used). False (out empty) when too long.
bool ComposeSettingsPath(char *out, std::size_t size, const char *name, const char *folder);

}  // namespace tavi
