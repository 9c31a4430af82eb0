// Where the history file lies, and how the history viewer is started.
#pragma once
#include <cstddef>
#include <string>

namespace tavi {

constexpr std::size_t kHistoryPathSize = 300;   // a composed path holds at most 299 characters
constexpr std::size_t kCommandLineSize = 32767; // longest command line a process may get
constexpr const char *kHistoryViewerName = "chronvue.exe";
constexpr const char *kOperatorSubfolder = "toolswin\\zodavu\\";

// Path of the history file: the name as it stands when it holds a
// backslash; else the program folder ("HXP_PATH", may be null or empty) and
// the name; else the database folder, "toolswin\zodavu\" and the name.
// Refuses (false, out empty) an empty name or a path that does not fit.
bool ComposeHistoryPath(char *out, std::size_t outSize, const char *name, const char *programFolder,
                        const char *databaseFolder);

// How to start the history viewer: its program, its current folder and its
// command line. The program path comes first in the command line, quoted,
// so a blank in a folder never lets another program run; the arguments are
// the database folder, the configuration file name and the history file
// name, each between '*' marks.
struct HistoryViewerLaunch {
    char program[kHistoryPathSize];
    char folder[kHistoryPathSize];   // current folder of the viewer, ends with a backslash
    std::string commandLine;
};

// The viewer lives in the program folder ("HXP_PATH", may be null or empty)
// or else in the database folder's "toolswin\zodavu\". False (nothing to
// start) when a path or the command line does not fit, or the program path
// holds a quote.
bool BuildHistoryViewerLaunch(const char *programFolder, const char *databaseFolder, const char *configFile,
                              const char *historyName, HistoryViewerLaunch &out);

}  // namespace tavi
