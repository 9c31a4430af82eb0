// The slave's main program source: named by the first line of its main-file
// list (the slave's program file with the extension "fst"), compiled by the
// outside compiler and opened in the outside editor. Used by the loader
// windows on the thread that runs GUI requests.
#pragma once
#include <cstddef>

namespace tavi {

class COMHAND;

// The main source of slave n, made absolute against the slave's folder,
// into mainSource (size bytes); the list's path into fstPath (fstSize
// bytes) when given, also when the list cannot be read. 0, or 1 when the
// list cannot be opened, is empty, or its first line is no usable name.
int ReadFstMainFile(char *mainSource, std::size_t size, char *fstPath, std::size_t fstSize, int slave,
                    COMHAND &com);

// -1 when slave n does not run the program language; otherwise
// ReadFstMainFile's result, and on success the compiler is started on the
// main source (first option mode, zipping on).
int CompileMainProgram(COMHAND &com, int slave, long mode);

// Opens file in slave n's editor: the main source as its project list
// ("-o", result 1), any other file as it is (0). The file becomes the
// slave's current source file; the editor runs in the project list's
// folder, and a newly started one gets 2038.
int EditProgramSource(const char *file, int slave, COMHAND &com, long option);

}  // namespace tavi
