// The library's entry: the application object with its load and unload
// steps, DllMain, and the exports that make and remove the frame (ver,
// setMFCmode).
#define TAVI_BUILD
#include "tavi.h"

#include <windows.h>

#include "platform/winlib/application.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/programs/process.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/shutdown.h"

namespace tavi {
namespace {

class CTaviApp : public winlib::Application {
protected:
    bool InitInstance() override
    {
        InitMessageBoxes();
        MakeAppState();
        return true;
    }

    void ExitInstance(bool processExit) override
    {
        if (processExit)
            return;  // every other thread is gone; nothing to stop or wait for
        SetLoaderShutdown(true);
        // The default controller is deleted as the host's delete call would;
        // every other live controller gets its threads stopped, so that no
        // thread runs the library's code once it is unmapped.
        ControllerRegistry &reg = Controllers();
        Controller *def = reg.Default();
        if (def && reg.GetDeleter())
            reg.GetDeleter()(def);
        for (Controller *c : reg.LiveControllers())
            c->StopThreads();
        // The programs the library started run on; their watchers end here.
        StopProgramWatchers();
        StopGuiThread();
        FreeAppState();
    }
};

CTaviApp g_app;

RecursiveLock &ModeLock()
{
    static RecursiveLock lock;
    return lock;
}

}  // namespace
}  // namespace tavi

extern "C" const char *__cdecl ver(int show)
{
    if (show)
        tavi::ShowBox(tavi::BannerText(), "", MB_TOPMOST | MB_TASKMODAL);
    return tavi::BannerText();
}

extern "C" void __cdecl setMFCmode(void)
{
    tavi::LockGuard guard(tavi::ModeLock());
    if (tavi::GuiThreadRunning())
        return;
    if (tavi::StartGuiThread())
        tavi::MarkBannerGuiThread();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: return winlib::Application::ProcessAttach(instance);
    case DLL_PROCESS_DETACH: winlib::Application::ProcessDetach(reserved != nullptr); break;
    default: break;
    }
    return TRUE;
}
