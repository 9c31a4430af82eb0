/*
 * Builds the panel of controls and routes every change of mode, range, unit or selection to two
 * child graphs that are given the same plot array. Create must run first: it makes the graphs,
 * records the index of the first range field, then adds the fields and the left column. The static
 * callbacks get the panel pointer back and end in the same two steps, Layout for the window places
 * and Redraw for the curves. The range lives in plots_ as fmin, fmax and step; the fields and
 * graphs are refreshed from there. Methods that may run before Create test upper_ or rangeField_
 * and return early.
 */
#include "tavi/tools/freqanal/bode_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tavi/core/entry/app_state.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/font/text_layout.h"

namespace tavi {

namespace {

struct ModeText {
    const char *button, *tip;
};
// The row number is the display mode: button m passes m through OnModeButton to SetDisplayMode, so
// the rows must stay in the order of the mode constants.
constexpr ModeText kModeTexts[BodeView::kModes] = {
    {"Gain", "Gain"},       {"Gain(db)", "Gain(db)"}, {"Phase", "Phase"},         {"ph(deg)", "Phase(deg)"},
    {"Nyquist", "Nyquist"}, {"ph+gain", "Phase & Gain"}, {"Nichols", "Nichols"},
};
constexpr const char *kUnitNames[2] = {"Hertz", "Rad/sec"};
// COLORREF holds red in the low byte, so 0x6E6ECD is red 0xCD, green 0x6E, blue 0x6E: a reddish
// caption for Rad/sec against plain grey for Hertz.
constexpr COLORREF kUnitColours[2] = {0x646464, 0x6E6ECD};
constexpr COLORREF kRangeText = 0x3C7814;
constexpr COLORREF kWhite = 0xFFFFFF;
// The low 24 bits of a key message's lParam: repeat count 1 in the low word, scan code 0x3C above
// it.
constexpr std::uint32_t kF2 = 0x3C0001;

}  // namespace

BodeView::BodeView(COLORREF background, BodeView **ownerSlot) : baseWnd(background), ownerSlot_(ownerSlot) {}

BodeView::~BodeView()
{
    // The slot is cleared when it still points here, so a pointer to another view stored there
    // since then is left alone.
    if (ownerSlot_ && *ownerSlot_ == this)
        *ownerSlot_ = nullptr;
}

HWND BodeView::Create(const char *title, DWORD style, const RECT &rect, HWND parent)
{
    if (!baseWnd::Create(title, style, rect, parent))
        return nullptr;
    // Both graphs are made with an empty rectangle; Layout gives them their real size at the end.
    // Later code tests upper_ alone and then uses lower_ too, which relies on the two being
    // created together here.
    upper_.reset(new GraphBode(GetHwnd()));
    lower_.reset(new GraphBode(GetHwnd()));
    const RECT none{0, 0, 0, 0};
    upper_->Create(GetHwnd(), none, 1);
    lower_->Create(GetHwnd(), none, 2);
    upper_->SetPlots(plots_.plots, 0);
    lower_->SetPlots(plots_.plots, 0);
    ::ShowWindow(lower_->GetHwnd(), SW_HIDE);

    // With top_ 1 the mode buttons start at y 3 and step by 18, leaving y at 129. The controls
    // below land at 133, 151, 169, 187, 206 and 227, so leftBottom_ becomes 255, where a derived
    // window can go on with its own column.
    int y = top_ + 2;
    for (int m = 0; m < kModes; ++m, y += 18)
        modeButtons_[m] = AddButton(4, y, 71, 19, kModeTexts[m].button, OnModeButton,
                                    BS_AUTORADIOBUTTON | (m == 0 ? WS_GROUP : 0), kModeTexts[m].tip, m, kNoCommand,
                                    kNoCommand);

    // Taken before the fields are added, so it is the index of the first. The three must be added
    // in a row as fmin, step, fmax, because RangeField(0), (1) and (2) count on from here.
    rangeField_ = FieldCount();
    AddEditField(0, 0, 90, 17, kRangeText, OnRangeField, 0, 0, CompletionNames{}, 0, kWhite);
    AddEditField(0, 0, 75, 17, kRangeText, OnRangeField, 0, 0, CompletionNames{}, 0, kWhite);
    AddEditField(0, 0, 92, 17, kRangeText, OnRangeField, 0, 0, CompletionNames{}, 0, kWhite);
    stepLabel_ = AddLabel(0, 0, "Step", 0, kLabelBottom, Background(), 8);
    unitLabel_ = AddLabel(0, 0, "Hertz", kUnitColours[0], kLabelCentre, Background(), 12);

    y += 4;
    pointsBox_ = AddButton(5, y, 70, 18, "Points", OnPointsButton, BS_AUTOCHECKBOX, "Toggle show points on graph", 0,
                           kNoCommand, kNoCommand);
    pointsBox_->SetCheck(BST_CHECKED);
    twoWinBox_ = AddButton(5, y += 18, 70, 18, "2 Win", OnTwoWinButton, BS_AUTOCHECKBOX,
                           "Show phase in 2 seperate win in phase+gain mode", 0, kNoCommand, kNoCommand);
    twoWinBox_->SetCheck(BST_CHECKED);
    EnableWindow(twoWinBox_->GetHwnd(), FALSE);
    odbBox_ = AddButton(5, y += 18, 70, 18, "Odb cut", OnOdbCutButton, BS_AUTOCHECKBOX, "Show the Odb frequency cross",
                        0, kNoCommand, kNoCommand);
    // WS_GROUP begins a new radio group, so choosing a unit does not uncheck the display mode
    // chosen above.
    winlib::Button *hertz = AddButton(5, y += 18, 70, 19, "Hertz", OnUnitButton, BS_AUTORADIOBUTTON | WS_GROUP,
                                      "Frequency units in Hertz", 0, kNoCommand, kNoCommand);
    hertz->SetCheck(BST_CHECKED);
    AddButton(5, y += 19, 70, 19, "Rad/sec", OnUnitButton, BS_AUTORADIOBUTTON, "Frequency units in Rad/sec", 1,
              kNoCommand, kNoCommand);
    AddButton(5, y += 21, 70, 28, "Full scr", OnFullScreen, BS_PUSHBUTTON, "Show grap in full screen", 0, kNoCommand,
              kNoCommand);
    leftBottom_ = y + 28;
    AddFrame(1, top_, kLeftColumn - 4, leftBottom_ - top_ + 3, 1);

    plots_.fmin = sweep::kDefaultFmin;
    plots_.fmax = sweep::kDefaultFmax;
    plots_.step = sweep::kDefaultStep;
    ShowRange();
    RangeToGraphs();
    SetButtonFont(SharedArialFont());
    modeButtons_[5]->SetCheck(BST_CHECKED);
    // mode_ starts at 1, so this call gets past the same-mode test in SetDisplayMode and enables
    // the "2 Win" box for the first time.
    SetDisplayMode(5);
    Layout();
    return GetHwnd();
}

// ---- numbers in fields

void BodeView::ShowNumber(TextButton *field, double value)
{
    if (!field)
        return;
    field->SetDouble(value);
    // The text as the field itself formatted it is kept, so ReadNumber can tell an edited field
    // from an untouched one by comparing strings, whatever digits the formatting dropped.
    shown_[field] = field->Text();
    field->Redraw();
}

// Returns true without writing when the text is still the one shown. Otherwise strtod reads the
// leading number, so "12abc" gives 12, while an empty text gives false.
bool BodeView::ReadNumber(const TextButton *field, double *value) const
{
    if (!field)
        return false;
    auto it = shown_.find(field);
    if (it != shown_.end() && it->second == field->Text())
        return true;
    char *end = nullptr;
    const double v = std::strtod(field->Text(), &end);
    if (end == field->Text())
        return false;
    *value = v;
    return true;
}

void BodeView::ShowRange()
{
    ShowNumber(RangeField(0), plots_.fmin);
    ShowNumber(RangeField(1), plots_.step);
    ShowNumber(RangeField(2), plots_.fmax);
}

void BodeView::RangeToGraphs()
{
    plots_.RecomputeRanges(plots_.fmin, plots_.fmax);
    if (upper_)
        upper_->SetRange(plots_.fmin, plots_.fmax, false);
    if (lower_)
        lower_->SetRange(plots_.fmin, plots_.fmax, false);
}

void BodeView::ApplyRange()
{
    // The results are ignored on purpose of the flow: an unreadable text leaves the old number in
    // plots_, and ShowRange below then writes that number over the bad text.
    ReadNumber(RangeField(0), &plots_.fmin);
    ReadNumber(RangeField(1), &plots_.step);
    ReadNumber(RangeField(2), &plots_.fmax);
    plots_.ApplyRange();
    ShowRange();
    RangeToGraphs();
    Redraw();
}

// ---- graphs

void BodeView::Redraw()
{
    if (!upper_ || !upper_->GetHwnd())
        return;
    // Split display replaces the combined mode by one plain mode per graph, gain in decibels above
    // and phase in degrees below. With "2 Win" off, the upper graph draws the combined mode by
    // itself.
    if (mode_ == kModePhaseAndGain && twoWin_) {
        upper_->Plot(kModeGainDb, plots_.fmin, plots_.fmax);
        lower_->Plot(kModePhaseDeg, plots_.fmin, plots_.fmax);
    } else {
        upper_->Plot(mode_, plots_.fmin, plots_.fmax);
    }
}

void BodeView::SyncGraphs()
{
    if (!upper_)
        return;
    upper_->SetPlotCount(plots_.count);
    lower_->SetPlotCount(plots_.count);
    upper_->SelectPlot(plots_.selected);
    lower_->SelectPlot(plots_.selected);
    Redraw();
}

void BodeView::SelectPlot(int n)
{
    // An index that is not valid becomes -1, which stands for no selection in plots_ and in both
    // graphs.
    plots_.selected = plots_.Valid(n) ? n : -1;
    if (upper_) {
        upper_->SelectPlot(plots_.selected);
        lower_->SelectPlot(plots_.selected);
    }
}

void BodeView::SetCaption()
{
    if (!unitLabel_)
        return;
    // A Nyquist plot has no frequency axis, so its caption is blank; a Nichols plot has phase
    // along the bottom, hence degrees. The other modes show the frequency unit in its own colour.
    if (mode_ == kModeNyquist)
        unitLabel_->SetTextQuiet("");
    else if (mode_ == kModeNichols)
        unitLabel_->SetTextQuiet("Degree"), unitLabel_->textColor = 0;
    else
        unitLabel_->SetTextQuiet(kUnitNames[unit_]), unitLabel_->textColor = kUnitColours[unit_];
    InvalidateRect(nullptr, TRUE);
}

void BodeView::SetDisplayMode(int mode)
{
    // A repeated or out-of-range mode is dropped here, which also keeps mode_ a valid row of the
    // button table.
    if (mode == mode_ || mode < 0 || mode >= kModes)
        return;
    mode_ = mode;
    SetCaption();
    if (twoWinBox_)
        EnableWindow(twoWinBox_->GetHwnd(), mode_ == kModePhaseAndGain);
    Layout();
    Redraw();
}

// Places the graphs, then hangs the range fields and captions on the edges of the graph area. In
// full screen it places the graphs alone and returns, leaving the fields where they were.
void BodeView::Layout()
{
    if (!upper_ || !upper_->GetHwnd() || rangeField_ < 0)
        return;
    upper_->CloseTips();
    lower_->CloseTips();
    const bool split = mode_ == kModePhaseAndGain && twoWin_;
    if (upper_->FullScreen()) {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        if (split) {
            MoveWindow(upper_->GetHwnd(), 0, 0, w, h / 2, TRUE);
            // The lower graph takes h - h / 2 so that an odd height loses no row: 1081 splits into
            // 540 and 541.
            MoveWindow(lower_->GetHwnd(), 0, h / 2, w, h - h / 2, TRUE);
            ::ShowWindow(lower_->GetHwnd(), SW_SHOW);
        } else {
            MoveWindow(upper_->GetHwnd(), 0, 0, w, h, TRUE);
            ::ShowWindow(lower_->GetHwnd(), SW_HIDE);
        }
        return;
    }
    RECT rc;
    GetClientRect(&rc);
    // For a client area of 800 by 600 and top_ 1, height is 600 - 25 - 1 = 574 and width 800 - 80
    // = 720; Nyquist makes both 574 to stay square. In a tiny window these go negative, which the
    // clamp below turns into 0.
    int height = rc.bottom - kBottomMargin - top_;
    int width = rc.right - kLeftColumn;
    if (mode_ == kModeNyquist)
        height = width = std::min(height, width);
    height = std::clamp(height, 0, kMaxGraphSize);
    width = std::clamp(width, 0, kMaxGraphSize);
    const int left = kLeftColumn, top = top_, right = left + width, bottom = top + height;
    if (split) {
        MoveWindow(upper_->GetHwnd(), left, top, width, height / 2, TRUE);
        MoveWindow(lower_->GetHwnd(), left, top + height / 2, width, height - height / 2, TRUE);
        ::ShowWindow(lower_->GetHwnd(), SW_SHOW);
        if (lowerWidth_ != width)
            lower_->SetRange(plots_.fmin, plots_.fmax, false);
        lowerWidth_ = width;
    } else {
        ::ShowWindow(lower_->GetHwnd(), SW_HIDE);
        MoveWindow(upper_->GetHwnd(), left, top, width, height, TRUE);
    }
    // The upper graph's selection is the one that counts; DeletePlot and ShiftSelectedPhase read
    // it from there too.
    lower_->SelectPlot(upper_->SelectedPlot());
    upper_->SetRange(plots_.fmin, plots_.fmax, false);

    HDC dc = ::GetDC(GetHwnd());
    const COLORREF erase = Background();
    RangeField(0)->MoveTo(dc, left, bottom + 2, erase, true);
    RangeField(1)->MoveTo(dc, 2, bottom - 18, erase, true);
    RangeField(2)->MoveTo(dc, right - 90, bottom + 2, erase, true);
    ::ReleaseDC(GetHwnd(), dc);
    stepLabel_->MoveTo(5, bottom - 19);
    unitLabel_->MoveTo((left + right) / 2, bottom + 2);
    InvalidateRect(nullptr, TRUE);
}

void BodeView::ClearInfinitePoints()
{
    plots_.ClearInfinitePoints(plots_.fmin, plots_.fmax);
    Redraw();
}

void BodeView::DeletePlot()
{
    // DeleteSelected takes no index, so plots_.selected must first be brought in line with the
    // graph.
    plots_.selected = upper_ ? upper_->SelectedPlot() : plots_.selected;
    if (plots_.DeleteSelected())
        SyncGraphs();
    UpdateButtons();
}

void BodeView::DeleteAllPlots()
{
    plots_.DeleteAll();
    SyncGraphs();
    UpdateButtons();
}

void BodeView::ShiftSelectedPhase(double degrees)
{
    plots_.selected = upper_ ? upper_->SelectedPlot() : plots_.selected;
    if (plots_.ShiftSelectedPhase(degrees, plots_.fmin, plots_.fmax))
        Redraw();
}

// Enters or leaves full screen, since the graphs toggle. Layout must follow, because it looks at
// upper_->FullScreen() to choose between screen and panel coordinates.
void BodeView::PlaceGraphs()
{
    if (!upper_)
        return;
    if (mode_ == kModePhaseAndGain && twoWin_) {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        const RECT top{0, 0, w, h / 2}, bottom{0, h / 2, w, h};
        upper_->ToggleFullScreen(&top);
        lower_->ToggleFullScreen(&bottom);
    } else {
        upper_->ToggleFullScreen(nullptr);
        // A lower graph still in full screen from a split display is brought back when the display
        // is no longer split.
        if (lower_->FullScreen())
            lower_->ToggleFullScreen(nullptr);
    }
    Layout();
    Redraw();
}

// ---- callbacks

void BodeView::OnModeButton(void *panel, std::intptr_t mode)
{
    static_cast<BodeView *>(panel)->SetDisplayMode(static_cast<int>(mode));
}

void BodeView::OnRangeField(void *panel, std::intptr_t) { static_cast<BodeView *>(panel)->ApplyRange(); }

void BodeView::OnPointsButton(void *panel, std::intptr_t)
{
    auto *v = static_cast<BodeView *>(panel);
    const bool on = v->pointsBox_->GetCheck() == BST_CHECKED;
    v->upper_->SetPointsFlag(on);
    v->lower_->SetPointsFlag(on);
    v->Redraw();
}

void BodeView::OnTwoWinButton(void *panel, std::intptr_t)
{
    auto *v = static_cast<BodeView *>(panel);
    v->twoWin_ = v->twoWinBox_->GetCheck() == BST_CHECKED;
    v->Layout();
    v->Redraw();
}

void BodeView::OnOdbCutButton(void *panel, std::intptr_t)
{
    auto *v = static_cast<BodeView *>(panel);
    // The upper graph alone gets this switch: in split display it is the one that draws gain.
    v->upper_->SetZeroDbCross(v->odbBox_->GetCheck() == BST_CHECKED);
    v->Redraw();
}

void BodeView::OnUnitButton(void *panel, std::intptr_t unit)
{
    auto *v = static_cast<BodeView *>(panel);
    // Clicking the radio button that is already chosen changes nothing, so the graphs are not set
    // up again.
    if (v->unit_ == unit)
        return;
    v->unit_ = static_cast<int>(unit);
    v->upper_->SetFrequencyUnit(v->unit_);
    v->lower_->SetFrequencyUnit(v->unit_);
    // The range is sent again after the unit changes and before the plot is drawn, so the graphs
    // have both when they draw.
    v->RangeToGraphs();
    v->Redraw();
    v->SetCaption();
}

void BodeView::OnFullScreen(void *panel, std::intptr_t) { static_cast<BodeView *>(panel)->PlaceGraphs(); }

void BodeView::OnFunctionKey(LPARAM keyData)
{
    // The mask drops the flag bits above the scan code, such as the extended-key and
    // previous-state bits, so they cannot spoil the comparison.
    if ((static_cast<std::uint32_t>(keyData) & 0xFFFFFFu) == kF2) {
        plots_.ShowAll();
        Redraw();
    }
}

LRESULT BodeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // Sizes that arrive while the window is still being created are skipped, since the fields
        // and graphs to place do not exist yet.
        if (rangeField_ >= 0) {
            Layout();
            Redraw();
        }
        break;
    case WM_CLOSE:
        if (ownerSlot_ && *ownerSlot_ == this)
            *ownerSlot_ = nullptr;
        break;
    case WM_CHAR:
        if (wParam == VK_ESCAPE && upper_ && upper_->FullScreen()) {
            PlaceGraphs();
            return 0;
        }
        break;
    case UM_GRAPH_SELECT:
        // SelectPlot is virtual, so a derived window's override also runs for a selection made
        // inside a graph. The cast to int brings back a negative wParam such as -1.
        SelectPlot(static_cast<int>(wParam));
        Redraw();
        return 0;
    case UM_GRAPH_PHASE_SHIFT:
        ShiftSelectedPhase(static_cast<int>(wParam));
        return 0;
    default:
        break;
    }
    return baseWnd::WindowProc(message, wParam, lParam);
}

BOOL BodeView::DestroyWindow()
{
    if (ownerSlot_ && *ownerSlot_ == this)
        *ownerSlot_ = nullptr;
    // Both graphs leave full screen before the base class destroys the window they belong to.
    if (upper_ && upper_->FullScreen()) {
        upper_->ToggleFullScreen(nullptr);
        if (lower_->FullScreen())
            lower_->ToggleFullScreen(nullptr);
    }
    return baseWnd::DestroyWindow();
}

}  // namespace tavi
