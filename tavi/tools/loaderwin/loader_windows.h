// The DSP, FPGA and program loader windows: each adds its choice of program
// kind to the loader window and keeps its own settings file.
//
//   MBDPDLG   the DSP boot program (BDP) and main program (MDP), "edb"
//   ALTERADLG the FPGA's boot core, normal core and application board, "etf"
//   MCPDLG    the slave's program in the program language, with compile and
//             edit through the outside tools
#pragma once
#include "tavi/tools/loaderwin/sboot.h"

namespace tavi {

class MBDPDLG : public SBOOT {
public:
    MBDPDLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot);
    int CreateExtraControls() override;
    void CompareSelected() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Choose(int choice);
};

class ALTERADLG : public SBOOT {
public:
    ALTERADLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot);
    int CreateExtraControls() override;
    void CompareSelected() override;
    int SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed) override;
    // choice 0 boot core, 1 normal core, 2 application board.
    void SelectKind(int choice);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateApplChoice();
};

class MCPDLG : public SBOOT {
public:
    MCPDLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot);
    ~MCPDLG() override;
    int CreateExtraControls() override;
    void CompareSelected() override;
    int SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed) override;
    // 1 when the slave runs programs of the program language; else the
    // warning box and 0.
    int CheckLanguageSupport(int slave);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Compile(bool zip);
};

}  // namespace tavi
