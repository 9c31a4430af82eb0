// The program slots of a controller object: the operator application and
// the programs a host names, started from the tool chain's program folder.
#include "tavi/core/controller/comhand.h"

#include <string>

#include "tavi/core/history/history_path.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"

namespace tavi {

bool COMHAND::ProgramSlotRunning(int slot) const
{
    return slot >= 0 && slot < kProgramSlots && programSlots_[slot].Running();
}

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
    CopyText(slotNames_[slot], sizeof slotNames_[slot], name);
    if (mode == 1 && !programSlots_[slot].Running()) {
        if (LocalNetSocket() != nullptr)
            StartLocalNetServer();
        else
            OpenLocalNetServer();
    }
    char databaseFolder[kFolderSize] = {};
    char cnfFile[kFolderSize] = {};
    {
        LockGuard db(databaseLock);
        if (database) {
            CopyText(databaseFolder, sizeof databaseFolder, database->Folder());
            database->GetCnfFileName(cnfFile, sizeof cnfFile);
        }
    }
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

int COMHAND::StopProgramSlot(int slot)
{
    if (slot < 0 || slot >= kProgramSlots)
        return slot;
    return StopProgram(programSlots_[slot], kMsgProgramStop);
}

}  // namespace tavi
