/*
 * Keeps a frequency response as a list of points in ascending frequency and moves it to and from
 * files. AddPoint finds the place, unwraps the phase against a neighbour and widens the scaling
 * ranges; RecomputeRanges builds them anew from a frequency window. The order of the points is
 * what the early exit there and the check on loading rely on. Binary saving writes the structures
 * as they lie in memory, and loading checks the size, count and order before it replaces anything
 * in the plot. The text export only reads the plot.
 */
#include "tavi/tools/freqplot/freq_plot.h"

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

namespace tavi {

static_assert(kFgrFixedSize == 5848, ".fgr without points is 5848 bytes");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the .fgr records are written as they lie in memory: little-endian only"
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
// In the order of FreqRanges, four maxima and then four minima. The units agree: gain 0.01 to 100
// is -40 to 40 dB, and -2 pi to 0 radians is -360 to 0 degrees.
const FreqRanges kResetRanges = {100, 40, 0, 0, 0.01, -40, -2 * kPi, -360};

// A gain of 10 gives 20 dB and 0.1 gives -20 dB. Negative gains are treated like 0, as they have
// no logarithm; not-a-number fails both comparisons and reaches the last line.
double GainToDb(double gain)
{
    if (gain > 0)
        return 20.0 * std::log10(gain);
    if (gain <= 0)
        return kZeroGainDb;
    return gain;  // not a number stays one
}

// A point counts for the ranges when it has a real gain and finite values:
// a gain of 0 (the "-inf dB" results) or a numeric failure would otherwise
// stretch the scale to infinity.
bool CountsForRanges(const ONEFREQ &p)
{
    return p.gain > 0 && std::isfinite(p.gain) && std::isfinite(p.gainDb) && std::isfinite(p.phase) &&
           std::isfinite(p.phaseDeg);
}

// These fields come straight from file bytes and may fill their arrays completely. Zeroing the
// last byte lets them be used as C strings.
void TerminateTexts(FreqPlotText &t)
{
    t.name[sizeof t.name - 1] = 0;
    t.signal[sizeof t.signal - 1] = 0;
    t.input[sizeof t.input - 1] = 0;
    t.output[sizeof t.output - 1] = 0;
    t.comment[sizeof t.comment - 1] = 0;
}

void SetMessage(char *message, size_t size, const char *format, ...)
{
    if (!message || size == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

constexpr auto &Format = FormatString;

// Text of a field that may lack its terminator.
std::string Field(const char *text, size_t size) { return std::string(text, BoundedLength(text, size)); }

// Fields in 18-column steps: field i starts at column 18 i (one blank at
// least between fields).
std::string Columns(const std::string *fields, int count)
{
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // "Gain" at column 18 ends at 22, so 14 blanks bring the next field to 36. A field
            // that overruns its column pushes the rest of its line to the right.
            const size_t column = size_t(18 * i);
            line.append(line.size() < column ? column - line.size() : 1, ' ');
        }
        line += fields[i];
    }
    return line + "\n";
}

// Writes text with every "\n" as CR LF.
bool WriteLines(std::FILE *file, const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    // The file must be open in binary mode, as SaveText does it; a text-mode stream on Windows
    // would add a second CR.
    return std::fwrite(out.data(), 1, out.size(), file) == out.size();
}

// Converting a double outside the int32 range is undefined, so such values are clamped first and
// not-a-number becomes 0. Others lose their fraction: 2.9 gives 2 and -2.9 gives -2.
int32_t TruncToInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

}  // namespace

uint32_t PlotColour(int index)
{
    static const uint32_t colours[10] = {0x00FF00, 0xFF0000, 0xFF00FF, 0x0000FF, 0xFFFF00,
                                         0x000000, 0x0096FF, 0x1E9B64, 0xFFFFFF, 0x969696};
    // The remainder keeps the sign of index: -3 leaves -3, which the next line turns into entry 7.
    const int i = index % 10;
    return colours[i < 0 ? i + 10 : i];
}

FreqPlot::FreqPlot() { Reset(); }

void FreqPlot::Reset()
{
    points_.clear();
    ranges = kResetRanges;
    colour = 255;
    // Clears the unused bytes too, since the whole block is written to the file as it is.
    std::memset(&text, 0, sizeof text);
    text.creationTime = int64_t(std::time(nullptr));
    visible[0] = visible[1] = 1;
}

void FreqPlot::Clear()
{
    points_.clear();
    // This also sets creationTime to 0, where Reset stores the current time.
    std::memset(&text, 0, sizeof text);
}

bool FreqPlot::HasRangedPoint() const
{
    return std::any_of(points_.begin(), points_.end(), CountsForRanges);
}

// With seed, the point alone becomes both ends of each range, which discards the old or default
// limits. Otherwise it only stretches them: after a seed with gain 2, a gain of 5 moves maxGain to
// 5 and minGain stays 2. One else-if chain is enough because a maximum is never below its minimum.
void FreqPlot::Widen(const ONEFREQ &p, bool seed)
{
    const double v[4] = {p.gain, p.gainDb, p.phase, p.phaseDeg};
    double *hi[4] = {&ranges.maxGain, &ranges.maxDb, &ranges.maxRad, &ranges.maxDeg};
    double *lo[4] = {&ranges.minGain, &ranges.minDb, &ranges.minRad, &ranges.minDeg};
    for (int i = 0; i < 4; ++i) {
        if (seed) {
            *hi[i] = *lo[i] = v[i];
        } else if (v[i] > *hi[i]) {
            *hi[i] = v[i];
        } else if (v[i] < *lo[i]) {
            *lo[i] = v[i];
        }
    }
}

int FreqPlot::AddPoint(double frequency, double gain, double phaseRad, double m)
{
    // A frequency that is not a number compares false with everything and would break the sort
    // order.
    if (!std::isfinite(frequency))
        return -1;
    ONEFREQ p;
    p.frequency = frequency;
    p.gain = gain;
    p.gainDb = GainToDb(gain);
    p.m = m;
    p.upperX = p.upperY = p.lowerX = p.lowerY = kNotDrawn;

    // Must be asked before the point is stored, or the new point would count itself and the
    // default ranges would never be dropped. Replacing a point does not shrink the ranges; the old
    // point's values stay in them until RecomputeRanges.
    const bool seed = !HasRangedPoint();
    // From the last point toward the first: replace a point of the same
    // frequency, else go after the first point below the new one.
    size_t index = 0;
    bool replace = false;
    // With 10, 20 and 40 Hz stored, 30 stops at 20 and gets index 2. A new 5 Hz passes every point
    // and keeps index 0, as does the first point of an empty plot. New highest frequencies end the
    // search at once.
    for (size_t i = points_.size(); i-- > 0;) {
        if (points_[i].frequency == frequency) {
            index = i;
            replace = true;
            break;
        }
        if (points_[i].frequency < frequency) {
            index = i + 1;
            break;
        }
    }
    const size_t afterCount = replace ? points_.size() : points_.size() + 1;

    // Phase continuity with the point before (or after, for the first).
    double q = phaseRad;
    const ONEFREQ *neighbour = nullptr;
    // The point below is preferred. For the first place the point above serves: when inserting
    // that is still entry 0, but when replacing, entry 0 is the old version of this very point, so
    // entry 1 is taken. The pointer is not used after the insert, which may move the array.
    if (index > 0)
        neighbour = &points_[index - 1];
    else if (afterCount > 1)
        neighbour = &points_[replace ? 1 : 0];
    if (neighbour && std::isfinite(q) && std::isfinite(neighbour->phase)) {
        const double pn = neighbour->phase;
        // Removes the difference in whole turns, then at most one turn more. With the neighbour at
        // -7 and q at -0.5 the turn counts are -1 and 0, so k is 1 and q becomes -6.78. With -3
        // and 3.1, k is 0, but the gap of 6.1 exceeds pi and q becomes -3.18.
        const double k = std::trunc(q / (2 * kPi)) - std::trunc(pn / (2 * kPi));
        q -= 2 * kPi * k;
        if (q - pn > kPi)
            q -= 2 * kPi;
        else if (q - pn < -kPi)
            q += 2 * kPi;
    }
    p.phase = q;
    // Taken from the corrected phase, so that radians and degrees describe the same turn.
    p.phaseDeg = q * 180.0 / kPi;

    if (replace)
        points_[index] = p;
    else
        points_.insert(points_.begin() + std::ptrdiff_t(index), p);
    if (CountsForRanges(p))
        Widen(p, seed);
    return int(index);
}

void FreqPlot::RecomputeRanges(double fmin, double fmax)
{
    bool first = true;
    for (const ONEFREQ &p : points_) {
        // Ending here is right only because the points are sorted.
        if (p.frequency > fmax)
            break;
        if (p.frequency < fmin || !CountsForRanges(p))
            continue;
        // The first point that counts restarts the ranges, so they can also shrink here, unlike in
        // AddPoint.
        Widen(p, first);
        first = false;
    }
}

void FreqPlot::ShiftPhase(double degrees)
{
    for (ONEFREQ &p : points_) {
        p.phaseDeg += degrees;
        // A shift of 90 degrees adds about 1.571 radians. Points added later line up with the
        // shifted phase of their neighbour.
        p.phase += degrees * kPi / 180.0;
    }
}

void FreqPlot::RemoveZeroGainPoints()
{
    // The ranges need no update, because CountsForRanges never let a point of gain 0 into them.
    // Negative and not-a-number gains stay.
    points_.erase(std::remove_if(points_.begin(), points_.end(), [](const ONEFREQ &p) { return p.gain == 0; }),
                  points_.end());
}

void FreqPlot::CopyFrom(const FreqPlot &other)
{
    if (&other == this)
        return;
    points_ = other.points_;
    ranges = other.ranges;
    text = other.text;
    colour = other.colour;
    visible[0] = other.visible[0];
}

bool FreqPlot::IsVisible(bool lowerGraphMode) const
{
    return visible[0] != 0 && (!lowerGraphMode || visible[1] != 0);
}

void FreqPlot::SetPixels(size_t i, int32_t upperX, int32_t upperY, int32_t lowerX, int32_t lowerY)
{
    // An index past the end is ignored here, while Point does no such check.
    if (i >= points_.size())
        return;
    points_[i].upperX = upperX;
    points_[i].upperY = upperY;
    points_[i].lowerX = lowerX;
    points_[i].lowerY = lowerY;
}

void FreqPlot::NameFromPath(const char *path)
{
    // File name after the last folder separator, cut at its first '.'.
    const char *base = path ? path : "";
    // The scan goes on after each separator, so the last one wins: "C:\data\run1.v2.fgr" ends at
    // "run1.v2.fgr" and is cut to "run1".
    for (const char *c = base; *c; ++c)
        if (*c == '\\' || *c == '/')
            base = c + 1;
    const size_t length = std::min(std::strcspn(base, "."), sizeof text.name - 1);
    // Clears the whole field, so that no tail of a longer old name reaches the file and the new
    // name is terminated.
    std::memset(text.name, 0, sizeof text.name);
    std::memcpy(text.name, base, length);
}

int FreqPlot::SaveBinary(const char *path, bool nameFromFile, int *osError)
{
    if (!path) {
        if (osError)
            *osError = EINVAL;
        return -2;
    }
    std::FILE *file = std::fopen(path, "wb");
    if (!file) {
        if (osError)
            *osError = errno;
        return -2;
    }
    // Done after the open, so a failed open leaves the name alone, and before the write, so the
    // text block already holds the new name.
    if (nameFromFile)
        NameFromPath(path);
    int result = WriteBinary(file);
    // Buffered data may reach the disk only at the close, so a failure here counts as a write
    // error even when WriteBinary succeeded.
    if (std::fclose(file) != 0)
        result = 1;
    return result;
}

int FreqPlot::WriteBinary(std::FILE *file) const
{
    // Holds the count to the limit ReadBinary accepts; beyond it the points of highest frequency
    // are left out.
    const uint32_t n = uint32_t(std::min<size_t>(points_.size(), kFgrMaxPoints));
    if (std::fwrite(kFgrTag, 1, sizeof kFgrTag, file) != sizeof kFgrTag || std::fwrite(&n, 4, 1, file) != 1)
        return 1;
    if (n == 0)
        return 1;  // a plot without points is no measurement
    if (std::fwrite(points_.data(), sizeof(ONEFREQ), n, file) != n || std::fwrite(&ranges, sizeof ranges, 1, file) != 1 ||
        std::fwrite(&colour, 4, 1, file) != 1 || std::fwrite(&text, sizeof text, 1, file) != 1)
        return 1;
    return 0;
}

int FreqPlot::LoadBinary(const char *path)
{
    if (!path)
        return -2;
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return -2;
    const int result = ReadBinary(file);
    std::fclose(file);
    return result;
}

int FreqPlot::ReadBinary(std::FILE *file)
{
    // The whole file must be exactly what its count says: the tag and the
    // count first, then the rest and one byte more to see a longer file.
    std::vector<unsigned char> data(20);
    size_t size = std::fread(data.data(), 1, data.size(), file);
    if (size < 20 || std::memcmp(data.data(), kFgrTag, sizeof kFgrTag) != 0)
        return 1;
    uint32_t n;
    std::memcpy(&n, data.data() + 16, 4);
    // Checked before the buffer grows, so a false count cannot ask for more than 5848 + 10000 * 64
    // bytes and the one extra.
    if (n == 0 || n > kFgrMaxPoints)
        return 1;
    const size_t expected = kFgrFixedSize + size_t(n) * sizeof(ONEFREQ);
    data.resize(expected + 1);
    size += std::fread(data.data() + 20, 1, data.size() - 20, file);
    // For two points 5976 bytes are expected and up to 5977 are read, so a short file and a longer
    // one both fail.
    if (size != expected)
        return 1;

    std::vector<ONEFREQ> points(n);
    const unsigned char *at = data.data() + 20;
    std::memcpy(points.data(), at, n * sizeof(ONEFREQ));
    at += n * sizeof(ONEFREQ);
    for (size_t i = 0; i < n; ++i) {
        // Written as a negated "less than" so that equal neighbours are refused as well.
        if (!std::isfinite(points[i].frequency) || (i > 0 && !(points[i - 1].frequency < points[i].frequency)))
            return 1;
        if (points[i].gain == 0)
            points[i].gainDb = kZeroGainDb;  // files of older versions hold minus infinity here
    }
    FreqRanges r;
    std::memcpy(&r, at, sizeof r);
    at += sizeof r;
    uint32_t c;
    std::memcpy(&c, at, 4);
    at += 4;
    FreqPlotText t;
    std::memcpy(&t, at, sizeof t);
    TerminateTexts(t);

    // Nothing in the plot is touched before this line, so each earlier return leaves it as it was.
    points_.swap(points);
    ranges = r;
    colour = c;
    text = t;
    // Walks the ranges as eight doubles in a row, which relies on FreqRanges holding nothing else.
    const double *values = &ranges.maxGain;
    if (!std::all_of(values, values + 8, [](double v) { return std::isfinite(v); })) {
        ranges = kResetRanges;
        // Infinite limits take in every point. If none counts, the reset ranges stay.
        RecomputeRanges(-HUGE_VAL, HUGE_VAL);
    }
    return 0;
}

int FreqPlot::SaveText(const char *path, char *message, size_t messageSize, bool header) const
{
    if (!path) {
        SetMessage(message, messageSize, "Fail to open file '%s'", "");
        return EINVAL;
    }
    std::FILE *file = std::fopen(path, "wb");
    if (!file) {
        // Saved at once, as later calls may change errno. EIO stands in for 0, which the caller
        // would read as success.
        const int error = errno ? errno : EIO;
        SetMessage(message, messageSize, "Fail to open file '%s'", path);
        return error;
    }
    std::string out;
    if (header) {
        out += "Name: " + Field(text.name, sizeof text.name) + "\n";
        out += Field(text.comment, sizeof text.comment) + "\n";
        out += "Signal: " + Field(text.signal, sizeof text.signal) + "\n";
        out += "Input: " + Field(text.input, sizeof text.input) + "\n";
        out += "Output: " + Field(text.output, sizeof text.output) + "\n";
        out += Format("Amplitude: %g\n", text.amplitude);
        out += Format("Idle time: %g sec\n", text.idleTime);
        out += Format("Data time: %g sec\n", text.dataTime);
        // Stored as a double but printed whole, so 3.7 appears as 3.
        out += Format("Min cycles: %ld\n", long(TruncToInt32(text.minCycles)));
        out += "\n";
        const std::string titles[5] = {"Freq(Hz) ", "Gain", "Gain(DB)", "Phase", "Phase(deg)"};
        out += Columns(titles, 5);
        out += std::string(101, '-') + "\n";
    }
    for (const ONEFREQ &p : points_) {
        const std::string fields[5] = {Format("%g", p.frequency), Format("%g", p.gain), Format("%g", p.gainDb),
                                       Format("%g", p.phase), Format("%g", p.phaseDeg)};
        out += Columns(fields, 5);
    }
    const bool written = WriteLines(file, out);
    // The close comes first in the condition, so the file is closed even when the write has
    // failed.
    if (std::fclose(file) != 0 || !written) {
        SetMessage(message, messageSize, "Fail to write file '%s'", path);
        return EIO;
    }
    SetMessage(message, messageSize, "Save graph '%s' to '%s'", Field(text.name, sizeof text.name).c_str(), path);
    return 0;
}

}  // namespace tavi
