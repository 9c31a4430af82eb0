// The communication status window (COMST) of one controller: its settings,
// error counters, environment errors, queue levels and history logger
// state, with the buttons and menus of the controller's main commands; and
// the statistics window (Traffic) with the traffic counters, byte totals and
// rates. Both live on the thread that runs GUI requests, read the
// controller through ComStatusSource and delete themselves when destroyed.
// The controller's threads reach them only by posted notices.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "platform/winlib/menu.h"
#include "tavi/windows/comstatus/status_source.h"
#include "tavi/windows/comstatus/status_view.h"
#include "tavi/windows/controls/prog_bar_win.h"

namespace tavi {

// Notices from the controller to the status window.
constexpr UINT UM_COUNTER_CHANGED = 2024;   // wParam: statistics code
constexpr UINT UM_QUEUE_CHANGED = 2025;
constexpr UINT UM_SETTINGS_CHANGED = 2026;
constexpr UINT UM_HISTORY_PROGRESS = 2027;  // wParam: records written, lParam: 1 when final

class COMST : public winlib::FrameWindow {
public:
    static constexpr const char *kClassName = "dlgsocwin";
    static constexpr COLORREF kBackground = 0xE6E6E6;
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 576;
    static constexpr UINT kTopmostButtonId = 2434;

    explicit COMST(ComStatusSource &source);
    ~COMST() override;

    HWND Create(const char *title, DWORD style, POINT topLeft);
    BOOL DestroyWindow() override;

    void UpdateHistoryPane();
    void FillClientsMenu(int index);
    void EnableNetworkMenu();
    void SetCounterLabels();
    void DrawSettings(HDC dc);
    void DrawCounter(HDC dc, int code);
    void DrawQueueLevels(HDC dc);

    // For tests: the label rows, what each value row shows now, the pane's
    // colour, the menus and the buttons.
    const StatusLabel &Label(int row) const { return labels_[row]; }
    std::string ValueText(int row) const;
    COLORREF ValueColour(int row) const;
    int32_t DrawnQueueLevel(int slave) const { return queueDrawn_[slave]; }
    COLORREF PaneColour() const { return paneColour_; }
    HMENU NetworkMenu() const { return networkMenu_; }
    HMENU EnvMenu() const { return envMenu_; }
    HWND Button(int id) const;
    hisDlg *HistoryDialog() const { return history_; }
    int CounterDraws() const { return counterDraws_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void DrawValue(HDC dc, int row, const char *text, COLORREF colour);
    void OnCommand(UINT id);
    // A notice taken off the queue: its pending flag is cleared; true when
    // it is to be drawn now (false while a like one waits behind it and
    // fewer than limit were skipped in a row).
    bool TakeNotice(UINT message, int code, bool sameCodeOnly, int *run, int limit);
    void OnCounterNotice(int code);
    void OnQueueNotice();
    void OnSettingsChanged();
    void OnHistoryProgress(WPARAM count, LPARAM final);
    void ResetCounters();
    void OpenHistoryConfig();
    void ClearPendingNotices();

    ComStatusSource &source_;
    COLORREF background_ = kBackground;
    int clientWidth_ = kStatusClientWidth;
    int clientHeight_ = kStatusClientHeight;
    winlib::Button buttons_[kStatusButtonCount];
    winlib::Button topmost_;
    std::unique_ptr<STRECT> frames_[5];
    int32_t queueDrawn_[32];
    StatusLabel labels_[kStatusLabelRows];
    // What each label row shows as its value (drawn or not).
    struct ValueCell {
        char text[40];
        COLORREF colour;
    } values_[kStatusLabelRows] = {};
    int counterRun_ = 0;
    int queueRun_ = 0;
    int counterDraws_ = 0;
    HMENU networkMenu_ = nullptr;
    HMENU envMenu_ = nullptr;   // the recent configuration files
    HMENU clientMenus_[2] = {};
    hisDlg *history_ = nullptr;
    COLORREF paneColour_ = kPaneIdle;
    bool attached_ = false;
};

class Traffic : public winlib::FrameWindow {
public:
    static constexpr const char *kClassName = "dlgsocwin";
    static constexpr UINT kResetId = 3024;
    static constexpr UINT kCloseId = 3025;
    static constexpr UINT_PTR kTimerId = 1;

    explicit Traffic(ComStatusSource &source);
    ~Traffic() override;

    HWND Create(const char *title);

    // For tests.
    const TrafficRates &Rates() const { return rates_; }
    HWND ButtonWindow(UINT id) const { return id == kResetId ? reset_.GetHwnd() : close_.GetHwnd(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void DrawNumbers(HDC dc, bool ratesToo);
    void Refresh(int index);
    void Reset();
    uint64_t Reads() const;

    ComStatusSource &source_;
    winlib::Button reset_;
    winlib::Button close_;
    std::unique_ptr<STRECT> frames_[2];
    TrafficRates rates_;
    // Counters and totals are shown from a base that "Reset" takes.
    uint64_t base_[kTrafficCounters + 3] = {};
};

// Opens the status window at topLeft; null (after the failure box) when it
// cannot be made. The window deletes itself when destroyed.
HWND MakeStatusWindow(ComStatusSource &source, POINT topLeft);
// Opens the statistics window; null (after the failure box) when it cannot.
HWND MakeTrafficWindow(ComStatusSource &source);

}  // namespace tavi
