// The command lines of the outside programs of the tool chain. Each starts
// with the program's full path between quotes, so that a blank in a folder
// never lets another program run; the arguments follow as the programs
// expect them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavi {

constexpr std::size_t kSlotNameSize = 150;    // a slot's program name: 149 characters
constexpr const char *kOperatorProgram = "zodavu";

// A program to start: its full path and its whole command line.
struct ProgramLaunch {
    std::string program;
    std::string commandLine;
};

// The program path with ".exe" added when its last component has no
// extension. False for an empty path, one holding a quote or one too long.
bool ProgramPath(const char *path, std::string &out);

// "\"program\"" followed by the arguments (which begin with their blank).
// False when the program path is refused or the line exceeds the longest
// command line a process may get.
bool ComposeLaunch(const char *program, const std::string &arguments, ProgramLaunch &out);

// A name a program slot may start: a plain file name inside the program
// folder (no separators, drive, quote or control characters), 1 to 149
// characters.
bool IsSlotProgramName(const char *name);

// The text with every blank replaced by '*'.
std::string BlanksToStars(const char *text);

// A slot's program: folder (ends with a backslash) and name; arguments
// "1", the database folder with blanks as '*', the configuration file and
// the parameter.
bool BuildSlotLaunch(const char *folder, const char *name, const char *databaseFolder, const char *cnfFile,
                     long parameter, ProgramLaunch &out);

// The compiler: "*source* option1 *database folder* *configuration*
// editorThread option2 slave".
bool BuildCompilerLaunch(const char *compiler, const char *source, long option1, const char *databaseFolder,
                         const char *cnfName, long editorThread, long option2, long slave, ProgramLaunch &out);

// The editor: a project file (".fst" after the first '.' of the file name)
// opens as "-o file* 0 slave option", anything else as "file".
bool BuildEditorLaunch(const char *editor, const char *file, long slave, long option, ProgramLaunch &out);

// The line "SingleSlave.rvx" holds for the compiled slave.
std::string SingleSlaveLine(const char *name, long slave, const char *secondName);

}  // namespace tavi
