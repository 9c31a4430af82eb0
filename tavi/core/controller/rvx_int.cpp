#include "tavi/core/controller/rvx_int.h"

#include "tavi/core/procdata/proc_frames.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {
namespace {

HBRUSH g_lbwinBrush = nullptr;

void RegisterInterfaceClasses()
{
    const UINT style = CS_GLOBALCLASS | CS_CLASSDC | CS_DBLCLKS;
    LockGuard reg(RegistrationLock());
    WNDCLASSA probe;
    if (!GetClassInfoA(LibraryInstance(), "lbwin", &probe)) {
        WNDCLASSA cls = {};
        cls.hInstance = LibraryInstance();
        RegisterSystemWindowClass(cls, ClassBackground::Solid(0x02FFF5E6, &g_lbwinBrush), "lbwin", DefWindowProcA,
                                  IDI_APPLICATION, IDC_ARROW, style);
    }
    if (!GetClassInfoA(LibraryInstance(), "tercl", &probe)) {
        WNDCLASSA cls = {};
        cls.hInstance = LibraryInstance();
        RegisterSystemWindowClass(cls, ClassBackground::System(4), "tercl", DefWindowProcA, IDI_APPLICATION,
                                  IDC_ARROW, style);
    }
}

}  // namespace

RvxInt::RvxInt(bool openMedium, const char *cnfFolder, const char *cnfFile, const char *settingsFileName,
               const char *envListFileName)
    : COMHAND(settingsFileName, envListFileName, cnfFolder, cnfFile)
{
    RegisterInterfaceClasses();
    SharedGlyphFont();  // the first controller object makes the shared 8 x 12 glyph font
    if (openMedium)
        OpenCom();
}

RvxInt::~RvxInt() { RvxInt::Shutdown(); }

void RvxInt::Shutdown()
{
    CloseFirmNameWindow();
    CloseFirmWindow();
    COMHAND::Shutdown();
}

void RvxInt::ResumePolling()
{
    COMHAND::ResumePolling();
    PollStep();
}

void RvxInt::OnProcessUpdate()
{
    {
        LockGuard guard(comLock);
        const std::size_t size = std::size_t(frameBuffer[1]) + 1;
        const int n = procdata::DecodeProcessUpdate(frameBuffer, size, processValues);
        if (n >= 0)
            processValueCount = n;
    }
    AckProcessUpdate(1);
}

void RvxInt::CloseFirmWindow()
{
    // The firmware window reads this handler on its timer: it goes first.
    HWND w = firmWindow.load();
    if (w && IsWindow(w)) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(w, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &answer);
    }
    firmWindow.store(nullptr);
    firmWin = nullptr;
}

void RvxInt::CloseFirmNameWindow()
{
    // Windows belong to the thread that runs GUI requests; from elsewhere
    // the window is asked to close, and it is gone (it knows this handler)
    // before the handler goes on with its teardown.
    HWND w = firmNameWindow;
    firmNameWindow = nullptr;
    if (w && IsWindow(w)) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(w, WM_CLOSE, 1, 0, SMTO_NORMAL, 5000, &answer);
    }
    firmNameDlg = nullptr;
}

}  // namespace tavi
