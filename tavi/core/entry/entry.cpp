#define TAVI_BUILD
#include "tavi.h"

#include <windows.h>

namespace {
char g_banner[64] = "Olvantrix TAVI DLL 1.14  ";
}

extern "C" const char *__cdecl ver(int show)
{
    if (show)
        MessageBoxA(nullptr, g_banner, "", MB_TOPMOST | MB_TASKMODAL);
    return g_banner;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
