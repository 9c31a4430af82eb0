/*
 * Turns link settings, counters and recorder state into label texts, value strings, colours and
 * rectangles, using plain data and no window calls. The label array is set up first by
 * InitStatusLabels and then given the wording of the current link by FillCounterLabels, with
 * LabelSetFor choosing the column. Values refer to a label by its row number, so the row numbers
 * in the two tables, CounterRow and FormatSettingsValues must agree. Apart from TrafficRates,
 * which remembers its last sample, the functions keep no state between calls.
 */
#include "tavi/windows/comstatus/status_view.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/medium/can/can_link.h"
#include "tavi/core/text/text.h"

namespace tavi {
namespace {

// The row is an index into the label array, not a screen position: row 29 stands between rows 3
// and 4 because its y is 48.
struct FixedRow {
    int row;
    const char *text;
    int y;
    bool grey;
};
constexpr FixedRow kFixedRows[] = {
    {0, "Communication setting", -2, true}, {1, "Mode:", 12, false},      {2, "Port:", 24, false},
    {3, "Baud Rate:", 36, false},           {29, "Parity:", 48, false},   {4, "Time Out:", 60, false},
    {21, "Time lock:", 72, false},          {19, "Try Again:", 84, false}, {5, "Msg Scan:", 96, false},
    {20, "Local en:", 108, false},          {6, "Status:", 120, false},   {7, "Communication errors", 139, true},
    {12, "Environment errors", 400, true},  {13, "DB errors:", 414, false}, {14, "VER errors:", 426, false},
    {15, "", 445, true},                    {16, "FIFO Level:", 445, true},
};

// The counter rows in drawing order, with the statistics code each shows
// (0: a settings row) and its text per label set (serial, CAN, EtherCAT,
// Ethernet).
struct CounterRowDef {
    // The place of an entry in the table sets its y, while row only says which label it fills.
    // Code 23 uses row 17 yet comes twentieth, so it is drawn at 381. A new counter must go before
    // the three entries with code 0 and needs kCounterRowsWithY, kCounterLabelCount and the frame
    // heights adjusted.
    int row;
    int code;
    const char *text[4];
};
constexpr CounterRowDef kCounterRows[kCounterLabelCount] = {
    {8, 1, {"Over run:", "SW Over run:", "Slave err", "---"}},
    {23, 10, {"Parity:", "HW Over run:", "Msg broken:", "---"}},
    {24, 11, {"Rx over:", "CAN err:", "---", "---"}},
    {25, 12, {"Frame:", "CAN Frm err:", "---", "---"}},
    {26, 13, {"Io err:", "CAN txerr:", "---", "---"}},
    {27, 14, {"Tx full:", "CAN rxerr:", "---", "---"}},
    {28, 15, {"Data miss:", "---", "---", "---"}},
    {9, 2, {"Csum err:", "Csum err:", "Csum err:", "Csum err:"}},
    {10, 3, {"No ans:", "No ans:", "No ans:", "No ans:"}},
    {11, 7, {"Netsync:", "Netsync:", "Netsync:", "Netsync:"}},
    {18, 8, {"Err Remote:", "Err Remote:", "Err Remote:", "Err Remote:"}},
    {22, 9, {"Start err:", "Start err:", "Start err:", "Start err:"}},
    {30, 16, {"Fifo ovf:", "Fifo ovf:", "Fifo ovf:", "Fifo ovf:"}},
    {31, 17, {"Com drv err:", "---", "---", "---"}},
    {32, 18, {"brk_err:", "---", "---", "---"}},
    {33, 19, {"Size err:", "Size err:", "Size err:", "Size err:"}},
    {34, 20, {"Resend prl:", "Resend prl:", "Resend prl:", "Resend prl:"}},
    {35, 21, {"Resend st:", "Resend st:", "Resend st:", "Resend st:"}},
    {36, 22, {"---", "---", "Msg ignore:", "Msg ignore:"}},
    {17, 23, {"Length invalid:", "---", "---", "---"}},
    {2, 0, {"Port:", "---", "", "IP:"}},
    {3, 0, {"Baud Rate:", "Baud Rate:", "", "IP port:"}},
    {29, 0, {"Parity:", "---", "", "No delay:"}},
};

constexpr int kFirstCounterY = 153;
constexpr int kCounterStepY = 12;
constexpr int kCounterRowsWithY = 20;

void SetRow(StatusLabel &r, const char *text, int y, uint32_t colour)
{
    CopyText(r.text, sizeof r.text, text);
    r.x = 16;
    r.y = y;
    r.colour = colour;
}

void Put(StatusValue &v, int row, const char *text, uint32_t colour)
{
    v.row = row;
    CopyText(v.text, sizeof v.text, text);
    v.colour = colour;
}

}  // namespace

// An open remote net wins over the medium, so a serial link with it open gets the Ethernet names.
// A medium value not tested here falls back to the serial names.
LabelSet LabelSetFor(int32_t medium, bool remoteNetOpen)
{
    if (remoteNetOpen || medium == kMediumEthernet)
        return LabelSet::Ethernet;
    if (medium == kMediumCan)
        return LabelSet::Can;
    if (medium == kMediumEtherCat)
        return LabelSet::EtherCat;
    return LabelSet::Serial;
}

void InitStatusLabels(StatusLabel (&rows)[kStatusLabelRows])
{
    // Clearing every row first gives the counter rows an empty text and y 0, so this must run
    // before FillCounterLabels; running it afterwards would wipe the counter names.
    for (StatusLabel &r : rows)
        SetRow(r, "", 0, 0);
    for (const FixedRow &f : kFixedRows)
        SetRow(rows[f.row], f.text, f.y, f.grey ? kStatusHeadingGrey : 0);
}

void FillCounterLabels(StatusLabel (&rows)[kStatusLabelRows], LabelSet set)
{
    for (int i = 0; i < kCounterLabelCount; ++i) {
        const CounterRowDef &d = kCounterRows[i];
        StatusLabel &r = rows[d.row];
        // The enum value is the column number, so LabelSet and the text columns must keep the same
        // order. For rows 2, 3 and 29 this replaces the fixed text, for example "Port:" becomes
        // "IP:" for Ethernet.
        CopyText(r.text, sizeof r.text, d.text[static_cast<int>(set)]);
        if (i < kCounterRowsWithY)
            r.y = kFirstCounterY + kCounterStepY * i;
    }
}

int CounterRow(int code)
{
    // Codes 4 and 5 belong to the environment rows, whose labels are the same for every link, so
    // they are absent from the counter table.
    if (code == 4)
        return 14;
    if (code == 5)
        return 13;
    // The test for 0 keeps a code of 0 from matching the Port entry, which would return row 2
    // instead of -1.
    for (const CounterRowDef &d : kCounterRows)
        if (d.code != 0 && d.code == code)
            return d.row;
    return -1;
}

void FormatSettingsValues(const CommSettings &s, std::intptr_t mediumHandle, bool remoteNetOpen,
                          int32_t openedBaudRate, StatusValue (&out)[kSettingsValueCount])
{
    static const char *const kModes[] = {"RS485  ", "RS232  ", "CAN    ", "Ethernet", "EtherCat"};
    static const char *const kParities[] = {"Even    ", "Odd     ", "None    "};
    char text[40];

    // Status.
    if (mediumHandle == -1) {
        // A handle of -1 shows "NA" whatever comOn says; -2 puts "Net " in front, giving "Net ON "
        // when comOn is set.
        Put(out[0], 6, "NA      ", kStatusRed);
    } else {
        std::snprintf(text, sizeof text, "%s%s", mediumHandle == -2 ? "Net " : "", s.comOn ? "ON " : "OFF ");
        Put(out[0], 6, text, kStatusDarkBlue);
    }

    const uint32_t linkColour = remoteNetOpen ? kStatusGrey : kStatusDarkBlue;
    const bool knownMedium = s.medium >= 0 && s.medium <= 4;
    Put(out[1], 1, knownMedium ? kModes[s.medium] : "?", linkColour);
    // These three slots are blanked first so that all ten entries of out are filled for every
    // medium. EtherCAT leaves them blank, and CAN replaces only the bit rate.
    Put(out[2], 2, "", linkColour);
    Put(out[3], 3, "", linkColour);
    Put(out[4], 29, "", linkColour);
    if (s.medium == kMediumRs485 || s.medium == kMediumSerial) {
        std::snprintf(text, sizeof text, "%d        ", static_cast<int>(s.comPort));
        Put(out[2], 2, text, linkColour);
        std::snprintf(text, sizeof text, "%d     ", static_cast<int>(openedBaudRate));
        Put(out[3], 3, text, linkColour);
        const bool knownParity = s.parity >= 0 && s.parity < kParityCount;
        Put(out[4], 29, knownParity ? kParities[s.parity] : "?", linkColour);
    } else if (s.medium == kMediumEthernet) {
        // The extra zero byte ends the string even when the address fills its whole field.
        char ip[sizeof s.ipAddress + 1] = {};
        std::memcpy(ip, s.ipAddress, sizeof s.ipAddress);
        Put(out[2], 2, ip, linkColour);
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(s.remotePort));
        Put(out[3], 3, text, linkColour);
        Put(out[4], 29, s.noDelay ? "Yes" : "No", linkColour);
    } else if (s.medium == kMediumCan) {
        const bool knownRate = s.canBitRate >= 0 && s.canBitRate < medium::kCanBitRates;
        Put(out[3], 3, knownRate ? medium::kCanBitRateTable[s.canBitRate].name : "?", linkColour);
    }

    std::snprintf(text, sizeof text, "%d     ", static_cast<int>(s.answerTimeout));
    Put(out[5], 4, text, kStatusDarkBlue);
    std::snprintf(text, sizeof text, "%d     ", static_cast<int>(s.retryPause));
    Put(out[6], 21, text, kStatusDarkBlue);
    std::snprintf(text, sizeof text, "%d     ", static_cast<int>(s.retries));
    Put(out[7], 19, text, kStatusDarkBlue);
    Put(out[8], 5, s.msgPolling ? "Yes" : "No ", kStatusDarkBlue);
    Put(out[9], 20, s.localSending ? "Yes" : "No ", kStatusDarkBlue);
}

uint32_t CounterColour(int code, uint64_t value)
{
    if (value == 0)
        return kStatusDarkBlue;
    // The colours hold red in the low byte, as COLORREF does, so 0xFF is pure red.
    return code >= 20 && code <= 22 ? kStatusAmber : kStatusRed;
}

bool CounterShown(const char *label, const char *valueText)
{
    // Testing the first character is enough because a decimal count without padding starts with
    // '0' only when it is zero. A null label or value counts as shown.
    return !(label && label[0] == '-' && valueText && valueText[0] == '0');
}

// With a limit of 50, fifty notices in a row may be skipped and the next is drawn even if another
// waits, so a steady stream cannot freeze the display. The caller keeps the run count.
bool SkipNotice(bool sameQueued, int skippedInRow, int limit) { return sameQueued && skippedInRow < limit; }

Rect StatusButtonRect(int id, int clientHeight)
{
    const int i = id - kStatusButtonFirstId;
    int top;
    if (i == kStatusButtonCount - 1)
        top = clientHeight - 45;
    else
        top = clientHeight - 125 - 30 * i - (i >= 7 ? 20 : 0);
    return Rect{240, top, 325, top + 25};
}

void StatusFrames(int clientWidth, int clientHeight, Rect (&out)[5])
{
    const int right = clientWidth - 100;
    out[0] = Rect{8, 6, right, 138};
    out[1] = Rect{8, 147, right, 399};
    out[2] = Rect{8, 408, right, 444};
    out[3] = Rect{8, 453, right, 513};
    // The history frame is derived from its top and bottom buttons, so it follows them when the
    // height changes. At height 554 it runs from 76 to 229, inside the wider gap below id 1031.
    const Rect config = StatusButtonRect(1035, clientHeight);
    const Rect stop = StatusButtonRect(1031, clientHeight);
    out[4] = Rect{clientWidth - 95, config.top - 3, 330, stop.bottom + 5};
}

Rect QueueLevelCell(int slave)
{
    // Slave 9 is second in the second line: x 43, y 469. Slave 31 ends at 218 by 505, still inside
    // the queue frame.
    const int x = 18 + 25 * (slave % 8);
    const int y = 445 + 12 + 12 * (slave / 8);
    return Rect{x, y, x + 25, y + 12};
}

HistoryPane HistoryPaneFor(const HistoryView &v)
{
    // Zeroing the struct leaves both pane texts empty when no recorder runs.
    HistoryPane p{};
    if (!v.recorder) {
        p.background = kPaneIdle;
        p.stopSaveEnabled = false;
        p.startEnabled = true;
        return p;
    }
    p.background = v.fileOpen ? kPaneFileOpen : kPaneNoFile;
    CopyText(p.pane0, sizeof p.pane0, v.fileName);
    if (v.continuous)
        std::snprintf(p.pane1, sizeof p.pane1, "%lu", static_cast<unsigned long>(v.written));
    else
        CopyText(p.pane1, sizeof p.pane1, "Mem mode");
    p.stopSaveEnabled = true;
    p.startEnabled = false;
    return p;
}

// The order is part of the contract: counter indices 0 to 22 first, then the three totals, then
// the three rates. "Read pac" must stay at index 16 to match kTrafficPackedReadIndex.
const char *const kTrafficLabels[kTrafficRows] = {
    "Read",        "Write",       "Write short", "Write long",  "Run",          "Set state",
    "Write Flash", "Write FlashB", "Scope",       "Record",      "Read  buf",    "Write buf",
    "ReadExt",     "ReadBufExt",  "Read  64bit", "Write 64bit", "Read pac",     "prlst ack",
    "setget",      "guicom",      "Auto update", "Event state", "Event Print",  "Tx total",
    "Rx total",    "Rx fast char", "Read rate",  "Tx(byte/sec)", "Rx(byte/sec)",
};

// Takes the present totals as the starting point, so the next rates cover only what comes
// afterwards and not the whole count since start.
void TrafficRates::Reset(uint64_t reads, uint64_t tx, uint64_t rx, uint32_t nowMs)
{
    last_[0] = reads;
    last_[1] = tx;
    last_[2] = rx;
    for (uint64_t &r : rate_)
        r = 0;
    lastMs_ = nowMs;
}

bool TrafficRates::Update(uint64_t reads, uint64_t tx, uint64_t rx, uint32_t nowMs)
{
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFF00 to 0x200
    // gives 768.
    const uint32_t elapsed = nowMs - lastMs_;
    // Returning before anything is stored lets growth build up until the period is over. It also
    // ensures elapsed is not 0 in the division below.
    if (elapsed <= kPeriodMs)
        return false;
    const uint64_t now[3] = {reads, tx, rx};
    for (int i = 0; i < 3; ++i) {
        // A counter that went back (a reset elsewhere) starts again from 0.
        const uint64_t grown = now[i] >= last_[i] ? now[i] - last_[i] : now[i];
        // Scales to one second, dropping the fraction: 300 more reads in 600 ms give 500.
        // Multiplying before dividing keeps small growth from being rounded to 0.
        rate_[i] = grown * 1000u / elapsed;
        last_[i] = now[i];
    }
    lastMs_ = nowMs;
    return true;
}

}  // namespace tavi
