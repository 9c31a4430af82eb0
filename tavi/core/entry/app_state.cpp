/*
 * Holds the process-wide handles that the library's windows share. MakeAppState fills the slots on
 * load, the getters hand out the stored values without passing on ownership, and FreeAppState
 * empties them on unload. The two events may go earlier, through CloseGraphEvents, so a getter can
 * return null while the library is still loaded.
 */
#include "tavi/core/entry/app_state.h"

#include "tavi/core/entry/banner.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {
namespace {

Banner g_banner;
HFONT g_arial = nullptr;
HCURSOR g_arrow = nullptr;
HCURSOR g_ibeam = nullptr;
HANDLE volatile g_focusEvent = nullptr;
HANDLE volatile g_reloadEvent = nullptr;

// The atomic swap gives the handle to one caller only, so two threads closing together, or a
// repeated call, cannot close it twice.
void CloseEvent(HANDLE volatile *slot)
{
    HANDLE h = InterlockedExchangePointer(const_cast<PVOID volatile *>(slot), nullptr);
    if (h)
        CloseHandle(h);
}

}  // namespace

HFONT SharedArialFont()
{
    return g_arial;
}

HCURSOR ArrowCursor()
{
    return g_arrow;
}

HCURSOR IBeamCursor()
{
    return g_ibeam;
}

HANDLE GraphFocusEvent()
{
    return g_focusEvent;
}

HANDLE GraphReloadEvent()
{
    return g_reloadEvent;
}

void CloseGraphEvents()
{
    CloseEvent(&g_focusEvent);
    CloseEvent(&g_reloadEvent);
}

const char *BannerText()
{
    return g_banner.Text();
}

void MarkBannerGuiThread()
{
    g_banner.MarkGuiThread();
}

void MakeAppState()
{
    // System cursors loaded with a null instance are shared, so FreeAppState does not destroy
    // them.
    g_arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    g_ibeam = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_IBEAM));
    g_focusEvent = CreateEventA(nullptr, FALSE, FALSE, "GFocusEvent");
    g_reloadEvent = CreateEventA(nullptr, FALSE, FALSE, "GReloadEvent");
    if (!g_arial)
        g_arial = CreateFontA(15, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
}

void FreeAppState()
{
    CloseGraphEvents();
    FreeSharedFonts();  // the label font stands on the Arial font below
    if (g_arial) {
        DeleteObject(g_arial);
        g_arial = nullptr;
    }
}

}  // namespace tavi
