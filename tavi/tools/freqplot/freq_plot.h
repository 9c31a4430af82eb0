// A measured frequency response: points sorted by frequency with gain and
// phase in two units each, the value ranges used for scaling, and the
// run's description; the ".fgr" file that holds one plot and its text export.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tavi {

// One point, stored as such in the ".fgr" file (64 bytes).
struct ONEFREQ {
    double frequency;  // Hz
    double gain;       // output amplitude / input amplitude
    double gainDb;     // 20 log10(gain); kZeroGainDb for a gain of 0
    double phase;      // radians
    double phaseDeg;   // degrees
    double m;          // the measurement's m value (-1 for 64-bit slave sums)
    int32_t upperX, upperY;  // pixel position in the upper graph (drawing)
    int32_t lowerX, lowerY;  // pixel position in the lower graph (drawing)
};
static_assert(sizeof(ONEFREQ) == 64, "ONEFREQ is 64 bytes on disk");
static_assert(offsetof(ONEFREQ, m) == 40 && offsetof(ONEFREQ, upperX) == 48 && offsetof(ONEFREQ, lowerY) == 60,
              "ONEFREQ layout");

// dB stored for a gain of 0, in place of minus infinity: far below any
// measurable ratio (a gain of 1e-20), and still a number every graph can map.
constexpr double kZeroGainDb = -400.0;
// Pixel coordinate of a point that was not drawn.
constexpr int32_t kNotDrawn = -100;

// Value ranges used for scaling (64 bytes in the ".fgr" file).
struct FreqRanges {
    double maxGain, maxDb, maxRad, maxDeg;
    double minGain, minDb, minRad, minDeg;
};
static_assert(sizeof(FreqRanges) == 64, "ranges are 8 f64");

// The run's description (5760 bytes in the ".fgr" file); bytes not named
// here stay zero.
struct FreqPlotText {
    char name[40];             // 0: at most 39 characters
    int64_t creationTime;      // 40: seconds since 1970
    uint8_t unused48[8];
    double idleTime;           // 56: s
    double dataTime;           // 64: s
    double minCycles;          // 72
    int32_t slave;             // 80
    uint8_t unused84[84];
    double amplitude;          // 168
    char signal[50];           // 176
    char input[50];            // 226
    char output[50];           // 276
    uint8_t unused326[426];
    char comment[5000];        // 752
    double signalOffset;       // 5752
};
static_assert(sizeof(FreqPlotText) == 5760, "text block is 5760 bytes");
static_assert(offsetof(FreqPlotText, creationTime) == 40 && offsetof(FreqPlotText, idleTime) == 56 &&
                  offsetof(FreqPlotText, minCycles) == 72 && offsetof(FreqPlotText, slave) == 80 &&
                  offsetof(FreqPlotText, amplitude) == 168 && offsetof(FreqPlotText, signal) == 176 &&
                  offsetof(FreqPlotText, input) == 226 && offsetof(FreqPlotText, output) == 276 &&
                  offsetof(FreqPlotText, comment) == 752 && offsetof(FreqPlotText, signalOffset) == 5752,
              "text block layout");

// ".fgr" file: tag, u32 count, count points, ranges, u32 colour, text block.
constexpr char kFgrTag[16] = "abc$1)4Ef^^t67R";
constexpr uint32_t kFgrMaxPoints = 10000;
constexpr size_t kFgrFixedSize = 16 + 4 + sizeof(FreqRanges) + 4 + sizeof(FreqPlotText);  // 5848

// Colour of plot i (index mod 10), 0x00BBGGRR.
uint32_t PlotColour(int index);

class FreqPlot {
public:
    FreqPlot();

    // No points, reset ranges, colour red, text block zero, creation time
    // now, both visibility flags set.
    void Reset();
    // No points and text block zero; ranges, colour and flags stay.
    void Clear();

    // Adds a point in frequency order (a point of the same frequency is
    // replaced), keeps the phase within pi of its neighbour and widens the
    // ranges. Returns the point's index, or -1 for a frequency that is not
    // a finite number.
    int AddPoint(double frequency, double gain, double phaseRad, double m);
    // Ranges over the points with fmin <= frequency <= fmax; unchanged when
    // none is inside.
    void RecomputeRanges(double fmin, double fmax);
    // Adds degrees to every point's phase (both units); ranges stay.
    void ShiftPhase(double degrees);
    // Removes every point whose gain is exactly 0.
    void RemoveZeroGainPoints();
    // Copies points, ranges, text block, colour and the first visibility flag.
    void CopyFrom(const FreqPlot &other);
    // The first flag; in a display mode that uses the lower graph both flags.
    bool IsVisible(bool lowerGraphMode) const;

    size_t Count() const { return points_.size(); }
    const ONEFREQ &Point(size_t i) const { return points_[i]; }
    const std::vector<ONEFREQ> &Points() const { return points_; }
    // The graph windows store where they drew a point.
    void SetPixels(size_t i, int32_t upperX, int32_t upperY, int32_t lowerX, int32_t lowerY);

    // Writes the ".fgr" file: 0 written, 1 write error (also for a plot
    // without points, of which only tag and count are written), -2 the file
    // could not be created (osError, when given, gets errno). With
    // nameFromFile the plot's name becomes the file's name without folder
    // and extension first.
    int SaveBinary(const char *path, bool nameFromFile, int *osError = nullptr);
    // The plot's name := the file name of path (after the last folder
    // separator), cut at its first '.' and to 39 characters.
    void NameFromPath(const char *path);
    int WriteBinary(std::FILE *file) const;
    // Reads a ".fgr" file back: 0 read, 1 not a valid file (wrong tag or
    // size, count above the limit, frequencies unsorted or not numbers), -2
    // the file could not be opened. On failure the plot is unchanged.
    int LoadBinary(const char *path);
    int ReadBinary(std::FILE *file);

    // Text export (CR LF line ends), with or without the header lines.
    // Returns 0, or the system error code when the file cannot be written.
    // message (when not null) gets the result text, cut to messageSize.
    int SaveText(const char *path, char *message, size_t messageSize, bool header) const;

    FreqRanges ranges;
    uint32_t colour;
    FreqPlotText text;
    int32_t visible[2];

private:
    bool HasRangedPoint() const;
    void Widen(const ONEFREQ &p, bool seed);

    std::vector<ONEFREQ> points_;
};

}  // namespace tavi
