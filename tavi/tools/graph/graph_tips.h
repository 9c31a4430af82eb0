// Texts and layout of a graph's small windows: the lines of a tip window, the
// value tip of a point, the 0 dB crossing tip, where a tip goes on the
// screen, and the items of the graph's context menu with their states.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/tools/freqplot/freq_plot.h"

namespace tavi {

// The text lines of a tip window: up to 15, each at most 120 characters.
struct TipLine {
    uint32_t colour;
    int32_t x, y;
    int32_t length;
    char text[121];
};

class TipLines {
public:
    static constexpr int kMaxLines = 15;
    static constexpr int kMaxText = 120;

    // Adds a line (cut to 120 characters); returns the length used, -1 when
    // 15 lines exist already.
    int AddLine(const char *text, int32_t x, int32_t y, uint32_t colour);
    void Clear() { count_ = 0; }
    int Count() const { return count_; }
    const TipLine &Line(int i) const { return lines_[i]; }
    // The longest line's length.
    int32_t LongestLine() const;

private:
    TipLine lines_[kMaxLines];
    int count_ = 0;
};

// Tip colours.
constexpr uint32_t kFloatingTipColour = 0xFFF5DC;
constexpr uint32_t kPinnedTipColour = 0xDCEBFF;
constexpr uint32_t kCrossingTipColour = 0xE1FFC8;

// The value tip of a point: frequency ("%0.2f Hz", or "%0.2f R/sec
// (=%0.2fHz)" in the Rad/sec unit), gain in dB, phase in degrees and, when
// the plot has one, its name. Returns the tip's height (55 with a name, else
// 43); its width is 8 x the longest line + 8.
int32_t FillPointTip(TipLines *tip, const ONEFREQ &point, const char *plotName, bool radPerSec);
inline int32_t TipWidth(const TipLines &tip) { return 8 * tip.LongestLine() + 8; }

// The crossing tip's text: "%g Hz" (or "%g R/sec" of 2 pi f) with the
// exponent's leading zeros dropped.
std::string CrossingTipText(double frequency, bool radPerSec);

// Top-left screen corner of a value tip of size w x h beside the marker at
// (graphX + markerX, graphY + markerY): + 12 and + 18, at least 0, x at most
// screen width - w, y at most screen height - 18.
void PointTipPosition(int32_t graphX, int32_t graphY, int32_t markerX, int32_t markerY, int32_t w,
                      int32_t screenWidth, int32_t screenHeight, int32_t *x, int32_t *y);

// One entry of the graph's context menu.
struct GraphMenuItem {
    enum Kind { kString, kSeparator } kind;
    unsigned id;
    std::string text;
    bool checked;
    bool grayed;
};

// Command ids of the context menu and of the Nyquist buttons.
constexpr unsigned kCmdSlopeFirst = 2024;  // + slope index
constexpr unsigned kCmdAdd360 = 3024;
constexpr unsigned kCmdSub360 = 3025;
constexpr unsigned kCmdAdd180 = 3026;
constexpr unsigned kCmdSub180 = 3027;
constexpr unsigned kCmdPinTip = 3124;
constexpr unsigned kCmdClearTips = 3125;
constexpr unsigned kCmdZoomReset = 1124;
constexpr unsigned kCmdZoomRect = 1125;
constexpr unsigned kCmdMoveMode = 1126;

// Tip slots of a graph: the pinned tips and the floating one.
constexpr int kTipSlots = 10;

// The context menu of a graph in a display mode: the slopes in modes 1 and 5
// (the current one checked), the phase shifts in modes 3 and 5 (greyed
// without a selected plot), then "Make tip visible" (greyed unless the
// floating tip shows and fewer than 9 tips are pinned) and "Clear all tips"
// (greyed when none is pinned).
std::vector<GraphMenuItem> GraphContextMenu(int mode, int slopeIndex, bool plotSelected, bool floatingTipShown,
                                            int pinnedTips);

// The phase shift in degrees of a menu command (3024..3027), 0 for others.
int PhaseShiftOfCommand(unsigned id);

}  // namespace tavi
