// Where a glyph file is looked for: in the folder named by the setting
// "RVX_BMM" (a backslash added), but by its bare name in the current folder
// when the setting is missing or no file exists at that path.
#pragma once
#include <cstddef>

namespace tavi {

// Longest path the file functions take, terminator included.
constexpr std::size_t kMaxPathSize = 260;

// folder: the setting's value, or null when it can't be read; exists: asks
// whether a file exists. Writes the path to use into out (outSize bytes).
// A folder path too long for a path is treated as missing. Returns false
// only when even the bare name does not fit.
bool GlyphFilePath(const char *folder, const char *fileName, bool (*exists)(const char *path), char *out,
                   std::size_t outSize);

}  // namespace tavi
