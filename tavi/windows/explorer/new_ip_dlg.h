// DLGsetNewIp, the explorer's dialog that gives the selected device a
// temporary new IP address and base port. Apply hands both texts to the
// explorer (which checks them and sends the service command); Apply and
// Cancel close it. Its owner, the explorer, is disabled while it is open
// and deletes it when told it closed (UM_DIALOG_CLOSED).
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/windows/dialogs/base_dlg.h"

namespace tavi {

class EtExplor;

class DLGsetNewIp : public DLG {
public:
    static constexpr int kApply = 4024;
    static constexpr int kCancel = 4025;
    static constexpr COLORREF kBackground = 0xD2DADE;

    DLGsetNewIp(EtExplor &explorer, int device);

    // The dialog filled with the device's address and base port.
    HWND Create(const char *address, std::uint16_t basePort);
    using DLG::Create;
    // The fields (tests type into them).
    void SetFields(const char *address, const char *port);
    void Apply();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    EtExplor &explorer_;
    int device_;
};

}  // namespace tavi
