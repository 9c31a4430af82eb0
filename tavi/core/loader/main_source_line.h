// What the slave's main-file list (its program file with the extension
// "fst") says, and which file the editor opens for a requested one. Pure
// text work; main_source.h reads the files.
#pragma once
#include <cstddef>
#include <string>

namespace tavi {

// The longest main source name the list's first line may hold.
constexpr std::size_t kMainSourceLineMax = 349;

// The first line of the list's bytes without its line end (LF, CRLF or CR;
// a NUL byte ends it too). False when it is empty, longer than
// kMainSourceLineMax characters (a cut name would name another file), or
// holds a star, a quote or a control character (the name is one argument of
// the compiler's command line, between stars).
bool MainSourceLine(const char *data, std::size_t size, std::string &line);

// What the editor is given for a requested file.
struct EditChoice {
    std::string open;     // the file the editor opens
    std::string folder;   // its current folder
    bool project;         // the request was the main source: the project list opens
};

// The main source itself (compared without case; mainSource may be null
// when it is not known) opens its project list projectFile, anything else
// opens as it is. The folder is that of the project list (its path cut at
// its last backslash), or the requested file's own without a list.
EditChoice ChooseEditFile(const char *file, const char *mainSource, const char *projectFile);

}  // namespace tavi
