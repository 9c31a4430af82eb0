// The EtherCAT adapter window (EtcSetUpDlg): lists the network adapters of
// the packet capture library as radio buttons and writes the one clicked
// into the adapter name and text of the settings record that the
// communication setup window edits; the choice takes effect when those
// settings are applied. It holds its own handle of the capture library.
//
// Lifetime: made by the setup window (one at a time); deletes itself when
// its window is destroyed, clearing the owner's slot when it closes.
#pragma once
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/winlib/frame.h"
#include "tavi/core/medium/ecat/pcap_adapter.h"
#include "tavi/windows/controls/color_button.h"

namespace tavi::ecat {

class EtcSetUpDlg : public winlib::FrameWindow {
public:
    static constexpr const char *kClassName = "ethrcatwin";
    static constexpr const char *kTitle = "EtherCat set up";
    static constexpr UINT kAdapterCommand = 1224;
    static constexpr int kMaxAdapters = 10;
    static constexpr std::size_t kFieldSize = 250;
    static constexpr COLORREF kBackground = 0xCDC8EB;

    // name, description: the record's adapter fields (kFieldSize bytes
    // each); slot: where the owner keeps this window (cleared on close).
    EtcSetUpDlg(char *name, char *description, HWND *slot, HFONT font, COLORREF background);
    ~EtcSetUpDlg() override;

    HWND Create(HWND owner = nullptr);
    void FreeDevices();
    // Checks the button whose text is the record's adapter text.
    void CheckCurrent();

    int RadioCount() const { return static_cast<int>(radios_.size()); }
    bool LibraryLoaded() const { return findAll_ != nullptr; }
    HWND ErrorLine() const { return errorLine_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void TakeChoice();

    char *name_;
    char *description_;
    HWND *slot_;
    HFONT font_;
    HBRUSH brush_;
    HMODULE library_ = nullptr;
    int(__cdecl *findAll_)(PcapDevice **, char *) = nullptr;
    void(__cdecl *freeAll_)(PcapDevice *) = nullptr;
    PcapDevice *devices_ = nullptr;
    std::vector<PcapDevice *> shown_;  // the device of each radio button
    std::vector<std::unique_ptr<CButtonColor>> radios_;
    HWND errorLine_ = nullptr;
};

// Opens the window over the record's adapter fields (brings an open one to
// the front); the slot keeps it.
void OpenEtcSetUpDlg(char *name, char *description, HWND *slot, HFONT font, HWND owner);

}  // namespace tavi::ecat
