/*
 * Adds the sweep controls to the Bode panel and connects them to the sweep engine. Field texts go
 * through ReadFields into engine_.fields; a button or a posted message starts or stops a run, and
 * the timer steps it by Tick. The engine reports back through View, which refreshes the graphs,
 * fields, buttons and progress bars. The engine calls made here from buttons, timer, messages and
 * host functions run under lock_. Create has to finish first, as the field indexes stay -1 and the
 * control pointers null until then.
 */
#include "tavi/tools/freqanal/freq_anal.h"

#include <cmath>
#include <cstring>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/freqanal/freqanal_work.h"
#include "tavi/tools/freqplot/freq_points.h"
#include "tavi/windows/font/text_layout.h"

namespace tavi {

namespace {

constexpr int L = BodeView::kLeftColumn;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 255;
constexpr UINT_PTR kSweepTimer = 0;

struct ButtonText {
    const char *text, *tip;
};
// Rows follow the Button enum, as does the callback array in Create; a new button needs its place
// in all three.
constexpr ButtonText kButtonTexts[FreqAnal::kButtons] = {
    {"Start", "Start frequency analyzing"},
    {"Continue", "Continue from previos stop"},
    {"Single", "Run on single frequency"},
    {"Clr inf", "Clear all graphs from  -infinte results"},
    {"delete", "Delete selected plot"},
    {"delete all", "Delete all plots"},
    {"Stop", "Stop  frequency analyzing"},
};
constexpr const char *kTimingLabels[3] = {"Idle time", "Data time", "Min cycles"};

}  // namespace

// controller must not be null, since slaveLink_ is bound to *controller. Members are built in the
// order the class declares them, so slaveLink_ and view_ have to stay declared before engine_,
// which is handed both.
FreqAnal::FreqAnal(COLORREF background, COMHAND *controller, bool openedByController)
    : BodeView(background, nullptr),
      controller_(controller),
      openedByController_(openedByController),
      slaveLink_(*controller),
      view_(*this),
      engine_(slaveLink_, view_, plots_)
{
}

FreqAnal::~FreqAnal() { ForgetFreqAnal(this); }

HWND FreqAnal::Create(const char *title, DWORD style, const RECT &rect, HWND parent)
{
    if (!BodeView::Create(title, style, rect, parent))
        return nullptr;
    // Saved because top_ is moved further down below, once the experiment block is in place.
    const int T = top_;
    const COLORREF bg = Background();
    frequencyBar_ = AddProgressBar(L + 115, T + 5, 135, 11, -1, bg, 0x008C00, 0);
    frequencyBar_->ShowMarker(true);
    overallBar_ = AddProgressBar(L + 115, T + 18, 135, 11, -1, bg, 0x8C0000, 0);
    overallBar_->SetRange(0, 100);

    frField_ = FieldCount();
    AddEditField(L + 27, T + 6, 90, 16, 0, nullptr, 0, 0, CompletionNames{}, 0, kWhite);
    AddLabel(L + 25, T + 7, "Fr.", 0, kLabelRight, bg, 4);

    struct Row {
        const char *label;
        int width, step;
        PanelCallback callback;
    } rows[5] = {{"Amplitute", 120, 21, nullptr},
                 {"Signal offs", 120, 21, nullptr},
                 {"Signal", 188, 19, OnNameField},
                 {"Input", 188, 19, OnNameField},
                 {"Output", 188, 19, OnNameField}};
    // Index of the first of five fields added in a row: amplitude, offset, signal, input, output.
    // ReadFields, ShowFields and RefreshTitle reach them as +0 to +4, so the rows must keep this
    // order.
    experimentField_ = FieldCount();
    int y = T + 35, lastY = y;
    for (const Row &r : rows) {
        AddLabel(L + 63, y, r.label, 0, kLabelRight, bg, 16);
        AddEditField(L + 65, y, r.width, 16, 0, r.callback, 0, 0, CompletionNames{}, 0, kWhite);
        lastY = y;
        y += r.step;
    }
    AddFrame(L, T + 1, 255, lastY - T - 1 + 44, 1);
    status_ = AddLabel(L, lastY + 57, "", kRed, 0, bg, 150);
    // Moves the graph area below the experiment block. With T 1 the rows stand at 36, 57, 78, 97
    // and 116, so lastY is 116, the status line is at 173 and the graphs start at 190 at the final
    // Layout.
    top_ = lastY + 74;

    // Stop shares OnStart, because ToggleRun ends a sweep that is running instead of starting one.
    const PanelCallback callbacks[kButtons] = {OnStart,      OnContinue,       OnSingle, OnClearInf,
                                               OnDeletePlot, OnDeleteAllPlots, OnStart};
    // The column goes on under the base's controls. With leftBottom_ 255 the first button is at
    // 270, six buttons of 24 + 3 put Stop at 432, and its 40 + 3 leave y at 475 for the timing
    // fields.
    y = leftBottom_ + 15;
    const int columnTop = y - 5;
    for (int b = 0; b < kButtons; ++b) {
        const int h = b == kStop ? 40 : 24;
        buttons_[b] = AddButton(5, y, L - 12, h, kButtonTexts[b].text, callbacks[b], BS_PUSHBUTTON,
                                kButtonTexts[b].tip, 0, kNoCommand, kNoCommand);
        y += h + 3;
    }
    timingField_ = FieldCount();
    for (const char *label : kTimingLabels) {
        AddLabel(5, y, label, 0, 0, bg, 12);
        AddEditField(5, y + 15, L - 12, 17, 0, nullptr, 0, 0, CompletionNames{}, 0, kWhite);
        y += 35;
    }
    AddFrame(1, columnTop, L - 4, y - columnTop, 1);
    // Repeated here because the buttons above were added after the base class set the font.
    SetButtonFont(SharedArialFont());

    SetTimer(kSweepTimer, 10);
    {
        // Loading comes after all fields exist, as it fills their texts and reads them into the
        // engine. The frequency is preset to fmin so that it has a value when no settings file is
        // found.
        LockGuard g(lock_);
        engine_.fields.frequency = plots_.fmin;
        LoadWindowFile();
    }
    ShowFields();
    UpdateButtons();
    Layout();
    return GetHwnd();
}

// ---- the host's side

int FreqAnal::StartSweep(const sweep::SweepStart &start)
{
    int r;
    {
        LockGuard g(lock_);
        r = engine_.RequestStart(start);
    }
    if (r == 0)
        ::PostMessageA(GetHwnd(), UM_FREQ_START_STOP, 0, 0);
    return r;
}

int FreqAnal::StartSweepFromFile(const char *pointsFile, sweep::SweepStart start)
{
    char message[sweep::kStatusSize] = {};
    // The file is read before the lock is taken, so slow disk access does not hold up the timer's
    // Tick.
    const int n = ReadFrequencyPoints(pointsFile ? pointsFile : "", start.points, message, sizeof message);
    // A failed or empty read still goes to RequestStart, with an empty list and the reader's
    // message, so the engine decides the result the host gets.
    if (n <= 0)
        start.points.clear();
    start.pointList = true;
    int r;
    {
        LockGuard g(lock_);
        r = engine_.RequestStart(start, message);
    }
    if (r == 0)
        ::PostMessageA(GetHwnd(), UM_FREQ_START_STOP, 0, 0);
    return r;
}

int FreqAnal::GetStatus(double *frequency, double *percent, int32_t *errorCode, char *status)
{
    LockGuard g(lock_);
    return engine_.GetStatus(frequency, percent, errorCode, status);
}

void FreqAnal::RequestStop() { ::PostMessageA(GetHwnd(), UM_FREQ_START_STOP, 1, 0); }

// ---- fields

void FreqAnal::ReadFields()
{
    // Brings the range up to date first, then the engine's fields. A number that cannot be read
    // keeps its former value. Callers hold lock_, as engine_.fields is written here.
    ApplyRange();
    sweep::SweepFields &f = engine_.fields;
    ReadNumber(Field(frField_), &f.frequency);
    ReadNumber(Field(experimentField_), &f.amplitude);
    ReadNumber(Field(experimentField_ + 1), &f.offset);
    CopyText(f.signal, sizeof f.signal, Field(experimentField_ + 2)->Text());
    CopyText(f.input, sizeof f.input, Field(experimentField_ + 3)->Text());
    CopyText(f.output, sizeof f.output, Field(experimentField_ + 4)->Text());
    ReadNumber(Field(timingField_), &f.idleTime);
    ReadNumber(Field(timingField_ + 1), &f.dataTime);
    ReadNumber(Field(timingField_ + 2), &f.minCycles);
}

void FreqAnal::ShowFields()
{
    if (frField_ < 0)
        return;
    const sweep::SweepFields &f = engine_.fields;
    ShowRange();
    RangeToGraphs();
    ShowNumber(Field(frField_), f.frequency);
    ShowNumber(Field(experimentField_), f.amplitude);
    ShowNumber(Field(experimentField_ + 1), f.offset);
    const char *names[3] = {f.signal, f.input, f.output};
    for (int i = 0; i < 3; ++i) {
        Field(experimentField_ + 2 + i)->SetText(names[i]);
        Field(experimentField_ + 2 + i)->Redraw();
    }
    ShowNumber(Field(timingField_), f.idleTime);
    ShowNumber(Field(timingField_ + 1), f.dataTime);
    ShowNumber(Field(timingField_ + 2), f.minCycles);
    // Has to follow the name texts set above, since it looks up and colours what the fields now
    // contain.
    RefreshTitle();
    Redraw();
}

void FreqAnal::RefreshTitle()
{
    char medium[200] = {}, cnf[kCnfTextSize] = {};
    const int slave = engine_.fields.slave;
    if (openedByController_ && controller_) {
        controller_->GetMediumText(medium, sizeof medium, false);
        controller_->GetCnfText(cnf, sizeof cnf, false);
    }
    ::SetWindowTextA(GetHwnd(),
                   FormatString("Freq analyzer junior 1.16 , sl=%ld   %s %s", static_cast<long>(slave), medium, cnf)
                       .c_str());
    if (experimentField_ < 0)
        return;
    // The three name fields, signal, input and output: a name the slave link cannot find turns
    // red. OnNameField runs this again after an edit.
    for (int i = 2; i < 5; ++i) {
        TextButton *field = Field(experimentField_ + i);
        uint32_t address;
        const bool found = slaveLink_.FindVar(slave, field->Text(), &address);
        field->SetNormalColors(found ? 0 : kRed, kWhite);
        field->Redraw();
    }
}

void FreqAnal::ShowStatus(const char *text, COLORREF colour)
{
    // The same text in the same colour returns at once, so repeated reports of one status cause no
    // repainting.
    if (!status_ || (std::strcmp(status_->Text(), text) == 0 && status_->textColor == colour))
        return;
    const Rect before = status_->GetRect();
    status_->SetTextQuiet(text);
    status_->textColor = colour;
    const Rect after = status_->GetRect();
    // The area covers the label before and after the change. If a 200 pixel text gives way to one
    // of 80, the remaining 120 pixels are erased as well.
    const RECT r{std::min(before.left, after.left), std::min(before.top, after.top),
                 std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
    InvalidateRect(&r, TRUE);
}

// ---- buttons

void FreqAnal::UpdateButtons()
{
    // Stop is the last button created, so once it exists the whole array is filled.
    if (frField_ < 0 || !buttons_[kStop])
        return;
    if (plots_.count == 0)
        BodeView::SelectPlot(-1);
    const bool idle = engine_.State() == sweep::kIdle;
    // The bars are cleared when a run has just ended or when a value is left over, not on every
    // idle call.
    if (idle && (!lastIdle_ || frequencyBar_->Geometry().Value() != 0)) {
        frequencyBar_->SetValue(0);
        overallBar_->SetValue(0);
    }
    lastIdle_ = idle;
    for (int i = 0; i < 3; ++i) {
        RangeField(i)->SetEnabled(idle);
        Field(timingField_ + i)->SetEnabled(idle);
    }
    // The frequency and the five experiment fields stay disabled even when idle; their contents
    // come from the engine or the settings file.
    Field(frField_)->SetEnabled(false);
    for (int i = 0; i < 5; ++i)
        Field(experimentField_ + i)->SetEnabled(false);
    for (int b : {kStart, kContinue, kSingle, kClearInf})
        EnableWindow(buttons_[b]->GetHwnd(), idle);
    EnableWindow(buttons_[kStop]->GetHwnd(), !idle);
    const int s = UpperGraph() ? UpperGraph()->SelectedPlot() : -1;
    // Plot 0 can be counted while it is still empty. With count 1 and no points both delete
    // buttons are off; with count 2 and plot 1 selected both are on; with the empty plot 0
    // selected, Delete is off but "delete all" is on.
    const bool firstHasPoints = plots_.plots[0].Count() > 0;
    EnableWindow(buttons_[kDelete]->GetHwnd(),
                 idle && plots_.count > 0 && plots_.Valid(s) && (s != 0 || firstHasPoints));
    EnableWindow(buttons_[kDeleteAll]->GetHwnd(),
                 idle && (plots_.count >= 2 || (plots_.count == 1 && firstHasPoints)));
    InvalidateRect(nullptr, FALSE);
}

void FreqAnal::SelectPlot(int n)
{
    BodeView::SelectPlot(n);
    UpdateButtons();
}

void FreqAnal::DeleteAllPlots()
{
    LockGuard g(lock_);
    BodeView::DeleteAllPlots();
}

void FreqAnal::Run(int kind, bool single)
{
    LockGuard g(lock_);
    // The fields are read before the toggle so that a new run uses what the window shows, and the
    // point list is cleared so that a button run does not take over one from a host's start.
    ReadFields();
    engine_.ClearPointList();
    engine_.ToggleRun(kind, single);
}

void FreqAnal::OnStart(void *panel, std::intptr_t) { static_cast<FreqAnal *>(panel)->Run(sweep::kRunNew, false); }
void FreqAnal::OnContinue(void *panel, std::intptr_t)
{
    static_cast<FreqAnal *>(panel)->Run(sweep::kRunContinue, false);
}
void FreqAnal::OnSingle(void *panel, std::intptr_t) { static_cast<FreqAnal *>(panel)->Run(sweep::kRunSingle, true); }
void FreqAnal::OnClearInf(void *panel, std::intptr_t)
{
    auto *w = static_cast<FreqAnal *>(panel);
    LockGuard g(w->lock_);
    w->ClearInfinitePoints();
}
void FreqAnal::OnDeletePlot(void *panel, std::intptr_t)
{
    auto *w = static_cast<FreqAnal *>(panel);
    LockGuard g(w->lock_);
    w->DeletePlot();
}
void FreqAnal::OnDeleteAllPlots(void *panel, std::intptr_t) { static_cast<FreqAnal *>(panel)->DeleteAllPlots(); }
void FreqAnal::OnNameField(void *panel, std::intptr_t) { static_cast<FreqAnal *>(panel)->RefreshTitle(); }

// ---- engine's view

void FreqAnal::View::PlotsChanged()
{
    // The graphs come first, because UpdateButtons reads the selection back from the upper graph.
    w_.SyncGraphs();
    w_.UpdateButtons();
}

void FreqAnal::View::ShowProgress(int32_t value, int32_t range, int32_t marker, double percent)
{
    if (!w_.frequencyBar_)
        return;
    // A range of 0 or less becomes 1, so the bar keeps a span above zero. The range is set before
    // the marker and value that are measured against it.
    w_.frequencyBar_->SetRange(0, range > 0 ? range : 1);
    w_.frequencyBar_->SetMarker(marker);
    w_.frequencyBar_->SetValue(value);
    // Percent is held to 0 to 100 and rounded: 99.6 gives 100, -3 gives 0, and a NaN gives 0
    // because fmax returns its other argument.
    w_.overallBar_->SetValue(static_cast<int32_t>(std::lround(std::fmin(std::fmax(percent, 0.0), 100.0))));
}

// ---- settings file

void FreqAnal::SaveWindowFile()
{
    HANDLE h = CreateFileA(kSettingsFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    if (baseWnd::SaveSettings(h)) {
        // The order in the file is base settings, then fmin, fmax, step, then the field texts.
        // LoadWindowFile reads in the same order, so a change must be made in both. Each part is
        // written after the one before it succeeded.
        const double range[3] = {plots_.fmin, plots_.fmax, plots_.step};
        DWORD put = 0;
        if (WriteFile(h, range, sizeof range, &put, nullptr) && put == sizeof range)
            SaveFieldTexts(h);
    }
    CloseHandle(h);
}

void FreqAnal::LoadWindowFile()
{
    HANDLE h = CreateFileA(kSettingsFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    baseWnd::LoadSettings(h);
    double range[3];
    DWORD got = 0;
    // A short read or a number that is not finite leaves the current range and field texts as they
    // are.
    if (ReadFile(h, range, sizeof range, &got, nullptr) && got == sizeof range && std::isfinite(range[0]) &&
        std::isfinite(range[1]) && std::isfinite(range[2])) {
        LoadFieldTexts(h);
        plots_.fmin = range[0], plots_.fmax = range[1], plots_.step = range[2];
        // Must come between LoadFieldTexts and ReadFields: it replaces the loaded range texts by
        // freshly formatted ones that ReadNumber recognises, so the exact doubles from the file
        // survive. The other numbers have not been shown yet, so their loaded texts are parsed.
        ShowRange();
        ReadFields();   // the texts read into the numbers, the range clamped
        // The saved offset text is overruled: each window starts with offset 0, which ShowFields
        // then displays.
        engine_.fields.offset = 0;
    }
    CloseHandle(h);
}

// ---- window

LRESULT FreqAnal::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kSweepTimer) {
            LockGuard g(lock_);
            engine_.Tick();
        }
        break;
    case UM_FREQ_START_STOP: {
        LockGuard g(lock_);
        // Runs on the window's thread, so whatever the engine shows through View during a start or
        // stop is drawn from the right thread.
        engine_.OnStartStop(static_cast<int>(wParam));
        return 0;
    }
    case WM_CLOSE: {
        // A host's run keeps its window until it saved its files.
        bool hostRun;
        {
            // The lock covers the query alone and is released before the window is hidden.
            LockGuard g(lock_);
            hostRun = engine_.ExportedRun() == 2;
        }
        if (hostRun) {
            ::ShowWindow(GetHwnd(), SW_HIDE);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return BodeView::WindowProc(message, wParam, lParam);
}

BOOL FreqAnal::DestroyWindow()
{
    {
        LockGuard g(lock_);
        // In any state but idle the toggle means stop, so kRunNew starts nothing here.
        if (engine_.State() != sweep::kIdle)
            engine_.ToggleRun(sweep::kRunNew, false);   // the sine leaves the slave's loop
    }
    KillTimer(kSweepTimer);
    // Saved while the fields still exist, since their texts go into the file; the base call below
    // destroys them.
    SaveWindowFile();
    return BodeView::DestroyWindow();
}

}  // namespace tavi
