// The exports that open record session 0's window and set its trigger and
// clip boxes.
#define TAVI_BUILD
#include "tavi.h"

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/tools/recwin/record_work.h"

using namespace tavi;

namespace {

COMHAND *AsComhand(Controller *c) { return c ? dynamic_cast<COMHAND *>(c) : nullptr; }

// Opens session 0 hidden, then hands value to its setting (request code).
void SetSessionZero(int code, int value, void *handle)
{
    InstallRecordWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = AsComhand(ref.get());
    if (!com)
        return;
    RunInGuiThread(GuiOpenRecord, com, 0);
    RunInGuiThread(code, com, value);
}

}  // namespace

extern "C" int __cdecl OpenRecord(int show, void *handle)
{
    InstallRecordWork();
    ControllerRef ref = Controllers().Acquire(handle);
    return RunInGuiThread(GuiOpenRecord, AsComhand(ref.get()), show);
}

extern "C" void __cdecl setRecClip16(int mask, void *handle) { SetSessionZero(GuiSetRecClip16, mask, handle); }

extern "C" void __cdecl setTrigger(int on, void *handle) { SetSessionZero(GuiSetTrigger, on, handle); }
