// The frequency analyzer window (FreqAnal): the Bode view with the sweep's
// controls, the experiment fields, two progress bars, a status line and the
// 10 ms timer that steps the sweep engine; its settings file
// "wizfranalwin.sav" in the current folder.
//
// Every window update runs on the window's thread. The host's calls
// (StartSweep, StartSweepFromFile, GetStatus, RequestStop) only exchange
// values with the engine under the analyzer lock and post the start/stop
// message.
#pragma once
#include <windows.h>

#include <string>

#include "tavi/core/sync/lock.h"
#include "tavi/tools/freqanal/bode_view.h"
#include "tavi/tools/freqanal/sweep_link.h"
#include "tavi/tools/sweep/sweep_engine.h"

namespace tavi {

class COMHAND;

constexpr UINT UM_FREQ_START_STOP = 21124;   // wParam 0 start, 1 stop

class FreqAnal : public BodeView {
public:
    enum Button { kStart, kContinue, kSingle, kClearInf, kDelete, kDeleteAll, kStop, kButtons };
    static constexpr const char *kSettingsFile = "wizfranalwin.sav";

    // openedByController: the title shows the medium and configuration.
    FreqAnal(COLORREF background, COMHAND *controller, bool openedByController);
    ~FreqAnal() override;

    HWND Create(const char *title, DWORD style, const RECT &rect, HWND parent = nullptr);

    // ---- the host's side (any thread)
    int StartSweep(const sweep::SweepStart &start);
    // Reads the point list, then as StartSweep.
    int StartSweepFromFile(const char *pointsFile, sweep::SweepStart start);
    int GetStatus(double *frequency, double *percent, int32_t *errorCode, char *status);
    void RequestStop();

    // ---- the window
    void UpdateButtons() override;
    void SelectPlot(int n) override;
    void DeleteAllPlots() override;
    void RefreshTitle();
    void ShowStatus(const char *text, COLORREF colour) override;

    sweep::SweepEngine &Engine() { return engine_; }
    winlib::Button *ActionButton(int b) const { return buttons_[b]; }
    const char *StatusText() const { return status_ ? status_->Text() : ""; }
    COMHAND *Controller() const { return controller_; }

    // Stops a running sweep, saves the settings file, destroys the window.
    BOOL DestroyWindow() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    class View : public sweep::SweepView {
    public:
        explicit View(FreqAnal &w) : w_(w) {}
        void ShowStatus(const char *text, uint32_t colour) override { w_.ShowStatus(text, colour); }
        void UpdateButtons() override { w_.UpdateButtons(); }
        void PlotsChanged() override;
        void FieldsChanged() override { w_.ShowFields(); }
        void ShowProgress(int32_t value, int32_t range, int32_t marker, double percent) override;

    private:
        FreqAnal &w_;
    };

    static void OnStart(void *panel, std::intptr_t);
    static void OnContinue(void *panel, std::intptr_t);
    static void OnSingle(void *panel, std::intptr_t);
    static void OnClearInf(void *panel, std::intptr_t);
    static void OnDeletePlot(void *panel, std::intptr_t);
    static void OnDeleteAllPlots(void *panel, std::intptr_t);
    static void OnNameField(void *panel, std::intptr_t);
    void Run(int kind, bool single);
    // The fields' numbers and texts into the engine (edited texts only).
    void ReadFields();
    // The engine's numbers and names into the fields, the range to the graphs.
    void ShowFields();
    void SaveWindowFile();
    void LoadWindowFile();

    COMHAND *controller_;
    bool openedByController_;
    ControllerSweepSlave slaveLink_;
    View view_;
    sweep::SweepEngine engine_;
    RecursiveLock lock_;   // the analyzer lock
    int frField_ = -1, experimentField_ = -1, timingField_ = -1;
    winlib::Button *buttons_[kButtons] = {};
    STRW *status_ = nullptr;
    ProgBar *frequencyBar_ = nullptr, *overallBar_ = nullptr;
    bool lastIdle_ = true;
};

}  // namespace tavi
