// The source editor and the controller program compiler: process-wide
// program names, one editor entry per slave number and one compiler entry,
// and the slaves' current source files. Used on the thread that runs GUI
// requests.
#pragma once
#include <string>

#include "tavi/core/programs/process.h"

namespace tavi {

constexpr int kEditorSlaves = 32;
constexpr UINT kMsgEditorCompiling = 2025;   // to the editor: a compile starts
constexpr UINT kMsgEditorOpen = 2026;        // to a running editor: open a file (wParam: thread id)
constexpr UINT kMsgCompilerStop = 2033;
constexpr UINT kMsgEditorStarted = 2038;
constexpr UINT kMsgEditorCompiler = 2039;    // wParam: the compiler's thread id
constexpr const char *kEditEventName = "SEditEvent";

struct ToolPrograms {
    std::string editor = "s";
    std::string compiler = "vexbuild";
    ProgramProcess editors[kEditorSlaves];
    ProgramProcess compilerProcess;
    std::string currentSource[kEditorSlaves];
};

// The process's one instance.
ToolPrograms &Tools();

// The open-file dialog for the editor or compiler program; a confirmed path
// replaces its name. True when one was chosen.
bool ChooseEditorProgram();
bool ChooseCompilerProgram();

// Slave n's editor counts as not running (its program is left alone).
void ResetEditorSlot(int slave);

// Asks the compiler to end (2033) and waits for it within bounds; it is
// never ended by force.
void StopCompiler();

// The same for every slave's editor.
void StopEditors();

// Resets "SEditEvent", waits for it at most 1000 ms, then sets it.
void WaitForEditor();

// Opens file in slave n's editor, started in folder when it does not run
// (a running one gets 2026 with this thread's id): 0 when a new editor was
// started, 1 otherwise.
int OpenInEditor(const char *file, const char *folder, int slave, long option);

// The full path of the editor or compiler program (a bare name is looked
// up in "HXP_PATH", the library's folder and the search path, never in the
// current folder); false, reported, when it is not found.
bool ResolveToolProgram(const std::string &name, std::string &path);

}  // namespace tavi
