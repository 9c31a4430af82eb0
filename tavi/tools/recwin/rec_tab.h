// The record tab container ("Data collection ver 2.119"): one frame that
// shows the windows of sessions A to H as tabs, with an "X" button that
// closes the selected tab, a "+" button that opens the next free session,
// a recording indicator per tab, and its settings file "rectab.sav".
//
// Lifetime: it deletes itself when destroyed (Lifetime::DeletesItself) and
// clears the controller's container field then. GUI-request thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/tools/recwin/rec_files.h"
#include "tavi/tools/recwin/rec_layout.h"
#include "tavi/windows/panel/prop_page.h"

namespace tavi {

class COMHAND;
class RecWin;

constexpr UINT kIdCloseTab = 6024;
constexpr UINT kIdAddTab = 6025;

class RecTab : public winlib::FrameWindow {
public:
    RecTab(COMHAND *controller, COLORREF background);
    ~RecTab() override;

    HWND Create(const char *className, const RECT &rect);
    BOOL DestroyWindow() override;

    virtual void LayoutTabs();
    void AddSession(int session);
    void SelectSession(int session);
    void ShowTab(int tab);
    int CurrentSession() const;
    void SetTabText(int tab);
    void UpdateTabTexts();
    void SyncOnTopButtons(RecWin *window);
    void SaveSettings();
    void LoadSettings();

    int TabCount() const { return count_; }
    int SessionOfTab(int tab) const { return tab >= 0 && tab < count_ ? sessions_[tab] : -1; }
    bool CloseButtonShown() const;
    bool AddButtonShown() const;
    bool ShowsMenu(HMENU menu) const;
    const char *className = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CloseSelectedTab();
    void RemoveTab(int tab);
    void OpenNextSession();
    void DrawIndicators(HDC dc, bool all);
    void Paint(HDC dc);

    COMHAND *com_;
    COLORREF background_;
    HBRUSH brush_ = nullptr;
    std::unique_ptr<PropPageBase> strip_;
    int sessions_[recwin::kUserSessions] = {};
    int count_ = 0;
    recwin::RecTabFile saved_;
    winlib::Button close_, add_;
    winlib::ToolTip tips_;
    recwin::TabLayout layout_;
    HWND previousFocus_ = nullptr;
    HMENU placeholder_ = nullptr;
    HDC indicatorDC_ = nullptr;
    HBITMAP indicatorBitmap_ = nullptr;
    HGDIOBJ indicatorOld_ = nullptr;
    HBRUSH indicatorBrush_ = nullptr;
    HPEN indicatorPen_ = nullptr;
    std::uint32_t tick_ = 0;
    int drawnState_[recwin::kUserSessions] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace tavi
