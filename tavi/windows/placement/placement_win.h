// A window's placement as the 44-byte record of the settings files.
#pragma once
#include <windows.h>

#include "tavi/windows/placement/window_placement.h"

namespace tavi {

// GetWindowPlacement into the record; false when it can't be read.
bool ReadWindowPlacement(HWND window, WindowPlacementRecord *out);
// SetWindowPlacement from the record with the given show command.
void ApplyWindowPlacement(HWND window, const WindowPlacementRecord &p, UINT showCmd);

}  // namespace tavi
