// The controls the DSP, FPGA and program loader windows add to the loader
// window, with the mode mask each is enabled by, and the program kind of
// each choice.
#pragma once
#include <cstddef>

namespace tavi::loader {

// How a control's mask follows the window's state.
enum class MaskRule {
    kFixed,        // always its mask
    kBootAccess,   // 15 while "Boot access" is checked, else 0
    kApplBoard,    // 15 for slaves with an application-board FPGA, else 0
};

enum class ControlKind { kPush, kRadioFirst, kRadio };

struct ChoiceControl {
    int command;
    const char *text;
    int x, y, width, height;
    int mask;
    MaskRule rule;
    ControlKind kind;
    const char *tooltip;
};

// The buttons of the loader window itself.
extern const ChoiceControl kBaseButtons[4];   // Boot, Normal, File, Close
extern const ChoiceControl kBaseChecks[3];    // Boot access, Compare mode, Compare

extern const ChoiceControl kMbdpControls[4];
extern const ChoiceControl kAlteraControls[5];
extern const ChoiceControl kMcpControls[6];

// The mask a control has now.
int ControlMask(const ChoiceControl &c, bool bootAccess, bool applBoard);

// Program kinds by choice: BDP 0, MDP 1; the FPGA's boot core 2, normal
// core 3, application board 5; the program language 4.
int MbdpKind(int choice);
int AlteraKind(int choice);
constexpr int kMcpKind = 4;

// Commands of the loader window and its subclasses.
constexpr int kCmdBoot = 6024;
constexpr int kCmdNormal = 6025;
constexpr int kCmdFile = 6026;
constexpr int kCmdClose = 6027;
constexpr int kCmdHistory = 6028;
constexpr int kCmdBootAccess = 6029;
constexpr int kCmdCompareMode = 6030;
constexpr int kCmdCompare = 6124;
constexpr int kCmdSaveImage = 6125;
constexpr int kCmdSlaveEntered = 3024;
constexpr int kCmdHistoryChosen = 9024;
constexpr int kCmdSelectSlave = 2024;   // 2024 + slave, slaves 0..31

}  // namespace tavi::loader
