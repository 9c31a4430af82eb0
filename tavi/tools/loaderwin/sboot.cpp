/*
 * Runs the base loader window: its controls, the choice of slave and file, the status output, and
 * the load, compare and attribute commands, which work on a given kind. Mode reports enter through
 * OnSlaveState, pass the filter and are posted as kMsgLoaderMode, so that the buttons are switched
 * on the window's own thread. A command builds a short-lived link to the current slave, and loads
 * and compares also build an engine that uses this window as its user interface. The window must
 * leave the controller's request list before it is destroyed, which Unregister does once for every
 * way of closing.
 */
#include "tavi/tools/loaderwin/sboot.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/winlib/gdi.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/loader/main_source.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/result/result_text.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/capture.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/loader/access_loader_link.h"
#include "tavi/tools/loader/comhand_loader_controller.h"
#include "tavi/tools/loader/controller_load_window.h"
#include "tavi/tools/loader/load_kind.h"
#include "tavi/tools/loader/program_kinds.h"
#include "tavi/tools/loader/version_check.h"
#include "tavi/windows/controls/color_button.h"
#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/controls/text_button.h"
#include "tavi/windows/input/key_data.h"
#include "tavi/windows/lists/list_window.h"

namespace tavi {

namespace {

constexpr COLORREF kFieldBackground = 0x32F0F0;
constexpr COLORREF kCoreNameColour = 0x6400;
constexpr COLORREF kLabelColour = 0x000000;
constexpr COLORREF kBarColour = 0x640000;
constexpr int kStatusTop = 234;
constexpr int kStatusStep = 14;
constexpr int kStatusColumns[3] = {5, 64, 232};
constexpr std::size_t kStatusTextSize = 139;
constexpr int kFieldCount = 2;   // the slave number and the file
constexpr std::int32_t kCaretAway = -100;
constexpr COLORREF kHistoryBackground = 0xFFFFFF;
constexpr int kHistoryListHeight = 150;
constexpr std::size_t kMainSourceSize = 400;
constexpr int kRightColumn = SBOOT::kWidth - 105;
constexpr int kModeRow = 110;
constexpr int kSlaveRow = 137;
constexpr int kFileRow = 167;
constexpr int kCheckRow = 197;

// The loader engine's controller: the handler's, with the loader poll's
// next request sent on the engine's demand.
class WindowLoaderController final : public loader::LoaderController {
public:
    explicit WindowLoaderController(COMHAND &com) : inner_(com), com_(com) {}
    int SetSlaveMode(int slave, int mode) override { return inner_.SetSlaveMode(slave, mode); }
    void SetLocalNetBusy(bool busy) override { inner_.SetLocalNetBusy(busy); }
    bool SharedLink() override { return inner_.SharedLink(); }
    int SendResyncFrame(int slave) override { return inner_.SendResyncFrame(slave); }
    void SendNextLoaderRequest() override { com_.SendNextLoaderRequest(); }

private:
    loader::ComhandLoaderController inner_;
    COMHAND &com_;
};

}  // namespace

// The loader engine's link to the window's slave.
struct SBOOT::SlaveLink {
    // The link is built with the controller, so the controller has to stay declared before it:
    // members are initialised in the order of their declaration. The access link is dereferenced
    // here, so callers test it for null first.
    SlaveLink(COMHAND &com, int slave) : controller(com), link(*com.accessLink, controller, slave) {}
    WindowLoaderController controller;
    loader::AccessLoaderLink link;
};

// The opener's slot is its pointer to this window; Unregister sets it to null so that the opener
// is not left with a dangling pointer. The brush is made here because the buttons and the erasing
// of the background use it from the first moment of the window.
SBOOT::SBOOT(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot)
    : winlib::FrameWindow(winlib::Lifetime::DeletesItself), com_(com), openerSlot_(openerSlot),
      background_(background), id_(id)
{
    backgroundBrush_ = CreateSolidBrush(background);
}

SBOOT::~SBOOT()
{
    // Comes first, so that no report reaches an object whose parts are already being freed. It is
    // silent, since there is no longer a window to show a failure in.
    Unregister(false);
    slaveField_.reset();
    fileField_.reset();
    historyList_.reset();
    arrow_.reset();
    for (Slot &s : slots_) {
        delete s.button;
        s.button = nullptr;
    }
    // The buttons were constructed with this brush, so it has to outlive them.
    if (backgroundBrush_)
        DeleteObject(backgroundBrush_);
}

HWND SBOOT::Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND owner,
                   DWORD exStyle)
{
    // Creating a window of an unknown class would fail. A name registered neither by the library
    // nor by the system is therefore replaced by null before CreateFrame is called.
    WNDCLASSA probe;
    if (className && !GetClassInfoA(LibraryInstance(), className, &probe) &&
        !GetClassInfoA(nullptr, className, &probe))
        className = nullptr;
    // The controls stand at fixed coordinates, so the frame gets neither a sizing border nor a
    // maximise box. WS_VISIBLE is held back in the next call so that no bare frame shows before
    // the controls exist.
    style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    HWND hwnd = CreateFrame(className, title, style & ~WS_VISIBLE, rect, owner, nullptr,
                            exStyle | WS_EX_CONTROLPARENT);
    if (!hwnd)
        return nullptr;
    if (!MakeControls()) {
        // Keeps DestroyWindow from overwriting the saved settings with values that were not loaded
        // yet, and keeps OnWindowGone from passing the event to the base class while Create is
        // still running.
        createFailed_ = true;
        DestroyWindow();
        return nullptr;
    }
    // Must come before the slave field, the core type and the registration, because the settings
    // can replace slave_ and all three use it.
    LoadSettings();
    SizeClientTo(hwnd, kWidth, kHeight, false);
    SetSlaveField(slave_);
    coreType_.store(com_ ? com_->CoreTypeOf(slave_) : 0);
    UpdateSlaveLabels();
    ShowWindow(SW_SHOW);
    if (!com_ || com_->AddLoaderRequest(slave_, this, 1) < 0)
        ReportFailure("Fail to register boot window");
    else
        registered_ = true;
    // Until a report has been taken the filter's mode is 8, so with mode switching on, only
    // buttons whose mask has that bit are enabled here.
    if (CreateExtraControls())
        EnableByMode();
    return hwnd;
}

bool SBOOT::MakeControls()
{
    HWND hwnd = GetHwnd();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // The tooltip window has to exist before AddButton adds the buttons to it as tools.
    tips_.Create(hwnd);
    for (int i = 0; i < 4; ++i) {
        const loader::ChoiceControl &c = loader::kBaseButtons[i];
        // The buttons stand 30 pixels apart in the right column: i = 2 gives a top of 65.
        const RECT r{kRightColumn, 5 + 30 * i, kRightColumn + c.width, 5 + 30 * i + c.height};
        if (!AddButton(c.text, c.command, c.mask, c.tooltip, r, BS_PUSHBUTTON))
            return false;
    }
    // The drawn fields: the slave number (Enter notifies 3024) and the file.
    slaveField_.reset(new TextButton(hwnd, fieldTextColour_, loader::kCmdSlaveEntered, 0, kFieldBackground, nullptr));
    slaveField_->Place(230, kSlaveRow - 2, 280, kSlaveRow + 15, true);
    fileField_.reset(new TextButton(hwnd, fieldTextColour_, 0, 0, kFieldBackground, nullptr));
    fileField_->Place(40, kFileRow - 2, kWidth - 30, kFileRow + 15, true);
    arrow_.reset(new winlib::Button);
    // The arrow is not kept in slots_, so a change of mode does not grey it.
    if (!arrow_->CreateButton("v", WS_VISIBLE | BS_PUSHBUTTON,
                              RECT{kWidth - 28, kFileRow - 2, kWidth - 8, kFileRow + 16}, hwnd, loader::kCmdHistory))
        return false;
    // The file history: opened by the arrow, a choice notifies 9024.
    historyList_.reset(new ListBox(0, loader::kHistoryEntries, kHistoryBackground,
                                   std::int32_t(loader::kHistoryEntrySize)));
    if (!historyList_->CreatePopup(40, kFileRow + 16, kWidth - 48, kHistoryListHeight, hwnd,
                                   loader::kCmdHistoryChosen))
        return false;
    const RECT checks[3] = {
        {5, kCheckRow, 125, kCheckRow + 20},
        {135, kCheckRow, 255, kCheckRow + 20},
        {kRightColumn, kCheckRow, kRightColumn + 100, kCheckRow + 22},
    };
    for (int i = 0; i < 3; ++i) {
        const loader::ChoiceControl &c = loader::kBaseChecks[i];
        if (!AddButton(c.text, c.command, c.mask, c.tooltip, checks[i], i < 2 ? BS_AUTOCHECKBOX : BS_PUSHBUTTON))
            return false;
    }
    progress_.reset(new ProgBar(hwnd, Rect{10, kHeight - 55, kWidth - 15, kHeight - 35}, -1, background_, kBarColour));
    progress_->Show(SW_HIDE, false);
    return true;
}

// Puts the new button into the first free slot, which then owns it until the destructor deletes
// it. Returns null and leaves the slots unchanged when none is free or the button's window cannot
// be created.
CButtonColor *SBOOT::AddButton(const char *text, UINT command, int mask, const char *tooltip, const RECT &rect,
                               DWORD style)
{
    Slot *slot = nullptr;
    for (Slot &s : slots_)
        if (!s.button) {
            slot = &s;
            break;
        }
    auto *b = new CButtonColor(backgroundBrush_, 0);
    if (!slot || !b->CreateButton(text, style | WS_VISIBLE | WS_TABSTOP, rect, GetHwnd(), command)) {
        delete b;
        // A host's run hears of it from the window that could not be made.
        if (!loader::UnattendedLoads::Active())
            ShowOsError("Fail to create  button", 16);
        return nullptr;
    }
    if (HFONT font = SharedArialFont())
        b->SetFont(font, false);
    tips_.AddTool(b->GetHwnd(), tooltip);
    slot->button = b;
    slot->mask = mask;
    slot->command = int(command);
    return b;
}

// WS_GROUP on the first radio button starts a new group, so the automatic buttons after it clear
// one another without touching an earlier group. The mask reflects the boot access check at this
// moment; SetButtonMask can change it afterwards.
CButtonColor *SBOOT::AddControl(const loader::ChoiceControl &c)
{
    DWORD style = BS_PUSHBUTTON;
    if (c.kind == loader::ControlKind::kRadioFirst)
        style = BS_AUTORADIOBUTTON | WS_GROUP;
    else if (c.kind == loader::ControlKind::kRadio)
        style = BS_AUTORADIOBUTTON;
    const RECT r{c.x, c.y, c.x + c.width, c.y + c.height};
    return AddButton(c.text, UINT(c.command), loader::ControlMask(c, bootAccess(), false), c.tooltip, r, style);
}

CButtonColor *SBOOT::Button(int command) const
{
    for (const Slot &s : slots_)
        if (s.button && s.command == command)
            return s.button;
    return nullptr;
}

// Only stores the mask. The button itself is enabled or greyed at the next EnableByMode.
void SBOOT::SetButtonMask(int command, int mask)
{
    for (Slot &s : slots_)
        if (s.button && s.command == command)
            s.mask = mask;
}

bool SBOOT::ButtonEnabled(int command) const
{
    CButtonColor *b = Button(command);
    return b && IsWindowEnabled(b->GetHwnd());
}

void SBOOT::AddFrame(const RECT &rect) { frames_.push_back(rect); }

void SBOOT::EmptySlaveLabels()
{
    slaveName_.clear();
    stateLabel_.clear();
    if (GetHwnd())
        InvalidateRect(nullptr, TRUE);
}

void SBOOT::SetFieldTextColour(COLORREF colour)
{
    fieldTextColour_ = colour;
    for (TextButton *f : {slaveField_.get(), fileField_.get()})
        if (f) {
            f->SetNormalColors(colour, kFieldBackground);
            f->Redraw();
        }
}

void SBOOT::ReportFailure(const char *text)
{
    // An unattended run has nobody to close a message box, which would hold it up, so the text
    // goes to the status lines instead.
    if (loader::UnattendedLoads::Active())
        PrintStatus(text, loader::kColourError, 0);
    else
        ShowBox(text, "", MB_OK, GetHwnd());
}

// Also false while the check box has not been created, so it can be asked at any stage of the
// window's life. The same holds for bootAccess, which AddControl calls while controls are still
// being made.
bool SBOOT::compareMode() const
{
    CButtonColor *b = Button(loader::kCmdCompareMode);
    return b && b->GetCheck() == BST_CHECKED;
}

bool SBOOT::bootAccess() const
{
    CButtonColor *b = Button(loader::kCmdBootAccess);
    return b && b->GetCheck() == BST_CHECKED;
}

// ---- settings ----------------------------------------------------------------

void SBOOT::LoadSettings()
{
    // The settings are optional: without a file name, or when the file cannot be opened, the
    // slave, history and placement stay as they are.
    if (settingsFile_.empty())
        return;
    HANDLE f = OpenSettingsFile(settingsFile_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    // The header and a full history at most; what follows is the subclass's.
    std::vector<uint8_t> bytes(loader::kSettingsHeaderSize + loader::kHistoryEntries * loader::kHistoryEntrySize);
    DWORD got = 0;
    // A failed read is decoded as a file of zero bytes.
    if (!ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr))
        got = 0;
    const loader::LoaderSettings s = loader::DecodeLoaderSettings(bytes.data(), got);
    if (s.slave >= 0)
        slave_ = s.slave;
    history_.Clear();
    // Insert puts its entry in front, so the stored list is walked from its end: for A, B, C the
    // calls are C, B, A, and A is first again.
    for (auto it = s.history.rbegin(); it != s.history.rend(); ++it)
        history_.Insert(*it);
    // The read above asks for the largest possible history and so can run on into the subclass's
    // data. The position is set back to where that data begins before the subclass reads on.
    SetFilePointer(f, LONG(s.extraOffset), nullptr, FILE_BEGIN);
    LoadExtraSettings(f);
    CloseHandle(f);
    if (!history_.Entries().empty())
        SetFileField(history_.Entries().front());
    if (s.hasPlacement) {
        WINDOWPLACEMENT wp;
        std::memcpy(&wp, s.placement, sizeof wp);
        // The bytes come from a file, so the placement is applied only when its own length word
        // fits the structure. The show command is replaced so that a window closed while minimised
        // does not open minimised.
        if (wp.length == sizeof wp) {
            wp.showCmd = SW_SHOWNORMAL;
            wp.flags = 0;
            SetWindowPlacement(GetHwnd(), &wp);
        }
    }
}

void SBOOT::SaveSettings()
{
    // The placement is read from the live window, which is why DestroyWindow saves before it calls
    // the base class.
    if (settingsFile_.empty() || !GetHwnd())
        return;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(GetHwnd(), &wp);
    uint8_t placement[loader::kPlacementSize] = {};
    static_assert(sizeof wp == loader::kPlacementSize, "placement size");
    std::memcpy(placement, &wp, sizeof placement);
    const std::vector<uint8_t> bytes = loader::EncodeLoaderSettings(placement, slave_, history_.Entries());
    HANDLE f = OpenSettingsFile(settingsFile_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD put = 0;
    // The base part is written first and the subclass continues at the same file position.
    // LoadSettings reads in this order, so the two must be changed together.
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    SaveExtraSettings(f);
    CloseHandle(f);
}

// ---- life ---------------------------------------------------------------------

BOOL SBOOT::DestroyWindow()
{
    if (GetHwnd() && !createFailed_)
        SaveSettings();
    // The list is a popup window of its own, so it is destroyed explicitly, while the window it
    // was created for still exists.
    if (historyList_ && historyList_->GetHwnd())
        historyList_->DestroyWindow();
    return winlib::FrameWindow::DestroyWindow();
}

// With report set, a failed removal is shown, but only if the window had been registered. The
// removal itself is tried even when the registration had failed.
void SBOOT::Unregister(bool report)
{
    // Out of the poll list before anything of the window goes: from here on
    // no report reaches it.
    // Once, on the first of the ways the window ends.
    if (removed_)
        return;
    // Set before the removal, because a message box shown below can let further messages through
    // to this window; a nested call then returns at once.
    removed_ = true;
    const bool was = registered_;
    registered_ = false;
    if (com_ && com_->RemoveLoaderRequests(this) < 0 && was && report)
        ReportFailure("Fail to unregister boot window");
    // Cleared only while it still points here, since the opener may have stored another window in
    // it by now.
    if (openerSlot_ && *openerSlot_ == this)
        *openerSlot_ = nullptr;
}

void SBOOT::OnWindowGone()
{
    Unregister(false);
    if (!createFailed_)
        winlib::FrameWindow::OnWindowGone();
}

// ---- mode reports -------------------------------------------------------------

void SBOOT::OnSlaveState(int mode, int status, int code)
{
    // A dropped report leaves the mode and the label as they were. The core type is read
    // atomically because the window's thread may be storing a new one when another slave is
    // selected.
    if (!filter_.Offer(mode, status, code, coreType_.load()))
        return;
    // A window without a mode label only keeps the mode; its busy word is
    // cleared by its own commands and by the resumed polling.
    if (!showModeLabel_)
        return;
    const loader::ModeLabel label = loader::MakeModeLabel(mode, status, code, coreType_.load(), slave_);
    {
        // Text and colour change together under the lock, so that Paint cannot draw the text of
        // one report in the colour of another.
        LockGuard guard(windowLock_);
        modeText_ = label.text;
        modeColour_ = label.colour;
    }
    // The label is drawn by the window's own thread: here it is only marked
    // for repainting, and the window hears of the report.
    HWND hwnd = GetHwnd();
    if (hwnd) {
        const RECT r = ModeLabelRect();
        ::InvalidateRect(hwnd, &r, TRUE);
    }
    // Without a posted message the window's thread would not answer with Done. The filter could
    // then stay busy and drop later reports, so it is freed here.
    if (!hwnd || !::PostMessageA(hwnd, kMsgLoaderMode, 0, 0))
        filter_.Done(true);
}

RECT SBOOT::ModeLabelRect() const { return RECT{60, kModeRow, kRightColumn - 5, kModeRow + 16}; }

RECT SBOOT::StatusRect() const
{
    return RECT{0, kStatusTop, kWidth, kStatusTop + kStatusLines * kStatusStep};
}

std::string SBOOT::ModeLabelText() const
{
    LockGuard guard(windowLock_);
    return modeText_;
}

void SBOOT::EnableByMode()
{
    const int mode = filter_.Mode();
    // Mask and mode are compared bit by bit: a button with mask 6 is enabled in modes 2 and 4 and
    // greyed in mode 1.
    if (enableByModeFlag_)
        for (const Slot &s : slots_)
            if (s.button)
                EnableWindow(s.button->GetHwnd(), loader::EnabledByMode(s.mask, mode) ? TRUE : FALSE);
    if (!com_)
        return;
    // Each call also talks to the controller: boot mode writes 1 to the slave's kSvStopCnt through
    // a temporary link, and normal mode requests the states of the whole range of slaves. The
    // other modes send nothing.
    if (mode == loader::kModeBoot && com_->accessLink) {
        SlaveLink s(*com_, slave_);
        s.link.WriteSysVar(kSvStopCnt, 1, nullptr);
    } else if (mode == loader::kModeNormal) {
        com_->RequestStates(0, kMaxSlaves - 1);
    }
}

// ---- slave ----------------------------------------------------------------------

std::string SBOOT::SlaveNameText(int slave) const
{
    // Starts empty, so that without a controller the result is an empty text. ShowSlaveMenu leaves
    // out slaves whose text is empty.
    char name[64] = "";
    if (com_)
        com_->SlaveName(slave, name, sizeof name);
    return name;
}

void SBOOT::UpdateSlaveLabels()
{
    slaveName_ = SlaveNameText(slave_);
    const int core = coreType_.load();
    // A core type outside the table gives an empty name instead of reading past the table.
    coreName_ = core >= 0 && core < loader::kCoreTypes ? loader::kCoreTypeNames[core] : "";
    if (GetHwnd())
        InvalidateRect(nullptr, TRUE);
}

// Takes the number from the slave field, not from an argument, so a caller with a number of its
// own writes it into the field first, as OnCommand does for the menu. Returns 0 when the entry is
// refused or the registration fails. The remaining steps run even then; after a refused entry they
// work on the slave selected before.
int SBOOT::SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed)
{
    int result = 1;
    const std::string text = slaveField_ ? slaveField_->Text() : std::string();
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "5x" is refused because end points at
    // the x. An empty text needs its own test: it gives 0 with end already at the terminator and
    // would pass as slave 0. The range is tested on the long, before it is narrowed to int.
    if (text.empty() || *end != '\0' || n < 0 || n >= kMaxSlaves) {
        SetSlaveField(slave_);
        FocusField(-1, false);
        result = 0;
    } else {
        slave_ = int(n);
    }
    coreType_.store(com_ ? com_->CoreTypeOf(slave_) : 0);
    if (clearStatus)
        ClearStatus();
    if (!com_ || com_->AddLoaderRequest(slave_, this, 0) < 0) {
        ReportFailure("Fail to register boot window");
        result = 0;
    }
    // The new slave's first report is shown whatever the last one was.
    filter_.Done(true);
    // Comes before the default file, because SetDefaultFile builds the path from slaveName_.
    UpdateSlaveLabels();
    if (setDefaultFile)
        SetDefaultFile(suffix, slaveNamed);
    return result;
}

void SBOOT::SetDefaultFile(const char *suffix, int slaveNamed)
{
    if (!com_)
        return;
    // For this extension the main source file is preferred. A nonzero result means that it could
    // not be had, and the default image path below is used instead.
    if (extension_ == "vexa") {
        char main[kMainSourceSize] = "";
        if (ReadFstMainFile(main, sizeof main, nullptr, 0, slave_, *com_) == 0) {
            PutFileFirst(main);
            return;
        }
    }
    char folder[kFolderSize] = "", cnf[kFolderSize] = "";
    com_->DatabaseNames(folder, cnf);
    const int core = coreType_.load();
    const std::string base = core >= 0 && core < loader::kCoreTypes ? loader::kFirmwareBaseNames[core] : "";
    const std::string path = loader::DefaultImagePath(folder, slaveName_.empty() ? SlaveNameText(slave_) : slaveName_,
                                                      suffix ? suffix : "", extension_, slaveNamed != 0, base,
                                                      com_->FirmwareBaseName(loader::BootFormKind(extension_), slave_));
    PutFileFirst(path.c_str());
}

// ---- file ----------------------------------------------------------------------

std::string SBOOT::ProgramFile() const
{
    char file[kMainSourceSize] = "", folder[kMainSourceSize] = "";
    if (!com_ || !com_->SlaveProgramPaths(slave_, "txt", file, sizeof file, folder, sizeof folder))
        return std::string();
    return file;
}

// The field holds at most kMaxLength characters, so a longer path is shown cut. While the field
// still equals the start of filePath_, the user has not edited it and the whole path is returned;
// after a change of even one shown letter, the field's own text counts.
std::string SBOOT::CurrentFile() const
{
    if (!fileField_)
        return std::string();
    const std::string shown = fileField_->Text();
    return filePath_.substr(0, std::size_t(TextField::kMaxLength)) == shown ? filePath_ : shown;
}

void SBOOT::SetFileField(const std::string &path)
{
    filePath_ = path;
    if (!fileField_)
        return;
    fileField_->SetText(path.c_str());
    fileField_->Redraw();
}

void SBOOT::SetSlaveField(int slave)
{
    if (!slaveField_)
        return;
    slaveField_->SetLong(slave);
    slaveField_->Redraw();
}

// Index 0 is the slave number and 1 the file. Any other index gives null, which the focus code
// relies on: a focusedField_ of -1 means that no field has the focus.
TextButton *SBOOT::Field(int index) const
{
    return index == 0 ? slaveField_.get() : index == 1 ? fileField_.get() : nullptr;
}

// A path is put first in the history and shown in the field. Null moves the file now in the field
// to the front and leaves the field alone, which is how a load records the file it used.
void SBOOT::PutFileFirst(const char *path)
{
    const std::string p = path ? std::string(path) : CurrentFile();
    history_.Insert(p);
    if (path)
        SetFileField(history_.Entries().empty() ? std::string() : history_.Entries().front());
}

void SBOOT::ShowHistoryList()
{
    if (!historyList_ || history_.Entries().empty())
        return;
    // Filled anew at each opening, so changes of the history need not be carried over to the list
    // in between.
    ListModel &m = historyList_->Model();
    m.Clear();
    for (const std::string &entry : history_.Entries())
        m.AddItem(entry.c_str(), 0);
    m.SetSelection(0);
    historyList_->Popup();
}

void SBOOT::TakeFileFromList()
{
    if (!historyList_)
        return;
    const char *chosen = historyList_->Model().At(historyList_->Model().Selection());
    if (chosen) {
        const std::string path = chosen;   // the list is filled anew from the history
        PutFileFirst(path.c_str());
    }
    historyList_->Hide();
    // The fields are drawn by this window and get their keys through it, so the focus has to come
    // back here from the list.
    SetFocus(GetHwnd());
}

void SBOOT::OnFile()
{
    char file[MAX_PATH] = "*.*";
    // "File (*.ext)|*.ext|All Files (*.*)|*.*||" as pairs of NUL-ended texts.
    std::string filter = "File (*." + extension_ + ")";
    // The separators are pushed one by one because appending a literal stops at its first NUL. The
    // last one, together with the string's own terminator, makes the double NUL that ends the
    // filter list.
    filter.push_back('\0');
    filter += "*." + extension_;
    filter.push_back('\0');
    filter += "All Files (*.*)";
    filter.push_back('\0');
    filter += "*.*";
    filter.push_back('\0');
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetHwnd();
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    // OFN_NOCHANGEDIR keeps the current directory of the process as it was, on which relative file
    // names depend.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&ofn))
        PutFileFirst(file);
}

// ---- status lines --------------------------------------------------------------

void SBOOT::PrintStatus(const char *text, COLORREF colour, int column)
{
    if (column < 0 || column > 2)
        return;
    std::string t = text ? text : "";
    if (t.size() > kStatusTextSize)
        t.resize(kStatusTextSize);
    status_[line_][column] = t;
    statusColour_[line_][column] = colour;
    if (GetHwnd()) {
        const RECT r{0, kStatusTop + line_ * kStatusStep, kWidth, kStatusTop + (line_ + 1) * kStatusStep};
        InvalidateRect(&r, TRUE);
    }
    // Only column 0 moves on to the next row, so it has to be the last one printed in a row. After
    // the last row the output wraps to row 0 and overwrites the oldest text.
    if (column == 0)
        line_ = line_ + 1 >= kStatusLines ? 0 : line_ + 1;
}

void SBOOT::ClearStatus()
{
    for (auto &row : status_)
        for (auto &t : row)
            t.clear();
    line_ = 0;
    if (GetHwnd()) {
        const RECT r = StatusRect();
        InvalidateRect(&r, TRUE);
    }
}

std::string SBOOT::StatusText(int line, int column) const
{
    if (line < 0 || line >= kStatusLines || column < 0 || column > 2)
        return std::string();
    return status_[line][column];
}

void SBOOT::ShowStatusRow(const char *first, const char *second, const char *third, COLORREF c1, COLORREF c2,
                          COLORREF c3)
{
    // Printed from right to left, because column 0 ends the row. In the other order the second and
    // third text would land one row below the first.
    PrintStatus(third, c3, 2);
    PrintStatus(second, c2, 1);
    PrintStatus(first, c1, 0);
}

void SBOOT::ShowClearText(const char *pageName, bool on, COLORREF colour)
{
    // This form takes just the page name and adds the word in front. A null name is treated like
    // switching the text off.
    SetClearText(on && pageName ? std::string("clear ") + pageName : std::string(), colour);
}

void SBOOT::SetClearText(const std::string &text, COLORREF colour)
{
    clearText_ = text;
    clearColour_ = colour;
    if (GetHwnd()) {
        // This strip has to cover the place where Paint draws the text, which starts at the same x
        // and 50 pixels below the top of the status lines. Moving one without the other would
        // leave old text on the screen.
        const RECT r{kWidth / 2 - 100, kStatusTop + 50, kWidth, kStatusTop + 66};
        InvalidateRect(&r, TRUE);
    }
}

// LoaderUi: the engine's lines go to column 0.
void SBOOT::Print(const std::string &text, uint32_t colour) { PrintStatus(text.c_str(), colour, 0); }

void SBOOT::PrintOver(const std::string &text, uint32_t colour)
{
    // Steps back to the row printed last, so that a changing line replaces itself: with line_ at 4
    // the text goes into row 3 and line_ is 4 again afterwards. The index does not go below 0.
    line_ = line_ > 0 ? line_ - 1 : 0;
    PrintStatus(text.c_str(), colour, 0);
}

void SBOOT::Progress(int position, int range)
{
    if (!progress_)
        return;
    // A range of zero or less takes the bar away. Otherwise the range is set before the value, so
    // that the position is measured against the new range.
    if (range <= 0) {
        progress_->Show(SW_HIDE, true);
        return;
    }
    progress_->SetRange(0, range);
    progress_->Show(SW_SHOW, false);
    progress_->SetValue(position);
}

void SBOOT::ShowClearText(const std::string &text, uint32_t colour)
{
    // The engine gives the whole blinking text, and blanks to take it away.
    SetClearText(text.find_first_not_of(' ') == std::string::npos ? std::string() : text, colour);
}

void SBOOT::PumpPaint()
{
    // The window (and the mode label the reader marked) repainted while a
    // command keeps this thread busy.
    MSG m;
    // Only paint messages are taken out. Clicks and keys stay in the queue, so that they cannot
    // start a second command in the middle of the running one.
    while (PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessageA(&m);
    if (GetHwnd())
        UpdateWindow(GetHwnd());
}

bool SBOOT::EscPressed()
{
    MSG m;
    bool esc = false;
    // Empties the queue of this window's key presses instead of stopping at the first Esc. Other
    // keys pressed during a command are thereby discarded and do not act on the fields once it is
    // over.
    while (GetHwnd() && PeekMessageA(&m, GetHwnd(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
        esc = esc || m.wParam == VK_ESCAPE;
    // The busy word is cleared on every pass, so that the next report is
    // taken although this thread does not run its message loop.
    filter_.Done();
    return esc;
}

std::string SBOOT::ResultText(int result, const char *name)
{
    char text[kResultTextSize];
    FormatResultText(result, name, slave_, text, sizeof text, nullptr);
    return text;
}

// ---- commands on a kind ------------------------------------------------------------

namespace {

// The load's window side: the controller's questions and locks, the loader
// window's history, redraw and compare.
class SbootLoadWindow final : public loader::ControllerLoadWindow {
public:
    SbootLoadWindow(COMHAND &com, SBOOT &window)
        : loader::ControllerLoadWindow(com, window.GetHwnd()), window_(window) {}
    void BringToTop() override { BringToFront(window_.GetHwnd()); }
    void PutFileFirst() override { window_.PutFileFirst(nullptr); }
    void RedrawNow() override { UpdateWindow(window_.GetHwnd()); }
    void ResumePolling() override
    {
        // A report taken earlier may have left the window busy. It is freed once polling runs
        // again, so that the next report is not dropped.
        com_.ResumePolling();
        window_.ClearBusy();
    }
    int CompareSelected() override
    {
        // The load is answered with equal whatever was found; the outcome of the comparison is not
        // passed on to it.
        window_.CompareSelected();
        return loader::kCompareEqual;
    }

private:
    SBOOT &window_;
};

}  // namespace

std::string SBOOT::KindFile(int kind) const
{
    // The program language's image is the slave's own program file.
    if (kind == loader::kKindVexa)
        return ProgramFile();
    char file[MAX_PATH] = "";
    // Worked on in a copy, because MakeFullPath changes its buffer in place. The field keeps the
    // text as it was entered.
    CopyText(file, sizeof file, CurrentFile().c_str());
    MakeFullPath(file, sizeof file, false, nullptr);
    return file;
}

// Empty for the program language's image and for a window with the extension check off, so that
// the load is given no extension for the file.
std::string SBOOT::KindExtension(int kind) const
{
    return kind == loader::kKindVexa || !extensionCheck_ ? std::string() : extension_;
}

int SBOOT::LoadKind(int kind, bool confirm, bool pausePolling)
{
    if (!com_ || !com_->accessLink)
        return loader::kLoadFailed;
    // Declared before the engine, which uses the link, so that it is destroyed after it. The load
    // runs to its end inside this call, so these local objects live long enough.
    SlaveLink s(*com_, slave_);
    // Fetched anew through the link, since the engine and the firmware base name below depend on
    // it and the value stored when the slave was selected may be out of date.
    coreType_.store(s.link.CoreType());
    const int core = coreType_.load();
    loader::LoaderEngine engine(s.link, *this, core);
    SbootLoadWindow window(*com_, *this);
    loader::LoadRequest r;
    r.kind = kind;
    r.confirm = confirm;
    r.pause = pausePolling;
    r.slave = slave_;
    r.slaveName = SlaveNameText(slave_);
    r.coreType = core;
    r.file = KindFile(kind);
    r.extension = KindExtension(kind);
    char folder[kFolderSize] = "", cnf[kFolderSize] = "";
    com_->DatabaseNames(folder, cnf);
    r.cnfFile = cnf;
    r.firmwareBaseName = core >= 0 && core < loader::kCoreTypes ? loader::kFirmwareBaseNames[core] : "";
    r.compareMode = compareMode();
    const int result = loader::LoadKind(engine, s.link, *this, window, r);
    // A report taken during the load may have left the window busy while its message still waits
    // in the queue. Freeing the filter lets the next report in.
    filter_.Done();
    return result;
}

void SBOOT::ShowAttributes(int kind)
{
    if (!com_ || !com_->accessLink)
        return;
    SlaveLink s(*com_, slave_);
    coreType_.store(s.link.CoreType());
    ClearStatus();
    // The table is complete before its first line is printed. Each of its rows then fills one
    // status row with the label, the slave's value and the file's value.
    const loader::AttributeTable t = loader::ShowAttributes(s.link, kind, coreType_.load(), KindFile(kind));
    PrintStatus(t.kindName.c_str(), loader::kColourLabel, 0);
    for (const loader::AttributeRow &row : t.rows)
        ShowStatusRow(row.label.c_str(), row.slave.c_str(), row.file.c_str(), loader::kColourLabel, row.slaveColour,
                      row.fileColour);
}

int SBOOT::CompareKind(int kind, bool codeOnly, bool checkSize)
{
    if (!com_ || !com_->accessLink)
        return loader::kCompareReadFailure;
    SlaveLink s(*com_, slave_);
    coreType_.store(s.link.CoreType());
    loader::LoaderEngine engine(s.link, *this, coreType_.load());
    SbootLoadWindow window(*com_, *this);
    const int r = loader::CompareKind(engine, *this, window, kind, coreType_.load(), KindFile(kind),
                                      KindExtension(kind), codeOnly, checkSize);
    // After a click the button holds the focus. The window takes it back, because its own key
    // handling serves the shortcuts and the drawn fields.
    SetFocus(GetHwnd());
    return r;
}

void SBOOT::OnBoot()
{
    // Frees the filter before the switch, because the change of mode brings a new report, which
    // would be dropped if the window were still busy with an older one. OnNormal does the same.
    filter_.Done();
    // The request uses other numbers than the reports: 0 asks for boot mode and 1 for normal mode,
    // while a report gives them as 4 and 2.
    if (com_)
        com_->SetSlaveMode(slave_, 0);
    SetFocus(GetHwnd());
}

void SBOOT::OnNormal()
{
    filter_.Done();
    if (com_)
        com_->SetSlaveMode(slave_, 1);
    SetFocus(GetHwnd());
}

// ---- messages --------------------------------------------------------------------

void SBOOT::ShowSlaveMenu(POINT at)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    for (int n = 0; n < kMaxSlaves; ++n) {
        const std::string name = SlaveNameText(n);
        if (name.empty())
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "%d  %s", n, name.c_str());
        // The command number carries the slave: for slave 5 it is kCmdSelectSlave + 5, and
        // OnCommand subtracts the base again.
        AppendMenuA(menu, MF_STRING | (n == slave_ ? MF_CHECKED : 0), loader::kCmdSelectSlave + n, text);
    }
    ClientToScreen(GetHwnd(), &at);
    TrackPopupMenu(menu, TPM_LEFTALIGN, at.x, at.y, 0, GetHwnd(), nullptr);
    // TrackPopupMenu returns only after the menu has closed, so it can be destroyed here. The
    // choice arrives separately as WM_COMMAND.
    DestroyMenu(menu);
}

void SBOOT::OnCommand(UINT id)
{
    switch (id) {
    case loader::kCmdBoot: OnBoot(); return;
    case loader::kCmdNormal: OnNormal(); return;
    case loader::kCmdFile: OnFile(); return;
    // Posted rather than done at once, so that the button's click handling has returned before the
    // window and the button are destroyed.
    case loader::kCmdClose: PostMessage(WM_CLOSE); return;
    case loader::kCmdHistory: ShowHistoryList(); return;
    case loader::kCmdCompare: CompareSelected(); return;
    case loader::kCmdSaveImage: SaveWindowBitmap(GetHwnd()); return;
    default: break;
    }
    if (id >= UINT(loader::kCmdSelectSlave) && id < UINT(loader::kCmdSelectSlave + kMaxSlaves)) {
        SetSlaveField(int(id - loader::kCmdSelectSlave));
        SelectSlave(suffix_.c_str(), 1, 1, selection_);
        InvalidateRect(nullptr, TRUE);
    }
}

LRESULT SBOOT::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kMsgLoaderMode:
        // Done comes before the buttons are switched, because EnableByMode talks to the controller
        // and a report arriving meanwhile would otherwise be dropped.
        filter_.Done();
        EnableByMode();
        return 0;
    case loader::kCmdSlaveEntered:
        SelectSlave(suffix_.c_str(), 1, 1, selection_);
        return 0;
    case loader::kCmdHistoryChosen:
        TakeFileFromList();
        return 0;
    case WM_COMMAND:
        // A menu choice comes with an lParam of 0 and a button click with BN_CLICKED. Other
        // notifications of the controls go to the base class.
        if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
            OnCommand(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto *hdr = reinterpret_cast<NMHDR *>(lParam);
        if (hdr && hdr->code == TTN_NEEDTEXTA) {
            tips_.NeedText(reinterpret_cast<NMTTDISPINFOA *>(lParam));
            return 0;
        }
        break;
    }
    case WM_CHAR:
        // The focused field is offered the character first, so a b or n typed into it does not
        // switch the slave's mode. Only characters it does not use reach the shortcuts below,
        // where 3 is Ctrl+C and 19 is Ctrl+S.
        if (OnFieldChar(int(wParam)))
            return 0;
        switch (wParam) {
        case 'b': OnBoot(); return 0;
        case 'n': OnNormal(); return 0;
        case 3: CompareSelected(); return 0;
        case 19: PostMessage(WM_COMMAND, loader::kCmdSaveImage); return 0;
        default: break;
        }
        break;
    case WM_KEYDOWN:
        if (OnFieldKeyDown(wParam, lParam))
            return 0;
        break;
    case WM_KEYUP:
        // Bits 16 to 23 of lParam are the scan code. It tells the left shift key from the right
        // one, which the virtual key in wParam does not.
        if ((std::uint32_t(lParam) & 0xFF0000u) == (kLeftShiftDown & 0xFF0000u))
            shift_ = false;
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
        OnFieldMouse(message, wParam, lParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnFieldFocus(message == WM_SETFOCUS, reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_RBUTTONDOWN:
        ShowSlaveMenu(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(&r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, backgroundBrush_);
        return 1;
    }
    case WM_PAINT:
        winlib::PaintHidingCaret(GetHwnd(), [this](HDC dc) { Paint(dc); });
        return 0;
    case WM_CLOSE:
        // Out of the poll list first (the teardown's wParam 1 has the
        // window go without the message); then the window is destroyed.
        if (wParam == 0 && registered_)
            Unregister(true);
        DestroyWindow();
        return 0;
    case WM_DESTROY:
        // Covers a window that is destroyed without WM_CLOSE. After an ordinary close the removal
        // has already been done and this call returns at once.
        Unregister(false);
        break;
    default: break;
    }
    return winlib::FrameWindow::WindowProc(message, wParam, lParam);
}

// ---- the fields ------------------------------------------------------------------

void SBOOT::PlaceCaret() const
{
    // Has to run after each step that can move the caret or change the focused field, because the
    // fields only compute the position and the window owns the caret.
    TextButton *f = Field(focusedField_);
    std::int32_t x = kCaretAway, y = kCaretAway;
    if (f && f->HasFocus())
        f->CaretPoint(&x, &y);
    SetCaretPos(x, y);
}

void SBOOT::OnFieldFocus(bool gained, HWND other)
{
    if (gained) {
        // The caret of the focused field, parked away from the window
        // while no field has the focus.
        ::CreateCaret(GetHwnd(), nullptr, 8, 3);
        // A new caret stays hidden until ShowCaret, so it is placed first and does not flash in a
        // wrong spot.
        PlaceCaret();
        ShowCaret(GetHwnd());
        return;
    }
    // The history list takes the focus while it is open; the field keeps
    // its own then.
    if (!historyList_ || other != historyList_->GetHwnd())
        FocusField(-1, false);
    shift_ = false;
    // Windows has one caret for a message queue, so this window keeps it only while it has the
    // focus.
    DestroyCaret();
}

// Moves the focus to the field of that index; -1 only takes it away. A field that refuses the
// focus leaves focusedField_ at -1.
void SBOOT::FocusField(int index, bool caretToEnd)
{
    // The point (-1, -1) lies in no field, so this click makes the old field give up its focus.
    if (TextButton *old = Field(focusedField_))
        old->OnClick(-1, -1);
    focusedField_ = -1;
    TextButton *f = Field(index);
    if (f && f->TakeFocus()) {
        focusedField_ = index;
        if (caretToEnd)
            f->CaretToEnd();
    }
    PlaceCaret();
}

bool SBOOT::OnFieldChar(int character)
{
    TextButton *f = Field(focusedField_);
    if (!f || !f->OnKey(character, false, shift_))
        return false;
    PlaceCaret();
    return true;
}

bool SBOOT::OnFieldKeyDown(WPARAM key, LPARAM data)
{
    const auto keyData = std::uint32_t(data);
    if (keyData == kLeftShiftDown) {
        shift_ = true;
        return true;
    }
    // Ordinary keys are left alone here because they come again as WM_CHAR. Only extended keys,
    // such as the arrows, go on to the field.
    if (!IsExtendedKey(keyData))
        return false;
    const std::int32_t scan = ScanCodeOf(keyData);
    TextButton *f = Field(focusedField_);
    if (f && f->OnKey(scan, true, shift_)) {
        PlaceCaret();
        return true;
    }
    if (scan != kScanDown && scan != kScanUp)
        return false;
    // Down to the next field, Up to the previous one, around the two.
    const int from = focusedField_ < 0 ? (scan == kScanDown ? -1 : 0) : focusedField_;
    // Adding kFieldCount before the second modulo keeps the index from going negative: Up from
    // field 0 gives -1, then 1, the file. Without a focused field, Down starts from -1 and reaches
    // 0, and Up starts from 0 and reaches 1.
    FocusField(((from + (scan == kScanDown ? 1 : -1)) % kFieldCount + kFieldCount) % kFieldCount, true);
    return true;
}

void SBOOT::OnFieldMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The casts keep the sign: a y of 0xFFFE means 2 pixels above the client area, not 65534 below
    // its top.
    const std::int32_t x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
    if (message == WM_LBUTTONDOWN) {
        SetFocus(GetHwnd());
        if (TextButton *old = Field(focusedField_))
            old->OnClick(-1, -1);
        // The focus is given up before the fields are offered the click, so a click beside both
        // leaves none focused.
        focusedField_ = -1;
        for (int i = 0; i < kFieldCount; ++i)
            if (Field(i)->OnClick(x, y))
                focusedField_ = i;
        PlaceCaret();
        return;
    }
    TextButton *f = Field(focusedField_);
    if (message == WM_LBUTTONDBLCLK && f)
        f->SelectWord(x, y);
    else if (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON) && f)
        f->ExtendSelection(x, y);
}

void SBOOT::Paint(HDC dc)
{
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = nullptr;
    // The previous font is selected back at the end, so that the shared font does not stay
    // selected in a device context that is given up.
    if (HFONT font = SharedArialFont())
        oldFont = SelectObject(dc, font);
    auto text = [&](int x, int y, const std::string &t, COLORREF c) {
        SetTextColor(dc, c);
        TextOutA(dc, x, y, t.c_str(), int(t.size()));
    };
    text(5, kModeRow, stateLabel_, kLabelColour);
    {
        // The lock is held just for the mode text, the part of the picture that OnSlaveState may
        // be changing on another thread.
        LockGuard guard(windowLock_);
        if (showModeLabel_)
            text(60, kModeRow, modeText_, modeColour_);
    }
    text(5, kSlaveRow, slaveName_, kLabelColour);
    text(195, kSlaveRow, "Sl id", kLabelColour);
    text(290, kSlaveRow, coreName_, kCoreNameColour);
    text(5, kFileRow, "File", kLabelColour);
    for (int l = 0; l < kStatusLines; ++l)
        for (int c = 0; c < 3; ++c)
            if (!status_[l][c].empty())
                text(kStatusColumns[c], kStatusTop + l * kStatusStep, status_[l][c], statusColour_[l][c]);
    if (!clearText_.empty()) {
        // This text lies over the status lines, so it is drawn with a filled background to stay
        // readable. The mode is set back for the drawing that follows.
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, background_);
        text(kWidth / 2 - 100, kStatusTop + 50, clearText_, clearColour_);
        SetBkMode(dc, TRANSPARENT);
    }
    // Etched separators and the subclass's frames.
    RECT line{5, kStatusTop - 8, kWidth - 5, kStatusTop - 6};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    RECT top{5, kModeRow - 6, kWidth - 5, kModeRow - 4};
    DrawEdge(dc, &top, EDGE_ETCHED, BF_TOP);
    // Each frame is copied, because DrawEdge takes a rectangle it is allowed to change.
    for (RECT r : frames_)
        DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    for (TextButton *f : {slaveField_.get(), fileField_.get()})
        if (f)
            f->Draw(dc, true);
    if (progress_)
        progress_->Draw(dc);
    if (oldFont)
        SelectObject(dc, oldFont);
}

}  // namespace tavi
