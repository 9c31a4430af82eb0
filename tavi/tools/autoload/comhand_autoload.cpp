// The handler's automatic loading window: its opener, the host's run of it
// (loadRvxSw, request 1034) and the export.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "tavi/core/controller/rvx_int.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/autoload/autoldlg.h"
#include "tavi/tools/loader/controller_load_window.h"

namespace tavi {

namespace {

constexpr COLORREF kLoaderBackground = 0xEAE6E4;
// Kept apart from the -1 that stands for a controller that is not an RvxInt; error counts share
// the same return value.
constexpr int kWindowNotOpened = -2;

int LoadRvxSwRequest(Controller *c, std::intptr_t param)
{
    RvxInt *rvx = dynamic_cast<RvxInt *>(c);
    return rvx ? rvx->RunAutoLoad(static_cast<int>(param)) : -1;
}

void InstallAutoLoadWork()
{
    // Registration happens on the first loadRvxSw call, ahead of its request, and later calls skip
    // it.
    static std::once_flag once;
    std::call_once(once, [] { SetGuiRequestHandler(GuiLoadRvxSw, LoadRvxSwRequest); });
}

}  // namespace

int COMHAND::OpenAutolDlg(int options)
{
    // A reference, because the window is given the slot's address as its opener slot. While the
    // slot is filled, a second call only raises that window and ignores options.
    SBOOT *&slot = loaderWindows[kLoaderAutol];
    if (slot) {
        BringToFront(slot->GetHwnd());
        return 0;
    }
    // A host's run learns of the failure from its result, without a box.
    const bool quiet = loader::UnattendedLoads::Active();
    AUTOLDLG *w = new (std::nothrow) AUTOLDLG(options, kLoaderBackground, this, &slot);
    if (!w) {
        if (!quiet)
            ShowOsError("Fail to open the Auto Load window", MB_OK);
        return -1;
    }
    if (!w->Create("bootdialog", "Auto load programs", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                   RECT{0, 0, 675, 380}, nullptr, WS_EX_TOPMOST)) {
        if (!quiet)
            ShowOsError("Fail to open the Auto Load window", MB_OK);
        delete w;
        // Without this, the next call could take the deleted window for an open one.
        slot = nullptr;
        return -1;
    }
    slot = w;
    return 0;
}

int RvxInt::RunAutoLoad(int compileTest)
{
    {
        // Opening the window is part of the host's run: no box.
        loader::UnattendedLoads quiet(nullptr, nullptr);
        // Also 0 when the window was already open, so the run may use an existing one.
        if (OpenAutolDlg(0) != 0)
            return kWindowNotOpened;
    }
    auto *w = dynamic_cast<AUTOLDLG *>(loaderWindows[kLoaderAutol]);
    if (!w || !w->GetHwnd())
        return kWindowNotOpened;
    w->SetSlaveRange(kMaxSlaves - 1, 0);
    const long errors = w->RunFromApi(compileTest);
    // Only a run without errors closes the window; after errors it stays open with its text
    // screen.
    if (errors == 0 && w->GetHwnd())
        w->PostMessage(WM_CLOSE);
    return static_cast<int>(errors);
}

}  // namespace tavi

using namespace tavi;

// Returns the run's error count, -1 for a handle that gives no RvxInt, or -2 when the window could
// not be opened.
extern "C" int __cdecl loadRvxSw(int compileTest, void *handle)
{
    InstallAutoLoadWork();
    ControllerRef ref = Controllers().Acquire(handle);
    if (!ref || !dynamic_cast<RvxInt *>(ref.get()))
        return -1;
    // Preset, so a request that never writes its result is reported as lost.
    int result = kGuiRequestLost;
    RunInGuiThread(GuiLoadRvxSw, ref.get(), static_cast<std::intptr_t>(compileTest), &result);
    return result;
}
