/*
 * Tries the file inside the folder first and falls back to its bare name, so the caller gets a
 * path to open even when no file was found.
 */
#include "tavi/windows/font/glyph_file_path.h"

#include <algorithm>

#include "tavi/core/text/text.h"

namespace tavi {

bool GlyphFilePath(const char *folder, const char *fileName, bool (*exists)(const char *path), char *out,
                   std::size_t outSize)
{
    if (out == nullptr || outSize == 0 || fileName == nullptr)
        return false;
    const std::size_t size = std::min(outSize, kMaxPathSize);
    if (folder != nullptr) {
        char path[kMaxPathSize];
        const bool fits = CopyText(path, size, folder) && AppendText(path, size, "\\") &&
                          AppendText(path, size, fileName);
        if (fits && exists != nullptr && exists(path))
            return CopyText(out, outSize, path);
    }
    // Existence is not checked for the bare name; the caller learns it on opening.
    if (!CopyText(out, size, fileName)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace tavi
