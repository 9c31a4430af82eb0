/*
 * A session window collects samples, rate, conditions and up to 16 variable names, and drives one
 * RecordJob with them. RefreshVariables is the hub: it resolves the row texts in the database
 * under databaseLock, builds recorded_ and hands it to the job, and UpdateTiming follows with the
 * numbers. StartRecord copies the controls into the job's options and arms it; the job reports
 * back through methods that mostly post messages, which WindowProc then handles. The record state
 * lives in the controller's slot, not here. While it is not zero, edits that would change the
 * variables are refused.
 */
#include "tavi/tools/recwin/rec_win.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/winlib/gdi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/thread_id.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/file_dialog.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/recwin/graph_viewer.h"
#include "tavi/tools/recwin/rec_layout.h"
#include "tavi/tools/recwin/rec_tab.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/input/key_data.h"
#include "tavi/windows/placement/placement_win.h"

namespace tavi {
namespace {

constexpr COLORREF kUnknownRow = 255;
constexpr COLORREF kGreyLetter = 0x8C8C8C;
constexpr int kWindowWidth = 520;

// Reads a whole settings file of at most size bytes: the count, -1 when it
// cannot be opened.
long ReadWhole(HANDLE f, std::uint8_t *buffer, DWORD size)
{
    // End of file and a read error both end the loop, and the bytes received so far are returned.
    // An empty file gives 0, which ReadSettingsFile treats as failure.
    DWORD total = 0;
    while (total < size) {
        DWORD n = 0;
        if (!ReadFile(f, buffer + total, size - total, &n, nullptr) || n == 0)
            break;
        total += n;
    }
    return static_cast<long>(total);
}

HANDLE OpenWindowFile(const char *name, bool write)
{
    // A path the user chose is taken as it is; the session's own file lives
    // in the settings folder.
    if (std::strchr(name, '\\') || std::strchr(name, '/') || std::strchr(name, ':'))
        return CreateFileA(name, write ? GENERIC_WRITE : GENERIC_READ, write ? 0 : FILE_SHARE_READ, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return OpenSettingsFile(name, write ? GENERIC_WRITE : GENERIC_READ, write ? 0 : FILE_SHARE_READ, nullptr,
                            write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CopySettingsBytes(const record::RecSettings &s, std::uint8_t *out)
{
    // The file holds the memory image of the struct, and ApplyWindowFile copies it back the same
    // way. Moving or resizing a field of RecSettings therefore changes the file format.
    std::memcpy(out, &s, recwin::kRecSettingsSize);
}

}  // namespace

COLORREF VarNameColor(int slave, int typeFlags, std::int32_t address, const RvxDatabase *db)
{
    // The order of the tests is the priority: a missing address wins over the flags, and the flags
    // win over what the database says about the address. RefreshVariables passes address 0 for a
    // state so that this first test does not catch it.
    if (address == kNoAddress)
        return 0x02000000;
    if (typeFlags & 0x80)
        return 0x02A00000;
    if (typeFlags & 0x10)
        return 0x02003CBE;
    if (!db)
        return 0x02000000;
    std::uint8_t type = 0, flags = 0;
    RvxDatabase::ClassifyAddress(static_cast<std::uint32_t>(address), db->CoreType(slave), &type, &flags);
    if (flags & 0x80)
        return 0x02000064;
    // Segments are compared by the low 24 bits: address 0x01001234 is looked up as 0x001234.
    const auto a = static_cast<std::uint32_t>(address) & 0xFFFFFFu;
    if (db->InSegment(slave, 2, a) || db->InSegment(slave, 3, a))
        return 0x02640064;
    return 0x02000000;
}

COLORREF VarNameColor(int slave, int typeFlags, std::int32_t address, COMHAND *controller)
{
    // The cast picks the database overload, since a bare nullptr would fit both. That overload
    // takes no lock: its caller must hold databaseLock, as RefreshVariables does and as the code
    // below does.
    if (!controller)
        return VarNameColor(slave, typeFlags, address, static_cast<const RvxDatabase *>(nullptr));
    LockGuard db(controller->databaseLock);
    return VarNameColor(slave, typeFlags, address, controller->DatabaseForRecord());
}

RecWin::RecWin(const record::RecSettings &settings, COMHAND *controller, COLORREF background, int session)
    : winlib::FrameWindow(winlib::Lifetime::DeletesItself),
      com_(controller),
      background_(background),
      session_(session),
      settings_(settings)
{
    // Session 3 gets "rec_win3.sav". The name has no path, so OpenWindowFile puts it in the
    // settings folder.
    std::snprintf(fileName_, sizeof fileName_, "rec_win%ld.sav", static_cast<long>(session));
    brush_ = winlib::MakeSolidBrush(background);
    CopyText(captionState_, sizeof captionState_, kRecordCaption);
    // The job needs the controller's link, so without a controller there is no job, and the
    // methods that use it test job_ first.
    if (com_) {
        link_.reset(new ControllerRecordLink(*com_));
        job_.reset(new record::RecordJob(*link_, *this, session));
        job_->SetHost(&com_->RecordHost());
    }
}

RecWin::~RecWin()
{
    LeaveSlot();
    // A bar still attached to the live window goes with that window. Otherwise it is destroyed
    // here, unless the tab container is showing it. The shared sessions popup comes off first,
    // because DestroyMenu takes submenus along.
    if (menuBar_ && !(GetHwnd() && GetMenu(GetHwnd()) == menuBar_)) {
        DetachSessionsMenu();
        if (!tab_ || !tab_->ShowsMenu(menuBar_))
            DestroyMenu(menuBar_);
    }
    if (brush_)
        DeleteObject(brush_);
}

void RecWin::LeaveSlot()
{
    // Several paths of closing lead here. The menu is rebuilt only when Forget reports success.
    if (com_ && session_ >= 0 && session_ < recwin::kSessions &&
        com_->recordSessions.slots[session_].window.Forget(this))
        com_->BuildSessionsMenu();
}

void RecWin::Orphan()
{
    // For a window whose record thread would not stop. It leaves its slot, and leaves the
    // container as well so that the frame's end does not destroy it as a child. From then on
    // WindowProc ignores WM_CLOSE and leaves the rest to the default handling.
    LeaveSlot();
    if (tab_ && GetHwnd())
        SetParent(GetHwnd(), nullptr);
    tab_ = nullptr;
    orphaned_ = true;
}

void RecWin::OnWindowGone()
{
    // The base handling is what ends a self-deleting frame. An orphan skips it and the object
    // stays, since its thread may still be using it.
    if (!orphaned_)
        winlib::FrameWindow::OnWindowGone();
}

bool RecWin::MakeButton(winlib::Button &b, UINT id, const char *text, DWORD style, int x, int y, int w, int h,
                        const char *tip)
{
    // Callers give a position and a size, and the rectangle needs the far edges. The first failure
    // shows a message and returns false, which ends the && chain in Create, so one message appears
    // and not eleven.
    const RECT r{x, y, x + w, y + h};
    if (!b.CreateButton(text, style | WS_VISIBLE | WS_TABSTOP, r, GetHwnd(), id)) {
        ShowOsError("Fail to create radio button", MB_OK | MB_ICONERROR);
        return false;
    }
    b.SetFont(font_, false);
    if (tip)
        tips_.AddTool(b.GetHwnd(), tip);
    return true;
}

HWND RecWin::Create(const char *className, const char *caption, DWORD style, const RECT &rect)
{
    font_ = com_ ? com_->labelFont : SharedArialFont();
    if (!CreateFrame(className, kRecordCaption, style, rect, nullptr, nullptr, WS_EX_CONTROLPARENT))
        return nullptr;
    // The slot learns the window, its handle and its thread before the controls are made, so
    // RecordWindow lookups depend on this step.
    if (com_ && session_ >= 0 && session_ < recwin::kSessions)
        com_->recordSessions.slots[session_].window.Publish(this, GetHwnd(), CurrentThreadId());
    (void)caption;
    tips_.Create(GetHwnd());
    tips_.Activate(true);
    {
        LockGuard db(com_->databaseLock);
        const RvxDatabase *d = com_->DatabaseForRecord();
        // Looked up once, here. It decides whether the clip boxes exist at all, so the row layout,
        // SetClip16 and Paint all go by this flag.
        clipOffered_ = d && d->SysVar(0, kSvRecClip16).address != kNoAddress;
    }
    const DWORD box = BS_AUTOCHECKBOX;
    const DWORD push = BS_PUSHBUTTON;
    bool ok = MakeButton(start_, kIdStart, "Start(F5)", push, 200, 2, 70, 20, "Start record") &&
              MakeButton(stop_, kIdStop, "Stop", push, 275, 2, 60, 20, "Stop record") &&
              MakeButton(graph_, kIdGraph, "Graph", push, 340, 2, 60, 20, "Open graph plot view(Ctrl+G)") &&
              MakeButton(onTop_, kIdOnTop, ".", push, 495, 2, 20, 20, "Put record window always in top") &&
              MakeButton(circular_, kIdCircular, "Circular", box, 5, 24, 75, 18, "Enable circular mode") &&
              MakeButton(updVars_, kIdUpdVars, "Upd vars", box, 85, 24, 80, 18,
                         "Continue update vars windows/scope while recording") &&
              MakeButton(sync_, kIdSync, "Sync", box, 170, 24, 55, 18,
                         "Trigger record start by run Vexa func \"RecordSync\"") &&
              MakeButton(trigger_, kIdTrigger, "trigger", box, 230, 24, 65, 18,
                         "Trigger record start by Hardware external input") &&
              MakeButton(multi_, kIdMultiSession, "Multi session", box, 300, 24, 105, 18,
                         "Record from several slaves in parallel") &&
              MakeButton(startEvent_, kIdStartEvent, "Start event", box, 5, 68, 90, 18,
                         "Enable start event condition") &&
              MakeButton(stopEvent_, kIdStopEvent, "Stop event", box, 5, 90, 90, 18, "Enable stop event condition");
    if (ok && clipOffered_)
        ok = MakeButton(clipAll_, kIdClipAll, "Clip to 16 bit all", box, 410, 24, 105, 18,
                        "Clip/Unclip All data to 16 bit");
    if (!ok)
        return GetHwnd();
    const CompletionNames none;
    auto field = [&](int l, int t, int r) {
        std::unique_ptr<TextButton> f(new TextButton(GetHwnd(), 0, kUmFieldEdited, 0, 0x02FFFFFF, nullptr));
        f->Place(l, t, r, t + 17, true);
        return f;
    };
    samples_ = field(60, 46, 145);
    rate_ = field(185, 46, 245);
    startCond_ = field(100, 68, 510);
    stopCond_ = field(100, 90, 510);
    slaveField_ = field(56, 2, 181);
    // The slave field only displays. Its text comes from FillSlaveList, and a click on it opens
    // the list.
    slaveField_->SetLocked(true);
    (void)none;
    slaveList_.reset(new ListBox(0, 40, 0x02FFF5E6, 120));
    slaveList_->CreatePopup(56, 18, 125, 100, GetHwnd(), kUmSlaveChosen);
    EnableControl(kIdStop, false);
    // The order matters. The rows must exist and layoutHeight_ be known before the file is loaded,
    // because loading writes texts into the rows and computes the window's height. The client size
    // is set after the placement so that it has the last word.
    BuildVariableRows();
    BuildMenus();
    LoadWindowFile(fileName_, true);
    RefreshCaption();
    SizeClientTo(GetHwnd(), kWindowWidth, layoutHeight_, true);
    RefreshUpdVarsBox();
    FillSlaveList();
    RefreshVariables(false, true);
    return GetHwnd();
}

void RecWin::BuildVariableRows()
{
    // The texts are kept outside the controls, since the rows are destroyed below. They are put
    // back after the rows have been made for the new count.
    for (int k = 0; k < rowCount_; ++k)
        if (rows_[k])
            CopyText(rowKeep_[k], sizeof rowKeep_[k], rows_[k]->Text());
    std::int32_t dataLength = 0, addrLength = 0;
    {
        // The lock covers just the lookup. A variable that the database lacks counts as length 0,
        // which VariableRowCount takes as absent.
        LockGuard db(com_->databaseLock);
        if (const RvxDatabase *d = com_->DatabaseForRecord()) {
            const SysVarEntry data = d->SysVar(0, kSvRvarData);
            const SysVarEntry addr = d->SysVar(0, kSvRvarAddr);
            dataLength = data.address != kNoAddress ? data.size : 0;
            addrLength = addr.address != kNoAddress ? addr.size : 0;
        }
    }
    // This runs over kMaxRows and not rowCount_, so that rows beyond a smaller new count go too.
    for (int k = 0; k < recwin::kMaxRows; ++k) {
        rows_[k].reset();
        if (clip_[k].GetHwnd())
            ::DestroyWindow(clip_[k].GetHwnd());
    }
    rowCount_ = recwin::VariableRowCount(dataLength, addrLength);
    CompletionNames names;
    {
        LockGuard db(com_->databaseLock);
        // Remembered so that FollowDatabase can tell by comparing pointers that the rows complete
        // from a database that has been replaced.
        rowsDb_ = com_->DatabaseForRecord();
        names = CompletionNames{rowsDb_, &com_->databaseLock};
    }
    for (int k = 0; k < rowCount_; ++k) {
        const recwin::RowPlace p = recwin::VariableRowPlace(k, rowsTop_);
        rows_[k].reset(new VarList(GetHwnd(), 0x02000000, kUmRowChanged, 0, 180, names));
        rows_[k]->Place(p.left, p.top, p.right, p.bottom, true);
        rows_[k]->slave = slave_;
        rows_[k]->SetText(rowKeep_[k]);
        // The box stands 18 pixels left of its row: row 3 starts at 331, so its box is at 313. The
        // boxes share one id and are told apart by their index in clip_.
        if (clipOffered_)
            MakeButton(clip_[k], kIdClip, "", BS_AUTOCHECKBOX, p.left - 18, p.top + 1, 16, 16, "Clip data to 16 bit");
    }
    LayoutHeight();
}

void RecWin::LayoutHeight()
{
    // Two rows share a line, rounded up: 5 rows need 3 lines, so the status text starts 68 pixels
    // below rowsTop_. Three status lines of 15 pixels and 40 more for the medium text and the bar
    // follow.
    statusTop_ = rowsTop_ + 20 * ((rowCount_ + 1) / 2) + 8;
    layoutHeight_ = statusTop_ + 3 * 15 + 40;

}

void RecWin::BuildMenus()
{
    menuBar_ = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kIdSaveSettings, "&Save record settings...");
    AppendMenuA(file, MF_STRING, kIdLoadSettings, "&Load record settings...");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kIdClearVariables, "&Clear variables list");
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, kIdGraph, "&Graph plot view\tCtrl+G");
    AppendMenuA(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "&Tools");
    sessionsMenu_ = com_->GetSessionsMenu();
    // This popup has to stay third, because SetControlsEnabled greys it by position 2. It is the
    // controller's, so DetachSessionsMenu must take it off before the bar is destroyed.
    if (sessionsMenu_)
        AppendMenuA(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(sessionsMenu_), "&Sessions");
    SetMenu(GetHwnd(), menuBar_);
}

void RecWin::DetachSessionsMenu()
{
    // The popup is the controller's, shared by every session window: it
    // must not go with this window's menu bar.
    if (menuBar_ && sessionsMenu_) {
        // Counting down keeps the remaining positions valid after a removal. RemoveMenu detaches
        // the popup and leaves it alive, where DeleteMenu would destroy it.
        for (int i = GetMenuItemCount(menuBar_) - 1; i >= 0; --i)
            if (GetSubMenu(menuBar_, i) == sessionsMenu_)
                RemoveMenu(menuBar_, static_cast<UINT>(i), MF_BYPOSITION);
        sessionsMenu_ = nullptr;
    }
}

BOOL RecWin::DestroyWindow()
{
    // Other threads lose the handle before the window goes.
    LeaveSlot();
    if (GetHwnd() && !tab_)
        SaveWindowFile(fileName_);
    else if (GetHwnd())
        SaveWindowFile(fileName_);
    // This comes after the save, which still reads the controls, and before the base call, because
    // Windows destroys an attached menu bar together with its popups.
    DetachSessionsMenu();
    if (slaveList_) {
        slaveList_->DestroyWindow();
        slaveList_.reset();
    }
    return winlib::FrameWindow::DestroyWindow();
}

int RecWin::StartRecord()
{
    if (!job_)
        return 1;
    record::RecOptions &o = job_->options;
    // Options are taken from the controls only while idle, so a call during a record cannot change
    // the running one. Arm is called in either case and its result is returned; 1 is returned when
    // there is no job.
    if (!Recording()) {
        record::RecSettings s;
        CollectSettings(&s);
        o.samples = s.samples;
        o.rate = s.rate;
        o.circular = Checked(kIdCircular);
        o.sync = Checked(kIdSync);
        o.trigger = Checked(kIdTrigger);
        o.startEvent = Checked(kIdStartEvent);
        o.stopEvent = Checked(kIdStopEvent);
        o.multiSession = Checked(kIdMultiSession);
        CopyText(o.startCondition, sizeof o.startCondition, startCond_->Text());
        CopyText(o.stopCondition, sizeof o.stopCondition, stopCond_->Text());
    }
    return job_->Arm();
}

bool RecWin::SessionStep()
{
    if (!job_)
        return false;
    job_->Step();
    return true;
}

void RecWin::RequestUserStop()
{
    // This only asks; the job ends the record in its own time and reports it with a posted
    // message.
    if (job_)
        job_->RequestStop();
    FocusIfVisible();
}

void RecWin::FocusIfVisible()
{
    if (IsWindowVisible(GetHwnd()))
        SetFocus(GetHwnd());
}

void RecWin::OnPollingResumed()
{
    // The option is set but not the box. The next StartRecord from idle takes the option from the
    // box again.
    if (job_)
        job_->options.multiSession = true;
    RefreshUpdVarsBox();
}

bool RecWin::Recording() const
{
    // The state word is in the controller's slot, where other windows and threads can read it too.
    // session_ must be a valid slot index here.
    return com_ && com_->recordSessions.slots[session_].state.load() != 0;
}

std::int32_t RecWin::StateWord() { return com_->recordSessions.slots[session_].state.load(); }

void RecWin::SetStateWord(std::int32_t state) { com_->recordSessions.slots[session_].state.store(state); }

void RecWin::SignalAcquisition() { com_->recordSessions.slots[session_].acquisition.Set(); }

bool RecWin::WaitStateChange(std::uint32_t ms) { return com_->stateChangeEvents[session_].Wait(ms); }

void RecWin::SetCaption(const char *text)
{
    // Null brings the default caption back. The text is kept because RefreshCaption builds the
    // whole title anew when the slave or its name changes.
    CopyText(captionState_, sizeof captionState_, text ? text : kRecordCaption);
    RefreshCaption();
}

void RecWin::SetTimingLabels(const char *hz, const char *msec, const char *fr, const char *length)
{
    // The engine pads its values with blanks for the labels they overwrite.
    auto trimmed = [](const char *text) {
        std::string t = text ? text : "";
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    };
    std::snprintf(dtText_, sizeof dtText_, "dt=1/Fr=%s", trimmed(msec).c_str());
    std::snprintf(lengthText_, sizeof lengthText_, "samples*dt=%s", trimmed(length).c_str());
    (void)hz;
    (void)fr;
    int words = job_ ? job_->wordsPerSample : 0;
    // A word is two bytes: 3 words give "3 words/sample ( 6 bytes )".
    std::snprintf(wordsText_, sizeof wordsText_, "%ld words/sample ( %ld bytes )", static_cast<long>(words),
                  static_cast<long>(2 * words));
    InvalidateRect(nullptr, FALSE);
}

// The job's report is only posted, and DrawStatus runs later on the window's thread. The result
// tells whether the message could be queued.
bool RecWin::PostStatus(int line) { return PostMessage(record::kUmRecordStatus, static_cast<WPARAM>(line)) != 0; }

void RecWin::DrawStatus(int line)
{
    if (!job_ || line < 0 || line >= 3)
        return;
    int32_t colour = -1;
    // The text is fetched when it is drawn, not when it was posted, so the newest one appears. A
    // colour of -1 keeps the line's previous colour. StatusDrawn then tells the job that the line
    // has been taken.
    job_->StatusLine(line, status_[line], sizeof status_[line], &colour);
    if (colour >= 0)
        statusColor_[line] = static_cast<COLORREF>(colour) & 0xFFFFFF;
    job_->StatusDrawn(line);
    InvalidateRect(nullptr, FALSE);
}

void RecWin::SetProgress(int percent)
{
    // The value is atomic, so it can be stored from another thread and read by Paint. A negative
    // value hides the bar.
    progress_.store(percent);
    InvalidateRect(nullptr, FALSE);
}

void RecWin::PostFinished(int result) { PostMessage(record::kUmRecordFinished, static_cast<WPARAM>(result)); }
void RecWin::PostError() { PostMessage(record::kUmRecordError); }
void RecWin::PostEnded() { PostMessage(record::kUmRecordEnded); }

void RecWin::PausePollingForRecord()
{
    // Polling goes on when the user wants variables updated during a record, or when
    // pollingResumed is already 1. OnUpdVars applies the same rule.
    if (!com_->recordSessions.updateWhileRecording.load() && com_->pollingResumed.load() != 1)
        com_->PausePolling();
}

void RecWin::SignalReload()
{
    if (HANDLE h = GraphReloadEvent())
        SetEvent(h);
}

bool RecWin::Visible() { return IsWindowVisible(GetHwnd()) != FALSE; }

void RecWin::SetSamplesRate(std::int32_t samples, std::int32_t rate, bool circular)
{
    samples_->SetLong(samples);
    rate_->SetLong(rate);
    SetCheck(kIdCircular, circular);
    // SetCheck and SetLong change the controls; this passes the new values to the job, which may
    // correct them.
    UpdateTiming();
}

void RecWin::PrepareGroupMember(bool master, std::int32_t samples, std::int32_t rate, bool circular)
{
    // Neither the master nor a member starts by its own condition, sync or trigger. Only members
    // take over the given samples, rate and circular mode; the master keeps its own.
    for (UINT id : {kIdStartEvent, kIdStopEvent, kIdSync, kIdTrigger})
        SetCheck(id, false);
    startCond_->SetEnabled(false);
    stopCond_->SetEnabled(false);
    if (!master) {
        SetSamplesRate(samples, rate, circular);
        SetCheck(kIdMultiSession, true);
    }
    InvalidateRect(nullptr, FALSE);
}

void RecWin::RefreshCaption()
{
    char name[kSlaveNameLen + 1] = {};
    com_->SlaveName(slave_, name, sizeof name);
    char text[200];
    std::snprintf(text, sizeof text, "Session=%c   slave=%ld.%s     %s", recwin::SessionLetter(session_),
                  static_cast<long>(slave_), name, captionState_);
    SetWindowText(text);
    // The tab texts name the slave too, and inside a container the window has no title bar of its
    // own, so they have to follow.
    if (tab_)
        tab_->UpdateTabTexts();
}

void RecWin::RefreshUpdVarsBox() { SetCheck(kIdUpdVars, com_->recordSessions.updateWhileRecording.load() != 0); }

void RecWin::HideUpdVars()
{
    if (updVars_.GetHwnd())
        ::ShowWindow(updVars_.GetHwnd(), SW_HIDE);
}

HWND RecWin::Control(UINT id) const { return GetDlgItem(GetHwnd(), static_cast<int>(id)); }

bool RecWin::Checked(UINT id) const
{
    // The button itself holds the state and no copy is kept. A control that was not made, such as
    // the clip-all box, reads as unchecked.
    HWND h = Control(id);
    return h && ::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RecWin::SetCheck(UINT id, bool on)
{
    // BM_SETCHECK sends no click notification, so OnCommand does not run by itself. SetTrigger
    // calls it for that reason.
    if (HWND h = Control(id))
        ::SendMessageA(h, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void RecWin::EnableControl(UINT id, bool on)
{
    if (HWND h = Control(id))
        EnableWindow(h, on);
}

void RecWin::CollectSettings(record::RecSettings *out) const
{
    *out = settings_;
    // The copy starts from settings_, so values without a control keep what was loaded. The
    // controls then overwrite the rest.
    if (samples_)
        out->samples = samples_->GetLong(false);
    if (rate_)
        out->rate = rate_->GetLong(false);
    out->circular = Checked(kIdCircular) ? 1 : 0;
    out->stopEvent = Checked(kIdStopEvent) ? 1 : 0;
    out->startEvent = Checked(kIdStartEvent) ? 1 : 0;
    if (stopCond_)
        CopyText(out->stopCondition, sizeof out->stopCondition, stopCond_->Text());
    if (startCond_)
        CopyText(out->startCondition, sizeof out->startCondition, startCond_->Text());
}

void RecWin::ApplySettings(bool updateTiming)
{
    // Values below the minimum are raised in settings_ itself, so fields and settings agree
    // afterwards.
    if (settings_.samples < recwin::kMinSamples)
        settings_.samples = recwin::kMinSamples;
    if (settings_.rate < recwin::kMinRate)
        settings_.rate = recwin::kMinRate;
    samples_->SetLong(settings_.samples);
    rate_->SetLong(settings_.rate);
    SetCheck(kIdCircular, settings_.circular != 0);
    SetCheck(kIdStopEvent, settings_.stopEvent != 0);
    SetCheck(kIdStartEvent, settings_.startEvent != 0);
    char text[recwin::kConditionSize];
    CopyText(text, sizeof text, settings_.stopCondition);
    stopCond_->SetText(text);
    CopyText(text, sizeof text, settings_.startCondition);
    startCond_->SetText(text);
    // A condition can be edited only while its event box is checked. The checkbox commands and
    // SetControlsEnabled keep to the same rule.
    startCond_->SetEnabled(settings_.startEvent != 0);
    stopCond_->SetEnabled(settings_.stopEvent != 0);
    if (updateTiming)
        UpdateTiming();
    InvalidateRect(nullptr, FALSE);
}

void RecWin::UpdateTiming()
{
    if (job_) {
        record::RecSettings s;
        CollectSettings(&s);
        job_->options.samples = s.samples;
        job_->options.rate = s.rate;
        job_->UpdateTiming();
        // The job may have changed the numbers it was given. The fields are written only in that
        // case, so an accepted number is left as the user typed it.
        if (job_->options.samples != s.samples)
            samples_->SetLong(job_->options.samples);
        if (job_->options.rate != s.rate)
            rate_->SetLong(job_->options.rate);
        return;
    }
    const long samples = samples_ ? samples_->GetLong(false) : settings_.samples;
    const long rate = std::max<long>(1, rate_ ? rate_->GetLong(false) : settings_.rate);
    double fr = 0;
    {
        LockGuard db(com_->databaseLock);
        if (const RvxDatabase *d = com_->DatabaseForRecord())
            fr = d->SampleRate(slave_);
    }
    if (fr > 0) {
        // dt is the rate divided by the sampling frequency. With 20000 Hz, rate 10 and 1000
        // samples it is 0.0005 s, shown as 0.5 ms, and the length is 0.5 s. A frequency of 0
        // leaves the old texts.
        const double dt = rate / fr;
        std::snprintf(dtText_, sizeof dtText_, "dt=1/Fr=%g ms", dt * 1000.0);
        std::snprintf(lengthText_, sizeof lengthText_, "samples*dt=%g s", dt * samples);
    }
    int words = 0;
    for (const record::RecVariable &v : recorded_)
        words += v.words;
    std::snprintf(wordsText_, sizeof wordsText_, "%ld words/sample ( %ld bytes )", static_cast<long>(words),
                  static_cast<long>(2 * words));
    InvalidateRect(nullptr, FALSE);
}

bool RecWin::SaveWindowFile(const char *fileName)
{
    recwin::RecWinFile f;
    WindowPlacementRecord placement;
    // Inside a container the window is a child, and its placement says nothing about where it
    // stood on the desktop. The placement noted by AddToTab is saved instead.
    if (tab_ && beforeTab_.placementValid) {
        f.placement = beforeTab_.placement;
    } else if (ReadWindowPlacement(GetHwnd(), &placement)) {
        f.placement = placement;
    }
    record::RecSettings s;
    CollectSettings(&s);
    CopySettingsBytes(s, f.settings);
    // Rows that the present database does not offer are saved from rowKeep_. With 8 rows shown,
    // texts 8 to 15 thus survive until a database offers them again.
    for (int k = 0; k < recwin::kMaxRows; ++k)
        CopyText(f.rows[k], sizeof f.rows[k], k < rowCount_ && rows_[k] ? rows_[k]->Text() : rowKeep_[k]);
    f.slave = slave_;
    const std::vector<std::uint8_t> bytes = recwin::EncodeRecWinFile(f);
    HANDLE h = OpenWindowFile(fileName, true);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    // A short write counts as failure, so success means the whole record was written.
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    CloseHandle(h);
    return ok;
}

bool RecWin::ReadSettingsFile(const char *fileName, recwin::RecWinFile *f) const
{
    HANDLE h = OpenWindowFile(fileName, false);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The extra byte shows up a file that is too long: it yields kRecWinFileSize + 1 bytes rather
    // than passing for an exact fit.
    std::uint8_t bytes[recwin::kRecWinFileSize + 1];
    const long n = ReadWhole(h, bytes, sizeof bytes);
    CloseHandle(h);
    return n > 0 && recwin::DecodeRecWinFile(bytes, static_cast<std::size_t>(n), f);
}

bool RecWin::LoadWindowFile(const char *fileName, bool applyPlacement)
{
    recwin::RecWinFile f;
    if (!ReadSettingsFile(fileName, &f)) {
        // Without a usable file the settings given to the constructor still have to reach the
        // controls.
        ApplySettings(true);
        return false;
    }
    ApplyWindowFile(f, applyPlacement);
    return true;
}

void RecWin::ApplyWindowFile(const recwin::RecWinFile &f, bool applyPlacement)
{
    if (applyPlacement && f.placementValid) {
        WindowPlacementRecord p = f.placement;
        // Only the position is taken from the file. The size follows from the fixed width and the
        // present number of rows, and the window stays hidden until it is shown elsewhere.
        p.showCmd = SW_HIDE;
        p.normalPosition.right = p.normalPosition.left + kWindowWidth;
        p.normalPosition.bottom = p.normalPosition.top + layoutHeight_;
        ApplyWindowPlacement(GetHwnd(), p, SW_HIDE);
    }
    std::memcpy(&settings_, f.settings, sizeof settings_);
    for (int k = 0; k < recwin::kMaxRows; ++k) {
        CopyText(rowKeep_[k], sizeof rowKeep_[k], f.rows[k]);
        if (k < rowCount_ && rows_[k])
            rows_[k]->SetText(f.rows[k]);
    }
    // The slave must be set before RefreshVariables, which resolves names for it. ApplySettings
    // skips the timing because RefreshVariables computes it once the words per sample are known.
    slave_ = f.slave;
    ApplySettings(false);
    RefreshVariables(false, true);
}

void RecWin::AddToTab(RecTab *tab)
{
    if (!tab)
        return;
    if (tab_ == tab) {
        BringToFront(tab->GetHwnd());
        tab->SelectSession(session_);
        return;
    }
    tab_ = tab;
    WindowPlacementRecord p;
    // Read before the style changes, while this is still a top-level window. SaveWindowFile writes
    // this placement as long as the window sits in a tab.
    beforeTab_.placementValid = ReadWindowPlacement(GetHwnd(), &p);
    if (beforeTab_.placementValid) {
        p.showCmd = SW_SHOWNORMAL;
        beforeTab_.placement = p;
    }
    // A child window cannot have a menu bar, so the container shows menuBar_ while this tab is
    // selected.
    SetMenu(GetHwnd(), nullptr);
    LONG style = GetWindowLongA(GetHwnd(), GWL_STYLE);
    style &= ~(WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_POPUP | WS_SYSMENU);
    style |= WS_CHILD;
    // SetParent does not change the style, so WS_CHILD has to replace WS_POPUP before it.
    // SWP_FRAMECHANGED below makes Windows recompute the frame without the caption.
    SetWindowLongA(GetHwnd(), GWL_STYLE, style);
    SetParent(GetHwnd(), tab->GetHwnd());
    RECT r;
    GetWindowRect(GetHwnd(), &r);
    // The window goes below the tab strip, which starts at 1 and is 35 high.
    SetWindowPos(GetHwnd(), nullptr, 2, 40, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    SizeChildClientTo(GetHwnd(), kWindowWidth, layoutHeight_, true);
    FillSlaveList();
    ::ShowWindow(GetHwnd(), SW_SHOW);
    // This comes last because AddSession lays the container out by the window's final size.
    tab->AddSession(session_);
}

void RecWin::OnOnTop()
{
    // The button text is the state: "T" is topmost and "." is not. In a container the frame
    // becomes topmost, so the other sessions' buttons must follow.
    const bool topNow = OnTopText() != "T";
    SetOnTopText(topNow ? "T" : ".");
    HWND target = tab_ ? tab_->GetHwnd() : GetHwnd();
    SetWindowPos(target, topNow ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(target);
    if (tab_)
        tab_->SyncOnTopButtons(this);
}

std::string RecWin::OnTopText() const
{
    char text[8] = {};
    if (onTop_.GetHwnd())
        GetWindowTextA(onTop_.GetHwnd(), text, sizeof text);
    return text;
}

void RecWin::SetOnTopText(const char *text)
{
    if (onTop_.GetHwnd())
        ::SetWindowTextA(onTop_.GetHwnd(), text);
}

const char *RecWin::RowText(int row) const
{
    // Bad row numbers give an empty text and not null, so callers can use the result directly.
    return row >= 0 && row < rowCount_ && rows_[row] ? rows_[row]->Text() : "";
}

void RecWin::SetRowText(int row, const char *text)
{
    if (row < 0 || row >= rowCount_ || !rows_[row])
        return;
    // Only the text changes here; recorded_ and the row's colour stay as they were until
    // RefreshVariables runs.
    rows_[row]->SetText(text ? text : "");
    RedrawField(kFirstRowField + row);
}

COLORREF RecWin::RowColor(int row) const
{
    return row >= 0 && row < rowCount_ && rows_[row] ? rows_[row]->TextColor() : 0;
}

int RecWin::RefreshVariables(bool rebuildRows, bool updateTiming)
{
    // The job is using the variables while it records, so nothing is touched and 1 is returned.
    if (Recording())
        return 1;
    FillSlaveList();
    if (rebuildRows)
        BuildVariableRows();
    int result = 0;
    recorded_.clear();
    // The lock is held to the end, because d and the state table point into the database and must
    // not be replaced while rows are being resolved.
    LockGuard db(com_->databaseLock);
    const RvxDatabase *d = com_->DatabaseForRecord();
    for (int k = 0; k < rowCount_; ++k) {
        VarList *row = rows_[k].get();
        row->slave = slave_;
        typeLetter_[k] = ' ';
        char text[recwin::kRowTextSize];
        CopyText(text, sizeof text, row->Text());
        int slave = slave_;
        const char *name = text;
        // A row may name its own slave: "2^POS" means POS on slave 2, because atoi stops at the
        // caret. Without a caret the window's slave applies.
        if (const char *caret = std::strchr(text, '^')) {
            slave = std::atoi(text);
            name = caret + 1;
        }
        COLORREF colour = 0x02000000;
        if (*name == '\0') {
            row->SetNormalColors(colour, 0x02FFFFFF);
            // A blank row is skipped, so recorded_ has no gaps: with rows 0 and 2 filled they
            // become entries 0 and 1. An index into recorded_ is therefore not a row number.
            continue;
        }
        int typeCode = 0, flags = 0;
        std::int32_t address = kNoAddress;
        char full[kCompletionFieldSize] = {};
        // The slave number may come from typed text or a file, so its range is checked before the
        // database is asked. A bad one ends as an unknown name.
        const bool slaveOk = slave >= 0 && slave < kMaxSlaves && d;
        const int found = slaveOk ? d->FindVarByPrefix(name, slave, &typeCode, &address, &flags, false, true,
                                                          d->CoreType(slave) < 5, full, sizeof full)
                                  : -1;
        record::RecVariable v;
        v.slave = slave;
        v.clip16 = clipOffered_ && Checked(kIdClip) && clip_[k].GetHwnd() && clip_[k].GetCheck() == BST_CHECKED;
        bool known = found >= 0;
        if (known && found == 16) {
            // A state: its bit in the slave's status word.
            const int number = d->FindState(full, slave);
            int32_t statusAddress = kNoAddress;
            int tc = 0, fl = 0;
            if (d->FindVar("status", slave, &tc, &statusAddress, &fl, nullptr, false, true) < 0)
                statusAddress = kNoAddress;
            int count = 0;
            const RvxState *states = d->GetStateTable(slave, &count);
            if (statusAddress != kNoAddress && states && number >= 0 && number < count) {
                // The state's value is a bit number counted from the status word: 35 gives the
                // word at offset 35 / 16 = 2 and bit 35 & 15 = 3.
                const std::int32_t value = states[number].value & 0xFFFF;
                v.address = static_cast<std::uint32_t>(statusAddress + value / 16);
                v.bit = value & 0xF;
                v.isState = true;
            } else {
                known = false;   // nothing to read the state from
            }
        } else if (known) {
            v.address = static_cast<std::uint32_t>(address);
        }
        if (!known) {
            // The row turns red and is left out of the record. With the job's API started, the
            // name is also reported and the result becomes 1, although the remaining rows are
            // still resolved.
            row->SetNormalColors(kUnknownRow, 0x02FFFFFF);
            if (job_ && job_->apiStarted && *name) {
                result = 1;
                char text16[recwin::kRowTextSize];
                CopyText(text16, sizeof text16, name);
                job_->ReportError(0, record::kErrApiVariable, slave, text16);
            }
            continue;
        }
        // The found spelling replaces the typed one, and the "2^" prefix stays in front. It is
        // done only if prefix, name and closing zero fit the buffer.
        if (full[0] && std::strlen(full) + (name - text) < sizeof text) {
            char rebuilt[recwin::kRowTextSize];
            std::snprintf(rebuilt, sizeof rebuilt, "%.*s%s", static_cast<int>(name - text), text, full);
            row->SetText(rebuilt);
        }
        typeLetter_[k] = d->TypeLetter(typeCode, address, slave);
        colour = VarNameColor(slave, flags | (v.isState ? 0x10 : 0), v.isState ? 0 : address, d);
        row->SetNormalColors(colour, 0x02FFFFFF);
        CopyText(v.name, sizeof v.name, full[0] ? full : name);
        recorded_.push_back(v);
    }
    // A mode is offered as soon as one named slave supports it. Sync needs the three system
    // variables and the RecordSync label on the same slave.
    syncAvailable_ = triggerAvailable_ = false;
    if (d) {
        for (int s = 0; s < kMaxSlaves; ++s) {
            if (!d->HasName(s))
                continue;
            if (d->SysVar(s, kSvRecTrigMode).address != kNoAddress)
                triggerAvailable_ = true;
            std::int32_t label = kNoAddress;
            int index = 0;
            if (d->SysVar(s, kSvPp).address != kNoAddress && d->SysVar(s, kSvTaskSt).address != kNoAddress &&
                d->SysVar(s, kSvTmask).address != kNoAddress && d->FindLabel("RecordSync", s, &label, &index) == 0)
                syncAvailable_ = true;
        }
    }
    UpdateModeAvailability();
    if (job_) {
        job_->SetVariables(recorded_.data(), static_cast<int>(recorded_.size()));
        // The job's slave is that of the first variable, which may differ from the window's when
        // the row has a prefix.
        job_->slave = recorded_.empty() ? slave_ : recorded_[0].slave;
    }
    if (updateTiming)
        UpdateTiming();
    RefreshCaption();
    InvalidateRect(nullptr, FALSE);
    return result;
}

void RecWin::UpdateModeAvailability()
{
    // This only takes a mode away. SetControlsEnabled gives it back, and it asks the same two
    // flags.
    if (!syncAvailable_) {
        SetCheck(kIdSync, false);
        EnableControl(kIdSync, false);
    }
    if (!triggerAvailable_) {
        SetCheck(kIdTrigger, false);
        EnableControl(kIdTrigger, false);
    }
}

void RecWin::SetControlsEnabled(bool enable)
{
    EnableControl(kIdStart, enable);
    // Start and Stop are enabled in turn: Stop works just while the other controls are locked for
    // a record.
    EnableControl(kIdStop, !enable);
    for (UINT id : {kIdCircular, kIdMultiSession, kIdStartEvent, kIdStopEvent})
        EnableControl(id, enable);
    EnableControl(kIdSync, enable && syncAvailable_);
    EnableControl(kIdTrigger, enable && triggerAvailable_);
    for (int k = 0; k < rowCount_; ++k) {
        rows_[k]->SetEnabled(enable);
        if (clip_[k].GetHwnd())
            EnableWindow(clip_[k].GetHwnd(), enable);
    }
    startCond_->SetEnabled(enable && Checked(kIdStartEvent));
    stopCond_->SetEnabled(enable && Checked(kIdStopEvent));
    if (menuBar_) {
        EnableMenuItem(menuBar_, 2, MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
        DrawMenuBar(GetHwnd());
    }
    InvalidateRect(nullptr, FALSE);
}

void RecWin::FillSlaveList()
{
    if (!slaveList_)
        return;
    ListModel &m = slaveList_->Model();
    m.Clear();
    // slaveListSlaves_ runs parallel to the list's entries. With slaves 0 and 2 named, entry 1
    // stands for slave 2, which is how kUmSlaveChosen finds the slave.
    slaveListSlaves_.clear();
    int selected = -1;
    {
        LockGuard db(com_->databaseLock);
        const RvxDatabase *d = com_->DatabaseForRecord();
        for (int s = 0; d && s < kMaxSlaves; ++s) {
            if (!d->HasName(s))
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "%ld (%s)", static_cast<long>(s), d->Slave(s).name);
            m.AddItem(text, 0);
            slaveListSlaves_.push_back(s);
        }
    }
    for (std::size_t i = 0; i < slaveListSlaves_.size(); ++i)
        if (slaveListSlaves_[i] == slave_)
            selected = static_cast<int>(i);
    // The list grows by 13 pixels an entry up to 100: 6 slaves give 93, and 7 would give 106 and
    // are cut to 100.
    const int h = std::min(100, 13 * static_cast<int>(slaveListSlaves_.size()) + 15);
    slaveList_->SetPlace(56, 18, 125, h);
    if (selected >= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%ld (%s)", static_cast<long>(slave_), "");
        char name[kSlaveNameLen + 1] = {};
        com_->SlaveName(slave_, name, sizeof name);
        // SelectText looks for the entry by its text, so the format must match the one used for
        // filling the list.
        std::snprintf(text, sizeof text, "%ld (%s)", static_cast<long>(slave_), name);
        slaveField_->SetText(text);
        m.SelectText(text);
    } else {
        slaveField_->SetText("");
    }
}

void RecWin::SelectSlave(int slave)
{
    if (slave < 0 || slave >= kMaxSlaves || Recording())
        return;
    slave_ = slave;
    // This is the default slave of the rows. One with a "2^" prefix still resolves for the slave
    // it names.
    for (int k = 0; k < rowCount_; ++k)
        rows_[k]->slave = slave;
    RefreshCaption();
    RefreshVariables(false, true);
}

void RecWin::OnUpdVars()
{
    if (IsWindowVisible(GetHwnd()))
        SetFocus(GetHwnd());
    // The setting is shared by all sessions, so it goes into the controller and not into this
    // window.
    com_->recordSessions.updateWhileRecording.store(Checked(kIdUpdVars) ? 1 : 0);
    if (HWND main = GuiMainWindow())
        ::PostMessageA(main, kUmUpdVarsNotice, 0, 0);
    for (int s = 0; s < recwin::kSessions; ++s) {
        // Polling is global, so finding one active record is enough and the loop ends after acting
        // once. With no record running only the flag changes.
        if (com_->recordSessions.slots[s].state.load() == 0)
            continue;
        if (com_->recordSessions.updateWhileRecording.load())
            com_->ResumePolling();
        else if (com_->pollingResumed.load() != 1)
            com_->PausePolling();
        break;
    }
}

int RecWin::SetTrigger(int on)
{
    // Switching off is accepted even where the trigger is not available.
    if (!triggerAvailable_ && on)
        return -1;
    SetCheck(kIdTrigger, on != 0);
    OnCommand(kIdTrigger);
    return 0;
}

int RecWin::SetClip16(std::uint32_t mask)
{
    if (!clipOffered_)
        return -1;
    for (int k = 0; k < rowCount_; ++k)
        if (clip_[k].GetHwnd())
            clip_[k].SetCheck((mask >> k) & 1 ? BST_CHECKED : BST_UNCHECKED);
    RefreshVariables(false, true);
    return 0;
}

void RecWin::SaveAs(bool save)
{
    char path[MAX_PATH] = {};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetHwnd();
    ofn.lpstrFilter = "Record window (*.rcw)\0*.rcw\0\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = ".";
    ofn.lpstrDefExt = "rcw";
    // OFN_NOCHANGEDIR keeps the dialog from moving the process's current folder, on which relative
    // paths depend.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!ChooseFileName(ofn, save))
        return;
    // A file that cannot be written or read is reported; a damaged one
    // leaves the window's settings as they are.
    char text[MAX_PATH + 80];
    recwin::RecWinFile f;
    if (save) {
        if (SaveWindowFile(path))
            return;
        std::snprintf(text, sizeof text, "Fail to write record settings to file '%s'", path);
    } else {
        // LoadWindowFile would reapply the old settings on failure, so the file is read first and
        // applied only when it decodes. The window's position is not taken from a chosen file.
        if (ReadSettingsFile(path, &f)) {
            ApplyWindowFile(f, false);
            return;
        }
        std::snprintf(text, sizeof text, "File '%s' is not a record window settings file", path);
    }
    ShowBox(text, kRecordCaption, MB_OK | MB_ICONERROR, GetHwnd());
}

void RecWin::OnCommand(UINT id)
{
    // The boxes switch themselves before they send the command, so this is already the new state.
    // For a menu command there is no such box and it is false.
    const bool checked = Checked(id);
    switch (id) {
    case kIdCircular:
        if (checked)
            SetCheck(kIdSync, false);
        break;
    case kIdUpdVars:
        OnUpdVars();
        break;
    case kIdSync:
    case kIdTrigger:
        // SetTrigger calls in directly, without a click, so a disabled box has to be refused here.
        if (!IsWindowEnabled(Control(id)))
            break;
        if (checked) {
            // Sync and trigger each decide alone when a record starts, so checking one clears the
            // other, circular mode and both events.
            SetCheck(kIdCircular, false);
            SetCheck(id == kIdSync ? kIdTrigger : kIdSync, false);
            SetCheck(kIdStartEvent, false);
            SetCheck(kIdStopEvent, false);
            startCond_->SetEnabled(false);
            stopCond_->SetEnabled(false);
            InvalidateRect(nullptr, FALSE);
        }
        break;
    case kIdMultiSession:
        // Multi session is a choice for the whole group, so each open window shows the same state.
        for (int s = 0; s < recwin::kSessions; ++s)
            if (RecWin *w = com_->RecordWindow(s))
                w->SetCheck(kIdMultiSession, checked);
        break;
    case kIdStartEvent:
    case kIdStopEvent:
        if (checked)
            SetCheck(kIdSync, false);
        (id == kIdStartEvent ? startCond_ : stopCond_)->SetEnabled(checked);
        if (IsWindowVisible(GetHwnd()))
            SetFocus(GetHwnd());
        InvalidateRect(nullptr, FALSE);
        break;
    case kIdStart:
        StartRecord();
        break;
    case kIdStop:
        RequestUserStop();
        break;
    case kIdGraph:
        StartGraphViewer("");
        break;
    case kIdSaveSettings:
        SaveAs(true);
        break;
    case kIdLoadSettings:
        SaveAs(false);
        break;
    case kIdClearVariables:
        // The kept texts are cleared for the rows not shown as well; otherwise SaveWindowFile
        // would write them back to the file.
        for (int k = 0; k < recwin::kMaxRows; ++k) {
            rowKeep_[k][0] = '\0';
            if (k < rowCount_)
                rows_[k]->SetText("");
            if (clip_[k].GetHwnd())
                clip_[k].SetCheck(BST_UNCHECKED);
        }
        RefreshVariables(false, true);
        break;
    case kIdOnTop:
        OnOnTop();
        break;
    case kIdClip:
        RefreshVariables(false, true);
        break;
    case kIdClipAll:
        for (int k = 0; k < rowCount_; ++k)
            if (clip_[k].GetHwnd())
                clip_[k].SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
        RefreshVariables(false, true);
        break;
    default:
        break;
    }
}

TextButton *RecWin::Field(int i) const
{
    // The fixed fields and the rows share one numbering, with the rows starting at kFirstRowField.
    // -1, used in current_ for no field, gives null.
    switch (i) {
    case kFieldSamples:
        return samples_.get();
    case kFieldRate:
        return rate_.get();
    case kFieldStart:
        return startCond_.get();
    case kFieldStop:
        return stopCond_.get();
    case kFieldSlave:
        return slaveField_.get();
    default:
        return i >= kFirstRowField && i < FieldCount() ? rows_[i - kFirstRowField].get() : nullptr;
    }
}

void RecWin::PlaceCaret() const
{
    TextButton *f = Field(current_);
    if (f && f->HasFocus()) {
        std::int32_t x = 0, y = 0;
        f->CaretPoint(&x, &y);
        SetCaretPos(x, y);
    } else {
        // The caret is moved out of view and not hidden, because HideCaret calls add up and would
        // need as many ShowCaret calls.
        SetCaretPos(-100, -100);
    }
}

void RecWin::RedrawField(int i)
{
    if (TextButton *f = Field(i))
        f->Redraw();
}

void RecWin::FocusField(int field)
{
    // A click at (-1, -1) lies outside the field and makes it give up its focus. If the new field
    // refuses, current_ stays -1 and no field receives keys.
    if (TextButton *old = Field(current_))
        old->OnClick(-1, -1);
    current_ = -1;
    TextButton *f = Field(field);
    if (f && f->Enabled() && f->TakeFocus())
        current_ = field;
    PlaceCaret();
}

void RecWin::FollowDatabase()
{
    // The rows name the database they complete from: after a reload they
    // are built anew before they list a name again.
    const RvxDatabase *now;
    {
        LockGuard db(com_->databaseLock);
        now = com_->DatabaseForRecord();
    }
    // Only the pointers are compared; the old database may be gone and must not be read. The
    // rebuild stores the new pointer in rowsDb_.
    if (now != rowsDb_ && !Recording())
        RefreshVariables(true, true);
}

void RecWin::OnChar(int character)
{
    // This has to come before Field, because a rebuild replaces the row objects.
    FollowDatabase();
    TextButton *f = Field(current_);
    if (f && f->Enabled())
        f->OnKey(character, false, shift_);
}

void RecWin::OnKeyDown(WPARAM key, LPARAM data)
{
    FollowDatabase();
    const auto keyData = static_cast<std::uint32_t>(data);
    const std::int32_t scan = ScanCodeOf(keyData);
    if ((keyData & 0xFFFFFFu) == kLeftShiftDown) {
        shift_ = true;
        return;
    }
    if (scan == 0x3F && !IsExtendedKey(keyData)) {   // F5
        StartRecord();
        return;
    }
    if (key == 'G' && (GetKeyState(VK_CONTROL) & 0x8000)) {
        OnCommand(kIdGraph);
        return;
    }
    // Arrow and paging keys carry the extended flag, while the same scan codes without it come
    // from the numeric keypad and reach the field as characters.
    if (!IsExtendedKey(keyData))
        return;
    if (scan == kScanPageDown && current_ < 0) {
        SetCheck(kIdUpdVars, !Checked(kIdUpdVars));
        OnUpdVars();
        return;
    }
    TextButton *f = Field(current_);
    if (f && f->OnKey(scan, true, shift_)) {
        PlaceCaret();
        return;
    }
    if (scan != kScanDown && scan != kScanUp)
        return;
    const int step = scan == kScanDown ? 1 : -1;
    const int n = FieldCount();
    // With no field selected, Down starts at field 0 and Up at the last one.
    const int from = current_ < 0 ? (step > 0 ? -1 : 0) : current_;
    for (int k = 1; k <= n; ++k) {
        // The second "+ n" brings a negative remainder back into range: with n = 10, Up from field
        // 0 gives -1 and then 9. At most n steps are tried, so the loop ends even if no field is
        // enabled.
        const int i = ((from + step * k) % n + n) % n;
        TextButton *c = Field(i);
        if (c && c->Enabled() && i != kFieldSlave) {
            FocusField(i);
            break;
        }
    }
}

void RecWin::OnMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    auto inside = [&](TextButton *f) {
        const Rect &r = f->Bounds();
        return f->Visible() && x > r.left && x < r.right && y > r.top && y < r.bottom;
    };
    if (message == WM_LBUTTONDOWN) {
        SetFocus(GetHwnd());
        // The slave field is a button for its list, and the list stays closed during a record.
        if (slaveField_ && inside(slaveField_.get()) && slaveList_ && !Recording()) {
            slaveList_->Popup();
            return;
        }
        if (TextButton *old = Field(current_))
            old->OnClick(-1, -1);
        current_ = -1;
        for (int i = 0; i < FieldCount(); ++i) {
            TextButton *f = Field(i);
            // The first field that accepts the point becomes current. Trying stops there, so the
            // fields after it do not see the click.
            if (f && i != kFieldSlave && f->Enabled() && f->OnClick(x, y)) {
                current_ = i;
                break;
            }
        }
        PlaceCaret();
    } else if (message == WM_MOUSEMOVE) {
        if ((wParam & MK_LBUTTON) && Field(current_))
            Field(current_)->ExtendSelection(x, y);
        HCURSOR cursor = ArrowCursor();
        for (int i = 0; i < FieldCount(); ++i)
            if (i != kFieldSlave && Field(i) && Field(i)->Enabled() && inside(Field(i)))
                cursor = IBeamCursor();
        if (cursor)
            SetCursor(cursor);
    } else if (message == WM_LBUTTONDBLCLK && Field(current_)) {
        Field(current_)->SelectWord(x, y);
    }
}

void RecWin::Paint(HDC dc)
{
    RECT rc;
    GetClientRect(&rc);
    winlib::FillSolid(dc, 0, 0, rc.right, rc.bottom, background_);
    winlib::SelectObjectScope font(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    auto text = [&](int x, int y, const char *t) { TextOutA(dc, x, y, t, static_cast<int>(std::strlen(t))); };
    text(5, 3, "Slave:");
    text(5, 47, "Samples");
    text(150, 47, "Rate");
    text(250, 47, dtText_);
    text(400, 47, lengthText_);
    char label[80];
    std::snprintf(label, sizeof label, "Variables to be recorded (up to %ld): ", static_cast<long>(rowCount_));
    text(5, 115, label);
    text(300, 115, wordsText_);
    for (int i = 0; i < FieldCount(); ++i)
        if (TextButton *f = Field(i))
            f->Draw(dc, true);
    for (int k = 0; k < rowCount_; ++k) {
        const recwin::RowPlace p = recwin::VariableRowPlace(k, rowsTop_);
        const char letter[2] = {typeLetter_[k] ? typeLetter_[k] : ' ', 0};
        // The letter is greyed for a row that is clipped, except where it is already "s" or "S".
        const bool grey = clip_[k].GetHwnd() && clip_[k].GetCheck() == BST_CHECKED && letter[0] != 's' &&
                          letter[0] != 'S';
        SetTextColor(dc, grey ? kGreyLetter : 0);
        // With clip boxes the letter moves left to make room: for a row at 111 the box is at 93
        // and the letter at 81.
        text(p.left - (clipOffered_ ? 30 : 12), p.top + 1, letter);
    }
    SetTextColor(dc, 0);
    for (int i = 0; i < 3; ++i) {
        SetTextColor(dc, statusColor_[i]);
        text(5, statusTop_ + 15 * i, status_[i]);
    }
    char medium[64] = {};
    com_->GetMediumText(medium, sizeof medium, true);
    SetTextColor(dc, 0x640000);
    text(5, statusTop_ + 47, medium);
    // The buffer use (0..100 %) and the separator lines.
    const int barTop = statusTop_ + 64;
    if (progress_.load() >= 0)
        winlib::FillSolid(dc, 135, barTop, 436, barTop + 13, 0xA0A0A0);
    if (progress_.load() >= 0)
        winlib::FillSolid(dc, 136, barTop + 1, 435, barTop + 12, 0xFFFFFF);
    if (progress_.load() > 0)
        winlib::FillSolid(dc, 136, barTop + 1, 136 + 299 * std::min(progress_.load(), 100) / 100, barTop + 12,
                          0x640000);
    winlib::FillSolid(dc, 0, rowsTop_ - 6, rc.right, rowsTop_ - 5, 0xA0A0A0);
    winlib::FillSolid(dc, 0, statusTop_ - 4, rc.right, statusTop_ - 3, 0xA0A0A0);
}

LRESULT RecWin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // An orphan must not touch its job or slot again, so it leaves everything to the default
    // handling and refuses to close.
    if (orphaned_)
        return message == WM_CLOSE ? 0 : DefWindowProc(message, wParam, lParam);
    switch (message) {
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        // Entries of the shared sessions menu arrive in whichever window shows it, so the
        // controller gets the first look.
        if (com_->OnSessionsCommand(static_cast<int>(id), nullptr, background_))
            return 0;
        OnCommand(id);
        return 0;
    }
    case WM_PAINT:
        winlib::PaintHidingCaret(GetHwnd(), [this](HDC dc) { Paint(dc); });
        return 0;
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The buttons take the window's background. The mask drops the palette byte from the
        // colour, and the brush stays this window's property.
        SetBkColor(reinterpret_cast<HDC>(wParam), background_ & 0xFFFFFF);
        return reinterpret_cast<LRESULT>(brush_);
    case WM_CLOSE:
        if (!Recording()) {
            // The thread has to end before the window it works with is destroyed. If it does not
            // stop, the window is kept. During a record a close is ignored, except that one
            // started through the API hides its window.
            if (com_->StopRecordThread(session_))
                DestroyWindow();
            else
                com_->KeepWindowOfStuckThread(this);
        } else if (job_ && job_->apiStarted) {
            ::ShowWindow(GetHwnd(), SW_HIDE);
        }
        return 0;
    case WM_SETFOCUS:
        // The caret is left alone when the focus returns from the slave list.
        if (slaveList_ && reinterpret_cast<HWND>(wParam) == slaveList_->GetHwnd())
            return 0;
        ::CreateCaret(GetHwnd(), nullptr, 8, 3);
        PlaceCaret();
        ShowCaret(GetHwnd());
        return 0;
    case WM_KILLFOCUS:
        if (VarList *row = current_ >= kFirstRowField ? rows_[current_ - kFirstRowField].get() : nullptr)
            if (reinterpret_cast<HWND>(wParam) != row->ListWindow())
                row->HideList();
        DestroyCaret();
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(wParam, lParam);
        return 0;
    case WM_KEYUP:
        // Bits 16 to 23 are the scan code, and 0x2A is the left Shift key.
        if ((static_cast<std::uint32_t>(lParam) & 0xFF0000u) == 0x2A0000u)
            shift_ = false;
        return 0;
    case WM_CHAR:
        OnChar(static_cast<int>(wParam));
        PlaceCaret();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
        OnMouse(message, wParam, lParam);
        return 0;
    case WM_NOTIFY: {
        LRESULT result = 0;
        return tips_.OnNotify(lParam, &result) ? result : DefWindowProc(message, wParam, lParam);
    }
    case kUmFieldEdited:
        if (!Recording())
            UpdateTiming();
        return 0;
    case kUmRowChanged:
        RefreshVariables(false, true);
        return 0;
    case kUmReloadRows:
        RefreshVariables(true, true);
        if (tab_)
            tab_->UpdateTabTexts();
        return 0;
    case kUmPollingResumed:
        OnPollingResumed();
        return 0;
    case kUmComChanged:
        RefreshCaption();
        InvalidateRect(nullptr, FALSE);   // the medium label
        return 0;
    case kUmFocusIfVisible:
        FocusIfVisible();
        return 0;
    case kUmUserStop:
        if (wParam)
            OnUpdVars();
        RequestUserStop();
        return 0;
    case WM_DESTROY:
        // When the container is destroyed this window goes as its child without
        // RecWin::DestroyWindow, so the slot is cleared here too.
        LeaveSlot();
        return DefWindowProc(message, wParam, lParam);
    case kUmRunInGui:
        if (wParam)
            reinterpret_cast<void (*)(void *)>(wParam)(reinterpret_cast<void *>(lParam));
        return 0;
    case record::kUmRecordFinished:
        if (job_)
            job_->OnRecordFinished(static_cast<int>(wParam));
        return 0;
    case record::kUmRecordStatus:
        DrawStatus(static_cast<int>(wParam));
        return 0;
    case record::kUmRecordError:
        if (job_) {
            // The error takes the third status line in red. The controls and polling are restored
            // here, since the record did not get going or broke off.
            CopyText(status_[2], sizeof status_[2], job_->ErrorText().c_str());
            statusColor_[2] = 255;
        }
        SetControlsEnabled(true);
        com_->ResumePolling();
        InvalidateRect(nullptr, FALSE);
        return 0;
    case record::kUmRecordEnded:
        com_->ResumePolling();
        return 0;
    case kUmSlaveChosen: {
        // The list tells only that a choice was made; the choice is its
        // selected entry, which stands in the same order as the slaves.
        const int n = slaveList_ ? static_cast<int>(slaveList_->Model().Selection()) : -1;
        if (n >= 0 && n < static_cast<int>(slaveListSlaves_.size())) {
            // SelectSlave does nothing during a record. Refilling the list afterwards puts its
            // selection and the slave field back in line with slave_ in both cases.
            SelectSlave(slaveListSlaves_[static_cast<std::size_t>(n)]);
            FillSlaveList();
        }
        if (slaveList_)
            slaveList_->Hide();
        return 0;
    }
    case kUmOpenApiSession:
        if (lParam >= 0 && lParam < recwin::kSessions)
            com_->OpenRecordSession(nullptr, wParam != 0, true, background_, static_cast<int>(lParam));
        return 0;
    case UM_LIST_CHOICE:
        if (current_ >= kFirstRowField && current_ < FieldCount()) {
            // The choice goes to the row that has the focus, and the new text must then be
            // resolved like a typed one.
            rows_[current_ - kFirstRowField]->AcceptListChoice(static_cast<std::int32_t>(wParam),
                                                                static_cast<std::int32_t>(lParam));
            RefreshVariables(false, true);
        }
        return 0;
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

}  // namespace tavi
