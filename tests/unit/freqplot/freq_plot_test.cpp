/*
 * Pins down how a FreqPlot keeps its points and how it writes and reads them. Points stay sorted
 * by frequency, and adding one also settles its phase against a neighbour and updates the plot's
 * ranges, so the order of the AddPoint calls matters in these tests. The binary tests save a plot,
 * check or patch bytes at fixed offsets and load the file again, while the text test compares the
 * whole export. ThreePointPlot supplies the sample for the layout, broken-file and text tests,
 * whose expected offsets and lines depend on its values.
 */
#include "tavi/tools/freqplot/freq_plot.h"

#include "tavi/core/text/text.h"
#include "test_files.h"

#include <cmath>
#include <cstring>

namespace {

using tavi::FreqPlot;
using tavi::ONEFREQ;
const double kPi = 3.14159265358979323846;

// Keeps the stored order, so one comparison with a list checks sorting, count and values together.
std::vector<double> Frequencies(const FreqPlot &plot)
{
    std::vector<double> out;
    for (const ONEFREQ &p : plot.Points())
        out.push_back(p.frequency);
    return out;
}

TEST(FreqPlot, ResetValues)
{
    FreqPlot plot;
    EXPECT_EQ(plot.Count(), 0u);
    // The four maxima come first (gain, dB, radians, degrees), then the four minima in the same
    // order. The defaults agree with each other: gains 100 and 0.01 are 40 and -40 dB, and -2 pi
    // is -360 degrees.
    const tavi::FreqRanges want = {100, 40, 0, 0, 0.01, -40, -2 * kPi, -360};
    // Compares all eight doubles bit by bit, so a -0.0 in place of 0 would fail too.
    EXPECT_EQ(std::memcmp(&plot.ranges, &want, sizeof want), 0);
    EXPECT_EQ(plot.colour, 255u);
    EXPECT_GT(plot.text.creationTime, 1600000000);
    EXPECT_TRUE(plot.IsVisible(true));
    EXPECT_EQ(tavi::PlotColour(0), 0x00FF00u);
    EXPECT_EQ(tavi::PlotColour(17), 0x1E9B64u);
}

// AddPoint returns the index where the point ended up, or -1 for a frequency that is not finite.
// Adding 100 after 10 and 1000 gives index 1; adding 100 again overwrites that entry and returns 1
// once more.
TEST(FreqPlot, PointsStaySortedAndSameFrequencyReplaces)
{
    FreqPlot plot;
    EXPECT_EQ(plot.AddPoint(10, 1, 0, 5), 0);
    EXPECT_EQ(plot.AddPoint(1000, 1, 0, 5), 1);
    EXPECT_EQ(plot.AddPoint(100, 1, 0, 5), 1);
    EXPECT_EQ(Frequencies(plot), (std::vector<double>{10, 100, 1000}));
    EXPECT_EQ(plot.AddPoint(100, 2.5, 0, 7), 1);
    EXPECT_EQ(Frequencies(plot), (std::vector<double>{10, 100, 1000}));
    EXPECT_EQ(plot.Point(1).gain, 2.5);
    EXPECT_EQ(plot.Point(1).m, 7);
    // Lands in front and moves the other three up by one, so Point(0) below is this new point.
    EXPECT_EQ(plot.AddPoint(1, 1, 0, 0), 0);
    EXPECT_EQ(plot.AddPoint(NAN, 1, 0, 0), -1);
    EXPECT_EQ(plot.AddPoint(INFINITY, 1, 0, 0), -1);
    EXPECT_EQ(plot.Count(), 4u);
    // A point that was only added has no pixel position yet and carries the marker value instead.
    EXPECT_EQ(plot.Point(0).upperX, tavi::kNotDrawn);
}

TEST(FreqPlot, PhaseStaysWithinPiOfItsNeighbour)
{
    struct Case {
        double neighbourF, neighbourPhase, f, phase, stored;
    } cases[] = {
        {10, -3.0, 20, 3.0, 3.0 - 2 * kPi},
        {10, 3.0, 20, -3.0, -3.0 + 2 * kPi},
        {10, 0.1, 20, 0.2 + 4 * kPi, 0.2},
        {10, -20.0, 20, -19.0, -19.0},          // far from 0, close to the neighbour: kept
        {10, 0.5, 20, 0.5 - 6 * kPi, 0.5},
        {20, -3.0, 10, 3.0, 3.0 - 2 * kPi},     // the new point is first: the next one is its neighbour
    };
    for (const Case &c : cases) {
        FreqPlot plot;
        // The first point has no neighbour and keeps its phase as given. The case with -20.0
        // relies on this: were it brought near 0, -19.0 would not be kept either.
        plot.AddPoint(c.neighbourF, 1, c.neighbourPhase, 0);
        const int i = plot.AddPoint(c.f, 1, c.phase, 0);
        EXPECT_NEAR(plot.Point(size_t(i)).phase, c.stored, 1e-12) << c.neighbourPhase << " " << c.phase;
        // The degrees must follow the adjusted phase, not the one passed in.
        EXPECT_NEAR(plot.Point(size_t(i)).phaseDeg, c.stored * 180 / kPi, 1e-9);
    }
}

// The ranges start as defaults, are replaced by the first point with a usable gain and then widen
// with each further one. Points with a gain of 0 or NaN are stored but do not count, which keeps
// infinities and NaN out of the scale.
TEST(FreqPlot, RangesFromTheFirstRealPointAndNoInfinities)
{
    FreqPlot plot;
    // A gain of 0 is stored with a finite dB value and left out of the ranges.
    plot.AddPoint(5, 0, -1, 0);
    EXPECT_EQ(plot.Point(0).gainDb, tavi::kZeroGainDb);
    // Still the default, since the point at 5 Hz did not count.
    EXPECT_EQ(plot.ranges.minDb, -40);
    plot.AddPoint(10, 10, -0.5, 0);  // the first counted point sets all eight values
    EXPECT_EQ(plot.ranges.maxGain, 10);
    EXPECT_EQ(plot.ranges.minGain, 10);
    EXPECT_DOUBLE_EQ(plot.ranges.maxDb, 20);
    EXPECT_DOUBLE_EQ(plot.ranges.minDb, 20);
    EXPECT_EQ(plot.ranges.maxRad, -0.5);
    EXPECT_DOUBLE_EQ(plot.ranges.minDeg, -0.5 * 180 / kPi);
    // Gain 0.1 is -20 dB, so the minima move while the maxima of the point at 10 Hz stay.
    plot.AddPoint(20, 0.1, -1.5, 0);
    plot.AddPoint(30, NAN, NAN, 0);  // a numeric failure is kept but does not scale
    EXPECT_EQ(plot.ranges.maxGain, 10);
    EXPECT_EQ(plot.ranges.minGain, 0.1);
    EXPECT_DOUBLE_EQ(plot.ranges.minDb, -20);
    EXPECT_EQ(plot.ranges.minRad, -1.5);
    EXPECT_EQ(plot.ranges.maxRad, -0.5);

    // The points at 20 and 30 Hz lie inside, but the gain at 30 is NaN, so 0.1 alone sets both the
    // largest and the smallest gain.
    plot.RecomputeRanges(15, 1e9);
    EXPECT_EQ(plot.ranges.maxGain, 0.1);
    EXPECT_EQ(plot.ranges.minGain, 0.1);
    plot.RecomputeRanges(1000, 2000);  // nothing inside: unchanged
    EXPECT_EQ(plot.ranges.maxGain, 0.1);
    const double *r = &plot.ranges.maxGain;
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::isfinite(r[i])) << i;

    // Drops the point at 5 Hz. The NaN point at 30 Hz stays, because its gain is not 0.
    plot.RemoveZeroGainPoints();
    EXPECT_EQ(Frequencies(plot), (std::vector<double>{10, 20, 30}));

    // An emptied plot: its first point sets the ranges again.
    plot.Clear();
    // Both gain limits must become 2. Had the old ranges survived Clear, the minimum would still
    // be 0.1.
    plot.AddPoint(1, 2, 0.25, 0);
    EXPECT_EQ(plot.ranges.maxGain, 2);
    EXPECT_EQ(plot.ranges.minGain, 2);
    EXPECT_EQ(plot.ranges.minRad, 0.25);
}

TEST(FreqPlot, ShiftCopyAndVisibility)
{
    FreqPlot a;
    a.AddPoint(10, 1, 0.5, 0);
    // The shift is given in degrees and is applied to the radians and the degrees alike: 0.5 rad,
    // or 28.65 degrees, becomes -61.35 degrees.
    a.ShiftPhase(-90);
    EXPECT_DOUBLE_EQ(a.Point(0).phase, 0.5 - kPi / 2);
    EXPECT_DOUBLE_EQ(a.Point(0).phaseDeg, 0.5 * 180 / kPi - 90);
    EXPECT_EQ(a.ranges.maxRad, 0.5);  // ranges stay

    tavi::CopyText(a.text.name, sizeof a.text.name, "run");
    a.colour = 0x123456;
    // Both flags differ from the 1 that b starts with, so the checks after CopyFrom show which of
    // them was copied.
    a.visible[0] = 0;
    a.visible[1] = 0;
    FreqPlot b;
    b.CopyFrom(a);
    EXPECT_EQ(b.Count(), 1u);
    EXPECT_STREQ(b.text.name, "run");
    EXPECT_EQ(b.colour, 0x123456u);
    EXPECT_EQ(b.visible[0], 0);
    EXPECT_EQ(b.visible[1], 1);  // only the first flag is copied
    b.visible[0] = 1;
    EXPECT_TRUE(b.IsVisible(false));
    // IsVisible(true) takes the second flag into account and IsVisible(false) ignores it, so
    // clearing this flag changes only the first of the two results.
    b.visible[1] = 0;
    EXPECT_FALSE(b.IsVisible(true));
    EXPECT_TRUE(b.IsVisible(false));
}

// Neighbouring phases are less than pi apart, so they are stored exactly as given. Only point 1
// gets pixels, each with a different value, so that swapped coordinates would show up in the file.
FreqPlot ThreePointPlot()
{
    FreqPlot plot;
    plot.AddPoint(10, 2, -0.1, 3);
    plot.AddPoint(100, 1, -0.8, 3);
    plot.AddPoint(1000, 0.25, -2.0, -1);
    plot.SetPixels(1, 11, 12, 13, 14);
    plot.colour = 0x00C0FFEE;
    tavi::CopyText(plot.text.name, sizeof plot.text.name, "plant");
    tavi::CopyText(plot.text.comment, sizeof plot.text.comment, "second order");
    tavi::CopyText(plot.text.signal, sizeof plot.text.signal, "sig");
    tavi::CopyText(plot.text.input, sizeof plot.text.input, "in");
    tavi::CopyText(plot.text.output, sizeof plot.text.output, "out");
    plot.text.creationTime = 1700000000;
    plot.text.amplitude = 0.5;
    plot.text.idleTime = 1.5;
    plot.text.dataTime = 2;
    // The fraction tells the two formats apart: the binary file keeps 3.9, the text export prints
    // 3.
    plot.text.minCycles = 3.9;
    plot.text.slave = 4;
    plot.text.signalOffset = -7.25;
    return plot;
}

// Copies the bytes out instead of casting the pointer, because a double at offset 20 is not
// aligned. The caller must keep offset plus the size of T within the string.
template <class T>
T At(const std::string &bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// The file is a 16-byte tag, a 4-byte count, 64 bytes per point, 64 bytes of ranges, a 4-byte
// colour and 5760 bytes of text: 5848 bytes besides the points. With three points the ranges start
// at 20 + 192 = 212, the colour at 276 and the text at 280.
TEST(FgrFile, LayoutAndRoundTrip)
{
    FreqPlot plot = ThreePointPlot();
    const std::string path = TempPath("plot.fgr");
    ASSERT_EQ(plot.SaveBinary(path.c_str(), false), 0);
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 5848u + 3 * 64);
    // The explicit length takes in the zero byte that ends the tag; without it the string would
    // stop one byte short.
    EXPECT_EQ(bytes.substr(0, 16), std::string("abc$1)4Ef^^t67R\0", 16));
    EXPECT_EQ(At<uint32_t>(bytes, 16), 3u);
    EXPECT_EQ(At<double>(bytes, 20), 10.0);             // point 0: frequency
    EXPECT_EQ(At<double>(bytes, 20 + 64 + 8), 1.0);     // point 1: gain
    EXPECT_EQ(At<int32_t>(bytes, 20 + 64 + 48), 11);    // point 1: upper x
    EXPECT_EQ(At<int32_t>(bytes, 20 + 64 + 60), 14);    // point 1: lower y
    EXPECT_EQ(At<double>(bytes, 20 + 128 + 40), -1.0);  // point 2: m
    EXPECT_EQ(At<double>(bytes, 212), 2.0);             // max gain
    // The minima follow four maxima of 8 bytes each, hence 32.
    EXPECT_EQ(At<double>(bytes, 212 + 32), 0.25);       // min gain
    EXPECT_EQ(At<uint32_t>(bytes, 276), 0x00C0FFEEu);
    const size_t t = 280;
    EXPECT_EQ(bytes.substr(t, 6), std::string("plant\0", 6));
    EXPECT_EQ(At<int64_t>(bytes, t + 40), 1700000000);
    EXPECT_EQ(At<double>(bytes, t + 56), 1.5);
    EXPECT_EQ(At<double>(bytes, t + 72), 3.9);
    EXPECT_EQ(At<int32_t>(bytes, t + 80), 4);
    EXPECT_EQ(At<double>(bytes, t + 168), 0.5);
    EXPECT_EQ(bytes.substr(t + 176, 4), std::string("sig\0", 4));
    EXPECT_EQ(bytes.substr(t + 276, 4), std::string("out\0", 4));
    EXPECT_EQ(bytes.substr(t + 752, 12), "second order");
    EXPECT_EQ(At<double>(bytes, t + 5752), -7.25);
    EXPECT_EQ(bytes[t + 100], 0);  // unnamed bytes stay zero

    FreqPlot back;
    ASSERT_EQ(back.LoadBinary(path.c_str()), 0);
    ASSERT_EQ(back.Count(), 3u);
    // Covers the pixel positions as well as the values, so these survive a round trip too.
    EXPECT_EQ(std::memcmp(back.Points().data(), plot.Points().data(), 3 * sizeof(ONEFREQ)), 0);
    EXPECT_EQ(std::memcmp(&back.ranges, &plot.ranges, sizeof plot.ranges), 0);
    EXPECT_EQ(std::memcmp(&back.text, &plot.text, sizeof plot.text), 0);
    EXPECT_EQ(back.colour, plot.colour);
}

TEST(FgrFile, CountLimitEmptyPlotNameAndOpenError)
{
    FreqPlot big;
    for (int i = 1; i <= 12000; ++i)
        big.AddPoint(i, 1, 0, 0);
    // The name has two dots on purpose. Saving with true names the plot after the file, without
    // the folder and cut at the first dot: "freqplot_big.plot.fgr" gives "freqplot_big".
    const std::string path = TempPath("big.plot.fgr");
    ASSERT_EQ(big.SaveBinary(path.c_str(), true), 0);
    const std::string bytes = ReadFile(path);
    // The count in the file must be the limited one, since loading checks it against the file's
    // size.
    EXPECT_EQ(At<uint32_t>(bytes, 16), 10000u);
    EXPECT_EQ(bytes.size(), 5848u + 10000 * 64);
    EXPECT_STREQ(big.text.name, ("freqplot_big"));
    FreqPlot back;
    ASSERT_EQ(back.LoadBinary(path.c_str()), 0);
    EXPECT_EQ(back.Count(), 10000u);

    FreqPlot empty;
    const std::string emptyPath = TempPath("empty.fgr");
    // With no points the result is 1, and the file ends after the tag and a count: 16 + 4 bytes.
    EXPECT_EQ(empty.SaveBinary(emptyPath.c_str(), false), 1);
    EXPECT_EQ(ReadFile(emptyPath).size(), 20u);

    int error = 0;
    // -2 means that the file could not be opened; the system's reason goes to the optional last
    // argument.
    EXPECT_EQ(empty.SaveBinary(TempPath("no/such/dir.fgr").c_str(), false, &error), -2);
    EXPECT_NE(error, 0);
}

// Loading is all or nothing: bad content gives 1 and leaves the plot as it was. The size must
// match the count exactly, so a count of 4 on this 6040-byte file, which would need 6104 bytes, is
// refused just like a count of 2.
TEST(FgrFile, BrokenFilesAreRefused)
{
    FreqPlot source = ThreePointPlot();
    const std::string good = TempPath("good.fgr");
    ASSERT_EQ(source.SaveBinary(good.c_str(), false), 0);
    const std::string bytes = ReadFile(good);
    // Patches the count behind the tag and leaves the length of the file alone.
    auto withCount = [&](uint32_t n) {
        std::string b = bytes;
        std::memcpy(&b[16], &n, 4);
        return b;
    };
    // A point starts with its frequency, so this replaces the first 8 bytes of point i. The good
    // file holds 10, 100 and 1000; putting 5 or 10 into point 1 breaks the strictly rising order.
    auto withFrequency = [&](int i, double f) {
        std::string b = bytes;
        std::memcpy(&b[20 + 64 * size_t(i)], &f, 8);
        return b;
    };
    struct Case {
        const char *name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"tag only", bytes.substr(0, 16)},
        {"wrong tag", "abc$1)4Ef^^t67X" + bytes.substr(15)},
        {"count above the data", withCount(4)},
        {"count below the data", withCount(2)},
        {"count above the limit", withCount(10001)},
        {"huge count", withCount(0xFFFFFFFFu)},
        {"count zero", withCount(0)},
        {"cut short", bytes.substr(0, bytes.size() - 1)},
        {"trailing bytes", bytes + "x"},
        {"unsorted", withFrequency(1, 5)},
        {"same frequency twice", withFrequency(1, 10)},
        {"not a number", withFrequency(0, NAN)},
    };
    for (const Case &c : cases) {
        const std::string path = TempPath("broken.fgr");
        WriteFile(path, c.content);
        FreqPlot plot;
        // A point that is not in the file, so a partly loaded or cleared plot would be noticed.
        plot.AddPoint(3, 3, 0, 0);
        EXPECT_EQ(plot.LoadBinary(path.c_str()), 1) << c.name;
        EXPECT_EQ(Frequencies(plot), std::vector<double>{3}) << c.name << ": plot changed";
    }
    FreqPlot plot;
    // A missing file is told apart from a broken one: -2, not 1.
    EXPECT_EQ(plot.LoadBinary(TempPath("missing.fgr").c_str()), -2);
}

TEST(FgrFile, InfinitiesOfOlderFilesAreNotTrusted)
{
    // Files written before zero gains were kept finite hold minus infinity
    // in the point and in the ranges.
    FreqPlot source;
    source.AddPoint(10, 0, 0, 0);
    source.AddPoint(20, 4, -1, 0);
    const std::string path = TempPath("old.fgr");
    ASSERT_EQ(source.SaveBinary(path.c_str(), false), 0);
    std::string bytes = ReadFile(path);
    const double minusInf = -INFINITY;
    std::memcpy(&bytes[20 + 16], &minusInf, 8);        // point 0: dB
    // Two points end at 20 + 128 = 148, where the ranges start; the smallest dB is their sixth
    // double, 40 bytes further on.
    std::memcpy(&bytes[20 + 128 + 40], &minusInf, 8);  // min dB
    WriteFile(path, bytes);
    FreqPlot plot;
    ASSERT_EQ(plot.LoadBinary(path.c_str()), 0);
    EXPECT_EQ(plot.Point(0).gainDb, tavi::kZeroGainDb);
    // The point with gain 0 does not count, so gain 4 alone gives the minimum, about 12.04 dB.
    EXPECT_DOUBLE_EQ(plot.ranges.minDb, 20 * std::log10(4.0));
    EXPECT_EQ(plot.ranges.maxGain, 4);
}

TEST(FreqPlotText, ExportWithAndWithoutHeader)
{
    FreqPlot plot = ThreePointPlot();
    // Added last but printed first, as the export follows the sorted points. Its gain of 0 appears
    // as the finite -400 dB.
    plot.AddPoint(2e-5, 0, 0, 0);
    const std::string path = TempPath("plot.txt");
    char message[251];
    ASSERT_EQ(plot.SaveText(path.c_str(), message, sizeof message, true), 0);
    EXPECT_EQ(std::string(message), "Save graph 'plant' to '" + path + "'");
    const std::string points =
        "2e-05             0                 -400              0                 0\r\n"
        "10                2                 6.0206            -0.1              -5.72958\r\n"
        "100               1                 0                 -0.8              -45.8366\r\n"
        "1000              0.25              -12.0412          -2                -114.592\r\n";
    // Lines end in CR LF, and columns are padded to 18 characters except the last. Any change of
    // padding or number format fails here.
    const std::string want = "Name: plant\r\n"
                             "second order\r\n"
                             "Signal: sig\r\n"
                             "Input: in\r\n"
                             "Output: out\r\n"
                             "Amplitude: 0.5\r\n"
                             "Idle time: 1.5 sec\r\n"
                             "Data time: 2 sec\r\n"
                             "Min cycles: 3\r\n"
                             "\r\n"
                             "Freq(Hz)          Gain              Gain(DB)          Phase             Phase(deg)\r\n" +
                             std::string(101, '-') + "\r\n" + points;
    EXPECT_EQ(ReadFile(path), want);

    // The message is optional: a null buffer of size 0 is accepted. Without the header only the
    // point lines remain.
    ASSERT_EQ(plot.SaveText(path.c_str(), nullptr, 0, false), 0);
    EXPECT_EQ(ReadFile(path), points);

    const std::string bad = TempPath("no/such/dir.txt");
    EXPECT_NE(plot.SaveText(bad.c_str(), message, sizeof message, true), 0);
    EXPECT_EQ(std::string(message), "Fail to open file '" + bad + "'");
}

}  // namespace
