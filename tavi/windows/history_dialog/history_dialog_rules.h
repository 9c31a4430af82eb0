// The history logger dialog's rules that need no window: its identifiers,
// which controls are enabled or read-only while the logger runs or is
// stopped, how the typed values become the logger's settings (and which are
// refused), and where the dialog opens beside the window that opens it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavi/core/history/history_params.h"
#include "tavi/windows/draw/rect.h"

namespace tavi {

// Edit fields (their Enter messages carry these numbers).
constexpr int kHisFieldFileName = 3024;
constexpr int kHisFieldMaximum = 3025;
constexpr int kHisFieldLines = 3026;
// Commands: the check box "Save to file on line" and the four buttons.
constexpr int kHisCmdOnLine = 8024;
constexpr int kHisCmdApply = 8124;
constexpr int kHisCmdStart = 8125;
constexpr int kHisCmdStop = 8126;
constexpr int kHisCmdClose = 8127;

// Size the opener gives the dialog, and the x from which the owner's right
// edge counts as too far right to open beside it.
constexpr std::int32_t kHisDialogWidth = 440;
constexpr std::int32_t kHisDialogHeight = 250;
constexpr std::int32_t kHisDialogRightLimit = 800;

// The dialog's rectangle beside its owner's (screen pixels): at the owner's
// right edge, or kHisDialogWidth to the left of its left edge when the right
// edge is at kHisDialogRightLimit or more; top at the owner's top.
Rect HistoryDialogPlacement(const Rect &owner);

// What the controls allow.
struct HistoryDialogControls {
    bool fieldsLocked;  // file name, maximum size and lines are read-only
    bool linesEnabled;  // the lines count matters only when writing on line
    bool checkEnabled;
    bool applyEnabled;
    bool startEnabled;
    bool stopEnabled;
};

// While the logger runs the fields are read-only and the check box, "Apply"
// and "Start" disabled; while it is stopped they are enabled. The lines
// field is enabled only while the check box is checked; "Stop" only while
// the logger runs.
HistoryDialogControls HistoryDialogControlStates(bool running, bool checked);

enum class CountParse { Ok, Empty, NotNumber, OutOfRange };

// A count typed into a field: blanks around it are allowed; a decimal
// number, with an optional sign, fraction and exponent ("2e6", "1500.7"),
// cut toward zero to an integer that must fit 32 bits. Locale-free: the
// decimal separator is always '.'. value is written only with Ok.
CountParse ParseHistoryCount(const char *text, std::int32_t *value);

// The texts of the dialog's fields and the state of its check box.
struct HistoryDialogInput {
    const char *fileName;
    const char *maximum;
    const char *lines;
    bool updateOnDisk;
};

struct HistoryDialogRefusal {
    bool name = false;  // empty or blank
    CountParse maximum = CountParse::Ok;
    CountParse lines = CountParse::Ok;
    bool Any() const { return name || maximum != CountParse::Ok || lines != CountParse::Ok; }
};

// Takes the input into params. A value that cannot be valid is refused and
// the setting keeps its previous value; the lines count is only refused when
// on line (otherwise its field is disabled and a bad text is just not taken). fieldLength is the longest text the
// name field holds: a longer stored name is shown cut, and a field that
// still holds that cut copy leaves the stored name whole.
HistoryDialogRefusal TakeHistoryDialogInput(const HistoryDialogInput &input, std::size_t fieldLength,
                                            HistoryParams &params);

// One line per refused value, naming the field, what was typed and the
// value kept; empty when nothing was refused.
std::string DescribeHistoryRefusal(const HistoryDialogRefusal &refusal, const HistoryDialogInput &input,
                                   const HistoryParams &params);

}  // namespace tavi
