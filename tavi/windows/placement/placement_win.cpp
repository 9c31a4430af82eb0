#include "tavi/windows/placement/placement_win.h"

namespace tavi {

bool ReadWindowPlacement(HWND window, WindowPlacementRecord *out)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!window || !out || !GetWindowPlacement(window, &wp))
        return false;
    static_assert(sizeof(WINDOWPLACEMENT) == sizeof(WindowPlacementRecord), "placement record size");
    out->length = static_cast<std::int32_t>(wp.length);
    out->flags = static_cast<std::int32_t>(wp.flags);
    out->showCmd = static_cast<std::int32_t>(wp.showCmd);
    out->minPosition = {wp.ptMinPosition.x, wp.ptMinPosition.y};
    out->maxPosition = {wp.ptMaxPosition.x, wp.ptMaxPosition.y};
    out->normalPosition = {wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                           wp.rcNormalPosition.bottom};
    return true;
}

void ApplyWindowPlacement(HWND window, const WindowPlacementRecord &p, UINT showCmd)
{
    if (!window)
        return;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.flags = static_cast<UINT>(p.flags);
    wp.showCmd = showCmd;
    wp.ptMinPosition = {p.minPosition.x, p.minPosition.y};
    wp.ptMaxPosition = {p.maxPosition.x, p.maxPosition.y};
    wp.rcNormalPosition = {p.normalPosition.left, p.normalPosition.top, p.normalPosition.right,
                           p.normalPosition.bottom};
    SetWindowPlacement(window, &wp);
}

}  // namespace tavi
