// SBOOT: the frame window every loader window of a communication handler
// derives from. It works on one slave at a time: the slave's number, name,
// core type and mode, the current image file with a history of 40 files,
// the buttons for boot and normal mode, file choice, compare and closing,
// nine status lines in three columns and a progress bar; it runs the loader
// engine's commands (load, verify, compare) for the kinds its subclass
// chooses, and keeps a settings file of its own.
//
// The slave's mode reaches the window through the handler's loader poll
// list: the reader thread offers each report (OnSlaveState), which is only
// stored and posted (message 2024); the window's own thread draws the mode
// label and enables the buttons. The window is in the poll list from
// Create until its window goes, whatever ends it (Close, WM_CLOSE, the
// handler's teardown destroying it directly).
//
// Made, shown and destroyed on the thread that runs GUI requests. Deleted
// by its owner (the handler's teardown or the opener's failure path) or,
// when closed by the user, deletes itself once its window is gone.
#pragma once
#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/core/loader/loader_poll_list.h"
#include "tavi/core/sync/lock.h"
#include "tavi/tools/loader/loader_link.h"
#include "tavi/tools/loaderwin/loader_choices.h"
#include "tavi/tools/loaderwin/loader_settings.h"
#include "tavi/tools/loaderwin/mode_report.h"

namespace tavi {

class COMHAND;
class CButtonColor;
class ListBox;
class ProgBar;
class TextButton;

// The message the window posts itself for a taken mode report.
constexpr UINT kMsgLoaderMode = 2024;

class SBOOT : public winlib::FrameWindow, public loader::LoaderPollClient, protected loader::LoaderUi {
public:
    static constexpr int kButtonSlots = 20;
    static constexpr int kStatusLines = 9;
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 380;

    // id: kept only. openerSlot: the handler's pointer to this window,
    // cleared when the window closes (may be null).
    SBOOT(int id, COLORREF background, COMHAND *com, SBOOT **openerSlot);
    ~SBOOT() override;

    // Creates the window (the resizing frame and maximize box taken away),
    // its controls, reads the settings file and enters the window in the
    // poll list. Null when a control could not be made.
    virtual HWND Create(const char *className, const char *title, DWORD style, const RECT &rect,
                        HWND owner = nullptr, DWORD exStyle = 0);
    // Writes the settings file, then destroys the window.
    BOOL DestroyWindow() override;

    // --- the subclasses' operations
    // Extra settings after the file history (the file is positioned there).
    virtual void SaveExtraSettings(HANDLE file) {}
    virtual void LoadExtraSettings(HANDLE file) {}
    // Enables each button whose mask shares a bit with the slave mode;
    // boot mode writes `stopcnt` 1 to the slave, normal mode asks all slaves
    // for their states.
    virtual void EnableByMode();
    // 1 when the subclass's controls were made.
    virtual int CreateExtraControls() { return 1; }
    // The compare of the chosen kind ("Compare", Ctrl+C, compare after load).
    virtual void CompareSelected() {}
    // Takes the slave number field: 0 when the number was refused (the
    // current slave is put back) or the window could not be entered in the
    // poll list again, else 1.
    virtual int SelectSlave(const char *suffix, int setDefaultFile, int clearStatus, int slaveNamed);

    // A mode report (reader thread, or any thread for a refresh: mode 8,
    // status -1). Stores and posts only.
    void OnSlaveState(int mode, int status, int code) override;
    // The loader poll runs again: the next report is taken.
    void OnPollResumed() override { filter_.Done(); }

    // --- status lines
    void PrintStatus(const char *text, COLORREF colour, int column);
    void ClearStatus() override;
    void ShowStatusRow(const char *first, const char *second, const char *third, COLORREF c1, COLORREF c2,
                       COLORREF c3);
    void ShowClearText(const char *pageName, bool on, COLORREF colour);
    // The page clear's text now shown (empty: none).
    std::string ClearText() const { return clearText_; }

    // --- the file
    // The path (or the file field's text, for null) becomes the current
    // file: the head of the history and the file field's text.
    void PutFileFirst(const char *path);
    // The entry chosen in the history list becomes the current file; the
    // list closes.
    void TakeFileFromList();
    void OnFile();
    void SetDefaultFile(const char *suffix, int slaveNamed);
    // Puts the slave number into the slave field (SelectSlave takes it from there).
    void SetSlaveField(int slave);

    // --- commands on a program kind
    // 1 verified, 0 failed or refused, -1 declined.
    int LoadKind(int kind, bool confirm, bool pausePolling);
    void ShowAttributes(int kind);
    int CompareKind(int kind, bool codeOnly, bool checkSize);
    void OnBoot();
    void OnNormal();

    // --- state (for the handler and tests)
    std::string SlaveNameLabel() const { return slaveName_; }
    std::string StateLabel() const { return stateLabel_; }
    int Slave() const { return slave_; }
    int SlaveMode() override { return filter_.Mode(); }
    bool Busy() const { return filter_.Busy(); }
    void ClearBusy() { filter_.Done(); }
    int CoreType() const { return coreType_; }
    // The file field's path: the whole path put there, unless the field
    // was edited since (the field shows 119 characters at most).
    std::string CurrentFile() const;
    // The slave's program file of the program language ("txt").
    std::string ProgramFile() const;
    std::string ModeLabelText() const;
    std::string StatusText(int line, int column) const;
    const loader::FileHistory &History() const { return history_; }
    const char *Extension() const { return extension_.c_str(); }
    int Selection() const { return selection_; }
    bool ButtonEnabled(int command) const;
    COMHAND *Handler() const { return com_; }
    // The slave number field (0) and the file field (1); null for others.
    TextButton *Field(int index) const;
    ListBox *HistoryList() const { return historyList_.get(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnWindowGone() override;

    // A button (push, check or radio by style) in a slot with its mask and
    // tool tip; null (reported "Fail to create  button") when it could not
    // be made.
    CButtonColor *AddButton(const char *text, UINT command, int mask, const char *tooltip, const RECT &rect,
                            DWORD style);
    CButtonColor *AddControl(const loader::ChoiceControl &c);
    CButtonColor *Button(int command) const;
    void SetButtonMask(int command, int mask);
    // An etched frame around a group of controls (drawn with the window).
    void AddFrame(const RECT &rect);
    // The subclass's look: the slave name and "State" labels emptied (the
    // name comes back with the next slave chosen), the two fields' text in
    // the given colour.
    void EmptySlaveLabels();
    void SetFieldTextColour(COLORREF colour);
    // A failure of the window itself ("Fail to register boot window"): a
    // message box, or in a run nobody watches (loader::UnattendedLoads on
    // this thread) a red status line.
    virtual void ReportFailure(const char *text);

    // What the subclass sets in its constructor.
    std::string extension_;
    std::string settingsFile_;
    std::string suffix_;
    int selection_ = 1;
    bool extensionCheck_ = true;
    bool enableByModeFlag_ = true;
    bool showModeLabel_ = true;

    COMHAND *com_;
    SBOOT **openerSlot_;
    COLORREF background_;
    HBRUSH backgroundBrush_ = nullptr;
    int id_;
    std::atomic<int> slave_{0};   // read by the reader thread's reports
    std::atomic<int> coreType_{0};
    loader::ModeReportFilter filter_;
    bool compareMode() const;
    bool bootAccess() const;

private:
    struct Slot {
        int mask = 0;
        int command = 0;
        CButtonColor *button = nullptr;
    };
    struct Label {
        int x, y;
        std::string text;
        COLORREF colour;
    };
    struct SlaveLink;
    // The image file and the extension a command on the kind checks.
    std::string KindFile(int kind) const;
    std::string KindExtension(int kind) const;

    bool MakeControls();
    void LoadSettings();
    void SaveSettings();
    void Unregister(bool report);
    void Paint(HDC dc);
    void ShowSlaveMenu(POINT at);
    void SetClearText(const std::string &text, COLORREF colour);
    void ShowHistoryList();
    void SetFileField(const std::string &path);
    // The drawn fields' focus, keys and mouse.
    void FocusField(int index, bool caretToEnd);
    void PlaceCaret() const;
    bool OnFieldKeyDown(WPARAM key, LPARAM data);
    bool OnFieldChar(int character);
    void OnFieldMouse(UINT message, WPARAM wParam, LPARAM lParam);
    void OnFieldFocus(bool gained, HWND other);
    void UpdateSlaveLabels();
    void OnCommand(UINT id);
    RECT ModeLabelRect() const;
    RECT StatusRect() const;
    std::string SlaveNameText(int slave) const;

    // LoaderUi (the engine's status lines and progress)
    void Print(const std::string &text, uint32_t colour) override;
    void PrintOver(const std::string &text, uint32_t colour) override;
    void Progress(int position, int range) override;
    void ShowClearText(const std::string &page, uint32_t colour) override;
    void PumpPaint() override;
    bool EscPressed() override;
    void Sleep(int ms) override { ::Sleep(DWORD(ms)); }
    uint64_t NowMs() override { return GetTickCount64(); }
    std::string ResultText(int result, const char *name) override;

    std::array<Slot, kButtonSlots> slots_{};
    std::unique_ptr<TextButton> slaveField_, fileField_;
    std::string filePath_;        // the whole path the file field shows
    int focusedField_ = -1;
    bool shift_ = false;          // the left Shift key is held
    std::unique_ptr<ListBox> historyList_;
    std::unique_ptr<winlib::Button> arrow_;
    std::unique_ptr<ProgBar> progress_;
    winlib::ToolTip tips_;
    std::vector<RECT> frames_;
    loader::FileHistory history_;
    std::string slaveName_, coreName_;
    std::string stateLabel_ = "State";
    COLORREF fieldTextColour_ = 0;
    std::string clearText_;
    COLORREF clearColour_ = 0;

    mutable RecursiveLock windowLock_;   // the mode label
    std::string modeText_;
    COLORREF modeColour_ = 0;

    std::string status_[kStatusLines][3];
    COLORREF statusColour_[kStatusLines][3] = {};
    int line_ = 0;
    bool registered_ = false;
    bool removed_ = false;        // out of the poll list for good
    bool createFailed_ = false;   // the opener deletes the object then
};

}  // namespace tavi
