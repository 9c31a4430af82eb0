// AUTOLDLG: the automatic loading window ("Auto load programs"). It brings
// the whole network up to date: the slaves from 31 down to 0 are checked
// against the configuration folder, and every program that differs is
// loaded in boot mode (the run itself is loader::AutoLoadRun; this window
// gives it the controller, the loader window's loads and a text screen).
// The host starts the same run without questions (RunFromApi).
//
// Made and run on the thread that runs GUI requests; the handler keeps it
// in loaderWindows[kLoaderAutol]. Deletes itself once its window is gone.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tavi/tools/loader/auto_load.h"
#include "tavi/tools/loaderwin/sboot.h"

namespace tavi {

class STextWindow;

class AUTOLDLG : public SBOOT, private loader::AutoLoadHost, private loader::CompileNeedHost {
public:
    static constexpr int kClientWidth = 605;   // 1.5 x 450 - 70
    static constexpr int kClientHeight = 358;

    AUTOLDLG(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot);
    ~AUTOLDLG() override;

    HWND Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND owner = nullptr,
                DWORD exStyle = 0) override;
    void SaveExtraSettings(HANDLE file) override;
    void LoadExtraSettings(HANDLE file) override;
    int SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed) override;
    int CreateExtraControls() override;

    // The host's run: every load box checked, no question asked; the run's
    // error count.
    long RunFromApi(int compileTest);
    void SetSlaveRange(int first, int last);
    bool RunActive() const { return run_.Running(); }
    // The slave the run is serving.
    int RunSlave() const { return run_.CurrentSlave(); }
    // The errors the run has counted so far.
    long RunErrors() const { return run_.Errors(); }
    // The text screen's lines (tests).
    std::string ScreenText() const;

    void OnVerifyDb();
    // Ends the run after its current step; the buttons enabled again.
    void OnStop() override;
    void OnRun();
    void EnableLoadBoxes();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // In a host's run the failure also goes into the report.
    void ReportFailure(const char *text) override;

private:
    long Run(bool confirm, bool unattended);
    static void NoteDeclined(void *self, const std::string &caption, const std::string &text);

    // AutoLoadHost
    void Print(int column, uint32_t colour, bool newLine, const std::string &text) override;
    bool SlaveName(int slave, std::string *name) override;
    int CoreType(int slave) override;
    void ShowSlave(int slave, const char *suffix) override;
    int TestCompileNeed(int slave) override;
    int VerifySlaveVersions(int slave) override;
    uint32_t VersionDiff(int slave) override;
    int ProbeBootMode(int slave) override;
    void RequestBootMode(int slave) override;
    void TakeBootMode(int slave) override;
    bool InBootMode(int slave) override { return bootSlave_ == slave; }
    void SendResyncFrame(int slave) override;
    int LoadKind(int slave, int row, bool confirm) override;
    void CopyFailLines() override;
    void ReturnToNormal(int slave) override;
    void PausePolling() override;
    void ResumePolling() override;
    void RequestGuiReload() override;
    bool StopRequested() override;
    bool AskStart() override;
    void ClearScreen() override;
    void Sleep(int ms) override { ::Sleep(DWORD(ms)); }
    uint64_t NowMs() override { return GetTickCount64(); }
    // CompileNeedHost
    int CompileMainProgram(int slave, long mode) override;
    bool SlaveFolder(int slave, std::string *folder) override;

    // The loader engine's status lines: the red ones of a load are kept for
    // the report.
    void Print(const std::string &text, uint32_t colour) override;

    bool Checked(int command) const;
    void SetChecked(int command, bool on);

    loader::AutoLoadRun run_;
    std::unique_ptr<STextWindow> screen_;
    int bootSlave_ = -1;             // the slave the run put into boot mode
    std::vector<std::string> failLines_;
    bool closeAfterRun_ = false;
    WPARAM closeWParam_ = 0;
    int32_t savedConfirm_ = 0;
    int32_t savedBoxes_[loader::kAutoLoadRowCount] = {1, 1, 1, 1};
};

}  // namespace tavi
