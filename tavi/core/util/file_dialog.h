// The common file dialogs (open, save as) behind one call, so that a test
// can stand in for the user: it installs a chooser that sees the dialog's
// settings and fills in the file name, or cancels.
#pragma once
#include <windows.h>

#include <commdlg.h>

namespace tavi {

// GetSaveFileNameA (save) or GetOpenFileNameA with the given settings, or
// the chooser a test installed. True when a file was chosen (in
// ofn.lpstrFile).
bool ChooseFileName(OPENFILENAMEA &ofn, bool save);

// Not exported: tests only. Null puts the system's dialogs back.
using FileChooser = bool (*)(OPENFILENAMEA &ofn, bool save);
void SetFileChooserForTests(FileChooser chooser);

}  // namespace tavi
