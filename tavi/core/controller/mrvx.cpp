#include "tavi/core/controller/mrvx.h"

#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

MRVX::MRVX(const char *cnfFolder, const char *cnfFile)
    : RvxInt(false, cnfFolder, cnfFile, kSettingsFileName, EnvFileList::kFileName)
{
    if (!messageEvent.Valid())
        ShowOsError("Fail to create message event handle", MB_ICONERROR);
    if (GuiThreadRunning()) {
        guiWindow = GuiMainWindow();
        guiMessage = 2024;
    }
}

MRVX::~MRVX()
{
    // Every thread of the controller ends before the ring, the table and
    // the locks they use are freed.
    MRVX::Shutdown();
    ClearEventTable();
}

void MRVX::WakeWaiters() { messageEvent.Set(); }

void MRVX::ClearEventTable()
{
    LockGuard guard(eventTableLock);
    for (EventSlot &slot : eventSlots) {
        if (slot.event != nullptr && slot.event != INVALID_HANDLE_VALUE)
            CloseHandle(slot.event);
        slot = EventSlot{};
    }
}

}  // namespace tavi
