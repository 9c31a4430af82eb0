/*
 * Lets a user or a host program write the firmware name page of a slave and read it back.
 * LOADFLDATA finds the page through a system variable and writes it with the loader engine;
 * LOADFIRMNAME supplies the name field and converts between text and 16-bit words. Selecting a
 * slave must come first, as it sets selected_, pageStart_ and pageName_, which both the write and
 * the read use. The exported function packs its arguments into a request for the GUI thread, where
 * the window is opened or reused, filled, written without a question and closed on success.
 */
#include "tavi/tools/loaderwin/loadfirmname.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/loader/access_loader_link.h"
#include "tavi/tools/loader/comhand_loader_controller.h"
#include "tavi/windows/controls/text_button.h"
#include "tavi/tools/loader/controller_load_window.h"
#include "tavi/tools/loader/loader_engine.h"
#include "tavi/tools/loaderwin/loader_choices.h"
#include "tavi/windows/controls/color_button.h"

namespace tavi {

namespace {

constexpr COLORREF kNameBackground = 0xA0FFFF;
constexpr COLORREF kReadColour = 0xC80000;
constexpr UINT kNameFieldId = 7020;

// The window's part of a page write: its lock, pause, and being brought up.
class PageWindow final : public loader::ControllerLoadWindow {
public:
    PageWindow(COMHAND &com, HWND owner) : ControllerLoadWindow(com, owner) {}
    void BringToTop() override { BringWindowToTop(owner_); }
    void RedrawNow() override { RedrawWindow(owner_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
};

}  // namespace

// ---- LOADFLDATA ----------------------------------------------------------------

void LOADFLDATA::SelectPage(int index)
{
    // The old page is forgotten before anything can fail, so each early return leaves selected_ at
    // -1. WritePage and OnGetFromController test that value and then leave the controller alone.
    pages_.clear();
    selected_ = -1;
    ClearStatus();
    if (!com_)
        return;
    int32_t address = kNoAddress;
    {
        // The page table and the variable's address are read under one lock, so they come from the
        // same state of the database.
        LockGuard db(com_->databaseLock);
        const RvxDatabase *database = com_->DatabaseForRecord();
        if (database) {
            pages_ = loader::BuildPageTable(*database, slave_);
            address = database->SysVar(slave_, index).address;
        }
    }
    char name[kSlaveNameLen + 1] = {};
    com_->SlaveName(slave_, name, sizeof name);
    // An undefined variable gives -1 without a search, so it ends in the same error text as an
    // address that lies in no page.
    const int at = address == kNoAddress ? -1 : loader::FindPage(pages_, uint32_t(address));
    if (at < 0) {
        // No guessed page: a page is cleared only where a page variable says
        // one begins.
        PrintStatus(FormatString("Not found page name: %s in %s(%ld)", (index >= 0 && index < kSysVarCount ? kSysVarNames[index] : ""), name, long(slave_.load()))
                        .c_str(),
                    loader::kColourError, 0);
        return;
    }
    selected_ = at;
    pageStart_ = pages_[at].start;
    pageName_ = pages_[at].name;
}

int LOADFLDATA::WritePage(bool confirm)
{
    if (selected_ < 0)
        return loader::kPageNone;
    // This call also fills data_, which is copied into the page further down, so it can't be moved
    // below that copy. An empty name stops here, before the user is asked to confirm.
    if (CollectPageData(true) != 0)
        return loader::kPageNoData;
    if (!com_ || !com_->accessLink)
        return loader::kPageNotWritten;
    // The box appears only when confirm is set; RunFirmNameWindow passes false so that a host call
    // doesn't wait for an answer. Cancel returns the same code as a missing link.
    if (confirm && ShowBox(FormatString("Load setting to page: %s", pageName_.c_str()).c_str(), "confirm",
                           MB_OKCANCEL | MB_ICONQUESTION | MB_TOPMOST | MB_TASKMODAL, GetHwnd()) != IDOK)
        return loader::kPageNotWritten;
    // The controller, link and engine are each handed to the next, so their order of declaration
    // matters: they are destroyed in reverse, and none goes before the object that was given it.
    loader::ComhandLoaderController controller(*com_, true);
    loader::AccessLoaderLink link(*com_->accessLink, controller, slave_);
    coreType_.store(link.CoreType());
    loader::LoaderEngine engine(link, *this, coreType_.load());
    PageWindow window(*com_, GetHwnd());
    loader::DataPage page;
    page.start = pageStart_;
    page.name = pageName_;
    page.words = data_;
    const int result = loader::WriteDataPage(engine, link, *this, window, page, coreType_.load(),
                                             SlaveMode() == loader::kModeNormal);
    // Runs for every result of the write, so a failed one doesn't leave the window marked busy.
    ClearBusy();
    if (result == loader::kPageWritten) {
        // After a successful write the page is read back, so the field shows what the controller
        // now holds instead of what was typed. The cast limits this to the name window; other
        // classes built on LOADFLDATA skip it.
        if (auto *self = dynamic_cast<LOADFIRMNAME *>(this))
            self->OnGetFromController();
    }
    return result;
}

// ---- LOADFIRMNAME ----------------------------------------------------------------

LOADFIRMNAME::LOADFIRMNAME(COLORREF background, COMHAND *com, SBOOT **openerSlot)
    : LOADFLDATA(background, com, openerSlot)
{
    settingsFile_ = "loadfirmname.sav";
    extension_ = "fir";
    data_.assign(loader::kFirmNameWords, 0);
}

LOADFIRMNAME::~LOADFIRMNAME()
{
    // The brush belongs to this window: Windows doesn't delete a brush returned from
    // WM_CTLCOLOREDIT.
    if (nameBrush_)
        DeleteObject(nameBrush_);
}

int LOADFIRMNAME::CreateExtraControls()
{
    struct Def {
        const char *text;
        UINT command;
        int mask;
        int x, y;
        const char *tip;
    };
    static const Def kButtons[] = {
        {"Set current", kCmdSetCurrent, 15, 5, 50, "Set current slave name"},
        {"Clear", kCmdClear, 15, 145, 50, "Set empty name (every load that checks the name is refused then)"},
        {"Load", kCmdLoad, 6, 5, 87, "Send data to controller"},
        {"Get from Contr", kCmdGetFromController, 6, 145, 87, "Update setting from controller"},
    };
    for (const Def &d : kButtons)
        if (!AddButton(d.text, d.command, d.mask, d.tip, RECT{d.x, d.y, d.x + 130, d.y + 32}, BS_PUSHBUTTON))
            return 0;
    // The base window's file and compare controls have no use here.
    for (int command : {loader::kCmdBootAccess, loader::kCmdFile, loader::kCmdClose, loader::kCmdCompareMode,
                        loader::kCmdCompare})
        if (CButtonColor *b = Button(command))
            ::ShowWindow(b->GetHwnd(), SW_HIDE);
    if (HWND arrow = GetDlgItem(GetHwnd(), loader::kCmdHistory))
        ::ShowWindow(arrow, SW_HIDE);
    // The file field is switched off as well as hidden, so it doesn't take input unseen.
    if (TextButton *file = Field(1)) {
        file->SetVisible(false);
        file->SetEnabled(false);
    }
    // Made before the field, because the WM_CTLCOLOREDIT branch returns it as soon as nameField_
    // is set.
    nameBrush_ = CreateSolidBrush(kNameBackground);
    nameField_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                 10, 25, 190, 17, GetHwnd(),
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kNameFieldId)), nullptr, nullptr);
    if (!nameField_)
        return 0;
    ::SendMessageA(nameField_, EM_LIMITTEXT, loader::kFirmNameChars, 0);
    return 1;
}

std::string LOADFIRMNAME::NameText() const
{
    // Text longer than 63 characters is cut and still terminated. Without a field the result is an
    // empty string, which CollectPageData reports as missing data when it checks.
    char text[64] = {};
    if (nameField_)
        GetWindowTextA(nameField_, text, sizeof text);
    return text;
}

int LOADFIRMNAME::SelectSlave(const char *, int, int, int)
{
    // The caller's arguments are ignored, since this window has no file to choose. The page is
    // looked up next and read last, because the read needs the page start that SelectPage stores.
    const int r = SBOOT::SelectSlave(nullptr, 0, 0, 0);
    SelectPage(kSvApplNameAddr);
    OnGetFromController();
    return r;
}

void LOADFIRMNAME::SetFirmwareName(const char *name, int slave)
{
    // A slave number out of range is replaced by 0, not refused.
    if (slave < 0 || slave >= kMaxSlaves)
        slave = 0;
    SetSlaveField(slave);
    // Selecting the slave fills the field from the controller, so it has to come before the new
    // name is set; the other way round the read would overwrite that name.
    SelectSlave(nullptr, 0, 0, 0);
    if (name) {
        // One byte more than strncpy may write, and zeroed, so a name of full length is still
        // terminated.
        char text[loader::kFirmNameChars + 1] = {};
        std::strncpy(text, name, loader::kFirmNameChars);
        ::SetWindowTextA(nameField_, text);
        nameColour_ = 0;
    } else {
        OnSetCurrent();
    }
}

void LOADFIRMNAME::OnSetCurrent()
{
    char name[kSlaveNameLen + 1] = {};
    if (com_)
        com_->SlaveName(slave_, name, sizeof name);
    // Cuts the slave name to the length of a firmware name. The field's EM_LIMITTEXT doesn't do
    // this, as it limits typing and not SetWindowTextA.
    name[loader::kFirmNameChars] = '\0';
    nameColour_ = 0;
    ::SetWindowTextA(nameField_, name);
}

void LOADFIRMNAME::OnClear()
{
    uint16_t words[loader::kFirmNameWords];
    loader::PackClearedFirmName(words);
    // Changes just the field; the controller keeps its name until Load is used.
    ShowPageData(words, 0);
}

void LOADFIRMNAME::OnGetFromController()
{
    ::SetWindowTextA(nameField_, "");
    // The field has been emptied by now, so when there is no page or link, or the read fails, no
    // earlier name stays on show as if it had been read.
    if (selected_ < 0 || !com_ || !com_->accessLink)
        return;
    ClearStatus();
    loader::ComhandLoaderController controller(*com_, true);
    loader::AccessLoaderLink link(*com_->accessLink, controller, slave_);
    // One element holds two words, hence half the word count both here and in the read.
    uint32_t elements[loader::kFirmNameWords / 2] = {};
    if (link.ReadElements(pageStart_, elements, loader::kFirmNameWords / 2) != 0) {
        PrintStatus("Communication error", loader::kColourError, 0);
        return;
    }
    PrintStatus(FormatString("Read data from %s, %ld words", pageName_.c_str(), long(loader::kFirmNameWords)).c_str(),
                kReadColour, 0);
    uint16_t words[loader::kFirmNameWords];
    loader::WordsFromElements(elements, loader::kFirmNameWords / 2, words);
    ShowPageData(words, kReadColour);
}

int LOADFIRMNAME::CollectPageData(bool check)
{
    ClearStatus();
    const std::string text = NameText();
    // With check set, an empty name returns 1 and data_ keeps its earlier words. Without it an
    // empty name is packed like any other.
    if (check && text.empty()) {
        PrintStatus("There is missing data!", loader::kColourError, 0);
        return 1;
    }
    uint16_t words[loader::kFirmNameWords];
    loader::PackFirmName(text.c_str(), words);
    data_.assign(words, words + loader::kFirmNameWords);
    return 0;
}

void LOADFIRMNAME::ShowPageData(const uint16_t *words, COLORREF colour)
{
    // Set before the text so that a repaint caused by the new text already uses this colour.
    nameColour_ = colour;
    // Every byte of the name, an erased one (0xFF) included, ends at 16.
    char text[loader::kFirmNameChars + 1] = {};
    // Each word holds two characters, the low byte first: 0x4241 gives "A" and then "B". A zero
    // byte ends the shown text early.
    for (int i = 0; i < loader::kFirmNameChars; ++i)
        text[i] = char(i % 2 ? words[i / 2] >> 8 : words[i / 2] & 0xFF);
    ::SetWindowTextA(nameField_, text);
    // Forces a repaint even when the text is unchanged, since the colour reaches the field only
    // through WM_CTLCOLOREDIT.
    if (nameField_)
        ::InvalidateRect(nameField_, nullptr, TRUE);
}

LRESULT LOADFIRMNAME::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // The second test matters while there is no field yet: a command without a control has
        // lParam 0, which would equal a null nameField_.
        if (HWND(lParam) == nameField_ && nameField_) {
            // SetWindowTextA raises EN_CHANGE too. The focus test tells typing from most such
            // changes, so a name just read keeps its colour until the user edits it.
            if (HIWORD(wParam) == EN_CHANGE && GetFocus() == nameField_) {
                nameColour_ = 0;   // edited by the user (3124)
                ::InvalidateRect(nameField_, nullptr, TRUE);
            }
            return 0;
        }
        switch (LOWORD(wParam)) {
        case kCmdSetCurrent: OnSetCurrent(); return 0;
        case kCmdClear: OnClear(); return 0;
        case kCmdLoad: OnLoad(); return 0;
        case kCmdGetFromController: OnGetFromController(); return 0;
        default: break;
        }
        break;
    case WM_CTLCOLOREDIT:
        if (HWND(lParam) == nameField_ && nameField_) {
            HDC dc = HDC(wParam);
            SetTextColor(dc, nameColour_);
            SetBkColor(dc, kNameBackground);
            // The returned brush fills the field around the text and has the same colour as the
            // text background set above.
            return LRESULT(nameBrush_);
        }
        break;
    case WM_PAINT: {
        // The base class paints first; the label is then drawn over the result with a separate
        // device context, so it isn't painted over.
        const LRESULT r = LOADFLDATA::WindowProc(message, wParam, lParam);
        HDC dc = GetDC(GetHwnd());
        if (dc) {
            SetBkMode(dc, TRANSPARENT);
            TextOutA(dc, 10, 10, "Firmware name:", 14);
            ReleaseDC(GetHwnd(), dc);
        }
        return r;
    }
    default:
        break;
    }
    return LOADFLDATA::WindowProc(message, wParam, lParam);
}

}  // namespace tavi

// ---- the host's firmware name (loadFirmName, request 1048) -----------------------

#define TAVI_BUILD
#include "tavi.h"

#include <mutex>
#include <new>

#include "tavi/core/controller/rvx_int.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/util/window_util.h"

namespace tavi {

namespace {

constexpr COLORREF kLoaderBackground = 0xEAE6E4;

// Carries the host's arguments to the GUI thread by value. hasName keeps a null name, which means
// the slave's own name, apart from an empty string.
struct FirmNameRequest {
    char name[loader::kFirmNameChars + 1];
    int32_t hasName;
    int32_t slave;
};

int LoadFirmNameRequest(Controller *c, std::intptr_t param)
{
    RvxInt *rvx = dynamic_cast<RvxInt *>(c);
    const FirmNameRequest *r = reinterpret_cast<const FirmNameRequest *>(param);
    // Gives -1 for a controller that isn't an RvxInt or for a missing request, the same value as
    // for a window that can't be opened.
    return rvx && r ? rvx->RunFirmNameWindow(r->hasName ? r->name : nullptr, r->slave) : -1;
}

void InstallFirmNameWork()
{
    static std::once_flag once;
    // call_once lets several host threads call in at once while the handler is set a single time.
    std::call_once(once, [] { SetGuiRequestHandler(GuiLoadFirmName, LoadFirmNameRequest); });
}

}  // namespace

LOADFIRMNAME *RvxInt::OpenFirmNameWindow()
{
    // The pointer alone isn't enough, as the user may have closed the window in the meantime;
    // IsWindow checks that the handle is still a window.
    if (firmNameDlg && firmNameWindow && IsWindow(firmNameWindow)) {
        BringToFront(firmNameWindow);
        return static_cast<LOADFIRMNAME *>(firmNameDlg);
    }
    // The old pointer is dropped without a delete, since a loader window deletes itself when its
    // window goes.
    firmNameDlg = nullptr;
    firmNameWindow = nullptr;
    LOADFIRMNAME *w = new (std::nothrow) LOADFIRMNAME(kLoaderBackground, this, &firmNameDlg);
    HWND hwnd = w ? w->Create("bootdialog", "Protected firmware name set", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              RECT{100, 100, 550, 480})
                  : nullptr;
    if (!hwnd) {
        delete w;   // a loader window that failed is its opener's to delete
        firmNameDlg = nullptr;
        ShowOsError("Fail to open the load firmname window", MB_OK);
        return nullptr;
    }
    firmNameDlg = w;
    firmNameWindow = hwnd;
    return w;
}

int RvxInt::RunFirmNameWindow(const char *name, int slave)
{
    LOADFIRMNAME *w = OpenFirmNameWindow();
    if (!w)
        return -1;
    w->SetFirmwareName(name, slave);
    // On -2 the window stays open, with its pointers kept, so its status text can be read and the
    // next call uses it again.
    if (w->WritePage(false) != loader::kPageWritten)
        return -2;
    // The close is posted and takes effect after this function returns. The handle is needed for
    // the post, so the members are cleared after it, and the next call then opens a new window
    // instead of using the closing one.
    PostMessageA(firmNameWindow, WM_CLOSE, 0, 0);
    firmNameDlg = nullptr;
    firmNameWindow = nullptr;
    return 0;
}

}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl loadFirmName(const char *name, int slave, void *handle)
{
    // The handler is set before the request is sent, since the GUI thread finds the work by its
    // request code.
    InstallFirmNameWork();
    // The reference is held in a local until the function returns, so it covers the whole time the
    // request runs.
    ControllerRef ref = Controllers().Acquire(handle);
    if (!ref || !dynamic_cast<RvxInt *>(ref.get()))
        return -1;
    // Zeroing the request leaves a terminator behind a name that strncpy fills to its full length;
    // longer names are cut there.
    FirmNameRequest r{};
    r.hasName = name != nullptr;
    if (name)
        std::strncpy(r.name, name, loader::kFirmNameChars);
    r.slave = slave;
    // Preset so that the caller gets kGuiRequestLost when no result is written.
    int result = kGuiRequestLost;
    RunInGuiThread(GuiLoadFirmName, ref.get(), &r, sizeof r, &result);
    return result;
}
