// A graph window with known plots, driven by synthesized mouse messages: the
// pixels it stores for the points, the plot a click selects (told to the
// view), the context menu's states, the slope line, the Nyquist zoom with its
// buttons, the tip windows; and pictures of a Bode, a Nyquist and a Nichols
// graph and of a pinned tip (build/artifacts).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/winlib/frame.h"
#include "tavi/tools/graph/graph_bode.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 500, kHeight = 400;

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// The view a graph reports to: it records what it is told.
class TestView : public winlib::FrameWindow {
public:
    TestView() : winlib::FrameWindow(winlib::Lifetime::DeletedByOwner) {}
    std::vector<int> selections;
    std::vector<int> shifts;
    int chars = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UM_GRAPH_SELECT) {
            selections.push_back(static_cast<int>(wParam));
            return 0;
        }
        if (message == UM_GRAPH_PHASE_SHIFT) {
            shifts.push_back(static_cast<int>(wParam));
            return 0;
        }
        if (message == WM_CHAR) {
            ++chars;
            return 0;
        }
        return FrameWindow::WindowProc(message, wParam, lParam);
    }
};

// A second-order low-pass with a corner at `corner` Hz, sampled at
// frequencies spread over 1 Hz .. 10 kHz.
void FillLowPass(FreqPlot *plot, double corner, double damping, const char *name)
{
    plot->Reset();
    for (int i = 0; i <= 24; ++i) {
        const double f = std::pow(10.0, i / 6.0);
        const double u = f / corner;
        const double re = 1 - u * u, im = 2 * damping * u;
        const double gain = 1 / std::hypot(re, im);
        plot->AddPoint(f, gain, -std::atan2(im, re), 0);
    }
    std::snprintf(plot->text.name, sizeof plot->text.name, "%s", name);
}

class GraphWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(view.CreateFrame(nullptr, "graph view", WS_POPUP | WS_VISIBLE, RECT{30, 30, 30 + kWidth, 30 + kHeight}));
        graph.reset(new GraphBode(view.GetHwnd()));
        ASSERT_TRUE(graph->Create(view.GetHwnd(), RECT{0, 0, kWidth, kHeight}, 1));
        FillLowPass(&plots[0], 30, 0.7, "damped");
        FillLowPass(&plots[1], 300, 0.1, "resonant");
        FillLowPass(&plots[2], 3000, 0.4, "");
        for (int i = 0; i < 3; ++i)
            plots[i].colour = PlotColour(i);
        graph->SetPlots(plots, 3);
        graph->SetRange(1, 10000, false);
        Pump();
    }
    void TearDown() override
    {
        graph.reset();
        view.DestroyWindow();
        Pump();
    }

    void Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        ::PostMessageA(graph->GetHwnd(), message, wParam, lParam);
        Pump();
    }
    // Pixel pair of point k of plot p that the graph stored.
    POINT Upper(int p, int k) const { return POINT{plots[p].Point(k).upperX, plots[p].Point(k).upperY}; }
    POINT Lower(int p, int k) const { return POINT{plots[p].Point(k).lowerX, plots[p].Point(k).lowerY}; }

    bool Save(const char *name)
    {
        Dib dib(kWidth, kHeight);
        ::RedrawWindow(graph->GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        return dib.ok() && testing_support::ScreenClient(graph->GetHwnd(), &dib) &&
               testing_support::SaveArtifact(dib, name);
    }

    TestView view;
    std::unique_ptr<GraphBode> graph;
    FreqPlot plots[3];
};

TEST_F(GraphWindow, PointsLandWhereTheScaleSays)
{
    graph->Plot(kModeGainDb, 1, 10000);
    const GraphScale &s = graph->Scale();
    EXPECT_EQ(s.width, kWidth);
    EXPECT_EQ(s.height, kHeight);
    EXPECT_NEAR(s.xPerUnit, kWidth / 4.0, 1e-9);  // four decades
    for (int p = 0; p < 3; ++p) {
        for (size_t k = 0; k < plots[p].Count(); ++k) {
            int32_t x, y;
            ASSERT_TRUE(MapToPixel(s, plots[p].Point(k).frequency, plots[p].Point(k).gainDb, &x, &y));
            EXPECT_EQ(plots[p].Point(k).upperX, x) << p << "/" << k;
            EXPECT_EQ(plots[p].Point(k).upperY, y) << p << "/" << k;
            EXPECT_EQ(plots[p].Point(k).lowerX, kNotDrawn);
        }
    }
    // Phase and gain: degrees in the second pairs, dB in the first.
    graph->Plot(kModePhaseAndGain, 1, 10000);
    EXPECT_NE(plots[1].Point(5).lowerX, kNotDrawn);
    EXPECT_EQ(plots[1].Point(5).lowerX, plots[1].Point(5).upperX);
    EXPECT_NE(plots[1].Point(5).lowerY, plots[1].Point(5).upperY);
    // Only the points from fmin on are drawn (and the first beyond fmax).
    graph->Plot(kModeGainDb, 20, 100);
    EXPECT_EQ(plots[0].Point(0).upperX, kNotDrawn);
    EXPECT_NE(plots[0].Point(8).upperX, kNotDrawn);   // 21.5 Hz
    EXPECT_NE(plots[0].Point(13).upperX, kNotDrawn);  // 146.8 Hz, the first beyond
    EXPECT_EQ(plots[0].Point(14).upperX, kNotDrawn);
    // A plot whose points all lie below fmin draws nothing.
    graph->Plot(kModeGainDb, 20000, 30000);
    for (size_t k = 0; k < plots[2].Count(); ++k)
        EXPECT_EQ(plots[2].Point(k).upperX, kNotDrawn);
}

TEST_F(GraphWindow, ClickSelectsTheNearestPlotAndTellsTheView)
{
    graph->Plot(kModeGainDb, 1, 10000);
    // Point 12 (100 Hz) of each plot lies apart from the others'.
    struct Case {
        int plot, point, dx, dy;
        int selected;
    } cases[] = {
        {1, 12, 2, -3, 1},
        {0, 12, -4, 4, 0},
        {2, 20, 0, 0, 2},
        {1, 12, kWidth / 50, 0, -1},  // the radius itself is out
    };
    for (const Case &c : cases) {
        view.selections.clear();
        const POINT p = Upper(c.plot, c.point);
        Send(WM_LBUTTONDOWN, MK_LBUTTON, At(p.x + c.dx, p.y + c.dy));
        Send(WM_LBUTTONUP, 0, At(p.x + c.dx, p.y + c.dy));
        ASSERT_EQ(view.selections.size(), 1u);
        EXPECT_EQ(view.selections[0], c.selected) << c.plot << "/" << c.point;
        EXPECT_EQ(graph->SelectedPlot(), c.selected);
        if (c.selected >= 0) {
            EXPECT_EQ(graph->DrawOrder()[0], c.selected);  // drawn on top
        }
    }
    // A click away from every point draws the slope line through it.
    EXPECT_TRUE(graph->HasSlopeLine());
    // In degrees the second pairs count.
    graph->Plot(kModePhaseDeg, 1, 10000);
    view.selections.clear();
    const POINT q = Lower(1, 16);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(q.x, q.y + 1));
    ASSERT_EQ(view.selections.size(), 1u);
    EXPECT_EQ(view.selections[0], 1);
}

// The states of a context menu's items by command id: "g" greyed, "c"
// checked, "" enabled; ids the menu does not hold are missing.
using MenuStates = std::map<unsigned, std::string>;
MenuStates g_seen;
bool g_menuSeen = false;

void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menuWindow = FindWindowA("#32768", nullptr);
    if (!menuWindow)
        return;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    if (!menu)
        return;
    g_seen.clear();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const UINT id = GetMenuItemID(menu, i);
        const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR)
            continue;
        g_seen[id] = std::string(state & MF_GRAYED ? "g" : "") + (state & MF_CHECKED ? "c" : "");
    }
    g_menuSeen = true;
    KillTimer(nullptr, timer);
    EndMenu();
}

// Right-clicks the graph and reads the menu it opens.
MenuStates OpenMenu(GraphBode &graph)
{
    g_menuSeen = false;
    g_seen.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, ReadOpenMenu);
    ::PostMessageA(graph.GetHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, At(200, 200));
    test_wait::WaitUntil([] {
        Pump();
        return g_menuSeen;
    });
    KillTimer(nullptr, timer);
    Pump();
    return g_seen;
}

TEST_F(GraphWindow, ContextMenuStatesFollowTheMouse)
{
    struct Step {
        const char *what;
        int mode;
        int selectPlot;      // click on point 12 of this plot first (-1: click beside every point)
        bool hoverPoint;     // move over point 6 of plot 0 first (the floating tip shows)
        bool pin;            // then pin that tip
        MenuStates expect;   // ids checked (others may be there too)
    } steps[] = {
        {"dB, nothing chosen", kModeGainDb, -1, false, false,
         {{2024, ""}, {2031, "c"}, {2032, ""}, {2036, ""}, {3124, "g"}, {3125, "g"}}},
        {"phase and gain with a plot and a tip", kModePhaseAndGain, 1, true, false,
         {{2031, "c"}, {3024, ""}, {3025, ""}, {3026, ""}, {3027, ""}, {3124, ""}, {3125, "g"}}},
        {"degrees without a plot", kModePhaseDeg, -1, false, false,
         {{3024, "g"}, {3027, "g"}, {3124, "g"}, {3125, "g"}}},
        {"a pinned tip", kModeGain, -1, true, true, {{3124, ""}, {3125, ""}}},
    };
    for (const Step &s : steps) {
        graph->Plot(s.mode, 1, 10000);
        if (s.selectPlot >= 0) {
            const POINT p = s.mode == kModePhaseDeg ? Lower(s.selectPlot, 12) : Upper(s.selectPlot, 12);
            Send(WM_LBUTTONDOWN, MK_LBUTTON, At(p.x, p.y));
        } else {
            Send(WM_LBUTTONDOWN, MK_LBUTTON, At(3, kHeight - 3));
        }
        Send(WM_LBUTTONUP, 0, At(3, kHeight - 3));
        if (s.hoverPoint) {
            const POINT p = Upper(0, 6);
            Send(WM_MOUSEMOVE, 0, At(p.x + 1, p.y));
            ASSERT_TRUE(IsWindowVisible(graph->Tip(graph->PinnedTips())->GetHwnd())) << s.what;
            if (s.pin)
                Send(WM_COMMAND, kCmdPinTip, 0);
            Send(WM_MOUSEMOVE, 0, At(p.x + 1, p.y));
        }
        const MenuStates seen = OpenMenu(*graph);
        ASSERT_FALSE(seen.empty()) << s.what << ": no menu seen";
        for (const auto &e : s.expect) {
            auto it = seen.find(e.first);
            ASSERT_NE(it, seen.end()) << s.what << ": no item " << e.first;
            EXPECT_EQ(it->second, e.second) << s.what << ": item " << e.first;
        }
        if (s.mode == kModePhaseDeg || s.mode == kModeGain) {
            EXPECT_EQ(seen.count(2024), 0u) << s.what;
        }
        if (s.mode == kModeGainDb || s.mode == kModeGain) {
            EXPECT_EQ(seen.count(3024), 0u) << s.what;
        }
    }
    // A phase shift chosen in the menu reaches the view as a signed number.
    Send(WM_COMMAND, kCmdSub180, 0);
    ASSERT_EQ(view.shifts.size(), 1u);
    EXPECT_EQ(view.shifts[0], -180);
}

TEST_F(GraphWindow, PinnedTipsAtMostNineAndEscClosesOne)
{
    graph->Plot(kModeGainDb, 1, 10000);
    std::vector<HWND> pinned;
    for (int i = 0; i < 10; ++i) {
        const POINT p = Upper(i % 3, 4 + i);
        Send(WM_MOUSEMOVE, 0, At(p.x, p.y));
        HMENU menu = graph->BuildContextMenu();
        const bool grey = (GetMenuState(menu, kCmdPinTip, MF_BYCOMMAND) & MF_GRAYED) != 0;
        DestroyMenu(menu);
        EXPECT_EQ(grey, i == 9) << "tip " << i;
        if (i < 9)
            pinned.push_back(graph->Tip(graph->PinnedTips())->GetHwnd());
        Send(WM_COMMAND, kCmdPinTip, 0);
    }
    EXPECT_EQ(graph->PinnedTips(), 9);
    // Esc in the fourth closes it; the others keep their order.
    Send(WM_MOUSEMOVE, 0, At(1, 1));
    ::PostMessageA(pinned[3], WM_CHAR, VK_ESCAPE, 0);
    Pump();
    Pump();
    EXPECT_EQ(graph->PinnedTips(), 8);
    EXPECT_FALSE(IsWindow(pinned[3]));
    pinned.erase(pinned.begin() + 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(graph->Tip(i)->GetHwnd(), pinned[size_t(i)]) << i;
    // A close request from a window that is no tip of this graph does nothing.
    Send(UM_TIP_CLOSED, reinterpret_cast<WPARAM>(view.GetHwnd()), 0);
    EXPECT_EQ(graph->PinnedTips(), 8);
    Send(WM_COMMAND, kCmdClearTips, 0);
    EXPECT_EQ(graph->PinnedTips(), 0);
    for (HWND h : pinned)
        EXPECT_FALSE(IsWindow(h));
}

TEST_F(GraphWindow, SlopeLineAndItsCrossing)
{
    graph->SetZeroDbCross(true);
    graph->Plot(kModeGainDb, 1, 10000);
    // -20 dB/dec through the middle: its ends on the left and right edges.
    Send(WM_COMMAND, kCmdSlopeFirst + 7, 0);
    ASSERT_TRUE(graph->HasSlopeLine());
    const GraphScale &s = graph->Scale();
    const double k = PixelSlope(-20, s.yPerUnit, s.xPerUnit);
    PixelLine want;
    ASSERT_TRUE(SlopeLineEnds(kWidth / 2, kHeight / 2, k, kWidth, kHeight, &want));
    EXPECT_EQ(graph->SlopeLine().x0, want.x0);
    EXPECT_EQ(graph->SlopeLine().y1, want.y1);
    EXPECT_TRUE(IsWindowVisible(graph->CrossingTip()->GetHwnd()));
    EXPECT_GT(graph->CrossingFrequencyHz(), 0);
    // 0 dB/dec never crosses: the crossing tip goes, nothing divides by 0.
    Send(WM_COMMAND, kCmdSlopeFirst + 8, 0);
    EXPECT_EQ(graph->SlopeLine().y0, graph->SlopeLine().y1);
    EXPECT_FALSE(IsWindowVisible(graph->CrossingTip()->GetHwnd()));
    ASSERT_TRUE(Save("graph_bode_slope.bmp"));
}

TEST_F(GraphWindow, NyquistZoomWithTheMouse)
{
    graph->Plot(kModeNyquist, 1, 10000);
    EXPECT_EQ(graph->AxisKind(), kAxisNyquist);
    double lo, hi;
    graph->ValueRange(kQuantityGain, &lo, &hi);
    EXPECT_NEAR(graph->Scale().xMax, 1.1 * hi, 1e-12);
    EXPECT_NEAR(graph->Scale().yMin, -1.1 * hi, 1e-12);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(IsWindowVisible(graph->Button(i))) << i;
    ASSERT_TRUE(Save("graph_nyquist.bmp"));

    // A rectangle dragged from bottom-right to top-left.
    const GraphScale before = graph->Scale();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(300, 310));
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(200, 200));
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(150, 120));
    Send(WM_LBUTTONUP, 0, At(150, 120));
    const PixelRect r = graph->ZoomRect();
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 310);
    EXPECT_TRUE(IsWindowEnabled(graph->Button(1)));
    EXPECT_FALSE(IsWindowEnabled(graph->Button(0)));
    // "Zoom" clicked: the rectangle's values become the axes. Its release
    // must not reach the next button (move mode).
    SendMessageA(graph->Button(1), BM_CLICK, 0, 0);
    Pump();
    ASSERT_TRUE(graph->Zoomed());
    EXPECT_FALSE(graph->MoveMode());
    const ZoomRanges want = RectToRanges(before, r);
    EXPECT_DOUBLE_EQ(graph->Scale().xMin, want.xMin);
    EXPECT_DOUBLE_EQ(graph->Scale().xMax, want.xMax);
    EXPECT_NEAR(graph->Scale().yMax, want.yMax, 1e-12);
    EXPECT_NEAR(graph->Scale().yMin, want.yMin, 1e-12);
    EXPECT_TRUE(IsWindowEnabled(graph->Button(0)));

    // Move mode: a drag pans the plane with the mouse.
    SendMessageA(graph->Button(2), BM_CLICK, 0, 0);
    Pump();
    ASSERT_TRUE(graph->MoveMode());
    const GraphScale zoomed = graph->Scale();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 390));
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(60, 390));
    Send(WM_LBUTTONUP, 0, At(60, 390));
    EXPECT_NEAR(graph->Scale().xMin, zoomed.xMin - 50 / zoomed.xPerUnit, 1e-12);

    // Back to the automatic scale.
    SendMessageA(graph->Button(0), BM_CLICK, 0, 0);
    Pump();
    EXPECT_FALSE(graph->Zoomed());
    EXPECT_FALSE(graph->MoveMode());
    EXPECT_DOUBLE_EQ(graph->Scale().xMin, before.xMin);
    // Leaving Nyquist hides the buttons.
    graph->Plot(kModeGainDb, 1, 10000);
    EXPECT_FALSE(IsWindowVisible(graph->Button(0)));
}

TEST_F(GraphWindow, Pictures)
{
    graph->Plot(kModePhaseAndGain, 1, 10000);
    EXPECT_TRUE(Save("graph_bode.bmp"));
    graph->Plot(kModeNichols, 1, 10000);
    EXPECT_LE(graph->Scale().xMin, -210);
    EXPECT_GE(graph->Scale().xMax, -150);
    EXPECT_TRUE(Save("graph_nichols.bmp"));

    // A pinned tip, taken from the screen with the graph under it.
    graph->Plot(kModeGainDb, 1, 10000);
    const POINT p = Upper(1, 12);
    Send(WM_MOUSEMOVE, 0, At(p.x, p.y));
    Send(WM_COMMAND, kCmdPinTip, 0);
    STIP *tip = graph->Tip(0);
    ASSERT_TRUE(IsWindowVisible(tip->GetHwnd()));
    EXPECT_EQ(tip->Background(), kPinnedTipColour);
    EXPECT_STREQ(tip->Lines().Line(3).text, "resonant");
    ::RedrawWindow(tip->GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    RECT v;
    GetWindowRect(view.GetHwnd(), &v);
    Dib dib(kWidth, kHeight);
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(BitBlt(dib.dc(), 0, 0, kWidth, kHeight, screen, v.left, v.top, SRCCOPY));
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(testing_support::SaveArtifact(dib, "graph_pinned_tip.bmp"));
}

TEST_F(GraphWindow, FullScreenAndBackWhileKeysGoToTheView)
{
    Send(WM_CHAR, 'a', 0);
    EXPECT_EQ(view.chars, 1);
    graph->Plot(kModeGainDb, 1, 10000);
    const RECT big{0, 0, 800, 600};
    graph->ToggleFullScreen(&big);
    ASSERT_TRUE(graph->FullScreen());
    EXPECT_EQ(GetParent(graph->GetHwnd()), nullptr);
    EXPECT_EQ(graph->Scale().width, 800);
    // Closing the full-screen graph asks the view (Esc) instead.
    Send(WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(graph->GetHwnd()));
    EXPECT_EQ(view.chars, 2);
    graph->Plot(kModeGainDb, 1, 10000);
    EXPECT_NEAR(graph->Scale().xPerUnit, 800 / 4.0, 1e-9);
    graph->ToggleFullScreen(nullptr);
    EXPECT_FALSE(graph->FullScreen());
    EXPECT_EQ(GetParent(graph->GetHwnd()), view.GetHwnd());
    EXPECT_EQ(graph->Scale().width, kWidth);
}

}  // namespace
}  // namespace tavi
