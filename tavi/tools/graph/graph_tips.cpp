/*
 * Prepares what the tip windows and the context menu show, without touching a window. FillPointTip
 * puts a point's values into a TipLines, whose longest line can be asked for afterwards, and
 * PointTipPosition keeps the tip's place within the screen limits. GraphContextMenu describes the
 * menu as a list of items, and PhaseShiftOfCommand turns the ids of its phase items back into
 * degrees. Frequencies come in as Hz and are multiplied by 2 pi where rad/s is wanted.
 */
#include "tavi/tools/graph/graph_tips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/graph/graph_geometry.h"

namespace tavi {

namespace {

constexpr double kPi = 3.14159265358979323846;

// "%g" with the exponent's leading zeros dropped.
std::string ShortG(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    TrimExponent(text);
    return text;
}

}  // namespace

// A full list is left unchanged and gives -1. The length is measured on the stored copy, so it
// matches the text that was kept, not the one passed in.
int TipLines::AddLine(const char *text, int32_t x, int32_t y, uint32_t colour)
{
    if (count_ >= kMaxLines)
        return -1;
    TipLine &l = lines_[count_++];
    CopyText(l.text, sizeof l.text, text);
    l.length = int32_t(std::strlen(l.text));
    l.x = x;
    l.y = y;
    l.colour = colour;
    return l.length;
}

// Counted in characters, not pixels; 0 when there are no lines.
int32_t TipLines::LongestLine() const
{
    int32_t longest = 0;
    for (int i = 0; i < count_; ++i)
        longest = std::max(longest, lines_[i].length);
    return longest;
}

// The result is 15 more than the y of the last line: 40 + 15 with a plot name, 28 + 15 without.
int32_t FillPointTip(TipLines *tip, const ONEFREQ &point, const char *plotName, bool radPerSec)
{
    // Texts of any length are made whole and cut by AddLine: a frequency of
    // 1e300 prints 300 digits.
    tip->Clear();
    // In rad/s mode 10 Hz reads "62.83 R/sec (=10.00Hz)".
    const std::string f = radPerSec ? FormatString("%0.2f R/sec (=%0.2fHz)", 2 * kPi * point.frequency, point.frequency)
                                    : FormatString("%0.2f Hz", point.frequency);
    tip->AddLine(f.c_str(), 3, 3, 0x006400);
    tip->AddLine(FormatString("%0.2f db", point.gainDb).c_str(), 3, 16, 0x820000);
    tip->AddLine(FormatString("%0.1f deg", point.phaseDeg).c_str(), 3, 28, 0x006464);
    if (plotName && plotName[0]) {
        tip->AddLine(plotName, 3, 40, 0x736E6E);
        return 55;
    }
    return 43;
}

std::string CrossingTipText(double frequency, bool radPerSec)
{
    return radPerSec ? ShortG(2 * kPi * frequency) + " R/sec" : ShortG(frequency) + " Hz";
}

void PointTipPosition(int32_t graphX, int32_t graphY, int32_t markerX, int32_t markerY, int32_t w,
                      int32_t screenWidth, int32_t screenHeight, int32_t *x, int32_t *y)
{
    // The sums are made in 64 bits so that large coordinates cannot overflow before they are
    // limited.
    int64_t px = int64_t(graphX) + markerX + 12, py = int64_t(graphY) + markerY + 18;
    // The far edges are applied before zero, so a tip wider than the screen starts at 0 and shows
    // its beginning. On a 1920 pixel screen a 200 wide tip meant for x = 1812 moves to 1720. The
    // lower limit is a fixed 18 rows, not the tip's height.
    px = std::min<int64_t>(px, int64_t(screenWidth) - w);
    py = std::min<int64_t>(py, int64_t(screenHeight) - 18);
    *x = int32_t(std::max<int64_t>(px, 0));
    *y = int32_t(std::max<int64_t>(py, 0));
}

std::vector<GraphMenuItem> GraphContextMenu(int mode, int slopeIndex, bool plotSelected, bool floatingTipShown,
                                            int pinnedTips)
{
    std::vector<GraphMenuItem> items;
    auto add = [&](unsigned id, std::string text, bool checked, bool grayed) {
        items.push_back({GraphMenuItem::kString, id, std::move(text), checked, grayed});
    };
    auto separator = [&] { items.push_back({GraphMenuItem::kSeparator, 0, std::string(), false, false}); };
    if (mode == kModeGainDb || mode == kModePhaseAndGain) {
        // The slope index is added to the first id, so kSlopeCount consecutive ids must stay
        // reserved. Index 7 gives "-20 dB/dec".
        for (int i = 0; i < kSlopeCount; ++i)
            add(kCmdSlopeFirst + unsigned(i), ShortG(SlopeDbPerDecade(i)) + " dB/dec", i == slopeIndex, false);
        if (mode == kModePhaseAndGain)
            separator();
    }
    if (mode == kModePhaseDeg || mode == kModePhaseAndGain) {
        // Without a selected plot the phase items stay in the menu but are grayed.
        add(kCmdAdd360, "Add 360 deg", false, !plotSelected);
        add(kCmdSub360, "Sub 360 deg", false, !plotSelected);
        add(kCmdAdd180, "Add 180 deg", false, !plotSelected);
        add(kCmdSub180, "Sub 180 deg", false, !plotSelected);
    }
    separator();
    // Pinning needs a floating tip on show and stops at kTipSlots - 1 pinned tips, one short of
    // the slot count.
    add(kCmdPinTip, "Make tip visible", false, !(floatingTipShown && pinnedTips < kTipSlots - 1));
    add(kCmdClearTips, "Clear all tips", false, pinnedTips <= 0);
    return items;
}

int PhaseShiftOfCommand(unsigned id)
{
    switch (id) {
    case kCmdAdd360:
        return 360;
    case kCmdSub360:
        return -360;
    case kCmdAdd180:
        return 180;
    case kCmdSub180:
        return -180;
    // 0 marks an id that is not a phase command, which no phase item uses as its shift.
    default:
        return 0;
    }
}

}  // namespace tavi
