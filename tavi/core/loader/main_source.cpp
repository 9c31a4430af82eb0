/*
 * Finds a slave's main program source through the first line of its main-file list and hands it to
 * the compiler or the editor. ReadFstMainFile does the lookup for both: it gets the list's path
 * and folder from the controller object, reads the start of the list, checks the line and makes it
 * a full path. Compiling stops when the lookup fails, while editing goes on with the requested
 * file.
 */
#include "tavi/core/loader/main_source.h"

#include <windows.h>

#include <string>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/loader/main_source_line.h"
#include "tavi/core/programs/tool_programs.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/settings.h"

namespace tavi {

namespace {

// Enough of the list for its first line and the line end after it.
constexpr DWORD kListHead = kMainSourceLineMax + 2;

bool ReadHead(const char *path, std::string &head)
{
    head.clear();
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    char buffer[kListHead];
    DWORD total = 0;
    // ReadFile may return less than asked, so it repeats until the buffer is full or nothing more
    // comes. The buffer holds two bytes more than the longest name, so a longer name is seen as
    // too long instead of being cut to a valid length.
    while (total < sizeof buffer) {
        DWORD n = 0;
        if (!ReadFile(f, buffer + total, DWORD(sizeof buffer) - total, &n, nullptr) || n == 0)
            break;
        total += n;
    }
    CloseHandle(f);
    head.assign(buffer, total);
    return true;
}

}  // namespace

int ReadFstMainFile(char *mainSource, std::size_t size, char *fstPath, std::size_t fstSize, int slave,
                    COMHAND &com)
{
    if (mainSource == nullptr || size == 0)
        return 1;
    // Both outputs are emptied before anything can fail; EditProgramSource relies on this when it
    // passes on the list path after a failure.
    mainSource[0] = '\0';
    if (fstPath && fstSize)
        fstPath[0] = '\0';
    char list[kMaxPathText + 1];
    char folder[kMaxPathText + 1];
    if (!com.SlaveProgramPaths(slave, "fst", list, sizeof list, folder, sizeof folder))
        return 1;
    if (fstPath && fstSize)
        CopyText(fstPath, fstSize, list);
    std::string head;
    std::string line;
    if (!ReadHead(list, head) || !MainSourceLine(head.data(), head.size(), line))
        return 1;
    char path[kMaxPathText + 1];
    if (!CopyText(path, sizeof path, line.c_str()) || !MakeFullPath(path, sizeof path, false, folder))
        return 1;
    return CopyText(mainSource, size, path) ? 0 : 1;
}

int CompileMainProgram(COMHAND &com, int slave, long mode)
{
    if (!com.SupportsLanguage(slave))
        return -1;
    char source[kMaxPathText + 1];
    const int result = ReadFstMainFile(source, sizeof source, nullptr, 0, slave, com);
    // The compiler call's outcome is not passed on: 0 says only that a source was found and handed
    // over.
    if (result == 0)
        com.CompileProgram(source, slave, mode, 1);
    return result;
}

int EditProgramSource(const char *file, int slave, COMHAND &com, long option)
{
    if (file == nullptr || slave < 0 || slave >= kEditorSlaves)
        return 0;
    char source[kMaxPathText + 1];
    char list[kMaxPathText + 1];
    const bool haveSource = ReadFstMainFile(source, sizeof source, list, sizeof list, slave, com) == 0;
    const EditChoice choice = ChooseEditFile(file, haveSource ? source : nullptr, list);
    // The requested file is recorded, even when the editor is given the project list in its place.
    Tools().currentSource[slave] = file;
    if (OpenInEditor(choice.open.c_str(), choice.folder.c_str(), slave, option) == 0)
        PostThreadMessageA(Tools().editors[slave].threadId, kMsgEditorStarted, 0, 0);
    return choice.project ? 1 : 0;
}

}  // namespace tavi
