/*
 * Builds the path of the history file and the command line that starts the history viewer. Both
 * use the program folder when one is given, else the operator subfolder of the database folder.
 * Outputs are emptied at the start, and a launch that cannot be built leaves its strings empty.
 */
#include "tavi/core/history/history_path.h"

#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"

#include <cstring>

namespace tavi {

namespace {

bool Empty(const char *s)
{
    return s == nullptr || *s == '\0';
}

void Clear(char *out, std::size_t outSize)
{
    if (out != nullptr && outSize > 0)
        out[0] = '\0';
}

}  // namespace

bool ComposeHistoryPath(char *out, std::size_t outSize, const char *name, const char *programFolder,
                        const char *databaseFolder)
{
    Clear(out, outSize);
    if (Empty(name))
        return false;
    // A backslash marks a name that brings its own folder: D:\logs\rvx.log is taken whole, while
    // rvx.log is joined to a folder.
    if (std::strchr(name, '\\') != nullptr) {
        bool ok = CopyText(out, outSize, name);
        if (!ok)
            Clear(out, outSize);
        return ok;
    }
    if (!Empty(programFolder))
        return JoinPath(out, outSize, programFolder, name);
    char folder[kHistoryPathSize];
    return JoinPath(folder, sizeof folder, databaseFolder ? databaseFolder : "", kOperatorSubfolder) &&
           JoinPath(out, outSize, folder, name);
}

bool BuildHistoryViewerLaunch(const char *programFolder, const char *databaseFolder, const char *configFile,
                              const char *historyName, HistoryViewerLaunch &out)
{
    out.program[0] = '\0';
    out.folder[0] = '\0';
    out.commandLine.clear();
    bool ok;
    if (!Empty(programFolder))
        ok = JoinPath(out.folder, sizeof out.folder, programFolder, "");
    else
        ok = JoinPath(out.folder, sizeof out.folder, databaseFolder ? databaseFolder : "", kOperatorSubfolder);
    // A quote inside the program path would end the quoted part of the command line too early.
    if (!ok || !JoinPath(out.program, sizeof out.program, out.folder, kHistoryViewerName) ||
        std::strchr(out.program, '"') != nullptr) {
        out.program[0] = '\0';
        out.folder[0] = '\0';
        return false;
    }
    std::string line;
    // The result has the form "program" *database folder* *config file* *history name*; a null
    // argument leaves an empty pair of asterisks.
    line += '"';
    line += out.program;
    line += "\" *";
    line += databaseFolder ? databaseFolder : "";
    line += "* *";
    line += configFile ? configFile : "";
    line += "* *";
    line += historyName ? historyName : "";
    line += '*';
    // A length equal to the limit is refused as well, which leaves room for a terminator.
    if (line.size() >= kCommandLineSize) {
        out.program[0] = '\0';
        out.folder[0] = '\0';
        return false;
    }
    out.commandLine = std::move(line);
    return true;
}

}  // namespace tavi
