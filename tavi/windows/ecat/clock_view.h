// The texts of the EtherCAT terminal's clock view: per slave a column of 7
// rows (the "fclk" counter, its difference, the system time split in two
// rows, its difference to slave 0 split the same way, the delay), with the
// reference values that "Reset clock diff" takes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::ecat {

constexpr int kClockRows = 7;
constexpr int kClockTextSize = 25;
constexpr int kClockSlaves = 32;

struct ClockRowStyle {
    const char *title;
    std::uint32_t colour;
    int height;  // from this row's top to the next one's
};
extern const ClockRowStyle kClockRowStyles[kClockRows];

// Layout of the view on the window (pixels).
constexpr int kClockFirstRowY = 20;
constexpr int kClockTitleRight = 98;
constexpr int kClockColumnX = 100;
constexpr int kClockColumnWidth = 80;
// The top of a row, and the height of the whole view.
int ClockRowTop(int row);
int ClockViewHeight();

// The decimal text of a 64-bit value.
void FormatInt64(std::int64_t value, char *out, std::size_t size);
// A decimal text cut for two rows: the last 9 characters go to minor, what
// comes before to major (empty with 9 characters or fewer).
void SplitClockText(std::int64_t value, char *major, char *minor, std::size_t size);

class ClockView {
public:
    ClockView() { Clear(); }
    void Clear();

    // A failed read of the counters: "---" in their two rows.
    void FclkFailed(int slaves);
    // The counters of slaves 0..slaves-1 and their clock delays.
    void SetFclk(const std::int32_t *values, const std::int32_t *delays, int slaves);
    // A failed read of the system times: "---" in the four rows.
    void SystemTimeFailed(int slaves);
    void SetSystemTimes(const std::int64_t *times, int slaves);
    // Every slave's reference becomes its counter minus slave 0's.
    void ResetDifferences();

    const char *Text(int slave, int row) const;
    std::int32_t Reference(int slave) const { return reference_[Index(slave)]; }

private:
    static int Index(int slave) { return slave < 0 ? 0 : (slave >= kClockSlaves ? kClockSlaves - 1 : slave); }
    void Set(int slave, int row, const char *text);

    char texts_[kClockSlaves][kClockRows][kClockTextSize];
    std::int32_t fclk_[kClockSlaves] = {};
    std::int32_t reference_[kClockSlaves] = {};
};

}  // namespace tavi::ecat
