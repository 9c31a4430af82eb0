/*
 * Implements three loader windows on top of SBOOT, each of which maps its own radio buttons and
 * commands to a program kind and hands the work to the base class. The constructor sets the
 * extension, settings file and first choice; CreateExtraControls then builds the controls, and
 * WindowProc takes the button clicks and passes on what it doesn't handle. The current choice
 * lives in selection_ and the chosen slave in slave_, which loading, comparing and showing
 * attributes read at the moment of the click.
 */
#include "tavi/tools/loaderwin/loader_windows.h"

#include <cstdio>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/loader/main_source.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/programs/tool_programs.h"
#include "tavi/tools/loader/load_kind.h"
#include "tavi/tools/loader/program_kinds.h"
#include "tavi/windows/controls/color_button.h"

namespace tavi {

namespace {
constexpr int kCompileMainMode = 2;
}  // namespace

// ---- MBDPDLG ---------------------------------------------------------------------

MBDPDLG::MBDPDLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot)
    : SBOOT(id, background, com, openerSlot)
{
    extension_ = "edb";
    settingsFile_ = "mbdpwin.sav";
    // Choice 1 is MDP, which matches the button that CreateExtraControls checks.
    selection_ = 1;
}

int MBDPDLG::CreateExtraControls()
{
    // The first control that can't be made ends the set-up with 0; controls added before it are
    // not removed here.
    for (const loader::ChoiceControl &c : loader::kMbdpControls)
        if (!AddControl(c))
            return 0;
    AddFrame(RECT{5, 5, 125, 60});
    AddFrame(RECT{5, 65, 315, 102});
    // MDP is the choice at the start, and shown checked.
    if (CButtonColor *mdp = Button(6034))
        mdp->SetCheck(BST_CHECKED);
    return 1;
}

void MBDPDLG::CompareSelected() { CompareKind(loader::MbdpKind(selection_), false, true); }

void MBDPDLG::Choose(int choice)
{
    // selection_ is set before the slave is selected again, so code reached from SelectSlave
    // already sees the new choice.
    selection_ = choice;
    SelectSlave(suffix_.c_str(), 1, 1, choice == 1 ? 1 : 0);
}

LRESULT MBDPDLG::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handles commands that come without a control handle, as well as button clicks. Other
    // notifications from a control go on to the base class.
    if (message == WM_COMMAND && (lParam == 0 || HIWORD(wParam) == BN_CLICKED)) {
        switch (LOWORD(wParam)) {
        case 6032: {
            const int kind = loader::MbdpKind(selection_);
            const int r = LoadKind(kind, true, true);
            // Only a main program that was loaded and verified leads to the database reload
            // request and the compile. A BDP load, or any other result, ends with the load itself.
            if (kind == loader::kKindMdp && r == loader::kLoadVerified && com_) {
                com_->RequestGuiReload(kReloadDatabase);
                CompileMainProgram(*com_, slave_, kCompileMainMode);
            }
            return 0;
        }
        case 6033: ShowAttributes(loader::MbdpKind(selection_)); return 0;
        case 6034: Choose(1); return 0;
        case 6035: Choose(0); return 0;
        case loader::kCmdBootAccess:
            if (bootAccess()) {
                SetButtonMask(6035, 15);
            } else {
                // Taking boot access away also takes the BDP choice away, so both the check marks
                // and selection_ go back to MDP. SetCheck alone would leave selection_ at 0 and
                // the next load would still be for BDP.
                SetButtonMask(6035, 0);
                if (CButtonColor *bdp = Button(6035))
                    bdp->SetCheck(BST_UNCHECKED);
                if (CButtonColor *mdp = Button(6034))
                    mdp->SetCheck(BST_CHECKED);
                Choose(1);
            }
            // Runs after the masks have been changed, since the buttons are enabled by them.
            EnableByMode();
            return 0;
        default: break;
        }
    }
    return SBOOT::WindowProc(message, wParam, lParam);
}

// ---- ALTERADLG ---------------------------------------------------------------------

ALTERADLG::ALTERADLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot)
    : SBOOT(id, background, com, openerSlot)
{
    extension_ = "etf";
    settingsFile_ = "altwin.sav";
    selection_ = 1;
}

int ALTERADLG::CreateExtraControls()
{
    for (const loader::ChoiceControl &c : loader::kAlteraControls)
        if (!AddControl(c))
            return 0;
    AddFrame(RECT{5, 2, 175, 70});
    AddFrame(RECT{5, 72, 315, 104});
    if (CButtonColor *normal = Button(6035))
        normal->SetCheck(BST_CHECKED);
    // Comes after the controls exist, because it reaches UpdateApplChoice through SelectSlave and
    // that needs button 6034.
    SelectKind(1);
    return 1;
}

void ALTERADLG::CompareSelected() { CompareKind(loader::AlteraKind(selection_), false, true); }

void ALTERADLG::SelectKind(int choice)
{
    selection_ = choice;
    const int core = com_ ? com_->CoreTypeOf(slave_) : 0;
    // The suffix depends on the slave's core type as well as on the choice. When no program kind
    // matches, or it has no suffix, the suffix becomes empty instead of keeping that of the
    // previous choice.
    const loader::ProgramKind *kind = loader::FindProgramKind(core, loader::AlteraKind(choice));
    suffix_ = kind && kind->suffix ? kind->suffix : "";
    SelectSlave(suffix_.c_str(), 1, 1, choice);
}

void ALTERADLG::UpdateApplChoice()
{
    const bool appl = com_ && com_->HasApplFpga(slave_);
    CButtonColor *b = Button(6034);
    if (!b)
        return;
    if (appl) {
        // EnableWindow changes the button at once, while the mask governs it when the buttons are
        // next enabled by mode. Both are set together so that they agree.
        EnableWindow(b->GetHwnd(), TRUE);
        SetButtonMask(6034, 15);
    } else {
        b->SetCheck(BST_UNCHECKED);
        EnableWindow(b->GetHwnd(), FALSE);
        SetButtonMask(6034, 0);
    }
}

int ALTERADLG::SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed)
{
    UpdateApplChoice();
    return SBOOT::SelectSlave(suffix, setDefaultFile, clearStatus, slaveNamed);
}

LRESULT ALTERADLG::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && (lParam == 0 || HIWORD(wParam) == BN_CLICKED)) {
        switch (LOWORD(wParam)) {
        case 6032: LoadKind(loader::AlteraKind(selection_), true, true); return 0;
        case 6033: ShowAttributes(loader::AlteraKind(selection_)); return 0;
        // The commands run opposite to the choices: 6034, 6035 and 6036 give choices 2, 1 and 0,
        // which AlteraKind turns into kinds 5, 3 and 2.
        case 6034: SelectKind(2); return 0;
        case 6035: SelectKind(1); return 0;
        case 6036: SelectKind(0); return 0;
        case loader::kCmdBootAccess:
            if (bootAccess()) {
                SetButtonMask(6036, 15);
            } else {
                SetButtonMask(6036, 0);
                CButtonColor *boot = Button(6036);
                if (boot && boot->GetCheck() == BST_CHECKED) {
                    boot->SetCheck(BST_UNCHECKED);
                    if (CButtonColor *normal = Button(6035))
                        normal->SetCheck(BST_CHECKED);
                }
                SelectKind(1);
            }
            EnableByMode();
            return 0;
        default: break;
        }
    }
    return SBOOT::WindowProc(message, wParam, lParam);
}

// ---- MCPDLG --------------------------------------------------------------------------

MCPDLG::MCPDLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot)
    : SBOOT(id, background, com, openerSlot)
{
    extension_ = "vexa";
    settingsFile_ = "mcpwin.sav";
    selection_ = 1;
}

// The compiler is stopped while the SBOOT part of the object still exists; the base destructor
// runs after this body.
MCPDLG::~MCPDLG() { StopCompiler(); }

int MCPDLG::CreateExtraControls()
{
    for (const loader::ChoiceControl &c : loader::kMcpControls)
        if (!AddControl(c))
            return 0;
    AddFrame(RECT{5, 2, 315, 66});
    AddFrame(RECT{5, 68, 315, 104});
    // Boot access is hidden because no control in this window's table follows that rule.
    if (CButtonColor *access = Button(loader::kCmdBootAccess))
        ::ShowWindow(access->GetHwnd(), SW_HIDE);
    // The qualified name calls the base version directly, so the override's test for kSvZipVexa
    // isn't part of this call.
    SBOOT::SelectSlave(suffix_.c_str(), 1, 1, selection_);
    return 1;
}

void MCPDLG::CompareSelected() { CompareKind(loader::kMcpKind, false, true); }

int MCPDLG::SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed)
{
    const int r = SBOOT::SelectSlave(suffix, setDefaultFile, clearStatus, slaveNamed);
    // Follows the base call so that the test uses slave_ as that call leaves it. The two
    // zip-related buttons are shown only for a slave whose database defines kSvZipVexa; without a
    // handler they are hidden.
    const bool zip = com_ && com_->SysVarDefined(slave_, kSvZipVexa);
    for (int command : {6036, 6037})
        if (CButtonColor *b = Button(command))
            ::ShowWindow(b->GetHwnd(), zip ? SW_SHOW : SW_HIDE);
    return r;
}

int MCPDLG::CheckLanguageSupport(int slave)
{
    if (com_ && com_->SupportsLanguage(slave))
        return 1;
    char name[64] = "";
    if (com_)
        com_->SlaveName(slave, name, sizeof name);
    char text[160];
    // The name decides the text: a slave with a name is reported as not supporting the language,
    // one without a name as not defined. With no handler the name stays empty, so the second text
    // is used.
    if (name[0])
        std::snprintf(text, sizeof text, "Slave %s(%ld) not support Vexa", name, long(slave));
    else
        std::snprintf(text, sizeof text, "Slave %ld not defined", long(slave));
    ShowBox(text, "", MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL, GetHwnd());
    return 0;
}

void MCPDLG::Compile(bool zip)
{
    if (!com_)
        return;
    PutFileFirst(CurrentFile().c_str());
    // CurrentFile is asked again after PutFileFirst, so the compile gets the file that is current
    // then.
    com_->CompileProgram(CurrentFile().c_str(), slave_, 0, zip ? 1 : 0);
}

LRESULT MCPDLG::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && (lParam == 0 || HIWORD(wParam) == BN_CLICKED)) {
        switch (LOWORD(wParam)) {
        case 6032: Compile(true); return 0;
        case 6037: Compile(false); return 0;
        case 6033:
            if (com_)
                EditProgramSource(CurrentFile().c_str(), slave_, *com_, 0);
            return 0;
        case 6034:
            // The conditions run from left to right: an unsupported slave gets the warning box and
            // LoadKind isn't called. The reload is requested only after a verified load.
            if (CheckLanguageSupport(slave_) && LoadKind(loader::kMcpKind, true, true) == loader::kLoadVerified &&
                com_)
                com_->RequestGuiReload(kReloadDatabase);
            return 0;
        case 6035: ShowAttributes(loader::kMcpKind); return 0;
        // The second argument is true here and false in CompareSelected; it is what sets the
        // code-only comparison apart from the full one.
        case 6036: CompareKind(loader::kMcpKind, true, true); return 0;
        default: break;
        }
    }
    return SBOOT::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
