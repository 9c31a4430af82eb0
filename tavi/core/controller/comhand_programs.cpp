// The program slots of a controller object: the operator application and
// the programs a host names, started from the tool chain's program folder.
#include "tavi/core/controller/comhand.h"

#include <string>

#include "tavi/core/database/sysvars.h"
#include "tavi/core/history/history_path.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/programs/tool_programs.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"

namespace tavi {

// Keeps a small table of started programs, each slot pairing the last name given to it with its
// process, and runs the compiler for one slave. A named program passes a name check, gets a slot
// chosen from the recorded names and running states, and is launched there. Compiling takes its
// own path: it copies what it needs from the database under databaseLock, checks the folder and
// the tool, starts the process and keeps that slave's editor informed by thread messages.
bool COMHAND::ProgramSlotRunning(int slot) const
{
    return slot >= 0 && slot < kProgramSlots && programSlots_[slot].Running();
}

// Starts the program as well as choosing its slot. The slot comes back even when the launch fails,
// since StartProgramInSlot reports nothing; -1 means that the name was refused or no slot was
// chosen.
int COMHAND::FindProgramSlot(const char *name, long parameter)
{
    if (!IsSlotProgramName(name))
        return -1;
    SlotView slots[kProgramSlots];
    for (int i = 0; i < kProgramSlots; ++i)
        slots[i] = SlotView{slotNames_[i], programSlots_[i].Running()};
    const int slot = ChooseProgramSlot(slots, name);
    if (slot < 0)
        return -1;
    StartProgramInSlot(RemoteNetSocket() != nullptr ? 2 : 1, name, slot, parameter);
    return slot;
}

void COMHAND::StartProgramInSlot(int mode, const char *name, int slot, long parameter)
{
    if (slot < 0 || slot >= kProgramSlots)
        return;
    // Recorded before the launch and kept if it fails, so the next FindProgramSlot sees this name
    // with a slot that is not running.
    CopyText(slotNames_[slot], sizeof slotNames_[slot], name);
    // Only mode 1, used when there is no remote net socket, needs the local net server, and a
    // program still running in the slot does not bring it up again.
    if (mode == 1 && !programSlots_[slot].Running()) {
        if (LocalNetSocket() != nullptr)
            StartLocalNetServer();
        else
            OpenLocalNetServer();
    }
    char databaseFolder[kFolderSize];
    char cnfFile[kFolderSize];
    DatabaseNames(databaseFolder, cnfFile);
    char folder[kSettingSize];
    bool ok;
    if (ProgramFolder(folder))
        ok = AddBackslash(folder, sizeof folder);
    else
        ok = JoinPath(folder, sizeof folder, databaseFolder, kOperatorSubfolder);
    ProgramLaunch launch;
    if (!ok || !BuildSlotLaunch(folder, name, databaseFolder, cnfFile, parameter, launch)) {
        launch.program.clear();
        launch.commandLine = std::string(folder) + name;
    }
    StartProgram(launch, folder, STARTF_USESTDHANDLES, programSlots_[slot], kMsgProgramRunning);
}

// An out-of-range slot is handed back unchanged, so a -1 from FindProgramSlot stays -1.
int COMHAND::StopProgramSlot(int slot)
{
    if (slot < 0 || slot >= kProgramSlots)
        return slot;
    return StopProgram(programSlots_[slot], kMsgProgramStop);
}

namespace {

void ReportFailure(const std::string &text, DWORD error)
{
    SetLastError(error);
    ShowOsError(text.c_str(), MB_OK);
}

bool WriteSingleSlaveFile(const std::string &path, const std::string &line)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure, so the compiler is not started on a truncated slave line.
    const bool ok = WriteFile(f, line.data(), DWORD(line.size()), &written, nullptr) && written == line.size();
    CloseHandle(f);
    return ok;
}

}  // namespace

int COMHAND::SupportsLanguage(int slave) const
{
    if (slave < 0 || slave >= kMaxSlaves)
        return 0;
    LockGuard db(databaseLock);
    return database && database->HasLanguageVars(slave) ? 1 : 0;
}

bool COMHAND::SlaveProgramPaths(int slave, const char *ext, char *file, std::size_t fileSize, char *folder,
                                std::size_t folderSize) const
{
    if (slave < 0 || slave >= kMaxSlaves)
        return false;
    // Held until the folder is copied, because data points into the database. On false, file may
    // already be filled.
    LockGuard db(databaseLock);
    const RvxSlaveData *data = database ? database->SlaveData(slave) : nullptr;
    return data && database->GetProgramFile(slave, ext, file, fileSize) &&
           CopyText(folder, folderSize, data->folder);
}

// Returns 0 on every early exit, otherwise the result of StartProgram.
int COMHAND::CompileProgram(const char *source, int slave, long option1, long option2)
{
    if (slave < 0 || slave >= kMaxSlaves || source == nullptr)
        return 0;
    ToolPrograms &tools = Tools();
    StopCompiler();
    char databaseFolder[kFolderSize] = {};
    char cnfFile[kFolderSize] = {};
    char slaveFolder[kSlavePathSize] = {};
    std::string slaveLine;
    int slaves = 0;
    {
        // Everything is copied out here so that file work, message boxes and the process start run
        // without the lock. With no database the buffers stay empty and the folder check below
        // ends the call.
        LockGuard db(databaseLock);
        if (database) {
            CopyText(databaseFolder, sizeof databaseFolder, database->Folder());
            database->GetCnfFileName(cnfFile, sizeof cnfFile);
            slaves = database->CountSlaves();
            const RvxSlave &s = database->Slave(slave);
            slaveLine = SingleSlaveLine(s.name, slave, s.secondName);
            if (const RvxSlaveData *data = database->SlaveData(slave))
                CopyText(slaveFolder, sizeof slaveFolder, data->folder);
        }
    }
    std::string cnfName = cnfFile;
    // With several slaves the compiler gets a file holding just this slave's line; with one, the
    // existing configuration name serves. The path is joined without a separator, so
    // databaseFolder must end in a backslash.
    if (slaves > 1) {
        cnfName = "SingleSlave.rvx";
        const std::string path = std::string(databaseFolder) + cnfName;
        if (!WriteSingleSlaveFile(path, slaveLine)) {
            ReportFailure("Fail to create  " + path, GetLastError());
            return 0;
        }
    }
    std::string folder = slaveFolder;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ReportFailure(std::string("Fail to open directory: ") + slaveFolder, ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string compiler;
    if (!ResolveToolProgram(tools.compiler, compiler))
        return 0;
    ProgramProcess &editor = tools.editors[slave];
    // Read once, so that the command line and both editor messages agree; without an editor the
    // compiler gets -1 as thread id.
    const bool editorRuns = editor.Running();
    ProgramLaunch launch;
    if (!BuildCompilerLaunch(compiler.c_str(), source, option1, databaseFolder, cnfName.c_str(),
                             editorRuns ? long(editor.threadId) : -1L, option2, slave, launch)) {
        launch.program.clear();
        launch.commandLine = compiler;
    }
    // Created before the start and closed after it, so the name exists while the compiler comes
    // up; afterwards the event lives only if another handle is open.
    HANDLE editEvent = CreateEventA(nullptr, FALSE, FALSE, kEditEventName);
    tools.currentSource[slave] = source;
    if (editorRuns)
        PostThreadMessageA(editor.threadId, kMsgEditorCompiling, 0, 0);
    const int started = StartProgram(launch, slaveFolder, STARTF_FORCEONFEEDBACK, tools.compilerProcess, 0);
    // Sent after the start because the compiler's thread id is not known earlier.
    if (editorRuns && started)
        PostThreadMessageA(editor.threadId, kMsgEditorCompiler, WPARAM(tools.compilerProcess.threadId), 0);
    if (editEvent)
        CloseHandle(editEvent);
    return started;
}

}  // namespace tavi
