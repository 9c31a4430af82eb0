/*
 * Shows frequency curves in a window as gain, phase, Nyquist or Nichols graphs, with point tips, a
 * slope line, zoom and pan. Plot is the centre: it picks the axis kind, sets the ranges and ticks
 * in scale_, then draws grid and curves into an off-screen bitmap that CopyToWindow puts on the
 * screen. DrawPlot also stores each placed point's pixels in the plot, and the mouse code reads
 * them back to place the marker and tip. Marker, slope line and zoom rectangle are drawn on the
 * window over the copy, so they can be wiped without a new plot. Ranges must be set before ticks,
 * and ticks before the grid.
 */
#include "tavi/tools/graph/graph_bode.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/controls/prog_bar_win.h"

namespace tavi {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A COLORREF holds blue, green and red from the high byte to the low one, so 0x0000FF further on
// is red.
constexpr COLORREF kMarkerFill = 0x64FAE6;
constexpr COLORREF kSlopeColour = 0x640064;
constexpr int kButtonImage = 14;


// Outside the Nyquist and Nichols axes the colour tells gain from phase; the comparison relies on
// the gain quantities being numbered up to kQuantityDb and the phase ones after it.
COLORREF CurveColour(int axisKind, int quantity)
{
    if (axisKind == kAxisNyquist)
        return 0x640A64;
    if (axisKind == kAxisNichols)
        return 0x000000;
    return quantity <= kQuantityDb ? 0x820000 : 0x006464;
}

// The captions stand in the order of the mode values. A mode out of range gives an empty text and
// not null, so the caller can take its length.
const char *ModeCaption(int mode)
{
    static const char *captions[kGraphModeCount] = {"Gain",    "Gain(db)",     "Phase",  "Phase(deg)",
                                                    "Nyquist", "Phase & Gain", "Nichols"};
    return mode >= 0 && mode < kGraphModeCount ? captions[mode] : "";
}

// The pictures of the three Nyquist buttons, drawn in code: the whole
// plane (back to the automatic scale), a rectangle (zoom), a cross of
// arrows (move).
void DrawButtonImage(HDC dc, int which, COLORREF ink)
{
    winlib::FillSolid(dc, 0, 0, kButtonImage + 1, kButtonImage + 1, 0xE0E0E0);
    const int m = kButtonImage / 2;
    switch (which) {
    case 0:
        winlib::Line(dc, 2, m, kButtonImage - 2, m, ink);
        winlib::Line(dc, m, 2, m, kButtonImage - 2, ink);
        winlib::Line(dc, 2, 2, kButtonImage - 3, 2, ink);
        winlib::Line(dc, 2, 2, 2, kButtonImage - 3, ink);
        winlib::Line(dc, kButtonImage - 3, 2, kButtonImage - 3, kButtonImage - 2, ink);
        winlib::Line(dc, 2, kButtonImage - 3, kButtonImage - 2, kButtonImage - 3, ink);
        break;
    case 1:
        winlib::Line(dc, 3, 4, kButtonImage - 3, 4, ink);
        winlib::Line(dc, kButtonImage - 3, 4, kButtonImage - 3, kButtonImage - 4, ink);
        winlib::Line(dc, kButtonImage - 3, kButtonImage - 4, 3, kButtonImage - 4, ink);
        winlib::Line(dc, 3, kButtonImage - 4, 3, 4, ink);
        break;
    default:
        winlib::Line(dc, 1, m, kButtonImage - 1, m, ink);
        winlib::Line(dc, m, 1, m, kButtonImage - 1, ink);
        winlib::Line(dc, 1, m, 4, m - 3, ink);
        winlib::Line(dc, 1, m, 4, m + 3, ink);
        winlib::Line(dc, kButtonImage - 2, m, kButtonImage - 5, m - 3, ink);
        winlib::Line(dc, kButtonImage - 2, m, kButtonImage - 5, m + 3, ink);
        break;
    }
}

}  // namespace

GraphBode::GraphBode(HWND view) : winlib::FrameWindow(winlib::Lifetime::DeletedByOwner), view_(view)
{
    // order_ lists plot indexes from front to back. Plot draws it from the end, so the plot in
    // order_[0] comes last and lies on top.
    for (int i = 0; i < kGraphMaxPlots; ++i)
        order_[i] = i;
}

GraphBode::~GraphBode()
{
    // Tips, buttons and the tool tip were created on this window, so they go first; destroying it
    // earlier would take child windows away beneath their objects.
    for (auto &t : tips_)
        t.reset();
    crossingTip_.reset();
    for (auto &b : buttons_)
        b.reset();
    toolTip_.Destroy();
    if (GetHwnd())
        DestroyWindow();
}

HWND GraphBode::Create(HWND parent, const RECT &rect, UINT id)
{
    // The class "tercl" is used only if it is registered for this module; otherwise a null name
    // leaves the choice to winlib.
    WNDCLASSA probe;
    const char *cls = GetClassInfoA(LibraryInstance(), "tercl", &probe) ? "tercl" : nullptr;
    // The font must exist before EnsureBitmap runs, since that selects it only when it makes a new
    // bitmap.
    font_.Reset(CreateFontA(15, 0, 0, 0, FW_MEDIUM, 0, 0, 0, ANSI_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial"));
    HWND hwnd = winlib::Window::Create(0, cls, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left, rect.top,
                                       rect.right - rect.left, rect.bottom - rect.top, parent,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
    if (!hwnd)
        return nullptr;
    // The order matters: the ticks need the client size, and the grid needs both the bitmap and
    // the ticks.
    ReadClientSize();
    EnsureBitmap();
    ComputeFrequencyTicks();
    ComputeValueTicks();
    DrawGrid(false, true);
    RecreateTips();
    MakeButtons();
    PlaceButtons();
    return hwnd;
}

void GraphBode::MakeButtons()
{
    static const char *texts[3] = {"Set back orginal automatic scale", "Zoom to the rectangle drow by mouse",
                                   "Move mode... enable move the plane by mouse"};
    toolTip_.Create(GetHwnd());
    winlib::ClientDC screen(GetHwnd());
    for (int i = 0; i < 3; ++i) {
        // The bitmaps are made to match the window's DC. A fresh memory DC holds a monochrome
        // bitmap, and one made to match that would have no colours.
        images_[i].Create(screen.Get(), CreateCompatibleBitmap(screen.Get(), kButtonImage, kButtonImage));
        disabledImages_[i].Create(screen.Get(), CreateCompatibleBitmap(screen.Get(), kButtonImage, kButtonImage));
        DrawButtonImage(images_[i].Get(), i, 0x800000);
        DrawButtonImage(disabledImages_[i].Get(), i, 0xA0A0A0);
        // The ids run on from kCmdZoomReset in button order, and OnCommand tells the buttons apart
        // by them, so those command values must stay consecutive. The buttons start hidden; Plot
        // shows them in Nyquist mode only.
        const UINT id = kCmdZoomReset + UINT(i);
        buttons_[i].reset(new DrCButton(GetHwnd(), id, 0, 0, 0, id, images_[i].Get(), disabledImages_[i].Get()));
        ::ShowWindow(buttons_[i]->GetHwnd(), SW_HIDE);
        toolTip_.AddTool(buttons_[i]->GetHwnd(), texts[i]);
    }
    UpdateZoomButtons();
}

HWND GraphBode::Button(int i) const { return i >= 0 && i < 3 && buttons_[i] ? buttons_[i]->GetHwnd() : nullptr; }

void GraphBode::PlaceButtons()
{
    // WM_SIZE also leads here and may arrive before MakeButtons has run.
    if (!buttons_[0])
        return;
    RECT c{};
    ::GetClientRect(buttons_[0]->GetHwnd(), &c);
    // The first button's width serves for all three. With side 16 and a window 400 wide they stand
    // at 350, 366 and 382, which leaves 2 pixels at the right edge.
    const int side = std::max<int>(c.right, 8);
    for (int i = 0; i < 3; ++i)
        SetWindowPos(buttons_[i]->GetHwnd(), nullptr, scale_.width - (3 - i) * side - 2, 2, side, side,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void GraphBode::ReadClientSize()
{
    RECT rc{};
    GetClientRect(&rc);
    scale_.width = rc.right;
    scale_.height = rc.bottom;
}

// Makes the off-screen bitmap if there is none or its size no longer fits, and is cheap otherwise,
// so it can be called on each resize and plot. False means that no new bitmap could be made.
bool GraphBode::EnsureBitmap()
{
    // The bitmap covers the screen; a new screen size (full screen on
    // another display mode) makes a new one.
    const int w = std::max(GetSystemMetrics(SM_CXSCREEN), int(scale_.width));
    const int h = std::max(GetSystemMetrics(SM_CYSCREEN), int(scale_.height));
    if (memory_.Get() && w == bitmapWidth_ && h == bitmapHeight_)
        return true;
    winlib::ClientDC screen(nullptr);
    if (!memory_.Create(screen.Get(), CreateCompatibleBitmap(screen.Get(), w, h)))
        return false;
    bitmapWidth_ = w;
    bitmapHeight_ = h;
    // The font is selected again for each new bitmap, because all text is drawn through this DC.
    SelectObject(memory_.Get(), font_.Get() ? static_cast<HGDIOBJ>(font_.Get()) : GetStockObject(DEFAULT_GUI_FONT));
    // A new bitmap shows only the background until DrawGrid or Plot draws on it.
    winlib::FillSolid(memory_.Get(), 0, 0, w + 1, h + 1, background_);
    return true;
}

void GraphBode::SetPlots(FreqPlot *plots, int count)
{
    // Only the pointer is kept, so the array must outlive its use here; drawing also writes pixel
    // positions into its plots.
    plots_ = plots;
    SetPlotCount(count);
}

void GraphBode::SetPlotCount(int n)
{
    // The count is held within 0 to kGraphMaxPlots, the length of order_. The drawing order starts
    // anew, and a selection past the new count is dropped.
    count_ = std::min(std::max(n, 0), kGraphMaxPlots);
    for (int i = 0; i < kGraphMaxPlots; ++i)
        order_[i] = i;
    if (selected_ >= count_)
        selected_ = -1;
}

void GraphBode::SelectPlot(int n)
{
    selected_ = n >= 0 && n < count_ ? n : -1;
    if (selected_ < 0)
        return;
    // Brings the selected plot to the front and keeps the order of the others: with 0 1 2 3,
    // selecting 2 gives 2 0 1 3.
    int *at = std::find(order_, order_ + count_, selected_);
    if (at != order_ + count_)
        std::rotate(order_, at, at + 1);
}

void GraphBode::SetRange(double min, double max, bool redraw)
{
    // An infinite or NaN limit leaves the old range in place. An empty or reversed range becomes
    // one unit wide, so 5 to 5 turns into 5 to 6.
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    if (min >= max)
        max = min + 1;
    scale_.xMin = min;
    scale_.xMax = max;
    ComputeFrequencyTicks();
    if (redraw)
        DrawGrid(true, true);
}

void GraphBode::SetYRange(double min, double max, bool force)
{
    // Without force, a range that fits inside the present scale changes nothing, which keeps the
    // axis still between redraws.
    if (!force && scale_.yMin <= min && max <= scale_.yMax && scale_.yMin < scale_.yMax)
        return;
    YRangeWithMargin(min, max, axisKind_ == kAxisNyquist, &scale_.yMin, &scale_.yMax);
    ComputeValueTicks();
}

// Returns 1 when the kind changed and 0 when it was already set; Plot uses this to decide whether
// the frequency range must be set again.
int GraphBode::SetAxisKind(int kind)
{
    if (kind == axisKind_)
        return 0;
    // Zoom, pan and the marked rectangle belong to the Nyquist plane alone, so leaving it drops
    // them and releases the move button.
    if (axisKind_ == kAxisNyquist) {
        ClearZoomRect();
        zoomed_ = false;
        moveMode_ = false;
        dragging_ = false;
        if (buttons_[2])
            buttons_[2]->SetState(0);
        UpdateZoomButtons();
    }
    axisKind_ = kind;
    scale_.logX = kind == kAxisFrequency;
    // Limits from another kind of axis mean nothing here. The empty range makes the next SetYRange
    // take its values even without force.
    scale_.yMin = scale_.yMax = 0;
    return 1;
}

void GraphBode::ValueRange(int quantity, double *min, double *max) const
{
    GraphValueRange(plots_, count_, quantity, axisKind_, zeroDbCross_, min, max);
}

void GraphBode::ComputeFrequencyTicks()
{
    double scale = 0;
    if (axisKind_ == kAxisFrequency) {
        // scale_ stays in Hz and only the tick values turn into radians per second when unit_ is
        // 1: 100 Hz is labelled near 628. On a log axis the factor shifts the ticks but leaves the
        // pixels per decade alone.
        const double u = unit_ == 1 ? 2 * kPi : 1;
        xTickCount_ = LogAxisTicks(scale_.xMax * u, scale_.xMin * u, scale_.width, kMaxTicks, xTicks_, &scale);
    } else {
        const bool nichols = axisKind_ == kAxisNichols;
        xTickCount_ = LinearAxisTicks(scale_.xMax, scale_.xMin, 0, scale_.width, nichols ? 40 : 32, kMaxTicks, xTicks_,
                                      &scale, nichols ? -180 : 0, nichols);
    }
    // A scale that is not finite becomes 0, so no infinity or NaN gets into the pixel arithmetic.
    scale_.xPerUnit = std::isfinite(scale) ? scale : 0;
}

void GraphBode::ComputeValueTicks()
{
    double scale = 0;
    const bool phase = mode_ == kModePhaseDeg || (mode_ == kModePhaseAndGain && !combined_ && axisKind_ == 0);
    yTickCount_ = LinearAxisTicks(scale_.yMax, scale_.yMin, 0, scale_.height, 25, kMaxTicks, yTicks_, &scale, 0,
                                  phase && axisKind_ == kAxisFrequency);
    scale_.yPerUnit = std::isfinite(scale) ? scale : 0;
    // Gain labels stand at the right edge and the others at the left, so the two scales of "Phase
    // & Gain" do not cover each other. At 8 pixels a character, a label of 4 in a window 600 wide
    // starts at 600 - 32 - 2 = 566.
    const bool right = mode_ == kModeGain || mode_ == kModeGainDb || combined_;
    for (int i = 0; i < yTickCount_; ++i)
        yTicks_[i].labelX = int16_t(right ? std::max(0, scale_.width - 8 * yTicks_[i].labelLength - 2) : 2);
    // The row of the value 0, counted down from the top: with yMin -40, 5 pixels per unit and
    // height 400 it is -200 + 400 = 200. ShowSlopeLine looks there for the 0 dB crossing.
    zeroRow_ = std::ceil(scale_.yPerUnit * scale_.yMin + scale_.height);
}

void GraphBode::DrawXGrid(HDC dc)
{
    for (int i = 0; i < xTickCount_; ++i) {
        // Tick positions on this axis count from the right edge: position 150 in a window 600 wide
        // is column 450. A major tick gets a second line beside it.
        const int x = scale_.width - xTicks_[i].position;
        MoveToEx(dc, x, 0, nullptr);
        LineTo(dc, x, scale_.height);
        if (xTicks_[i].kind == kTickMajor) {
            MoveToEx(dc, x + 1, 0, nullptr);
            LineTo(dc, x + 1, scale_.height);
        }
    }
}

void GraphBode::DrawXLabels(HDC dc)
{
    SetTextColor(dc, axisKind_ == kAxisNyquist ? 0x323232 : axisKind_ == kAxisNichols ? 0x004646 : 0x484848);
    SetTextAlign(dc, axisKind_ == kAxisNichols ? TA_CENTER : TA_LEFT);
    for (int i = 0; i < xTickCount_; ++i) {
        const AxisTick &t = xTicks_[i];
        if (t.labelLength > 0)
            TextOutA(dc, scale_.width - t.position + 3, scale_.height - 12, t.label, t.labelLength);
    }
    // The alignment stays in the shared DC, and the value labels and the caption count on TA_LEFT.
    SetTextAlign(dc, TA_LEFT);
}

void GraphBode::DrawYGridAndLabels(HDC dc)
{
    const bool green = axisKind_ == kAxisNichols || mode_ == kModeGain || mode_ == kModeGainDb || combined_;
    SetTextColor(dc, axisKind_ == kAxisNyquist ? 0x323232 : green ? 0x1E461E : 0x004646);
    for (int i = 0; i < yTickCount_; ++i) {
        const AxisTick &t = yTicks_[i];
        const int y = t.position;
        // A label stands above its line. Within 15 pixels of the bottom it is left out, as the row
        // of frequency labels is there.
        if (scale_.height - y > 15)
            TextOutA(dc, t.labelX, y - 12, t.label, t.labelLength);
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, scale_.width, y);
        if (t.kind == kTickMajor) {
            MoveToEx(dc, 0, y + 1, nullptr);
            LineTo(dc, scale_.width, y + 1);
        }
    }
}

// Draws the axes from the ticks already computed. clear wipes the bitmap first and must be false
// in the second pass of "Phase & Gain", or the phase curves would vanish; show also copies the
// result to the window.
void GraphBode::DrawGrid(bool show, bool clear)
{
    HDC dc = memory_.Get();
    if (!dc)
        return;
    // The colour is kept in background_ because EnsureBitmap fills a new bitmap with it.
    background_ = axisKind_ == kAxisNyquist     ? 0xFFFFFF
                  : axisKind_ == kAxisNichols   ? 0xF0FFF0
                  : (mode_ == kModePhase || mode_ == kModePhaseDeg) ? 0xE6FFFF
                                                : 0xFFFAF5;
    if (clear)
        winlib::FillSolid(dc, 0, 0, bitmapWidth_ + 1, bitmapHeight_ + 1, background_);
    SetBkMode(dc, TRANSPARENT);
    const COLORREF xPen = axisKind_ == kAxisNichols ? 0x647878 : (unit_ == 1 && axisKind_ == 0) ? 0x9696CD : 0xACACAC;
    {
        winlib::Pen pen(winlib::MakePen(xPen));
        // The scope is declared after the pen and so ends first; GDI does not delete a pen that is
        // still selected.
        winlib::SelectObjectScope sel(dc, pen.Get());
        // In the second pass of "Phase & Gain" the frequency grid is already there from the first.
        if (!(combined_ && mode_ == kModePhaseAndGain)) {
            DrawXGrid(dc);
            DrawXLabels(dc);
        }
    }
    const COLORREF yPen = axisKind_ == kAxisNyquist   ? 0xC0C0C0
                          : axisKind_ == kAxisNichols ? 0x647878
                          : (mode_ == kModeGain || mode_ == kModeGainDb || combined_) ? 0xAAAA46
                                                                                       : 0x00AAAA;
    {
        winlib::Pen pen(winlib::MakePen(yPen));
        winlib::SelectObjectScope sel(dc, pen.Get());
        DrawYGridAndLabels(dc);
        // The labels are written again so that the horizontal lines just drawn do not run across
        // them.
        if (!combined_)
            DrawXLabels(dc);
    }
    if (axisKind_ == kAxisNyquist) {
        int32_t cx, cy, ox, oy;
        // Marks the point -1 + 0j with a small cross.
        if (MapToPixel(scale_, -1, 0, &cx, &cy)) {
            winlib::Line(dc, cx - 3, cy, cx + 4, cy, 0x0000FF);
            winlib::Line(dc, cx, cy - 3, cx, cy + 4, 0x0000FF);
        }
        if (MapToPixel(scale_, 0, 0, &ox, &oy)) {
            // The circle of radius 1 about the origin, an ellipse on screen when the axes differ
            // in scale. With the origin at (200, 150), 80 pixels per unit across and 60 down, it
            // spans 120 to 280 and 90 to 210. The sums are made in double so that they cannot
            // overflow before ClampPixel.
            const int32_t rx = ClampPixel(scale_.xPerUnit), ry = ClampPixel(scale_.yPerUnit);
            winlib::Pen pen(winlib::MakePen(0x0000FF));
            winlib::SelectObjectScope sp(dc, pen.Get());
            winlib::SelectObjectScope sb(dc, GetStockObject(NULL_BRUSH));
            Ellipse(dc, ClampPixel(double(ox) - rx), ClampPixel(double(oy) - ry), ClampPixel(double(ox) + rx),
                    ClampPixel(double(oy) + ry));
        }
    }
    if (show && GetHwnd()) {
        winlib::ClientDC wdc(GetHwnd());
        CopyToWindow(wdc.Get());
    }
}

// Draws one curve into the bitmap and records the pixels of its points. The points must be in
// rising order of frequency, since the loop starts at the first one not below fmin and stops at
// the first one past fmax.
void GraphBode::DrawPlot(int index, int quantity, double fmin, double fmax, bool combined)
{
    if (!plots_ || index < 0 || index >= count_)
        return;
    FreqPlot &plot = plots_[index];
    if (!PlotShownInMode(plot, mode_) || plot.Count() == 0)
        return;
    // Each point has two pixel pairs, so both curves of "Phase & Gain" can be found by the mouse:
    // its phase pass fills the upper pair and its gain pass the lower. "Phase(deg)" alone uses the
    // lower pair, the remaining modes the upper.
    const bool lowerPair = combined || mode_ == kModePhaseDeg;
    // Points that are not drawn keep (-100, -100) in the pair this graph uses.
    for (size_t i = 0; i < plot.Count(); ++i) {
        const ONEFREQ &p = plot.Point(i);
        if (lowerPair)
            plot.SetPixels(i, p.upperX, p.upperY, kNotDrawn, kNotDrawn);
        else
            plot.SetPixels(i, kNotDrawn, kNotDrawn, p.lowerX, p.lowerY);
    }
    size_t start = 0;
    // The negated test also passes over a NaN frequency.
    while (start < plot.Count() && !(plot.Point(start).frequency >= fmin))
        ++start;
    if (start == plot.Count())
        return;
    HDC dc = memory_.Get();
    const COLORREF colour = CurveColour(axisKind_, quantity);
    winlib::Pen pen(winlib::MakePen(colour, index == selected_ ? 2 : 1));
    std::vector<POINT> line;
    // line is emptied at each break of the curve, while drawn keeps all placed points for the
    // dots.
    std::vector<POINT> drawn;
    auto flush = [&] {
        // A single point makes no line and shows only as a dot, if dots are on.
        if (line.size() > 1) {
            winlib::SelectObjectScope sel(dc, pen.Get());
            Polyline(dc, line.data(), int(line.size()));
        }
        line.clear();
    };
    for (size_t i = start; i < plot.Count(); ++i) {
        const ONEFREQ &p = plot.Point(i);
        double vx, vy;
        PointCoordinates(p, axisKind_, quantity, &vx, &vy);
        int32_t px, py;
        if (MapToPixel(scale_, vx, vy, &px, &py)) {
            line.push_back(POINT{px, py});
            drawn.push_back(POINT{px, py});
            if (lowerPair)
                plot.SetPixels(i, p.upperX, p.upperY, px, py);
            else
                plot.SetPixels(i, px, py, p.lowerX, p.lowerY);
        } else {
            flush();  // a point that cannot be placed breaks the curve
        }
        // Tested after drawing, so the curve runs on past the edge: with fmax 100 and points at
        // 90, 110 and 130, the one at 110 is still drawn.
        if (p.frequency > fmax)
            break;
    }
    flush();
    if (points_) {
        winlib::SolidBrush fill(winlib::MakeSolidBrush(plot.colour));
        winlib::Pen outline(winlib::MakePen(colour));
        const bool selected = index == selected_;
        winlib::SelectObjectScope sb(dc, fill.Get());
        winlib::SelectObjectScope sp(dc, selected ? static_cast<HGDIOBJ>(outline.Get()) : GetStockObject(NULL_PEN));
        // A dot without an outline gets a box one pixel larger, to make up for the border that the
        // null pen leaves unpainted.
        const int s = selected ? 3 : 4;
        for (const POINT &q : drawn)
            if (std::abs(q.x) < 100000 && std::abs(q.y) < 100000)
                Ellipse(dc, q.x - 3, q.y - 3, q.x + s, q.y + s);
    }
}

// Redraws the whole graph for one mode. The mode and both frequencies are kept so that zooming and
// panning can call this again with the same values.
void GraphBode::Plot(int mode, double fmin, double fmax)
{
    HideCrossingTip();
    if (mode < 0 || mode >= kGraphModeCount)
        return;
    mode_ = mode;
    fmin_ = fmin;
    fmax_ = fmax;
    EnsureBitmap();
    // "Phase & Gain" takes two passes over the same bitmap: phase first, then gain with combined_
    // set. scale_ and zeroRow_ therefore end up holding the gain axis, which the slope line needs.
    const int passes = mode == kModePhaseAndGain ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        combined_ = pass == 1;
        // In the other modes the mode number itself serves as the quantity, so the two numberings
        // must agree.
        const int quantity = mode == kModePhaseAndGain ? (pass == 0 ? kQuantityDeg : kQuantityDb) : mode;
        double lo, hi;
        if (mode == kModeNyquist) {
            SetAxisKind(kAxisNyquist);
            // A zoomed plane takes its stored limits; the x range is set directly here, so its
            // ticks have to be computed by hand.
            if (zoomed_) {
                scale_.xMin = zoom_.xMin;
                scale_.xMax = zoom_.xMax;
                ComputeFrequencyTicks();
                SetYRange(zoom_.yMin, zoom_.yMax, true);
            } else {
                ValueRange(kQuantityGain, &lo, &hi);
                // Both axes get the same range about 0, so the origin lies in the middle of the
                // plane.
                const double h = NyquistHalfRange(hi);
                SetRange(-h, h, false);
                SetYRange(-h, h, true);
            }
        } else if (mode == kModeNichols) {
            SetAxisKind(kAxisNichols);
            // Here the phase is the x axis and the gain in dB the y axis, so lo and hi are filled
            // twice.
            ValueRange(kQuantityDeg, &lo, &hi);
            NicholsPhaseRange(&lo, &hi);
            SetRange(lo, hi, false);
            ValueRange(kQuantityDb, &lo, &hi);
            SetYRange(lo, hi, true);
        } else {
            // The frequency range is set from fmin and fmax only on a change from another axis
            // kind; otherwise a range given through SetRange stays, and just the ticks follow a
            // new width or unit.
            if (SetAxisKind(kAxisFrequency))
                SetRange(fmin, fmax, false);
            else
                ComputeFrequencyTicks();
            ValueRange(quantity, &lo, &hi);
            SetYRange(lo, hi, true);
        }
        for (auto &b : buttons_)
            if (b)
                ::ShowWindow(b->GetHwnd(), mode == kModeNyquist ? SW_SHOWNA : SW_HIDE);
        DrawGrid(false, pass == 0);
        for (int o = count_ - 1; o >= 0; --o)
            DrawPlot(order_[o], quantity, fmin, fmax, combined_);
    }
    // combined_ holds only during the second pass; the tick code would otherwise take later calls
    // for that pass.
    combined_ = false;
    // The points have moved, so the old marker position no longer fits any of them.
    HideMarker();
    if (STIP *tip = Tip(currentTip_))
        ::ShowWindow(tip->GetHwnd(), SW_HIDE);
    HDC dc = memory_.Get();
    if (dc) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0x808080);
        const char *caption = ModeCaption(mode);
        TextOutA(dc, 100, 2, caption, int(std::strlen(caption)));
    }
    if (GetHwnd()) {
        winlib::ClientDC wdc(GetHwnd());
        CopyToWindow(wdc.Get());
    }
}

void GraphBode::CopyToWindow(HDC dc)
{
    if (!dc || !memory_.Get())
        return;
    BitBlt(dc, 0, 0, scale_.width, scale_.height, memory_.Get(), 0, 0, SRCCOPY);
    // Marker and slope line are not in the bitmap, so each full copy has to draw them again.
    DrawMarker(dc);
    DrawSlopeLine(dc);
}

// Wipes what was drawn over the graph by copying that part of the bitmap back; window and bitmap
// use the same coordinates.
void GraphBode::RestoreArea(HDC dc, int left, int top, int right, int bottom)
{
    if (dc && memory_.Get())
        BitBlt(dc, left, top, right - left, bottom - top, memory_.Get(), left, top, SRCCOPY);
}

void GraphBode::DrawMarker(HDC dc)
{
    // A negative markerX_ means that no marker is shown.
    if (markerX_ < 0 || !dc)
        return;
    winlib::SolidBrush fill(winlib::MakeSolidBrush(kMarkerFill));
    winlib::SelectObjectScope sb(dc, fill.Get());
    winlib::SelectObjectScope sp(dc, GetStockObject(BLACK_PEN));
    // The code that wipes the marker restores this same box, from -4 to +5, so the two must change
    // together.
    Ellipse(dc, markerX_ - 4, markerY_ - 4, markerX_ + 5, markerY_ + 5);
}

void GraphBode::DrawSlopeLine(HDC dc)
{
    if (!slopeDrawn_ || !dc)
        return;
    winlib::Line(dc, slopeLine_.x0, slopeLine_.y0, slopeLine_.x1, slopeLine_.y1, kSlopeColour);
}

POINT GraphBode::ScreenOrigin() const
{
    POINT p{0, 0};
    ClientToScreen(GetHwnd(), &p);
    return p;
}

int GraphBode::FindNearestPoint(int x, int y, int *point, int *plot) const
{
    // The result names the pixel pair that was hit: 0 for no point, 1 for the upper pair,
    // otherwise the lower. The two output pointers go on in swapped order, plot before point.
    return tavi::FindNearestPoint(plots_, order_, count_, mode_, scale_.width, x, y, plot, point);
}

// Puts the marker on the point nearest the mouse and the floating tip beside it, or hides both
// when no point is near.
void GraphBode::ShowPointTip(int x, int y)
{
    int point = -1, plot = -1;
    // While the mouse is captured, positions outside the window arrive too, and they count as no
    // point.
    const int pair =
        (x >= 0 && y >= 0 && x < scale_.width && y < scale_.height) ? FindNearestPoint(x, y, &point, &plot) : 0;
    if (pair == 0) {
        HideMarker();
        return;
    }
    const ONEFREQ &p = plots_[plot].Point(size_t(point));
    const int mx = pair == 1 ? p.upperX : p.lowerX, my = pair == 1 ? p.upperY : p.lowerY;
    // Redrawn only when the point changes, so that small mouse moves do not make the marker
    // flicker.
    if (mx != markerX_ || my != markerY_) {
        winlib::ClientDC dc(GetHwnd());
        if (markerX_ >= 0)
            RestoreArea(dc.Get(), markerX_ - 4, markerY_ - 4, markerX_ + 5, markerY_ + 5);
        markerX_ = mx;
        markerY_ = my;
        DrawMarker(dc.Get());
    }
    STIP *tip = Tip(currentTip_);
    if (!tip || !tip->GetHwnd())
        return;
    tip->SetBackground(kFloatingTipColour);
    // The name field of a plot read from a file may lack its terminator.
    const FreqPlotText &text = plots_[plot].text;
    const std::string name(text.name, BoundedLength(text.name, sizeof text.name));
    // The lines are filled before their width is measured; FillPointTip also gives the height.
    const int32_t h = FillPointTip(&tip->Lines(), p, name.c_str(), unit_ == 1);
    const int32_t w = TipWidth(tip->Lines());
    const POINT origin = ScreenOrigin();
    int32_t tx, ty;
    PointTipPosition(origin.x, origin.y, markerX_, markerY_, w, GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN), &tx, &ty);
    SetWindowPos(tip->GetHwnd(), HWND_TOP, tx, ty, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // The text is repainted only for a new point. HideMarker and PinTip set the remembered plot to
    // -1, which forces a repaint next time.
    if (p.frequency != lastTipFrequency_ || plot != lastTipPlot_ || point != lastTipPoint_) {
        lastTipFrequency_ = p.frequency;
        lastTipPlot_ = plot;
        lastTipPoint_ = point;
        ::InvalidateRect(tip->GetHwnd(), nullptr, FALSE);
    }
}

void GraphBode::HideMarker()
{
    if (STIP *tip = Tip(currentTip_))
        if (tip->GetHwnd())
            ::ShowWindow(tip->GetHwnd(), SW_HIDE);
    // During a drag the capture has to stay, because WM_MOUSEMOVE calls this on each move.
    if (GetHwnd() && GetCapture() == GetHwnd() && !dragging_)
        ReleaseCapture();
    if (markerX_ >= 0 && GetHwnd()) {
        winlib::ClientDC dc(GetHwnd());
        RestoreArea(dc.Get(), markerX_ - 4, markerY_ - 4, markerX_ + 5, markerY_ + 5);
        // The restored square may have cut a piece out of the slope line.
        DrawSlopeLine(dc.Get());
    }
    markerX_ = markerY_ = -1;
    lastTipPlot_ = lastTipPoint_ = -1;
}

// Selects the plot under the mouse, or none, and reports it to the view. On an empty spot it draws
// the slope line, and on the Nyquist plane it also begins a drag.
void GraphBode::Click(int x, int y)
{
    int point = -1, plot = -1;
    if (FindNearestPoint(x, y, &point, &plot) == 0)
        plot = -1;
    SelectPlot(plot);
    // With no plot hit, -1 travels as a WPARAM, so the receiver has to turn it back into an int.
    if (view_)
        ::SendMessageA(view_, UM_GRAPH_SELECT, WPARAM(plot), 0);
    if (plot < 0)
        ShowSlopeLine(x, y);
    else
        HideCrossingTip();
    if (axisKind_ == kAxisNyquist && plot < 0) {
        if (!moveMode_)
            ClearZoomRect();
        dragStart_ = lastMouse_ = POINT{x, y};
        dragging_ = true;
        // With the capture, the moves and the release of the button arrive even when the mouse
        // leaves the window.
        SetCapture(GetHwnd());
    } else {
        dragging_ = false;
        ClearZoomRect();
    }
}

// Draws a line of the chosen dB per decade through the given pixel and, when zeroDbCross_ is set,
// shows in a tip where it meets 0 dB. It works only in the two modes that have a dB scale over
// frequency.
void GraphBode::ShowSlopeLine(int x, int y)
{
    if (mode_ != kModeGainDb && mode_ != kModePhaseAndGain)
        return;
    const double k = PixelSlope(SlopeDbPerDecade(slopeIndex_), scale_.yPerUnit, scale_.xPerUnit);
    PixelLine line;
    if (!SlopeLineEnds(x, y, k, scale_.width, scale_.height, &line))
        return;
    winlib::ClientDC dc(GetHwnd());
    // The ends may lie in either order, hence min and max; the extra margin covers the width of
    // the line.
    if (slopeDrawn_)
        RestoreArea(dc.Get(), std::min(slopeLine_.x0, slopeLine_.x1) - 1, std::min(slopeLine_.y0, slopeLine_.y1) - 1,
                    std::max(slopeLine_.x0, slopeLine_.x1) + 2, std::max(slopeLine_.y0, slopeLine_.y1) + 2);
    slopeLine_ = line;
    slopeDrawn_ = true;
    DrawSlopeLine(dc.Get());
    // Restoring the old line's box may have wiped the marker.
    DrawMarker(dc.Get());

    double x0 = 0, f = 0;
    if (!zeroDbCross_)
        return;
    if (!CrossingFrequency(x, y, k, zeroRow_, scale_.xMin, scale_.xPerUnit, &x0, &f)) {
        HideCrossingTip();  // a horizontal line never crosses
        return;
    }
    crossingHz_ = f;
    STIP *tip = crossingTip_.get();
    if (!tip || !tip->GetHwnd())
        return;
    const std::string text = CrossingTipText(f, unit_ == 1);
    tip->Lines().Clear();
    tip->AddLine(text.c_str(), 3, 3, 0x006400);
    // About 8 pixels a character: a text of 10 gives 87.
    const int32_t w = 8 * int32_t(tip->Lines().LongestLine()) + 7;
    const POINT origin = ScreenOrigin();
    const int32_t screenW = GetSystemMetrics(SM_CXSCREEN);
    // Added in 64 bits, since a clamped pixel plus the window origin might not fit an int. The tip
    // is then kept on the screen: with width 1920 and a tip of 87, its left edge is at most 1833.
    int64_t tx = int64_t(origin.x) + ClampPixel(x0) + 3;
    tx = std::max<int64_t>(0, std::min<int64_t>(tx, int64_t(screenW) - w));
    const int64_t ty = int64_t(origin.y) + ClampPixel(zeroRow_) + (k < 0 ? 3 : -16);
    SetWindowPos(tip->GetHwnd(), HWND_TOP, int(tx), int(std::max<int64_t>(-kPixelLimit, std::min<int64_t>(ty, kPixelLimit))),
                 w, 19, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(tip->GetHwnd(), nullptr, FALSE);
    // The graph must have the focus for its key messages, which WindowProc passes on to the view.
    SetFocus(GetHwnd());
}

void GraphBode::HideCrossingTip()
{
    if (crossingTip_ && crossingTip_->GetHwnd())
        ::ShowWindow(crossingTip_->GetHwnd(), SW_HIDE);
}

// The caller owns the menu and has to destroy it, as ShowContextMenu does.
HMENU GraphBode::BuildContextMenu() const
{
    STIP *tip = Tip(currentTip_);
    const bool tipShown = tip && tip->GetHwnd() && IsWindowVisible(tip->GetHwnd());
    HMENU menu = CreatePopupMenu();
    for (const GraphMenuItem &item : GraphContextMenu(mode_, slopeIndex_, selected_ >= 0, tipShown, currentTip_)) {
        if (item.kind == GraphMenuItem::kSeparator)
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(menu, MF_STRING | (item.checked ? MF_CHECKED : 0) | (item.grayed ? MF_GRAYED : 0), item.id,
                        item.text.c_str());
    }
    return menu;
}

void GraphBode::ShowContextMenu(POINT client)
{
    HMENU menu = BuildContextMenu();
    POINT at{client.x + 5, client.y + 2};
    ClientToScreen(GetHwnd(), &at);
    // Without TPM_RETURNCMD the choice comes back as WM_COMMAND with no control window, which
    // OnCommand handles before it looks at the buttons.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, GetHwnd(), nullptr);
    DestroyMenu(menu);
}

// Starts over with one floating tip. Slots below currentTip_ hold pinned tips, the slot at
// currentTip_ holds the floating one, and the slots above are empty; the other tip methods keep
// this order.
void GraphBode::RecreateTips()
{
    for (auto &t : tips_)
        t.reset();
    tips_[0].reset(new STIP(GetHwnd(), kFloatingTipColour));
    tips_[0]->Create();
    crossingTip_.reset(new STIP(GetHwnd(), kCrossingTipColour));
    crossingTip_->Create();
    currentTip_ = 0;
    markerX_ = markerY_ = -1;
}

void GraphBode::CloseTips()
{
    // The floating tip is taken out first so that clearing the slots destroys only the pinned
    // ones; it then moves to slot 0.
    std::unique_ptr<STIP> floating = std::move(tips_[currentTip_]);
    for (auto &t : tips_)
        t.reset();
    tips_[0] = std::move(floating);
    currentTip_ = 0;
    HideMarker();
}

void GraphBode::PinTip()
{
    // Only a visible tip can be pinned, and one slot must be left for the next floating tip.
    STIP *tip = Tip(currentTip_);
    if (!tip || !tip->GetHwnd() || !IsWindowVisible(tip->GetHwnd()) || currentTip_ >= kTipSlots - 1)
        return;
    tip->SetBackground(kPinnedTipColour);
    ::InvalidateRect(tip->GetHwnd(), nullptr, FALSE);
    ::UpdateWindow(tip->GetHwnd());
    ++currentTip_;
    tips_[currentTip_].reset(new STIP(GetHwnd(), kFloatingTipColour));
    tips_[currentTip_]->Create();
    // The marker is forgotten here rather than erased, and the reset values make the new tip paint
    // itself at its first use.
    markerX_ = markerY_ = -1;
    lastTipPlot_ = lastTipPoint_ = -1;
}

void GraphBode::TipClosed(HWND hwnd)
{
    // Only a window of this graph's own tips is acted on.
    if (crossingTip_ && hwnd && crossingTip_->GetHwnd() == hwnd) {
        HideCrossingTip();
        return;
    }
    // The search stops before currentTip_, so the floating tip is not closed this way.
    for (int i = 0; i < currentTip_; ++i) {
        if (!tips_[i] || tips_[i]->GetHwnd() != hwnd)
            continue;
        ::SendMessageA(hwnd, WM_CLOSE, 1, 0);
        tips_[i].reset();
        // Closes the gap: with pinned tips in 0, 1, 2 and the floating one in 3, closing 1 moves 2
        // to 1 and 3 to 2, and currentTip_ becomes 2.
        for (int j = i; j < kTipSlots - 1; ++j)
            tips_[j] = std::move(tips_[j + 1]);
        --currentTip_;
        return;
    }
}

// Draws a frame 2 pixels thick by inverting, so a second call with the same rectangle takes it
// away again.
void GraphBode::InvertRect(const PixelRect &r)
{
    if (r.Empty() || !GetHwnd())
        return;
    winlib::ClientDC dc(GetHwnd());
    winlib::SolidBrush hatch(CreateHatchBrush(HS_BDIAGONAL, 0x000000));
    winlib::SelectObjectScope sel(dc.Get(), hatch.Get());
    const int w = r.right - r.left, h = r.bottom - r.top;
    PatBlt(dc.Get(), r.left, r.top, w, 2, PATINVERT);
    PatBlt(dc.Get(), r.left, r.bottom - 2, w, 2, PATINVERT);
    // The sides leave out the rows of the top and bottom strips, as corners inverted twice would
    // disappear. With height 50 they are 46 high, and below 4 they are empty.
    PatBlt(dc.Get(), r.left, r.top + 2, 2, std::max(0, h - 4), PATINVERT);
    PatBlt(dc.Get(), r.right - 2, r.top + 2, 2, std::max(0, h - 4), PATINVERT);
}

void GraphBode::ClearZoomRect()
{
    // Inverted once more to erase it, which must happen before the rectangle is forgotten.
    InvertRect(zoomRect_);
    zoomRect_ = PixelRect();
}

// The reset button works only while a zoom is on, and the zoom button only while a rectangle is
// marked; call this after changing either.
void GraphBode::UpdateZoomButtons()
{
    if (buttons_[0])
        EnableWindow(buttons_[0]->GetHwnd(), zoomed_);
    if (buttons_[1])
        EnableWindow(buttons_[1]->GetHwnd(), !zoomRect_.Empty());
}

void GraphBode::OnCommand(UINT id, HWND control)
{
    if (id >= kCmdSlopeFirst && id < kCmdSlopeFirst + kSlopeCount) {
        slopeIndex_ = int(id - kCmdSlopeFirst);
        // A newly chosen slope is shown at once through the middle of the window.
        ShowSlopeLine(scale_.width / 2, scale_.height / 2);
        return;
    }
    // 0 means that the id is no phase command.
    if (const int shift = PhaseShiftOfCommand(id)) {
        if (view_)
            ::SendMessageA(view_, UM_GRAPH_PHASE_SHIFT, WPARAM(shift), 0);
        return;
    }
    if (id == kCmdPinTip) {
        PinTip();
        return;
    }
    if (id == kCmdClearTips) {
        CloseTips();
        return;
    }
    // The Nyquist buttons act on their click (the button's own notification):
    // the press and release commands a drawn button posts carry no window.
    if (!control)
        return;
    if (id == kCmdZoomReset) {
        zoomed_ = false;
        ClearZoomRect();
        moveMode_ = false;
        if (buttons_[2])
            buttons_[2]->SetState(0);
        // With zoomed_ off, Plot goes back to the automatic range.
        Plot(mode_, fmin_, fmax_);
        UpdateZoomButtons();
    } else if (id == kCmdZoomRect) {
        if (zoomRect_.Empty())
            return;
        // Refused before anything changes, so the present view and the marked rectangle stay.
        if (!ZoomAllowed(scale_, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))) {
            ShowBox("Can not zoom in any more", "", MB_OK | MB_ICONERROR | MB_TOPMOST, GetHwnd());
            return;
        }
        // The rectangle is converted while scale_ still describes the picture it was drawn on;
        // Plot changes scale_.
        zoom_ = RectToRanges(scale_, zoomRect_);
        zoomed_ = true;
        // Dropped without inverting, because Plot copies the whole bitmap over it.
        zoomRect_ = PixelRect();
        Plot(mode_, fmin_, fmax_);
        UpdateZoomButtons();
    } else if (id == kCmdMoveMode) {
        moveMode_ = !moveMode_;
        if (buttons_[2])
            buttons_[2]->SetState(moveMode_ ? 1 : 0);
        ClearZoomRect();
        UpdateZoomButtons();
    }
}

// Switches between a child window and a topmost popup that fills rect, or the primary screen when
// rect is null. The curves are not redrawn for the new size until the next Plot.
void GraphBode::ToggleFullScreen(const RECT *rect)
{
    HWND hwnd = GetHwnd();
    if (!hwnd)
        return;
    if (!fullScreen_) {
        // GetWindowPlacement needs the length filled in beforehand.
        savedPlacement_.length = sizeof savedPlacement_;
        ::GetWindowPlacement(hwnd, &savedPlacement_);
        savedParent_ = ::GetParent(hwnd);
        SetWindowLongPtrA(hwnd, GWL_STYLE, (GetWindowLongPtrA(hwnd, GWL_STYLE) & ~LONG_PTR(WS_CHILD)) | WS_POPUP);
        ::SetParent(hwnd, nullptr);
        if (rect)
            SetWindowPos(hwnd, HWND_TOPMOST, rect->left, rect->top, rect->right - rect->left,
                         rect->bottom - rect->top, SWP_SHOWWINDOW);
        else
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                         SWP_SHOWWINDOW);
        fullScreen_ = true;
    } else {
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // WS_CHILD comes back before the old parent does, and the saved placement is applied last,
        // once that parent is in place.
        SetWindowLongPtrA(hwnd, GWL_STYLE, (GetWindowLongPtrA(hwnd, GWL_STYLE) & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
        ::SetParent(hwnd, savedParent_);
        ::SetWindowPlacement(hwnd, &savedPlacement_);
        fullScreen_ = false;
    }
    ReadClientSize();
    EnsureBitmap();
    ComputeFrequencyTicks();
    ComputeValueTicks();
    SetFocus(hwnd);
    RecreateTips();
    // The line was kept in pixels of the old size.
    slopeDrawn_ = false;
    PlaceButtons();
}

LRESULT GraphBode::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // The copy from the bitmap covers the whole client area, so erasing first would only cause
        // flicker.
        return 1;
    case WM_PAINT: {
        winlib::PaintDC dc(GetHwnd());
        CopyToWindow(dc.Get());
        return 0;
    }
    case WM_SIZE:
        // Ticks and curves keep their old size until the next Plot.
        ReadClientSize();
        EnsureBitmap();
        PlaceButtons();
        return 0;
    case WM_DISPLAYCHANGE:
        EnsureBitmap();
        return 0;
    case WM_MOUSEMOVE: {
        // These macros keep the sign: with the mouse captured, x may be -5, which LOWORD would
        // turn into 65531.
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        const WPARAM buttons = wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
        // Dragging with the left button alone moves the slope line, the plane or the zoom
        // rectangle, but only while no plot is selected; all other moves follow the points.
        if (buttons == MK_LBUTTON && selected_ < 0) {
            HideMarker();
            ShowSlopeLine(x, y);
            if (axisKind_ == kAxisNyquist && dragging_) {
                if (moveMode_) {
                    // The first move of a pan starts from the limits now on screen; later ones
                    // shift the stored limits.
                    if (!zoomed_)
                        zoom_ = ZoomRanges{scale_.xMin, scale_.xMax, scale_.yMax, scale_.yMin};
                    zoomed_ = true;
                    // The shift is counted from the last mouse position and not from the start of
                    // the drag, so lastMouse_ has to follow each move.
                    zoom_ = PanRanges(zoom_, scale_, x - lastMouse_.x, y - lastMouse_.y);
                    lastMouse_ = POINT{x, y};
                    Plot(mode_, fmin_, fmax_);
                } else {
                    // The old frame is inverted away before the new one is drawn.
                    InvertRect(zoomRect_);
                    zoomRect_ = DragRect(dragStart_.x, dragStart_.y, x, y);
                    InvertRect(zoomRect_);
                }
            }
        } else {
            ShowPointTip(x, y);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        Click(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        dragging_ = false;
        if (GetCapture() == GetHwnd())
            ReleaseCapture();
        // The rectangle stays marked after the drag, and now its button can be enabled.
        UpdateZoomButtons();
        return 0;
    case WM_RBUTTONDOWN:
        // The menu comes before HideMarker, because BuildContextMenu looks at whether the tip is
        // visible.
        ShowContextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        HideMarker();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: {
        auto *hdr = reinterpret_cast<NMHDR *>(lParam);
        // The code is tested first, since only then does lParam point to an NMTTDISPINFOA.
        if (hdr && hdr->code == TTN_NEEDTEXTA && toolTip_.NeedText(reinterpret_cast<NMTTDISPINFOA *>(lParam)))
            return TRUE;
        break;
    }
    case WM_CLOSE:
        // In full screen the window does not close itself; it posts Esc (27) to the view.
        if (fullScreen_) {
            if (view_)
                ::PostMessageA(view_, WM_CHAR, 27, 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (view_)
            ::PostMessageA(view_, WM_CHAR, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
        // Bits 16 to 23 hold the scan code and bit 24 the extended flag. Together they pick the
        // separate Delete key and leave out the one on the number pad.
        if (((lParam >> 16) & 0xFF) == 0x53 && (lParam & (1 << 24)) && view_)
            ::PostMessageA(view_, WM_KEYDOWN, wParam, lParam);
        return 0;
    case UM_TIP_CLOSED:
        TipClosed(reinterpret_cast<HWND>(wParam));
        return 0;
    default:
        break;
    }
    return FrameWindow::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
