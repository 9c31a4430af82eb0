/*
 * Holds the button, check and radio tables from which the loader windows build their controls, and
 * turns a control's rule into its present mask and a radio choice into a program kind. The windows
 * walk the tables when they are created and send the user's choice through MbdpKind or AlteraKind
 * before they load, compare or show attributes. Command numbers from 6032 up are reused between
 * tables, so they have a meaning only inside the window that owns the table.
 */
#include "tavi/tools/loaderwin/loader_choices.h"

namespace tavi::loader {

namespace {
constexpr MaskRule F = MaskRule::kFixed;
constexpr ControlKind P = ControlKind::kPush;
constexpr ControlKind R1 = ControlKind::kRadioFirst;
constexpr ControlKind R = ControlKind::kRadio;
}  // namespace

const ChoiceControl kBaseButtons[4] = {
    {kCmdBoot, "&Boot", 0, 0, 100, 22, 6, F, P, "Switch slave to BOOT mode"},
    {kCmdNormal, "&Normal", 0, 30, 100, 22, 4, F, P, "Switch slave to Normal mode"},
    {kCmdFile, "File", 0, 60, 100, 22, 15, F, P, "Browse a new file to be load/verify"},
    {kCmdClose, "Close", 0, 90, 100, 22, 15, F, P, "Close this window"},
};

const ChoiceControl kBaseChecks[3] = {
    {kCmdBootAccess, "Boot access", 0, 0, 100, 20, 15, F, P, "Enable access to boot protected pages"},
    {kCmdCompareMode, "Compare mode", 0, 0, 100, 20, 15, F, P, "Compare after load"},
    {kCmdCompare, "Compare", 0, 0, 100, 22, 6, F, P, "Compare each word of file against flash memory page"},
};

// Row order isn't choice order: in MBDPDLG command 6034 (MDP) sets choice 1 and 6035 (BDP) sets
// choice 0.
const ChoiceControl kMbdpControls[4] = {
    {6032, "Load", 15, 70, 120, 27, 4, F, P, "Send file to slave"},
    {6033, "Verify", 185, 60, 120, 27, 6, F, P, "Print attributes of file against slave contains"},
    {6034, "MDP", 15, 35, 100, 20, 15, F, R1, "Load/verify MDP (Main Dsp Program)"},
    {6035, "BDP", 15, 15, 100, 20, 0, MaskRule::kBootAccess, R, "Load/verify BDP (BOOT Dsp Program)"},
};

const ChoiceControl kAlteraControls[5] = {
    {6032, "Load", 15, 75, 120, 27, 4, F, P, "Send file to slave"},
    {6033, "Verify", 185, 60, 120, 27, 6, F, P, "Print attributes of file against slave contains"},
    {6034, "Application board", 15, 45, 155, 20, 0, MaskRule::kApplBoard, R1, "Load/verify Application altera"},
    {6035, "Normal core", 15, 25, 155, 20, 15, F, R, "Load/verify Core altera of normal mode"},
    {6036, "Boot core", 15, 5, 155, 20, 0, MaskRule::kBootAccess, R, "Load/verify Core altera of boot mode"},
};

const ChoiceControl kMcpControls[6] = {
    {6032, "Compile", 15, 5, 120, 27, 15, F, P, "Compile the Vexa program"},
    {6033, "Edit", 185, 5, 120, 27, 15, F, P, "Open Vexa source file(s) ( *.spl )"},
    {6034, "Load", 15, 70, 120, 27, 6, F, P, "Send file to slave"},
    {6035, "Verify", 185, 45, 120, 27, 6, F, P, "Print attributes of file against slave contains"},
    {6036, "Compare code only", 185, 75, 120, 22, 6, F, P, "Compare code only witout Vexa zip files"},
    {6037, "Compile no zip", 15, 35, 120, 27, 15, F, P, "Compile the Vexa program witout zipping source"},
};

int ControlMask(const ChoiceControl &c, bool bootAccess, bool applBoard)
{
    // For the two rules that follow the window's state the mask in the table is ignored; those
    // rows carry 0 there. A fixed row with mask 6 keeps 6 whatever the two flags are.
    switch (c.rule) {
    case MaskRule::kBootAccess: return bootAccess ? 15 : 0;
    case MaskRule::kApplBoard: return applBoard ? 15 : 0;
    default: return c.mask;
    }
}

// Any choice other than 0 counts as MDP.
int MbdpKind(int choice) { return choice == 0 ? 0 : 1; }

int AlteraKind(int choice)
{
    // Choices 0, 1 and 2 give kinds 2, 3 and 5; 4 is left out because it is kMcpKind. A choice
    // outside the table, such as -1, falls back to 3, the normal core.
    static const int kinds[3] = {2, 3, 5};
    return choice >= 0 && choice < 3 ? kinds[choice] : 3;
}

}  // namespace tavi::loader
