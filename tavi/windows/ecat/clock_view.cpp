/*
 * Turns the clock readings of a row of slaves into table texts, with slave 0 as the reference for
 * differences. The Set functions format new readings and the Failed functions put dashes in the
 * same cells. SetFclk also remembers the raw values, from which ResetDifferences takes a new
 * baseline for later calls. Slaves beyond kClockSlaves are ignored.
 */
#include "tavi/windows/ecat/clock_view.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi::ecat {

// Indexed by row number, so the entries must keep the order of the Row enum.
const ClockRowStyle kClockRowStyles[kClockRows] = {
    {"fclk", 0x640000, 18},
    {"fclk diff", 0x8C0000, 22},
    {"Sys clock (M)", 0x6400, 15},
    {"Sys clock (L)", 0x6400, 18},
    {"Sys clk diff (M)", 0x3264, 15},
    {"Sys clk diff (L)", 0x3264, 18},
    {"Delay(ns)", 0x000000, 18},
};

namespace {

enum Row { kFclk, kFclkDiff, kSysM, kSysL, kSysDiffM, kSysDiffL, kDelay };

const char *const kFailed = "---";

}  // namespace

// Sums the heights of the rows above: row 2 starts 18 + 22 = 40 pixels below kClockFirstRowY.
// Passing kClockRows gives the bottom of the last row.
int ClockRowTop(int row)
{
    int y = kClockFirstRowY;
    for (int r = 0; r < row && r < kClockRows; ++r)
        y += kClockRowStyles[r].height;
    return y;
}

int ClockViewHeight() { return ClockRowTop(kClockRows); }

void FormatInt64(std::int64_t value, char *out, std::size_t size)
{
    if (!out || size == 0)
        return;
    // Digits are collected last first and copied out backwards. The longest text has 20
    // characters, sign included; a short out keeps the leading ones.
    char digits[24];
    int n = 0;
    // Works on the magnitude as unsigned: the most negative value too.
    std::uint64_t m = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    if (value < 0)
        digits[n++] = '-';
    std::size_t at = 0;
    while (n > 0 && at + 1 < size)
        out[at++] = digits[--n];
    out[at] = '\0';
}

void SplitClockText(std::int64_t value, char *major, char *minor, std::size_t size)
{
    char text[24];
    FormatInt64(value, text, sizeof text);
    const std::size_t n = std::strlen(text);
    // Up to nine characters go to minor alone. Longer texts are split before the last nine, so
    // 1234567890123 gives 1234 and 567890123.
    if (n <= 9) {
        CopyText(major, size, "");
        CopyText(minor, size, text);
        return;
    }
    // Must be copied before the terminator below overwrites its first digit.
    CopyText(minor, size, text + n - 9);
    text[n - 9] = '\0';
    CopyText(major, size, text);
}

// Empties only the texts; the remembered readings and the baseline stay.
void ClockView::Clear() { std::memset(texts_, 0, sizeof texts_); }

void ClockView::Set(int slave, int row, const char *text)
{
    CopyText(texts_[Index(slave)][row], kClockTextSize, text);
}

const char *ClockView::Text(int slave, int row) const
{
    return row >= 0 && row < kClockRows ? texts_[Index(slave)][row] : "";
}

void ClockView::FclkFailed(int slaves)
{
    for (int s = 0; s < slaves && s < kClockSlaves; ++s) {
        Set(s, kFclk, kFailed);
        Set(s, kFclkDiff, kFailed);
    }
}

void ClockView::SetFclk(const std::int32_t *values, const std::int32_t *delays, int slaves)
{
    for (int s = 0; s < slaves && s < kClockSlaves; ++s) {
        fclk_[s] = values[s];
        char text[kClockTextSize];
        std::snprintf(text, sizeof text, "%ld", long(values[s]));
        Set(s, kFclk, text);
        // Shows the drift since the last reset. With readings 100 and 130 at the reset the
        // baseline is 30, so 200 and 235 later give 235 - 30 - 200 = 5. The sum is done in 64 bits
        // so it cannot overflow.
        FormatInt64(std::int64_t(values[s]) - reference_[s] - values[0], text, sizeof text);
        Set(s, kFclkDiff, text);
        std::snprintf(text, sizeof text, "%ld", long(delays[s]));
        Set(s, kDelay, text);
    }
}

void ClockView::SystemTimeFailed(int slaves)
{
    for (int s = 0; s < slaves && s < kClockSlaves; ++s)
        for (int row = kSysM; row <= kSysDiffL; ++row)
            Set(s, row, kFailed);
}

void ClockView::SetSystemTimes(const std::int64_t *times, int slaves)
{
    for (int s = 0; s < slaves && s < kClockSlaves; ++s) {
        SplitClockText(times[s], texts_[s][kSysM], texts_[s][kSysL], kClockTextSize);
        // The difference wraps as the 64-bit clocks do.
        const std::int64_t diff = static_cast<std::int64_t>(static_cast<std::uint64_t>(times[s]) -
                                                            static_cast<std::uint64_t>(times[0]));
        SplitClockText(diff, texts_[s][kSysDiffM], texts_[s][kSysDiffL], kClockTextSize);
    }
}

// Covers every slot, not just the slaves last reported. The displayed differences change only at
// the next SetFclk.
void ClockView::ResetDifferences()
{
    for (int s = 0; s < kClockSlaves; ++s)
        reference_[s] = static_cast<std::int32_t>(static_cast<std::uint32_t>(fclk_[s]) - static_cast<std::uint32_t>(fclk_[0]));
}

}  // namespace tavi::ecat
