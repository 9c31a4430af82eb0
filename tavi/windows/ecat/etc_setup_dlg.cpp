/*
 * Shows the capture library's network adapters as radio buttons and copies the clicked one into
 * two text fields owned by the caller. The constructor loads the library, Create asks it for the
 * device list and makes one button per device, and a click runs TakeChoice, which writes the
 * fields. radios_ and shown_ run in step by index, and shown_ points into the device list, so that
 * list must live as long as the buttons are used.
 */
#include "tavi/windows/ecat/etc_setup_dlg.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/window_util.h"

namespace tavi::ecat {

namespace {

constexpr int kRadioWidth = 690;
constexpr int kRadioHeight = 15;
constexpr int kRadioStep = 20;
constexpr int kClientWidth = 700;

}  // namespace

EtcSetUpDlg::EtcSetUpDlg(char *name, char *description, HWND *slot, HFONT font, COLORREF background)
    : name_(name), description_(description), slot_(slot), font_(font), brush_(CreateSolidBrush(background))
{
    library_ = LoadLibraryA(kPcapName);
    if (library_) {
        findAll_ = reinterpret_cast<decltype(findAll_)>(
            reinterpret_cast<void *>(GetProcAddress(library_, "pcap_findalldevs")));
        freeAll_ = reinterpret_cast<decltype(freeAll_)>(
            reinterpret_cast<void *>(GetProcAddress(library_, "pcap_freealldevs")));
        // Both functions or neither: a list that could be fetched but not freed is not wanted, and
        // Create and LibraryLoaded test findAll_ alone.
        if (!findAll_ || !freeAll_) {
            findAll_ = nullptr;
            freeAll_ = nullptr;
        }
    }
}

EtcSetUpDlg::~EtcSetUpDlg()
{
    // The order matters: the buttons were given brush_, and freeAll_ is code inside the library,
    // so the list has to be freed before the library is unloaded.
    radios_.clear();
    FreeDevices();
    if (library_)
        FreeLibrary(library_);
    if (brush_)
        DeleteObject(brush_);
}

void EtcSetUpDlg::FreeDevices()
{
    if (devices_ && freeAll_)
        freeAll_(devices_);
    devices_ = nullptr;
    shown_.clear();
}

HWND EtcSetUpDlg::Create(HWND owner)
{
    if (!CreateFrame(kClassName, kTitle, WS_CAPTION | WS_SYSMENU, RECT{200, 10, 200 + 710, 10 + 100}, owner))
        return nullptr;
    int bottom = 20;
    if (findAll_) {
        char error[kPcapErrorSize] = {};
        if (findAll_(&devices_, error) < 0)
            devices_ = nullptr;
        // Button n sits 20 pixels below the one before: n = 2 spans y 50 to 65, and the client
        // area then ends at 70. With no adapters bottom stays 20.
        for (PcapDevice *d = devices_; d && static_cast<int>(shown_.size()) < kMaxAdapters; d = d->next) {
            const int n = static_cast<int>(shown_.size());
            const RECT r{10, 10 + kRadioStep * n, 10 + kRadioWidth, 10 + kRadioStep * n + kRadioHeight};
            std::unique_ptr<CButtonColor> b(new CButtonColor(brush_, 0));
            // Only the first button starts a group, so the automatic radio buttons switch each
            // other off across the whole list.
            const DWORD style = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | (n == 0 ? WS_GROUP : 0);
            if (!b->CreateButton(d->description ? d->description : "", style, r, GetHwnd(), kAdapterCommand))
                break;
            b->SetFont(font_, false);
            radios_.push_back(std::move(b));
            shown_.push_back(d);
            bottom = r.bottom;
        }
    } else {
        char text[160];
        std::snprintf(text, sizeof text, "Error! fail to load %s  (probably need to install wincap)", kPcapName);
        errorLine_ = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE, 2, 2, 398, 18, GetHwnd(), nullptr,
                                     nullptr, nullptr);
        if (errorLine_ && font_)
            ::SendMessageA(errorLine_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
        bottom = 20;
    }
    CheckCurrent();
    SizeClientTo(GetHwnd(), kClientWidth, bottom + 5, false);
    ShowWindow(SW_SHOW);
    return GetHwnd();
}

void EtcSetUpDlg::CheckCurrent()
{
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        const char *text = shown_[i]->description ? shown_[i]->description : "";
        // Compares at most 249 characters, the longest text a field can hold, so an adapter whose
        // description was cut when stored is still recognised. An empty field checks no button.
        radios_[i]->SetCheck(std::strncmp(text, description_, kFieldSize - 1) == 0 && description_[0] ? BST_CHECKED
                                                                                                      : BST_UNCHECKED);
    }
}

void EtcSetUpDlg::TakeChoice()
{
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        // The buttons share one command id, so the click does not tell which it was; an automatic
        // radio button has already changed its state when WM_COMMAND arrives.
        if (radios_[i]->GetCheck() != BST_CHECKED)
            continue;
        // Names and descriptions of adapters may be longer than the record's
        // fields: cut and terminated.
        CopyText(description_, kFieldSize, shown_[i]->description ? shown_[i]->description : "");
        CopyText(name_, kFieldSize, shown_[i]->name ? shown_[i]->name : "");
        return;
    }
}

LRESULT EtcSetUpDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kAdapterCommand) {
            TakeChoice();
            return 0;
        }
        break;
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(&rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush_);
        return 1;
    }
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == errorLine_) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            // 255 is pure red, as a COLORREF keeps red in its low byte.
            SetTextColor(dc, 255);
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(brush_);
        }
        break;
    case WM_CLOSE:
        if (slot_ && *slot_ == GetHwnd())
            *slot_ = nullptr;
        break;
    case WM_DESTROY:
        // Repeated here because a window can be destroyed without WM_CLOSE, for instance along
        // with its owner. The comparison keeps a handle of another window in the slot untouched.
        if (slot_ && *slot_ == GetHwnd())
            *slot_ = nullptr;
        radios_.clear();
        break;
    default:
        break;
    }
    return FrameWindow::WindowProc(message, wParam, lParam);
}

void OpenEtcSetUpDlg(char *name, char *description, HWND *slot, HFONT font, HWND owner)
{
    // IsWindow guards against a handle left in the slot after its window went.
    if (slot && *slot && IsWindow(*slot)) {
        BringToFront(*slot);
        return;
    }
    auto *w = new EtcSetUpDlg(name, description, slot, font, EtcSetUpDlg::kBackground);
    if (!w->Create(owner)) {
        // Once a window exists, destroying it also deletes the object; without one the object has
        // to be deleted here.
        if (w->GetHwnd())
            w->DestroyWindow();
        else
            delete w;
        return;
    }
    if (slot)
        *slot = w->GetHwnd();
}

}  // namespace tavi::ecat
