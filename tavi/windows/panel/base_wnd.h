// The widget panel (baseWnd): a frame window on which a tool window places
// drawn widgets by pixel coordinates (push buttons, labels, one-line edit
// fields with optional name completion, frames, progress bars, tab strips)
// and whose buttons and fields fire plain callbacks through one command
// table (panel_commands.h).
//
// Messages that name a command: WM_COMMAND with the whole wParam 1024 + n
// (so only notification code 0), every message 6024 .. 9023 (the edit
// fields' Enter and Esc messages: windows built on the panel must not use
// that range for anything else), and scroll messages of child controls
// with id 9024 + n. They are taken before anything else.
//
// The completion fields share one list window, made with the first of
// them and owned by the panel; it is hidden when the keyboard focus leaves
// both the panel and the list.
//
// Lifetime: a panel deletes itself when its window is destroyed
// (Lifetime::DeletesItself, a frame the user closes) unless its maker asks
// to delete it. Everything runs on the thread that made the window.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/controls/text_button.h"
#include "tavi/windows/font/label.h"
#include "tavi/windows/lists/var_list.h"
#include "tavi/windows/panel/grid_bar.h"
#include "tavi/windows/panel/panel_commands.h"
#include "tavi/windows/panel/panel_button.h"
#include "tavi/windows/panel/prop_page.h"

namespace tavi {

class textFont;

class baseWnd : public winlib::FrameWindow {
public:
    static constexpr COLORREF kEditedColor = 0x96FAFF;
    static constexpr COLORREF kLabelTextColor = 0x1E1400;
    static constexpr std::int32_t kAllPages = -1;
    static constexpr std::size_t kFieldRecordSize = 120;  // one field text in a settings file
    static constexpr std::int32_t kCaretParked = -100;

    explicit baseWnd(COLORREF background, winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);
    ~baseWnd() override;

    // The panel's class (double-clicks on; it erases its own background).
    static const char *ClassName();
    // Makes the frame window (the widgets come after it) and its tool tips.
    HWND Create(const char *title, DWORD style, const RECT &rect, HWND parent = nullptr, DWORD exStyle = 0);

    // ---- widgets (client pixels; n = the command table's length before the call)
    // Entries n (click), n + 1 (press), n + 2 (release; press and release
    // without callback when their argument is kNoCommand). Styles with
    // bits 0x0B (default push, check, three-state, group, radio) make a
    // CButtonColor, others a DrCButtonA; control id 1024 + n.
    winlib::Button *AddButton(int x, int y, int width, int height, const char *text, PanelCallback callback,
                              DWORD style, const char *toolTip, std::intptr_t click, std::intptr_t press,
                              std::intptr_t release);
    // font null: the shared label font.
    STRW *AddLabel(int x, int y, const char *text, COLORREF textColor, std::int32_t flags, COLORREF background,
                   std::int32_t capacity, textFont *font = nullptr);
    // Entries n (Enter, with the callback) and n + 1 (Esc, none); messages
    // 6024 + n and 6025 + n. listKind 0: a plain field; otherwise a
    // completion field over names (a FuncList keeping functionList when it
    // is not 0, else a VarList).
    TextButton *AddEditField(int x, int y, int width, int height, COLORREF textColor, PanelCallback callback,
                             std::intptr_t argument, int listKind, CompletionNames names, std::int32_t functionList,
                             COLORREF background, textFont *font = nullptr);
    STRECT *AddFrame(int x, int y, int width, int height, std::int32_t frameWidth);
    // A ProgBarGrid (in the shared label font) when tickSpacing > 0, else a
    // ProgBar; on every page.
    ProgBar *AddProgressBar(int x, int y, int width, int height, std::int32_t frameWidth, COLORREF background,
                            COLORREF barColor, std::int32_t tickSpacing);
    void SetButtonFont(HFONT font);

    // ---- settings files
    // The 120-byte text of every edit field in creation order; loading
    // stops at the first short record (a longer text than 119 characters
    // is cut).
    void SaveFieldTexts(HANDLE file) const;
    void LoadFieldTexts(HANDLE file);
    // The 44-byte placement; loading applies it hidden (the owner shows the
    // window) and refuses a damaged record.
    virtual bool SaveSettings(HANDLE file);
    virtual bool LoadSettings(HANDLE file);

    HDC GetDrawDC();
    void ReleaseDrawDC(HDC dc);
    winlib::Window *GetParentWindow() const;
    // Stores the placement when a placement file is named, then destroys
    // the window.
    BOOL DestroyWindow() override;

    // ---- routing (also what the window procedure calls)
    void FocusFieldAt(std::int32_t x, std::int32_t y);
    void UpdateCursor(POINT point, bool setArrow);

    // ---- state
    PanelCommands &Commands() { return commands_; }
    std::int32_t LastCommandIndex() const { return commands_.LastIndex(); }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TextButton *Field(int i) const;
    int FocusedField() const { return focused_; }
    ListCol *CompletionList() const { return completionList_.get(); }
    bool ShiftFlag() const { return shift_; }
    bool CtrlFlag() const { return ctrl_; }
    COLORREF Background() const { return background_; }
    HBRUSH BackgroundBrush() const { return brush_; }
    winlib::ToolTip &ToolTips() { return toolTip_; }
    const std::vector<std::unique_ptr<ProgBar>> &ProgressBars() const { return progressBars_; }

    // Settings file of the placement (empty: none).
    char placementFile[MAX_PATH] = {};
    std::int32_t currentPage = 0;

protected:
    virtual void OnShiftKey() {}
    virtual void OnTabClick(int strip, int tab) {}
    virtual void Paint(HDC dc);
    virtual void ShowStatus(const char *text, COLORREF color) {}
    virtual void OnChar(int character);
    virtual void OnSpecialKey(int code);
    virtual void OnFunctionKey(LPARAM keyData) {}
    // True when the key was used (the rest of the key handling is skipped).
    virtual bool OnControlKey(WPARAM virtualKey, LPARAM keyData) { return false; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool OnPage(std::int32_t page) const { return page == currentPage || page == kAllPages; }

    // Filled by the windows built on the panel (no add operation).
    std::vector<std::unique_ptr<PropPageBase>> tabStrips_;

private:
    ListCol *SharedCompletionList();
    HWND CompletionListWindow() const { return completionList_ ? completionList_->GetHwnd() : nullptr; }
    void HideCompletionList();
    void PlaceCaret() const;
    // fromList: posted by the completion list as it lost the focus to `to`.
    void OnKillFocus(HWND to, bool fromList);

    COLORREF background_;
    HBRUSH brush_;
    winlib::ToolTip toolTip_;
    PanelCommands commands_;
    std::vector<std::unique_ptr<winlib::Button>> buttons_;
    std::vector<std::unique_ptr<STRECT>> frames_;
    std::vector<std::unique_ptr<STRW>> labels_;
    std::vector<std::unique_ptr<TextButton>> fields_;
    std::vector<std::unique_ptr<ProgBar>> progressBars_;
    std::unique_ptr<ListCol> completionList_;
    int focused_ = -1;
    bool shift_ = false;
    bool ctrl_ = false;
    bool closing_ = false;
    HWND lastFocus_ = nullptr;  // the window that last took the focus from the panel
    HGDIOBJ drawDCFont_ = nullptr;  // what GetDrawDC's font replaced
};

}  // namespace tavi
