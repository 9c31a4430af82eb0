/*
 * Decides what the logger dialog does without touching a window. TakeHistoryDialogInput checks
 * each typed value on its own, using ParseHistoryCount for the two counts, and stores the good
 * ones straight into the settings. DescribeHistoryRefusal must run after it with the same input
 * and settings, because it quotes what was typed next to what was kept. Placement and control
 * states are plain calculations from their arguments.
 */
#include "tavi/windows/history_dialog/history_dialog_rules.h"

#include <cstring>

namespace tavi {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char *WhyRefused(CountParse p)
{
    switch (p) {
    case CountParse::Empty:
        return "empty";
    case CountParse::NotNumber:
        return "not a number";
    case CountParse::OutOfRange:
        return "out of range";
    case CountParse::Ok:
        break;
    }
    return "";
}

// Adds one line such as: Maximum Size: "abc" is not a number; 5000 is kept. The line break goes in
// front, so the text never ends with one.
void DescribeCount(std::string &out, const char *field, CountParse why, const char *typed, std::int32_t kept)
{
    if (why == CountParse::Ok)
        return;
    if (!out.empty())
        out += '\n';
    out += field;
    out += " \"";
    out += typed ? typed : "";
    out += "\" is ";
    out += WhyRefused(why);
    out += "; ";
    out += std::to_string(kept);
    out += " is kept.";
}

}  // namespace

Rect HistoryDialogPlacement(const Rect &owner)
{
    Rect r;
    // With a right edge of 799 the dialog opens at 799; with an owner from 500 to 800 it opens at
    // 500 - 440 = 60.
    r.left = owner.right >= kHisDialogRightLimit ? owner.left - kHisDialogWidth : owner.right;
    r.top = owner.top;
    r.right = r.left + kHisDialogWidth;
    r.bottom = r.top + kHisDialogHeight;
    return r;
}

HistoryDialogControls HistoryDialogControlStates(bool running, bool checked)
{
    HistoryDialogControls c;
    c.fieldsLocked = running;
    // This follows the check box even while the logger runs; fieldsLocked is what prevents typing
    // then.
    c.linesEnabled = checked;
    c.checkEnabled = !running;
    c.applyEnabled = !running;
    c.startEnabled = !running;
    c.stopEnabled = running;
    return c;
}

// Works on digits and a movable decimal point instead of floating point, so no rounding occurs.
// "2e6" gives digits "2" with the point at 1 + 6 = 7, which reads as 2000000; "15e-1" moves the
// point from 2 to 1 and gives 1.
CountParse ParseHistoryCount(const char *text, std::int32_t *value)
{
    const char *p = text ? text : "";
    while (IsBlank(*p))
        ++p;
    if (*p == '\0')
        return CountParse::Empty;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The digits of the mantissa without its point, and where the point was.
    std::string digits;
    std::int64_t point = 0;
    for (; IsDigit(*p); ++p)
        digits += *p;
    point = static_cast<std::int64_t>(digits.size());
    if (*p == '.')
        for (++p; IsDigit(*p); ++p)
            digits += *p;
    // A lone sign or "." ends here, while ".5" has a digit and is cut to 0.
    if (digits.empty())
        return CountParse::NotNumber;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool expNegative = false;
        if (*p == '+' || *p == '-')
            expNegative = *p++ == '-';
        if (!IsDigit(*p))
            return CountParse::NotNumber;
        std::int64_t exponent = 0;
        // The exponent can reach 9999 at most, which also bounds the loop over the integer part
        // for an input like "0e99999".
        for (; IsDigit(*p); ++p)
            if (exponent < 1000)  // far beyond any count; stops growing
                exponent = exponent * 10 + (*p - '0');
        point += expNegative ? -exponent : exponent;
    }
    while (IsBlank(*p))
        ++p;
    if (*p != '\0')
        return CountParse::NotNumber;

    // The integer part: the digits before the point (zeros beyond the digits).
    std::int64_t whole = 0;
    // A point at or before the first digit means no passes, and the result is 0.
    for (std::int64_t i = 0; i < point; ++i) {
        const int d = i < static_cast<std::int64_t>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0' : 0;
        whole = whole * 10 + d;
        // Stopping here keeps the next multiplication well within 64 bits. 2147483648 itself
        // passes because it is valid with a minus sign; the check after the sign is applied
        // refuses it as a positive number.
        if (whole > 2147483648LL)
            return CountParse::OutOfRange;
    }
    if (negative)
        whole = -whole;
    if (whole > 2147483647LL || whole < -2147483648LL)
        return CountParse::OutOfRange;
    *value = static_cast<std::int32_t>(whole);
    return CountParse::Ok;
}

HistoryDialogRefusal TakeHistoryDialogInput(const HistoryDialogInput &input, std::size_t fieldLength,
                                            HistoryParams &params)
{
    HistoryDialogRefusal refusal;

    const char *name = input.fileName ? input.fileName : "";
    const char *n = name;
    while (IsBlank(*n))
        ++n;
    const std::size_t stored = std::strlen(params.fileName);
    // If the field holds 10 characters and the stored name has 14, finding exactly its first 10 in
    // the field counts as unchanged; storing them would cut the name.
    const bool cutCopy = stored > fieldLength && std::strlen(name) == fieldLength &&
                         std::strncmp(name, params.fileName, fieldLength) == 0;
    if (*n == '\0')
        refusal.name = true;
    else if (!cutCopy && !SetHistoryFileName(params, name))
        refusal.name = true;  // longer than the settings hold

    std::int32_t v = 0;
    refusal.maximum = ParseHistoryCount(input.maximum, &v);
    if (refusal.maximum == CountParse::Ok)
        params.maximum = v;
    // A valid count is stored even when the check box is off. Reusing v does no harm, as it is
    // read only after Ok.
    const CountParse lines = ParseHistoryCount(input.lines, &v);
    if (lines == CountParse::Ok)
        params.linesPerUpdate = v;
    else if (input.updateOnDisk)
        refusal.lines = lines;  // off line the field is disabled: its text is no input then
    params.updateOnDisk = input.updateOnDisk ? 1 : 0;
    return refusal;
}

std::string DescribeHistoryRefusal(const HistoryDialogRefusal &refusal, const HistoryDialogInput &input,
                                   const HistoryParams &params)
{
    std::string out;
    if (refusal.name) {
        out += "Log file name: a name is needed; \"";
        out += params.fileName;
        out += "\" is kept.";
    }
    DescribeCount(out, "Maximum Size:", refusal.maximum, input.maximum, params.maximum);
    DescribeCount(out, "Lines per update:", refusal.lines, input.lines, params.linesPerUpdate);
    return out;
}

}  // namespace tavi
