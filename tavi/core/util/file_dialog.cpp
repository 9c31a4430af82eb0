/*
 * Routes file dialogs to the system or to an installed chooser, held in an atomic pointer that is
 * read once per call.
 */
#include "tavi/core/util/file_dialog.h"

#include <atomic>

namespace tavi {
namespace {

std::atomic<FileChooser> g_chooser{nullptr};

}  // namespace

bool ChooseFileName(OPENFILENAMEA &ofn, bool save)
{
    if (FileChooser chooser = g_chooser.load())
        return chooser(ofn, save);
    return save ? GetSaveFileNameA(&ofn) != FALSE : GetOpenFileNameA(&ofn) != FALSE;
}

void SetFileChooserForTests(FileChooser chooser) { g_chooser.store(chooser); }

}  // namespace tavi
