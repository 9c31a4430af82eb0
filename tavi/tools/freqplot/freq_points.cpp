/*
 * Turns a text list of frequencies into one sorted vector of points in Hz. Each line goes from
 * ReadLine to ScanNumber and then through the checks, and the first bad line ends the reading with
 * its result code and a message that names the line. Points collect in a local list that is sorted
 * and merged at the end, so the caller's vector changes only on success.
 */
#include "tavi/tools/freqplot/freq_points.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavi {

namespace {

// Longest data line kept; comment lines may be of any length.
constexpr size_t kMaxLine = 1000;

void SetMessage(char *message, size_t size, const char *format, ...)
{
    // A null or zero-sized buffer is allowed; otherwise vsnprintf cuts the text to size and still
    // ends it with a zero.
    if (!message || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

// Reads one line without its end (LF or CR LF), keeping at most kMaxLine
// characters; tooLong tells that more were dropped. False at end of file.
bool ReadLine(std::FILE *file, std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line.size() < kMaxLine)
            line += char(c);
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A last line without LF still counts, because at least one character was read.
    return any;
}

// A decimal number as "%lg" reads it, without the words inf and nan and
// without hexadecimal forms: [sign] digits [. digits] [e [sign] digits].
bool ScanNumber(const char *&at, double &value)
{
    const char *p = at;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *start = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return false;
    // The exponent is taken only when a digit follows: of "1e+x" just the 1 is read and the scan
    // stops at the e.
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e)))
                ++e;
            p = e;
        }
    }
    // strtod gets only the characters matched above, so of 0x10 it sees just the 0. A value too
    // large, such as 1e999, becomes infinity, which the caller refuses.
    value = std::strtod(std::string(start, p).c_str(), nullptr);
    at = p;
    return true;
}

}  // namespace

int ReadFrequencyPoints(const char *path, std::vector<double> &points, char *message, size_t messageSize)
{
    std::FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        SetMessage(message, messageSize, "Fail to open frequncy points file '%s'", path ? path : "");
        return kPointsOpenError;
    }
    std::vector<double> list;
    std::string line;
    bool tooLong;
    long number = 0;
    int result = 0;
    while (result == 0 && ReadLine(file, line, tooLong)) {
        ++number;
        const char *at = line.c_str();
        while (std::isspace(static_cast<unsigned char>(*at)))
            ++at;
        // A cut line that seems blank is not skipped, since the dropped part may hold text.
        if (*at == '/' || (*at == 0 && !tooLong))
            continue;
        double v[3];
        int count = 0;
        // Stops at the first thing that is no number: "100 Hz" gives one value, and "100 200"
        // gives two, which is refused below.
        while (count < 3 && ScanNumber(at, v[count]))
            ++count;
        if (tooLong || (count != 1 && count != 3) || !std::isfinite(v[0]) ||
            (count == 3 && (!std::isfinite(v[1]) || !std::isfinite(v[2])))) {
            SetMessage(message, messageSize, "%s line %ld: Syntax error", path, number);
            result = kPointsSyntaxError;
        } else if (count == 3 && v[0] >= v[1]) {
            SetMessage(message, messageSize, "%s line %ld: First frequncy should be less then second frequncy", path,
                       number);
            result = kPointsOrderError;
        } else if (v[0] <= 0) {
            // 0 x 10^k never grows, and a sweep cannot measure at 0 Hz or below.
            SetMessage(message, messageSize, "%s line %ld: Frequency must be above 0", path, number);
            result = kPointsSyntaxError;
        } else if (count == 3 && v[2] <= 0) {
            SetMessage(message, messageSize, "%s line %ld: Step must be above 0", path, number);
            result = kPointsSyntaxError;
        } else {
            bool tooMany = false;
            if (count == 1) {
                list.push_back(v[0]);
            } else {
                const double f1 = v[0], f2 = v[1], step = v[2];
                // Points this line adds: those below f2, then f2.
                const double steps = std::ceil(std::log10(f2 / f1) / step);
                // The negated comparison also counts infinity and NaN as too many, as when f2 / f1
                // overflows. It comes before the loop, so a tiny step cannot fill the memory.
                tooMany = !(steps + double(list.size()) < double(kMaxFrequencyPoints));
                for (double k = 0; !tooMany; ++k) {
                    const double f = f1 * std::pow(10.0, k * step);
                    // The limit on k ends the loop even where rounding keeps f just below f2.
                    if (!(f < f2) || k > steps)
                        break;
                    list.push_back(f);
                }
                list.push_back(f2);
            }
            if (tooMany || list.size() > kMaxFrequencyPoints) {
                SetMessage(message, messageSize, "%s line %ld: More than %ld frequency points", path, number,
                           long(kMaxFrequencyPoints));
                result = kPointsSyntaxError;
            }
        }
    }
    std::fclose(file);
    if (result != 0)
        return result;

    std::sort(list.begin(), list.end());
    std::vector<double> merged;
    for (double f : list) {
        // The comparison is with the value that replaced the last one, so a chain of close values
        // ends as its largest: 10, 10 + 6e-10 and 10 + 12e-10 leave only the last.
        if (!merged.empty() && f - merged.back() < 1e-9)
            merged.back() = f;
        else
            merged.push_back(f);
    }
    points.swap(merged);
    SetMessage(message, messageSize, "read %ld points from '%s'", long(points.size()), path);
    // A file with nothing but comments gives 0, which is a success.
    return int(points.size());
}

}  // namespace tavi
