// The exports of the history logger: start, stop, save and view, each run
// as a GUI request on the controller.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// The settings HisStart hands to its request, with a copy of the host's
// name: the request may still run when HisStart has returned (a bounded
// wait at unload). One character more than a name that fits, so that a
// longer one is still refused.
struct HisStartParams {
    bool hasName;
    char fileName[kHistoryNameSize + 1];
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
    if (!com->history.SetParams(p.hasName ? p.fileName : nullptr, p.maximum, p.linesPerUpdate, p.updateOnDisk))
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
int RunOnController(void *handle, int code, const HisStartParams *start, int *requestResult = nullptr)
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
    return start ? RunInGuiThread(code, com, start, sizeof *start, requestResult)
                 : RunInGuiThread(code, com, 0, requestResult);
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl HisStart(const char *fileName, int maximum, int linesPerUpdate, int updateOnDisk,
                                void *handle)
{
    HisStartParams p = {};
    p.hasName = fileName != nullptr;
    if (fileName) {
        const std::size_t n = strnlen(fileName, kHistoryNameSize);
        std::memcpy(p.fileName, fileName, n);
        p.fileName[n] = '\0';
    }
    p.maximum = maximum;
    p.linesPerUpdate = linesPerUpdate;
    p.updateOnDisk = updateOnDisk;
    int stored = -1;
    RunOnController(handle, GuiHisStart, &p, &stored);
    return stored;
}

extern "C" int __cdecl HisStop(void *handle) { return RunOnController(handle, GuiHisStop, nullptr); }
extern "C" int __cdecl HisSave(void *handle) { return RunOnController(handle, GuiHisSave, nullptr); }
extern "C" int __cdecl HisView(void *handle) { return RunOnController(handle, GuiHisView, nullptr); }
