// The widget panel's push button (DrCButtonA): a system push button that
// also reports its press and its release to the panel as WM_COMMAND with
// their own ids, so that one button can fire a click, a press and a release
// command. A double click counts as a second press. Deleted by its owner
// (the panel); its window goes with its parent.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/winlib/controls.h"
#include "tavi/windows/controls/gui_obj.h"

namespace tavi {

class DrCButtonA : public winlib::Button {
public:
    DrCButtonA(HWND panel, UINT pressId, UINT releaseId) : panel_(panel), pressId_(pressId), releaseId_(releaseId) {}
    UINT PressId() const { return pressId_; }
    UINT ReleaseId() const { return releaseId_; }
    std::int32_t page = GuiObj::kNoPage;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND panel_;
    UINT pressId_, releaseId_;
};

}  // namespace tavi
