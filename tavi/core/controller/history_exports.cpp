// The exports of the history logger: start, stop, save and view, each run
// as a GUI request on the controller.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <mutex>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// The settings HisStart hands to its request.
struct HisStartParams {
    const char *fileName;
    int32_t maximum;
    int32_t linesPerUpdate;
    int32_t updateOnDisk;
};

// A name that does not fit the settings starts nothing.
constexpr int kHisStartBadName = -2;

int HisStartRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    if (!com || param == 0)
        return -1;
    if (com->history.Running())
        return 1;
    const HisStartParams &p = *reinterpret_cast<const HisStartParams *>(param);
    if (!com->history.SetParams(p.fileName, p.maximum, p.linesPerUpdate, p.updateOnDisk))
        return kHisStartBadName;
    return com->StartHistoryRecorder();
}

int HisStopRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->StopHistoryRecorder() : -1;
}

int HisSaveRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->SaveHistory() : -1;
}

int HisViewRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->StartHistoryViewer() : -1;
}

void InstallHistoryWork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SetGuiRequestHandler(GuiHisStart, HisStartRequest);
        SetGuiRequestHandler(GuiHisStop, HisStopRequest);
        SetGuiRequestHandler(GuiHisSave, HisSaveRequest);
        SetGuiRequestHandler(GuiHisView, HisViewRequest);
    });
}

// Runs a request on the live controller of handle (null: the default); -1
// without one. HisStart's own result comes back in *requestResult; a
// recorder that runs already gives 1 without a request.
int RunOnController(void *handle, int code, std::intptr_t param, int *requestResult = nullptr)
{
    InstallHistoryWork();
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = ref ? AsComhand(ref.get()) : nullptr;
    if (!com)
        return -1;
    if (code == GuiHisStart && com->history.Running()) {
        *requestResult = 1;
        return 1;
    }
    return RunInGuiThread(code, com, param, requestResult);
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl HisStart(const char *fileName, int maximum, int linesPerUpdate, int updateOnDisk,
                                void *handle)
{
    HisStartParams p = {fileName, maximum, linesPerUpdate, updateOnDisk};
    int stored = -1;
    RunOnController(handle, GuiHisStart, reinterpret_cast<std::intptr_t>(&p), &stored);
    return stored;
}

extern "C" int __cdecl HisStop(void *handle) { return RunOnController(handle, GuiHisStop, 0); }
extern "C" int __cdecl HisSave(void *handle) { return RunOnController(handle, GuiHisSave, 0); }
extern "C" int __cdecl HisView(void *handle) { return RunOnController(handle, GuiHisView, 0); }
