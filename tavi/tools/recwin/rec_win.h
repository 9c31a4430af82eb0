// The window of one record session ("Data collection ver 2.119"): Samples
// and Rate, up to 16 variable rows of one slave with name completion, the
// mode boxes and the start and stop conditions, Start, Stop and Graph, the
// on-top button, its settings files ("rec_win%ld.sav", ".rcw") and its
// place in the tab container.
//
// Lifetime: the window deletes itself when it is destroyed
// (Lifetime::DeletesItself); its destructor clears its session's slot in the
// controller when the slot still names it. Everything runs on the thread
// that runs GUI requests; the session's thread only posts to it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "tavi/tools/record/record_session.h"
#include "tavi/tools/record/record_settings.h"
#include "tavi/tools/record/record_link.h"
#include "tavi/tools/recwin/rec_files.h"
#include "tavi/windows/lists/var_list.h"

namespace tavi {

class COMHAND;
class RecTab;

constexpr const char *kRecordCaption = "Data collection ver 2.119";

// Control and command ids of the record window.
enum RecWinId : UINT {
    kIdCircular = 1024,
    kIdUpdVars = 1025,
    kIdSync = 1026,
    kIdTrigger = 1027,
    kIdMultiSession = 1028,
    kIdStartEvent = 1124,
    kIdStopEvent = 1125,
    kIdStart = 1224,
    kIdStop = 1225,
    kIdGraph = 1226,
    kIdSaveSettings = 1324,
    kIdLoadSettings = 1325,
    kIdClearVariables = 1326,
    kIdOnTop = 2424,
    kIdClip = 20024,
    kIdClipAll = 20025,
};

// Private messages of the record window.
constexpr UINT kUmFieldEdited = 1324;    // Samples or Rate edited
constexpr UINT kUmOpenApiSession = 1764; // wParam: show, lParam: session
constexpr UINT kUmSlaveChosen = 1824;
constexpr UINT kUmRowChanged = 1924;
constexpr UINT kUmReloadRows = 1934;      // the slave database was built anew
constexpr UINT kUmRunInGui = 1944;        // wParam: a function, lParam: its argument
constexpr UINT kUmPollingResumed = 1954;  // the controller resumed its background polling
constexpr UINT kUmComChanged = 1964;      // the communication started or changed
constexpr UINT kUmFocusIfVisible = 1974;  // StopRecord: the window's part of the user stop
constexpr UINT kUmUserStop = 1984;        // a stop from another thread; wParam 1: "Upd vars" first
constexpr UINT kUmUpdVarsNotice = 26025; // to the GUI thread's main window

// The colour of a variable name (palette-relative 0x02BBGGRR): unknown
// (address -100) black, type flag bit 7 0x02A00000, a state 0x02003CBE; else
// by the address: the protected space 0x02000064, segments 2 and 3
// 0x02640064, the rest black. The caller holds the database lock.
COLORREF VarNameColor(int slave, int typeFlags, std::int32_t address, const RvxDatabase *db);
// The same under the controller's database lock.
COLORREF VarNameColor(int slave, int typeFlags, std::int32_t address, COMHAND *controller);

class RecWin : public winlib::FrameWindow, public record::RecordWindowSide {
public:
    static constexpr int kFieldSamples = 0, kFieldRate = 1, kFieldStart = 2, kFieldStop = 3, kFieldSlave = 4,
                         kFirstRowField = 5;

    RecWin(const record::RecSettings &settings, COMHAND *controller, COLORREF background, int session);
    ~RecWin() override;

    // Builds the window, its controls and menus, reads "rec_win%ld.sav".
    // Null on failure (reported).
    HWND Create(const char *className, const char *caption, DWORD style, const RECT &rect);
    BOOL DestroyWindow() override;

    // Arms a record (the Start button, F5). 0 armed, else refused.
    virtual int StartRecord();
    // One step of the session's engine (the session thread); false when the
    // window has nothing to run.
    bool SessionStep();

    void RefreshCaption();
    void RefreshUpdVarsBox();
    bool SaveWindowFile(const char *fileName);
    // False when the file is missing or damaged (the window then applies
    // its current settings).
    bool LoadWindowFile(const char *fileName, bool applyPlacement);
    void CollectSettings(record::RecSettings *out) const;
    void ApplySettings(bool updateTiming);
    const char *SettingsFileName() const { return fileName_; }

    void AddToTab(RecTab *tab);
    // Its thread did not stop: the window leaves its container for good and
    // handles no more messages of its own (it is kept, never freed).
    void Orphan();
    RecTab *Tab() const { return tab_; }
    void OnOnTop();
    std::string OnTopText() const;
    void SetOnTopText(const char *text);

    // Resolves the rows into the recorded list: 1 refused (recording) or an
    // unknown name in an API-started window, else 0.
    int RefreshVariables(bool rebuildRows, bool updateTiming);
    void SetControlsEnabled(bool enable) override;
    void FillSlaveList();
    void SelectSlave(int slave);
    void OnUpdVars();
    void HideUpdVars();
    // The exports' settings of session 0: the hardware trigger box, the
    // clip boxes (bit k: row k). 0 done, -1 not available.
    int SetTrigger(int on);
    int SetClip16(std::uint32_t mask);
    void RequestUserStop();
    // The controller resumed polling: the multi-session flag of the next
    // record and the "Upd vars" box follow.
    void OnPollingResumed();
    bool Recording() const;
    record::RecordJob *Job() const { return job_.get(); }
    // Samples, Rate and Circular as the group start sets them.
    void SetSamplesRate(std::int32_t samples, std::int32_t rate, bool circular);
    void PrepareGroupMember(bool master, std::int32_t samples, std::int32_t rate, bool circular);
    void SetCheckBox(UINT id, bool on) { SetCheck(id, on); }

    // record::RecordWindowSide
    std::int32_t StateWord() override;
    void SetStateWord(std::int32_t state) override;
    void SignalAcquisition() override;
    bool WaitStateChange(std::uint32_t ms) override;
    int RefreshVariables() override { return RefreshVariables(false, true); }
    void SetCaption(const char *text) override;
    void SetTimingLabels(const char *hz, const char *msec, const char *fr, const char *length) override;
    bool PostStatus(int line) override;
    void DrawStatus(int line) override;
    void SetProgress(int percent) override;
    void PostFinished(int result) override;
    void PostError() override;
    void PostEnded() override;
    void PausePollingForRecord() override;
    void RunUpdVars() override { OnUpdVars(); }
    void SignalReload() override;
    bool Visible() override;

    int Session() const { return session_; }
    int Slave() const { return slave_; }
    int RowCount() const { return rowCount_; }
    const char *RowText(int row) const;
    void SetRowText(int row, const char *text);
    COLORREF RowColor(int row) const;
    const std::vector<record::RecVariable> &Recorded() const { return recorded_; }
    HMENU MenuBar() const { return menuBar_; }
    bool Checked(UINT id) const;
    HWND Control(UINT id) const;
    // Hands a typed key or character to a field (tests and the keyboard).
    void FocusField(int field);
    int CurrentField() const { return current_; }

    bool apiStarted = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // An orphaned window is never freed: its thread may still run on it.
    void OnWindowGone() override;

private:
    struct Check {
        UINT id;
        const char *text;
        const char *tip;
    };
    bool MakeButton(winlib::Button &b, UINT id, const char *text, DWORD style, int x, int y, int w, int h,
                    const char *tip);
    void BuildVariableRows();
    void BuildMenus();
    void LayoutHeight();
    void Paint(HDC dc);
    void OnCommand(UINT id);
    void OnKeyDown(WPARAM key, LPARAM data);
    void OnChar(int character);
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    TextButton *Field(int i) const;
    int FieldCount() const { return kFirstRowField + rowCount_; }
    void PlaceCaret() const;
    void RedrawField(int i);
    void SetCheck(UINT id, bool on);
    void FocusIfVisible();
    void EnableControl(UINT id, bool on);
    void UpdateModeAvailability();
    void SaveAs(bool save);
    void DetachSessionsMenu();
    // A settings file read and checked (false: missing or damaged), and
    // what it holds put into the window.
    bool ReadSettingsFile(const char *fileName, recwin::RecWinFile *f) const;
    void ApplyWindowFile(const recwin::RecWinFile &f, bool applyPlacement);
    // Clears the controller's slot when it still names this window.
    void LeaveSlot();
    void UpdateTiming();
    void FollowDatabase();
    const RvxDatabase *rowsDb_ = nullptr;

    COMHAND *com_;
    COLORREF background_;
    HBRUSH brush_ = nullptr;
    int session_;
    char fileName_[32] = {};
    record::RecSettings settings_;
    HFONT font_ = nullptr;   // the controller's
    winlib::ToolTip tips_;
    winlib::Button circular_, updVars_, sync_, trigger_, multi_, startEvent_, stopEvent_, start_, stop_, graph_,
        onTop_, clipAll_;
    winlib::Button clip_[recwin::kMaxRows];
    bool clipOffered_ = false;
    std::unique_ptr<TextButton> samples_, rate_, startCond_, stopCond_, slaveField_;
    std::unique_ptr<VarList> rows_[recwin::kMaxRows];
    char rowKeep_[recwin::kMaxRows][recwin::kRowTextSize] = {};
    char typeLetter_[recwin::kMaxRows] = {};
    int rowCount_ = 0;
    std::unique_ptr<ListBox> slaveList_;
    std::vector<int> slaveListSlaves_;
    std::vector<record::RecVariable> recorded_;
    int slave_ = 0;
    int current_ = -1;
    bool shift_ = false;
    std::int32_t rowsTop_ = 140;
    std::int32_t statusTop_ = 270;
    std::int32_t layoutHeight_ = 365;
    HMENU menuBar_ = nullptr;
    HMENU sessionsMenu_ = nullptr;   // the controller's popup, while it sits in the bar
    RecTab *tab_ = nullptr;
    bool orphaned_ = false;
    recwin::RecWinFile beforeTab_;    // the placement it had when it joined the container
    bool syncAvailable_ = false, triggerAvailable_ = false;
    std::atomic<int> progress_{0};
    std::unique_ptr<ControllerRecordLink> link_;
    std::unique_ptr<record::RecordJob> job_;
    char status_[3][140] = {};
    COLORREF statusColor_[3] = {};
    char dtText_[64] = "dt=1/Fr=", lengthText_[64] = "samples*dt=", wordsText_[64] = {};
    char captionState_[64] = {};
};

}  // namespace tavi
