// The EtherCAT test terminal (EtcWin): a command terminal that the master's
// medium makes and owns. It shows the master's lines, runs the 17 commands
// that call the master's operations, and shows the slaves' distributed
// clocks in a view above the text, refreshed by its 100 ms timer.
//
// The master's lines reach it through an EtcTerminalSink, which the medium
// keeps as long as the master: lines of other threads go through the
// terminal's ring; lines that a command prints on the window's own thread
// are shown at once, in order with the command's output.
//
// Lifetime: made on the thread that runs GUI requests, hidden instead of
// closed by the user, destroyed when the medium closes (the object deletes
// itself with its window).
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "tavi/core/medium/ecat/ecat_master.h"
#include "tavi/windows/ecat/clock_view.h"
#include "tavi/windows/terminal/terminal.h"

namespace tavi {
class WinProgBar;
}

namespace tavi::ecat {

class EtcWin;

class EtcTerminalSink : public EcatTerminal {
public:
    EtcTerminalSink();
    ~EtcTerminalSink() override;
    void Print(uint32_t colour, const char *text, bool highlight) override;
    void ProgressOpen(const char *title, int range) override;
    void ProgressStep(int position) override;
    void ProgressClose() override;

    // The window, while it exists.
    void Attach(EtcWin *window);
    void Detach(EtcWin *window);
    HWND Window() const;
    // Destroys the window: at once on its own thread, else by a message to
    // it (its thread destroys it when it gets there).
    void CloseWindow();

private:
    mutable std::mutex lock_;
    EtcWin *window_ = nullptr;
    HWND hwnd_ = nullptr;
    DWORD thread_ = 0;
    std::unique_ptr<WinProgBar> progress_;  // on the window's thread only
};

class EtcWin : public TermCom {
public:
    static constexpr COLORREF kBackground = 0xCDC8EB;
    static constexpr const char *kTitle = "Etercat ver 1.11";
    static constexpr const char *kSettingsFile = "ectest.sav";
    enum MenuId : UINT { kMenuClockSync = 1124, kMenuClockView = 1125, kMenuResetDiff = 1126 };
    static constexpr UINT_PTR kClockTimer = 0;
    static constexpr UINT kClockTimerMs = 100;
    static constexpr COLORREF kHighlight = 0x00FFFF;
    // Destroys the window from its own thread (posted by CloseWindow).
    static constexpr UINT kDestroyMessage = WM_APP + 0x4E1;

    EtcWin(std::shared_ptr<EtcTerminalSink> sink, std::weak_ptr<EcatMaster> master);
    ~EtcWin() override;

    // The window with its menu, settings file, print ring and timer; shown
    // or hidden as asked. Null when it cannot be made.
    HWND Create(bool show);
    BOOL DestroyWindow() override;

    // A line printed by a command while it runs on the window's thread.
    void CommandLine(const char *text, COLORREF colour, bool highlight);
    bool RunningCommand() const { return running_; }

    void ToggleClockView();
    void ToggleClockSync();
    void ResetClockDifferences();
    // One tick of the clock timer (what WM_TIMER does).
    void OnClockTick();

    bool ClockViewOn() const { return clockView_; }
    bool ClockSyncOn() const { return clockSync_; }
    const ClockView &Clocks() const { return clocks_; }

protected:
    void RunCommand(std::int32_t id) override;
    void OnFunctionKey(LPARAM keyData) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnWindowGone() override;

private:
    friend EtcWin *MakeEtcWin(const std::shared_ptr<EtcTerminalSink> &, const std::weak_ptr<EcatMaster> &, bool);
    void RunCall(EcatMaster &m, std::int32_t id);
    void SetMenuChecks();
    void DrawClockView(HDC dc);
    void PlaceTextArea();
    void ReadClocks(EcatMaster &m);
    void Tick(EcatMaster &m);

    std::shared_ptr<EtcTerminalSink> sink_;
    std::weak_ptr<EcatMaster> master_;
    HMENU menu_ = nullptr;
    bool clockView_ = false;
    bool clockSync_ = true;
    int ticks_ = 0;
    bool running_ = false;   // a command runs
    bool ticking_ = false;   // the clock timer's work runs
    ClockView clocks_;
    bool *goneFlag_ = nullptr;  // set when the object deletes itself during its creation
};

// Makes the terminal on this thread with its sink attached; null when it
// cannot be made.
EtcWin *MakeEtcWin(const std::shared_ptr<EtcTerminalSink> &sink, const std::weak_ptr<EcatMaster> &master, bool show);

}  // namespace tavi::ecat
