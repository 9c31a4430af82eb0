// What the communication status and traffic windows show, without a window:
// the counter labels per medium, the texts and colours of the settings
// values, the colour of a counter, the coalescing of repeated notices, the
// place of the buttons, the history pane and the traffic rates.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/core/settings/comm_settings.h"
#include "tavi/windows/draw/rect.h"

namespace tavi {

// The name the windows' titles carry for the library.
constexpr const char *kApplicationName = "tavi";
constexpr const char *kStatusVersion = "V8.373";

// ---- labels of the status window

constexpr int kStatusLabelRows = 37;
constexpr int kCounterLabelCount = 23;
constexpr int kStatusCounterCodes = 23;   // statistics codes 1..23

struct StatusLabel {
    char text[32];
    int32_t x;
    int32_t y;
    uint32_t colour;
};

// Which counter names suit the link.
enum class LabelSet { Serial, Can, EtherCat, Ethernet };
LabelSet LabelSetFor(int32_t medium, bool remoteNetOpen);

// The fixed rows (texts, y and grey headings); the counter rows are empty
// until FillCounterLabels.
void InitStatusLabels(StatusLabel (&rows)[kStatusLabelRows]);
// Writes the 23 counter labels of the set into their rows: the first 20
// get y 153, 165, ... 381; rows 2, 3 and 29 keep theirs.
void FillCounterLabels(StatusLabel (&rows)[kStatusLabelRows], LabelSet set);
// The label row that shows the counter of a statistics code (1..23); -1
// for codes without one (6, and codes outside the range).
int CounterRow(int code);

// ---- values

constexpr uint32_t kStatusDarkBlue = 0x9B0000;
constexpr uint32_t kStatusRed = 0xFF;
constexpr uint32_t kStatusGrey = 0x808080;
constexpr uint32_t kStatusHeadingGrey = 0x969696;
constexpr uint32_t kStatusAmber = 0x0073B9;
constexpr uint32_t kQueueLevelColour = 0xC80000;
constexpr int kStatusValueX = 112;

struct StatusValue {
    int row;          // label row whose y it takes
    char text[40];
    uint32_t colour;
};

// The settings values in the rows Status, Mode, Port, Baud Rate, Parity,
// Time Out, Time lock, Try Again, Msg Scan and Local en. openedBaudRate:
// the bit rate the line was opened with. A medium, parity or CAN bit-rate
// index outside its table (a raw settings file) shows "?".
constexpr int kSettingsValueCount = 10;
void FormatSettingsValues(const CommSettings &s, std::intptr_t mediumHandle, bool remoteNetOpen,
                          int32_t openedBaudRate, StatusValue (&out)[kSettingsValueCount]);

// The colour of a counter value: red when not 0 (amber for codes 20 to 22),
// dark blue for 0.
uint32_t CounterColour(int code, uint64_t value);
// A value is left out in a row whose label starts with '-' while it reads 0.
bool CounterShown(const char *label, const char *valueText);

// Coalescing: a notice is skipped when another one for the same thing waits
// in the queue and fewer than limit were skipped in a row before it.
constexpr int kCounterSkipLimit = 50;
constexpr int kQueueSkipLimit = 10;
bool SkipNotice(bool sameQueued, int skippedInRow, int limit);

// ---- layout

constexpr int kStatusClientWidth = 330;
constexpr int kStatusClientHeight = 554;
constexpr int kStatusButtonCount = 13;   // ids 1024..1036
constexpr int kStatusButtonFirstId = 1024;
// The push button of an id (1024..1036) for a client height.
Rect StatusButtonRect(int id, int clientHeight);
// The five frames: settings, counters, environment, queue levels, history
// buttons.
void StatusFrames(int clientWidth, int clientHeight, Rect (&out)[5]);
// The cell of slave n's queue level (8 per line from x 18, step 25; the
// first line 12 below the "FIFO Level:" row).
Rect QueueLevelCell(int slave);

// ---- history pane

constexpr uint32_t kPaneNoFile = 0xD2D7FF;
constexpr uint32_t kPaneFileOpen = 0xE6FFD2;
constexpr uint32_t kPaneIdle = 0xE6E6E6;

struct HistoryView {
    bool recorder = false;      // a recorder runs
    bool continuous = false;    // it writes to disk as it goes
    bool fileOpen = false;
    uint32_t written = 0;
    char fileName[260] = {};
};
struct HistoryPane {
    uint32_t background;
    char pane0[260];
    char pane1[32];
    bool stopSaveEnabled;
    bool startEnabled;
};
HistoryPane HistoryPaneFor(const HistoryView &v);

// ---- traffic window

constexpr int kTrafficRows = 29;
constexpr int kTrafficCounters = 23;
extern const char *const kTrafficLabels[kTrafficRows];
constexpr int kTrafficReadIndex = 0;
constexpr int kTrafficPackedReadIndex = 16;

// The rates: recomputed when more than 500 ms passed since the last time.
class TrafficRates {
public:
    static constexpr uint32_t kPeriodMs = 500;
    // reads: "Read" plus "Read pac"; totals of bytes sent and received.
    void Reset(uint64_t reads, uint64_t tx, uint64_t rx, uint32_t nowMs);
    // True when the rates were computed anew.
    bool Update(uint64_t reads, uint64_t tx, uint64_t rx, uint32_t nowMs);
    uint64_t ReadRate() const { return rate_[0]; }
    uint64_t TxRate() const { return rate_[1]; }
    uint64_t RxRate() const { return rate_[2]; }

private:
    uint64_t last_[3] = {};
    uint64_t rate_[3] = {};
    uint32_t lastMs_ = 0;
};

}  // namespace tavi
