/*
 * Keeps the editor and compiler entries of the process and drives them through StartProgram and
 * StopProgram. Opening a file resolves the editor's path, builds its command line, starts it and
 * then waits briefly on a named event. An editor that already runs is sent a message instead.
 */
#include "tavi/core/programs/tool_programs.h"

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/capture.h"

namespace tavi {

ToolPrograms &Tools()
{
    static ToolPrograms *tools = new ToolPrograms;   // lives as long as the process: watchers may refer to it
    return *tools;
}

namespace {

bool ChooseInto(const char *filter, std::string &name)
{
    // The dialog works on a copy, so a cancelled choice leaves the stored name as it was.
    char buffer[kProgramNameSize];
    CopyText(buffer, sizeof buffer, name.c_str());
    if (!ChooseProgramFile(filter, "exe", buffer))
        return false;
    name = buffer;
    return true;
}

}  // namespace

bool ChooseEditorProgram() { return ChooseInto("Editor exe file (*.exe) | *.exe||", Tools().editor); }
bool ChooseCompilerProgram() { return ChooseInto("Copiler exe file (*.exe) | *.exe||", Tools().compiler); }

void ResetEditorSlot(int slave)
{
    if (slave < 0 || slave >= kEditorSlaves)
        return;
    ProgramProcess &e = Tools().editors[slave];
    e.Forget();
    e.processId = -1;
    e.threadId = DWORD(-1);
}

void StopCompiler() { StopProgram(Tools().compilerProcess, kMsgCompilerStop); }

void StopEditors()
{
    for (ProgramProcess &editor : Tools().editors)
        StopProgram(editor, kMsgCompilerStop);
}

void WaitForEditor()
{
    // Opens the existing event if another process has already created that name. It is auto-reset,
    // so a successful wait consumes the signal and SetEvent below raises it again.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kEditEventName);
    if (!event)
        return;
    ResetEvent(event);
    WaitForSingleObject(event, 1000);
    SetEvent(event);
    CloseHandle(event);
}

bool ResolveToolProgram(const std::string &name, std::string &path)
{
    char folder[kSettingSize];
    const bool haveFolder = ProgramFolder(folder);
    if (FindProgram(name.c_str(), haveFolder ? folder : nullptr, path))
        return true;
    const std::string text = "Fail to run '" + name + "'";
    SetLastError(ERROR_FILE_NOT_FOUND);
    ShowOsError(text.c_str(), MB_OK);
    return false;
}

int OpenInEditor(const char *file, const char *folder, int slave, long option)
{
    if (slave < 0 || slave >= kEditorSlaves)
        return 1;
    ProgramProcess &entry = Tools().editors[slave];
    ProgramLaunch launch;
    // A running editor needs no launch data, since StartProgram then just posts the message.
    if (!entry.Running()) {
        std::string editor;
        if (!ResolveToolProgram(Tools().editor, editor))
            return 1;
        if (!BuildEditorLaunch(editor.c_str(), file, slave, option, launch)) {
            // With an empty program StartProgram fails with "file not found", and its report names
            // the editor from commandLine.
            launch.program.clear();
            launch.commandLine = editor;
        }
    }
    // Also 0 when the message went to a running editor, so the wait below follows a new start
    // only.
    if (StartProgram(launch, folder, 0, entry, kMsgEditorOpen) == 0)
        return 1;
    WaitForEditor();
    return 0;
}

}  // namespace tavi
