/*
 * Loads programs into a range of slaves automatically and shows the progress on a text screen. The
 * window hands itself to run_, whose loop calls back into the methods here to print, select
 * slaves, load and look for a stop. Run copies the check boxes into run_ before the loop starts.
 * The loop occupies the window's thread, so StopRequested looks into the message queue itself, and
 * a close that arrives meanwhile is put off until the run has returned. Settings read from the
 * file wait in savedConfirm_ and savedBoxes_ until there are controls to take them.
 */
#include "tavi/tools/autoload/autoldlg.h"

#include <cstdio>
#include <vector>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/loader/main_source.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/loader/controller_load_window.h"
#include "tavi/tools/loader/program_kinds.h"
#include "tavi/tools/loader/version_check.h"
#include "tavi/tools/loaderwin/loader_choices.h"
#include "tavi/windows/controls/color_button.h"
#include "tavi/windows/textscreen/text_window.h"

namespace tavi {

namespace {

constexpr int kCmdVerifyDb = 6032;
constexpr int kCmdStop = 6033;
constexpr int kCmdRun = 6034;
// The command of a row is this value plus the row number. A fifth row would take 6039, which
// belongs to kCmdCompileVexa.
constexpr int kCmdLoadBox = 6035;   // 6035..6038, one per row
constexpr int kCmdCompileVexa = 6039;
constexpr int kColumn = 470;
constexpr COLORREF kScreenBackground = 0xEAE6E4;
constexpr COLORREF kFieldColour = 0x6400;   // dark green
constexpr int kScreenLines = 500;
constexpr int kScreenColumns = 160;
constexpr int kCompileTestMode = 4;
constexpr int kFailLinesCopied = 4;
constexpr int kVersionTries = 3;
constexpr int kVersionTryPauseMs = 200;
constexpr uint64_t kLinkRefusalLimitMs = 4000;

}  // namespace

AUTOLDLG::AUTOLDLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot)
    : SBOOT(id, background, com, openerSlot), run_(*this)
{
    // Assigned after the SBOOT constructor has run, so these values replace whatever the base set.
    extension_ = "edb";
    settingsFile_ = "autolwin.sav";
    selection_ = 1;
    enableByModeFlag_ = false;
    showModeLabel_ = false;
}

AUTOLDLG::~AUTOLDLG() = default;

// Lets SBOOT build its whole window first and then reshapes it: controls for a manual load are
// hidden, others moved to the right column. The hidden ones still exist, so a lookup by command
// keeps finding them.
HWND AUTOLDLG::Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND owner,
                      DWORD exStyle)
{
    HWND hwnd = SBOOT::Create(className, title, style, rect, owner, exStyle);
    if (!hwnd)
        return nullptr;
    // The slave number is forced into 0..kMaxSlaves - 1 here, with 0 as the fallback.
    if (slave_ < 0 || slave_ >= kMaxSlaves)
        slave_ = 0;
    SizeClientTo(hwnd, kClientWidth, kClientHeight, false);
    for (int command : {loader::kCmdBoot, loader::kCmdNormal, loader::kCmdFile, loader::kCmdCompareMode,
                        loader::kCmdCompare})
        if (CButtonColor *b = Button(command))
            b->ShowWindow(SW_HIDE);
    if (HWND arrow = GetDlgItem(hwnd, loader::kCmdHistory))
        ::ShowWindow(arrow, SW_HIDE);
    EmptySlaveLabels();
    SetFieldTextColour(kFieldColour);
    if (CButtonColor *close = Button(loader::kCmdClose))
        ::SetWindowPos(close->GetHwnd(), nullptr, kColumn, 320, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The boot access box keeps the Confirm state of the settings file; it
    // stays hidden.
    if (CButtonColor *confirm = Button(loader::kCmdBootAccess)) {
        ::SetWindowTextA(confirm->GetHwnd(), "Confirm");
        ::SetWindowPos(confirm->GetHwnd(), nullptr, kColumn, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // The hidden box still carries the state: Run reads it for confirmLoads and
        // SaveExtraSettings writes it back.
        confirm->SetCheck(savedConfirm_ ? BST_CHECKED : BST_UNCHECKED);
        confirm->ShowWindow(SW_HIDE);
    }
    InvalidateRect(nullptr, TRUE);
    return hwnd;
}

// Builds the buttons from the table, then applies the saved checks, then makes the text screen.
// Returns 0 as soon as a button or the screen cannot be made.
int AUTOLDLG::CreateExtraControls()
{
    struct Control {
        int command;
        const char *text;
        int y, width;
        DWORD style;
        const char *tooltip;
    };
    const Control controls[] = {
        {kCmdVerifyDb, "Verify DB", 285, 100, BS_PUSHBUTTON, "Verify all database with all slaves"},
        {kCmdStop, "Stop", 250, 100, BS_PUSHBUTTON, "Stop auto load"},
        {kCmdRun, "Run", 215, 100, BS_PUSHBUTTON, "Start auto load"},
        {kCmdLoadBox + 0, "load MDP", 70, 120, BS_AUTOCHECKBOX, nullptr},
        {kCmdLoadBox + 1, "load Vexa", 92, 120, BS_AUTOCHECKBOX, nullptr},
        {kCmdLoadBox + 2, "load AL_Core", 114, 120, BS_AUTOCHECKBOX, nullptr},
        {kCmdLoadBox + 3, "load AL_Appl", 136, 120, BS_AUTOCHECKBOX, nullptr},
        {kCmdCompileVexa, "Compile Vexa", 20, 120, BS_AUTOCHECKBOX, "If needed then compile Vexa"},
    };
    for (const Control &c : controls)
        if (!AddButton(c.text, UINT(c.command), 15, c.tooltip, RECT{kColumn, c.y, kColumn + c.width, c.y + 22},
                       c.style))
            return 0;
    for (int r = 0; r < loader::kAutoLoadRowCount; ++r)
        SetChecked(kCmdLoadBox + r, savedBoxes_[r] != 0);
    // This box starts checked each time, as its state is not among the values SaveExtraSettings
    // writes.
    SetChecked(kCmdCompileVexa, true);
    // Stop is of use only during a run; ClearScreen enables it and OnStop disables it again.
    if (CButtonColor *stop = Button(kCmdStop))
        EnableWindow(stop->GetHwnd(), FALSE);
    AddFrame(RECT{kColumn - 5, 62, kColumn + 125, 162});
    AddFrame(RECT{kColumn - 5, 12, kColumn + 125, 46});

    screen_.reset(new STextWindow(kScreenLines, 8, 12, kScreenBackground, kScreenColumns,
                                  winlib::Lifetime::DeletedByOwner));
    if (!screen_->Create(0, screen_->WindowClass(), "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 2, 2, 446,
                         126, GetHwnd()))
        return 0;
    screen_->Clear();
    // Has to come after the buttons are made, since it finds them by their commands.
    EnableLoadBoxes();
    return 1;
}

void AUTOLDLG::SaveExtraSettings(HANDLE file)
{
    // The record is one 32-bit value for the confirm state and one for each row, 20 bytes with
    // four rows. LoadExtraSettings relies on the same order and size.
    int32_t values[1 + loader::kAutoLoadRowCount] = {
        Checked(loader::kCmdBootAccess) ? 1 : 0,
    };
    for (int r = 0; r < loader::kAutoLoadRowCount; ++r)
        values[1 + r] = Checked(kCmdLoadBox + r) ? 1 : 0;
    DWORD put = 0;
    WriteFile(file, values, sizeof values, &put, nullptr);
}

void AUTOLDLG::LoadExtraSettings(HANDLE file)
{
    int32_t values[1 + loader::kAutoLoadRowCount] = {};
    DWORD got = 0;
    // A short or failed read changes nothing, so the saved states are taken either all together or
    // not at all.
    if (!ReadFile(file, values, sizeof values, &got, nullptr) || got != sizeof values)
        return;
    savedConfirm_ = values[0] != 0;
    for (int r = 0; r < loader::kAutoLoadRowCount; ++r)
        savedBoxes_[r] = values[1 + r] != 0;
}

int AUTOLDLG::SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed)
{
    EnableLoadBoxes();
    return SBOOT::SelectSlave(suffix, setDefaultFile, clearStatus, slaveNamed);
}

// Enables a row's box when at least one named slave can use that kind of program. Slaves without a
// name are passed over. Disabling leaves the check mark as it is, and Run reads the mark without
// asking whether the box is enabled.
void AUTOLDLG::EnableLoadBoxes()
{
    if (!com_)
        return;
    bool language = false, core = false, appl = false;
    for (int s = 0; s < kMaxSlaves; ++s) {
        char name[64] = "";
        if (!com_->SlaveName(s, name, sizeof name) || name[0] == '\0')
            continue;
        language = language || com_->SupportsLanguage(s);
        const loader::ProgramKind *k = loader::FindProgramKind(com_->CoreTypeOf(s), loader::kKindAlCore);
        core = core || (k && k->start != 0);
        appl = appl || com_->HasApplFpga(s);
    }
    const bool enable[loader::kAutoLoadRowCount] = {true, language, core, appl};
    // Begins at 1 because the first row does not depend on the slaves.
    for (int r = 1; r < loader::kAutoLoadRowCount; ++r)
        if (CButtonColor *b = Button(kCmdLoadBox + r))
            EnableWindow(b->GetHwnd(), enable[r] ? TRUE : FALSE);
}

bool AUTOLDLG::Checked(int command) const
{
    CButtonColor *b = Button(command);
    // A button that does not exist counts as unchecked.
    return b && b->GetCheck() == BST_CHECKED;
}

void AUTOLDLG::SetChecked(int command, bool on)
{
    if (CButtonColor *b = Button(command))
        b->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void AUTOLDLG::SetSlaveRange(int first, int last)
{
    run_.firstSlave = first;
    run_.lastSlave = last;
}

std::string AUTOLDLG::ScreenText() const
{
    std::string all;
    if (!screen_)
        return all;
    const TextScreen &s = screen_->Screen();
    for (int32_t l = 0; l < s.LinesUsed(); ++l) {
        std::string line = s.LineText(l);
        for (char &c : line)
            if (static_cast<unsigned char>(c) < ' ')
                c = ' ';
        // Trailing blanks are dropped, but an empty line still adds its line feed, so the line
        // count of the screen is kept.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        all += line + "\n";
    }
    return all;
}

// ---- commands -------------------------------------------------------------------

void AUTOLDLG::OnVerifyDb()
{
    if (com_)
        com_->VerifyVersions(0, kMaxSlaves - 1, 1);
}

void AUTOLDLG::OnStop()
{
    // The run's loop may still be on the stack after this call, when OnStop comes from WM_CLOSE;
    // Run itself deals with the pending close.
    run_.Stop();
    if (CButtonColor *b = Button(kCmdStop))
        EnableWindow(b->GetHwnd(), FALSE);
    for (int command : {loader::kCmdClose, kCmdVerifyDb, kCmdRun})
        if (CButtonColor *b = Button(command))
            EnableWindow(b->GetHwnd(), TRUE);
    Beep(MB_OK);
    InvalidateRect(nullptr, TRUE);
}

void AUTOLDLG::OnRun()
{
    // The box counts for this run only; afterwards the flag goes back to true, as it does in
    // RunFromApi.
    run_.compileTest = Checked(kCmdCompileVexa);
    Run(true, false);
    run_.compileTest = true;
}

long AUTOLDLG::RunFromApi(int compileTest)
{
    run_.compileTest = compileTest != 0;
    // A host's run asks for every row, whatever the user had chosen, and the boxes stay checked
    // afterwards.
    for (int r = 0; r < loader::kAutoLoadRowCount; ++r)
        SetChecked(kCmdLoadBox + r, true);
    const long errors = Run(false, true);
    run_.compileTest = true;
    return errors;
}

void AUTOLDLG::NoteDeclined(void *self, const std::string &caption, const std::string &text)
{
    // self is the window pointer that Run gave to UnattendedLoads, which is how this callback gets
    // back to the object.
    auto *w = static_cast<AUTOLDLG *>(self);
    w->Print(4, loader::kReportRed, true, "Not asked: " + (text.empty() ? caption : text));
}

// Common path of the Run button and the host's call. The box states are copied once, so a box
// changed during the run has no effect on run_.loadBox until the next run.
long AUTOLDLG::Run(bool confirm, bool unattended)
{
    for (int r = 0; r < loader::kAutoLoadRowCount; ++r)
        run_.loadBox[r] = Checked(kCmdLoadBox + r);
    run_.confirmLoads = Checked(loader::kCmdBootAccess);
    bootSlave_ = -1;
    // A host's run answers every question of a load with Cancel, and says so.
    std::unique_ptr<loader::UnattendedLoads> quiet;
    if (unattended)
        quiet.reset(new loader::UnattendedLoads(&AUTOLDLG::NoteDeclined, this));
    const long errors = run_.Run(confirm, unattended);
    // Ended right after the run, so that questions are declined only while it lasts.
    quiet.reset();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        // Posted and not sent, so the window is closed from the message loop after this call has
        // returned. The wParam is that of the close that was put off.
        PostMessage(WM_CLOSE, closeWParam_);
    }
    return errors;
}

void AUTOLDLG::ReportFailure(const char *text)
{
    SBOOT::ReportFailure(text);
    // Without a user at the window the failure also goes to the text screen, where ScreenText can
    // pick it up for the host.
    if (loader::UnattendedLoads::Active())
        Print(0, loader::kReportRed, true, text);
}

bool AUTOLDLG::AskStart()
{
    return ShowBox("Start auto loading", "confirm",
                   MB_OKCANCEL | MB_ICONQUESTION | MB_TOPMOST | MB_TASKMODAL, GetHwnd()) == IDOK;
}

void AUTOLDLG::ClearScreen()
{
    // Paints what is still pending before the run takes over the thread.
    UpdateWindow(GetHwnd());
    if (CButtonColor *b = Button(kCmdStop))
        EnableWindow(b->GetHwnd(), TRUE);
    for (int command : {loader::kCmdClose, kCmdVerifyDb, kCmdRun})
        if (CButtonColor *b = Button(command))
            EnableWindow(b->GetHwnd(), FALSE);
    if (screen_) {
        screen_->Clear();
        ::InvalidateRect(screen_->GetHwnd(), nullptr, TRUE);
    }
}

// Polled in place of a message loop. Apart from painting, it takes only Escape or a click on Stop
// from the queue, so other commands are not started in the middle of a run.
bool AUTOLDLG::StopRequested()
{
    CButtonColor *stop = Button(kCmdStop);
    // Keys go to the window with the focus, so this makes Escape arrive at a window that the test
    // below accepts.
    if (stop)
        ::SetFocus(stop->GetHwnd());
    HWND self = GetHwnd();
    auto ours = [&](HWND w) { return w == self || (w && IsChild(self, w)); };
    MSG msg;
    // Paint what the run printed; nothing else is taken off the queue.
    while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessageA(&msg);
    // The key is first looked at without removing it, since it may belong to another window of
    // this thread; it is removed only once it is known to be ours.
    if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && msg.wParam == VK_ESCAPE &&
        ours(msg.hwnd)) {
        PeekMessageA(&msg, msg.hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
        return true;
    }
    // The click is taken before the button sees it, so no BN_CLICKED follows and the return value
    // alone tells of the stop.
    if (stop && PeekMessageA(&msg, stop->GetHwnd(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE))
        return true;
    return false;
}

// ---- the run's view of the window and the controller ------------------------------

void AUTOLDLG::Print(int column, uint32_t colour, bool newLine, const std::string &text)
{
    if (screen_)
        screen_->Print(text.c_str(), column, colour, kScreenBackground, newLine, 0);
}

bool AUTOLDLG::SlaveName(int slave, std::string *name)
{
    char text[64] = "";
    // An empty name counts as no slave, and *name is left unchanged then.
    if (!com_ || !com_->SlaveName(slave, text, sizeof text) || text[0] == '\0')
        return false;
    *name = text;
    return true;
}

int AUTOLDLG::CoreType(int slave) { return com_ ? com_->CoreTypeOf(slave) : 0; }

void AUTOLDLG::ShowSlave(int slave, const char *suffix)
{
    // Set before the message, because SendMessage returns only after the selection has been
    // handled.
    suffix_ = suffix ? suffix : "";
    SendMessage(WM_COMMAND, WPARAM(loader::kCmdSelectSlave + slave));
    UpdateWindow(GetHwnd());
}

int AUTOLDLG::TestCompileNeed(int slave)
{
    std::string name;
    // The result is not needed: for a slave without a name the string simply stays empty.
    SlaveName(slave, &name);
    return loader::TestCompileNeed(*this, *this, slave, name, kCompileTestMode);
}

int AUTOLDLG::CompileMainProgram(int slave, long mode)
{
    // The qualification is required, as the member of the same name hides the free function.
    return com_ ? tavi::CompileMainProgram(*com_, slave, mode) : -1;
}

bool AUTOLDLG::SlaveFolder(int slave, std::string *folder)
{
    char file[MAX_PATH] = "", dir[MAX_PATH] = "";
    if (!com_ || !com_->SlaveProgramPaths(slave, "txt", file, sizeof file, dir, sizeof dir))
        return false;
    *folder = dir;
    return true;
}

// Returns the first real answer, or kVersionsNoAnswer when the tries or the time run out. The
// records are only working space for the call; what differs is asked for through VersionDiff.
int AUTOLDLG::VerifySlaveVersions(int slave)
{
    if (!com_)
        return loader::kVersionsNoAnswer;
    // As the handler's check of a range: a slave that does not answer is
    // asked three times. While the link itself refuses requests (a recovery
    // after another slave's silence, a reload) the slave is asked again,
    // for a bounded time: that is no answer of the slave.
    auto records = std::make_unique<loader::SlaveVersionRecords>();
    const uint64_t start = NowMs();
    int r = loader::kVersionsNoAnswer;
    bool slaveFailed = false;   // a try went to the slave and got no answer
    for (int tries = 0;;) {
        r = com_->VerifySlaveVersions(slave, records.get());
        if (r != loader::kVersionsNoAnswer)
            break;
        const int last = com_->LastVersionReadResult();
        const bool linkRefused = last == queue::kRefuseReloadBusy || last == queue::kRefuseRingFull;
        // Once a try has reached the slave in vain, slaveFailed stays set, and later refusals by
        // the link count as tries too.
        slaveFailed = slaveFailed || !linkRefused;
        // A silent slave is given up after the third try, with two pauses of 200 ms between them.
        // While only the link refuses, tries stays at 0 and the 4000 ms since start decide.
        if (slaveFailed ? ++tries >= kVersionTries : NowMs() - start >= kLinkRefusalLimitMs)
            break;
        Sleep(kVersionTryPauseMs);
    }
    return r;
}

uint32_t AUTOLDLG::VersionDiff(int slave) { return com_ ? com_->VersionDiffOf(slave) : 0; }

int AUTOLDLG::ProbeBootMode(int slave) { return com_ ? com_->ProbeBootMode(slave) : 4; }

void AUTOLDLG::RequestBootMode(int slave)
{
    ClearBusy();
    OnBoot();
}

void AUTOLDLG::TakeBootMode(int slave)
{
    // Remembered until ReturnToNormal or the start of the next Run sets it back to -1.
    bootSlave_ = slave;
    filter_.Offer(loader::kModeBoot, -1, 0, coreType_.load());
    filter_.Done();
    EnableByMode();
    InvalidateRect(nullptr, TRUE);
}

void AUTOLDLG::SendResyncFrame(int slave)
{
    if (com_)
        com_->SendResyncFrame(slave);
}

// Prepares the window for one row of the load table and leaves the load itself to SBOOT. A row
// outside the table is answered with kLoadFailed before the table is touched.
int AUTOLDLG::LoadKind(int slave, int row, bool confirm)
{
    if (row < 0 || row >= loader::kAutoLoadRowCount)
        return loader::kLoadFailed;
    const loader::AutoLoadRow &r = loader::kAutoLoadRows[row];
    const loader::ProgramKind *k = loader::FindProgramKind(CoreType(slave), r.kind);
    // The extension must be in place before ShowSlave, which handles the selection before it
    // returns.
    extension_ = r.extension;
    ShowSlave(slave, k && k->suffix ? k->suffix : "");
    // Cleared after the selection, so that only errors of the load itself are collected for
    // CopyFailLines.
    failLines_.clear();
    return SBOOT::LoadKind(r.kind, confirm, false);
}

void AUTOLDLG::Print(const std::string &text, uint32_t colour)
{
    // Keeps the first four error lines of a load; later ones appear in the status only.
    if (colour == loader::kColourError && failLines_.size() < kFailLinesCopied)
        failLines_.push_back(text);
    PrintStatus(text.c_str(), colour, 0);
}

void AUTOLDLG::CopyFailLines()
{
    for (const std::string &line : failLines_)
        Print(4, loader::kReportRed, true, line);
    // Emptied after printing, so a second call does not repeat the lines.
    failLines_.clear();
}

void AUTOLDLG::ReturnToNormal(int slave)
{
    if (!com_)
        return;
    com_->ReloadDatabase(0);
    OnNormal();
    // Reached only with a controller; without one bootSlave_ keeps its value.
    bootSlave_ = -1;
    com_->ProbeBootMode(slave);   // the slave's bootst read once
}

void AUTOLDLG::PausePolling()
{
    if (com_)
        com_->PausePolling();
}

void AUTOLDLG::ResumePolling()
{
    if (com_)
        com_->ResumePolling();
}

void AUTOLDLG::RequestGuiReload()
{
    if (com_)
        com_->RequestGuiReload(kReloadDatabase);
}

// ---- messages ------------------------------------------------------------------------

LRESULT AUTOLDLG::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // An lParam of 0 means a command sent without a control. From a control only a click
        // counts; its other notifications go on to the base class.
        if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case kCmdVerifyDb: OnVerifyDb(); return 0;
            case kCmdStop: OnStop(); return 0;
            case kCmdRun: OnRun(); return 0;
            default: break;
            }
        }
        break;
    case WM_CHAR:
        // During a run Escape does not close the window; StopRequested uses that key to end the
        // run.
        if (wParam == VK_ESCAPE && !run_.Running()) {
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    case WM_CLOSE:
        // Not while a run's loop is on the stack (a load's paint pumping may
        // bring the message here): the run is stopped, and the window goes
        // when the run has returned.
        if (run_.Running()) {
            OnStop();
            // Run looks at this flag once the loop has returned and then posts the close again,
            // which by that time passes to the base class.
            closeAfterRun_ = true;
            closeWParam_ = wParam;
            return 0;
        }
        break;
    default: break;
    }
    return SBOOT::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
