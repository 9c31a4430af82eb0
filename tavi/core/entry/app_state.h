// What the library makes when it loads and frees when it unloads, shared by
// its windows: the shared Arial font, the two cursors and the named events
// of the graph viewer.
#pragma once
#include <windows.h>

namespace tavi {

// Arial, height 15, medium weight (null when it could not be made).
HFONT SharedArialFont();
HCURSOR ArrowCursor();
HCURSOR IBeamCursor();

// The named events "GFocusEvent" and "GReloadEvent" (null once closed).
HANDLE GraphFocusEvent();
HANDLE GraphReloadEvent();
// Closes and forgets them (the first controller deletion does; they are not
// made again).
void CloseGraphEvents();

// The library's banner (ver).
const char *BannerText();

// Load and unload steps (the application object runs them).
void MakeAppState();
void FreeAppState();
void MarkBannerGuiThread();

}  // namespace tavi
