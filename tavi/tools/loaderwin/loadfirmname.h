// LOADFLDATA: a loader window that writes one page of a slave's flash data
// area from data it holds (the page found among the slave's page
// variables). LOADFIRMNAME ("Protected firmware name set") is the one kind
// of it: it edits the protected firmware name at the slave's APPLNAMEADDR,
// which the firmware name lock of every name-checked load compares with the
// slave's name.
//
// On the thread that runs GUI requests, like every loader window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/tools/loader/flash_data_page.h"
#include "tavi/tools/loaderwin/sboot.h"

namespace tavi {

class LOADFLDATA : public SBOOT {
public:
    LOADFLDATA(COLORREF background, COMHAND *com, SBOOT **openerSlot) : SBOOT(0, background, com, openerSlot) {}

    // Rebuilds the page table and selects the page that starts at the
    // slave's address of system variable index; none when the slave lacks
    // it or no page variable starts there (said in red).
    void SelectPage(int index);
    // 1 written and verified; 0 a check, the write or the sum failed, or the
    // user cancelled; -1 no page selected; -2 the page data is missing.
    int WritePage(bool confirm);
    int SelectedPage() const { return selected_; }
    uint32_t PageStart() const { return pageStart_; }

protected:
    // 1: no data (the page data could not be taken from the window).
    virtual int CollectPageData(bool check) { return 1; }
    virtual void ShowPageData(const uint16_t *words, COLORREF colour) {}

    std::vector<loader::PAGEITEM> pages_;
    int selected_ = -1;
    uint32_t pageStart_ = 0;
    std::string pageName_ = "page unknowen";
    std::vector<uint16_t> data_;   // the page's words
};

class LOADFIRMNAME : public LOADFLDATA {
public:
    static constexpr UINT kCmdSetCurrent = 6032;
    static constexpr UINT kCmdClear = 6033;
    static constexpr UINT kCmdLoad = 6034;
    static constexpr UINT kCmdGetFromController = 6035;
    static constexpr UINT kNameEdited = 3124;

    LOADFIRMNAME(COLORREF background, COMHAND *com, SBOOT **openerSlot);
    ~LOADFIRMNAME() override;

    // Selects the slave (numbers outside 0..31 mean 0), reads its page and
    // puts the name (the slave's own for null) into the field.
    void SetFirmwareName(const char *name, int slave);
    int SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed) override;
    std::string NameText() const;

    void OnSetCurrent();
    void OnClear();
    int OnLoad() { return WritePage(true); }
    void OnGetFromController();

protected:
    int CreateExtraControls() override;
    int CollectPageData(bool check) override;
    void ShowPageData(const uint16_t *words, COLORREF colour) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND nameField_ = nullptr;
    COLORREF nameColour_ = 0;
    HBRUSH nameBrush_ = nullptr;
};

}  // namespace tavi
