// The sweep state machine against a slave holding a known low-pass: points
// equal the plant's response in both sum layouts, host starts and their
// files, refused starts, stop, continue and the failures that keep the
// partial plot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tavi/tools/sweep/sweep_engine.h"
#include "tests/unit/sweep/fake_plant_slave.h"

namespace tavi::sweep {
namespace {

using testing::FakePlantSlave;

// Keeps the shown messages in order, so a test can look at the last one and its colour. Empty
// texts are skipped, otherwise clearing the line would hide the message before it.
class RecordingView : public SweepView {
public:
    void ShowStatus(const char *text, uint32_t colour) override
    {
        if (text[0])
            statuses.emplace_back(text, colour);
    }
    std::vector<std::pair<std::string, uint32_t>> statuses;
};

class Sweep : public ::testing::Test {
protected:
    Sweep() : engine(slave, view, plots)
    {
        slave.boardKind = 1;
    }
    // A host start over 10 to 1000 Hz that measures 10, 100 and 1000 Hz, or exactly the given
    // points when the list is not empty. It uses dir, so it gives a usable path only after SetUp.
    SweepStart Start(std::vector<double> points = {}) const
    {
        SweepStart s;
        s.fmin = 10, s.fmax = 1000, s.step = 1, s.amplitude = 100;
        s.signal = "u", s.input = "u", s.output = "y";
        s.minCycles = 3, s.idleTime = 0.05, s.dataTime = 0.01;
        s.outputPath = (dir / "bode.txt").string();
        s.comment = "plant";
        s.pointList = !points.empty();
        s.points = points;
        return s;
    }
    // Ticks until the engine is idle again (bounded).
    int RunToIdle()
    {
        int ticks = 0;
        // Ticks at least once, even if the engine is idle already. Reaching the bound is no
        // failure here; it ends a hanging run so that the caller's own checks can report it.
        do
            engine.Tick();
        while (engine.State() != kIdle && ++ticks < 10000);
        return ticks;
    }
    void SetUp() override
    {
        // A parameterised test's name contains a slash, so dir can be two levels deep;
        // create_directories makes both.
        dir = std::filesystem::temp_directory_path() /
              ("sweep_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by an aborted run would spoil the checks on whether a file exists.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    FakePlantSlave slave;
    RecordingView view;
    PlotSet plots;
    // Declared last so that the slave, view and plots passed to its constructor are built before
    // it and destroyed after it.
    SweepEngine engine;
};

class SweepLayouts : public Sweep, public ::testing::WithParamInterface<int> {};

TEST_P(SweepLayouts, PointsMatchThePlantsResponse)
{
    slave.boardKind = GetParam();
    // Each frequency divides 10000 into a whole number of samples, from 1000 at 10 Hz to 10 at
    // 1000 Hz. The sums then cover exact periods and the tight tolerance of 1e-6 can hold.
    const std::vector<double> f = {10, 20, 25, 40, 50, 80, 100, 125, 200, 250, 400, 500, 625, 1000};
    // RequestStart only leaves the request pending; OnStartStop(0) is what sets the run up.
    ASSERT_EQ(engine.RequestStart(Start(f)), 0);
    EXPECT_EQ(engine.GetStatus(nullptr, nullptr, nullptr, nullptr), 1);   // pending until the message
    engine.OnStartStop(0);
    EXPECT_EQ(engine.GetStatus(nullptr, nullptr, nullptr, nullptr), kSetUp);
    RunToIdle();
    ASSERT_EQ(engine.ErrorCode(), 0) << engine.Status();
    EXPECT_EQ(slave.measuredFrequencies, f);
    ASSERT_EQ(plots.count, 1);
    const FreqPlot &p = plots.plots[0];
    ASSERT_EQ(p.Count(), f.size());
    double previous = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const std::complex<double> h = slave.plant.Response(2 * testing::kPi * f[i] / slave.fs);
        EXPECT_NEAR(p.Point(i).gain, std::abs(h), std::abs(h) * 1e-6) << f[i];
        // Phases are kept continuous from point to point.
        double expected = std::arg(h);
        // std::arg gives a value between -pi and pi, so it is moved by full turns to within pi of
        // the previous point: 3.0 after -3.0 becomes -3.28.
        while (expected - previous > testing::kPi)
            expected -= 2 * testing::kPi;
        while (expected - previous < -testing::kPi)
            expected += 2 * testing::kPi;
        EXPECT_NEAR(p.Point(i).phase, expected, 1e-6) << f[i];
        previous = p.Point(i).phase;
        if (GetParam() == 0) {
            // m from the output's amplitude and the slave's Z (here the sum of y^2).
            EXPECT_GT(p.Point(i).m, 0);
        } else {
            EXPECT_EQ(p.Point(i).m, -1);
        }
    }
    // The whole run's idle and data phases of the last point.
    EXPECT_EQ(engine.IdleSamples(), 500);
    // 0.01 s at 10000 samples per second is 100 samples. That is ten periods at 1000 Hz, so the
    // minimum of 3 cycles does not lengthen it; the idle time of 0.05 s likewise gives 500.
    EXPECT_EQ(engine.DataSamples(), 100);
}

INSTANTIATE_TEST_SUITE_P(BoardKinds, SweepLayouts, ::testing::Values(0, 1));

TEST_F(Sweep, HostRunWritesTextAndFgrAndNamesThePlotAfterTheFile)
{
    SweepStart s = Start();
    // Two dots in the name show where it is cut: the plot is called meas, not meas.v1.
    s.outputPath = (dir / "meas.v1.txt").string();
    ASSERT_EQ(engine.RequestStart(s), 0);
    engine.OnStartStop(0);
    RunToIdle();
    EXPECT_EQ(slave.measuredFrequencies, (std::vector<double>{10, 100, 1000}));
    EXPECT_EQ(engine.ErrorCode(), 0);
    EXPECT_EQ(std::string(engine.Status()), "Save to: " + s.outputPath + " + .fgr successfuly");
    EXPECT_EQ(view.statuses.back().second, kColourDone);
    EXPECT_TRUE(std::filesystem::exists(s.outputPath));
    FreqPlot back;
    // The suffix is appended to the whole path, giving meas.v1.txt.fgr, and does not replace .txt.
    ASSERT_EQ(back.LoadBinary((s.outputPath + ".fgr").c_str()), 0);
    EXPECT_EQ(back.Count(), 3u);
    EXPECT_STREQ(back.text.name, "meas");
    EXPECT_STREQ(back.text.comment, "plant");
    EXPECT_STREQ(plots.plots[0].text.name, "meas");
    // RunToIdle stops at the tick that reaches idle, so the value is still visible here; one more
    // tick clears it.
    EXPECT_EQ(engine.ExportedRun(), 2);
    engine.Tick();   // the first idle tick ends the host's run
    EXPECT_EQ(engine.ExportedRun(), 0);

    // A window run saves nothing and says so.
    engine.ToggleRun(kRunNew, false);
    RunToIdle();
    EXPECT_STREQ(engine.Status(), "Frequency analyzing ended successfuly");
    // The host's run was named after its file but still counted, so this one is number 2.
    EXPECT_STREQ(plots.plots[1].text.name, "run2");
}

TEST_F(Sweep, SaveFailureIsReportedWithTheKeptPlot)
{
    SweepStart s = Start();
    // The folder missing is never created, so opening the file fails after the sweep itself has
    // succeeded.
    s.outputPath = (dir / "missing" / "x.txt").string();
    ASSERT_EQ(engine.RequestStart(s), 0);
    engine.OnStartStop(0);
    RunToIdle();
    EXPECT_NE(engine.ErrorCode(), 0);
    EXPECT_EQ(std::string(engine.Status()), "Fail to open file '" + s.outputPath + "'");
    EXPECT_EQ(plots.count, 1);
    EXPECT_STREQ(plots.plots[0].text.name, "x");
}

TEST_F(Sweep, SecondStartIsRefusedWhilePendingOrRunning)
{
    ASSERT_EQ(engine.RequestStart(Start()), 0);
    SweepStart other = Start();
    other.fmin = 1;
    other.outputPath = (dir / "other.txt").string();
    EXPECT_EQ(engine.RequestStart(other), -1);   // before the start message
    EXPECT_STREQ(engine.Status(), "Already in proccess");
    // The refused request must leave the waiting one as it was: fmin stays 10 and does not become
    // 1, and the output path stays too.
    EXPECT_EQ(plots.fmin, 10);
    EXPECT_STREQ(engine.OutputPath(), Start().outputPath.c_str());
    engine.OnStartStop(0);
    engine.Tick();
    EXPECT_EQ(engine.RequestStart(other), -1);   // while running
    EXPECT_EQ(plots.fmin, 10);
    // Start while running does nothing either.
    engine.OnStartStop(0);
    EXPECT_NE(engine.State(), kIdle);

    SweepStart longPath = Start();
    // A path of exactly kOutputPathSize characters leaves no room for the terminator, so it is
    // refused instead of cut.
    longPath.outputPath.assign(kOutputPathSize, 'a');
    // A new engine has nothing pending, so the refusals that follow are due to the request itself.
    SweepEngine fresh(slave, view, plots);
    EXPECT_EQ(fresh.RequestStart(longPath), -1);
    EXPECT_EQ(fresh.GetStatus(nullptr, nullptr, nullptr, nullptr), 0);
    SweepStart noPoints = Start();
    noPoints.pointList = true;
    // With an empty point list the text passed along becomes the status, so the host learns why
    // there are no points.
    EXPECT_EQ(fresh.RequestStart(noPoints, "Fail to open file 'p.txt'"), -1);
    EXPECT_STREQ(fresh.Status(), "Fail to open file 'p.txt'");
}

TEST_F(Sweep, StopEndsTheInjectionAndSavesNothing)
{
    // Enough polls to keep the measurement unfinished when the stop arrives.
    slave.pollsPerPoint = 50;
    engine.OnStartStop(1);   // stop while idle: nothing
    EXPECT_TRUE(slave.writes.empty());
    ASSERT_EQ(engine.RequestStart(Start()), 0);
    engine.OnStartStop(0);
    engine.Tick();
    engine.Tick();
    ASSERT_EQ(engine.State(), kMeasuring);
    ASSERT_TRUE(slave.injecting);
    engine.OnStartStop(1);
    EXPECT_EQ(engine.State(), kIdle);
    EXPECT_FALSE(slave.injecting);
    // The last access must set the amplitude to 0, or the slave would go on injecting after the
    // stop.
    EXPECT_EQ(slave.writes.back(), std::make_pair(std::string("inject_ampl"), 0.0));
    EXPECT_EQ(view.statuses.back(), std::make_pair(std::string("User stop"), kColourPlain));
    EXPECT_FALSE(std::filesystem::exists(Start().outputPath));
}

TEST_F(Sweep, ContinueResumesAtTheShownFrequencyInTheSamePlot)
{
    slave.pollsPerPoint = 0;
    ASSERT_EQ(engine.RequestStart(Start()), 0);
    engine.OnStartStop(0);
    // Ends as soon as the 100 Hz point is stored and before 1000 Hz is set up, which is why 100 is
    // the frequency continued from.
    while (plots.plots[0].Count() < 2)
        engine.Tick();
    // While a run is active ToggleRun stops it, even though the argument asks for a new one.
    engine.ToggleRun(kRunNew, false);   // stop after 10 and 100 Hz
    ASSERT_EQ(engine.State(), kIdle);
    EXPECT_EQ(engine.fields.frequency, 100);   // "Fr." shows the frequency set up last
    engine.ToggleRun(kRunContinue, false);
    RunToIdle();
    EXPECT_EQ(plots.count, 1);
    EXPECT_EQ(plots.plots[0].Count(), 3u);   // 100 Hz measured again replaces its point
    EXPECT_EQ(slave.measuredFrequencies, (std::vector<double>{10, 100, 100, 1000}));

    engine.fields.frequency = 42.5;
    engine.ToggleRun(kRunSingle, true);
    RunToIdle();
    // A single run measures just the frequency in the field and adds it to the same plot, making
    // four points.
    EXPECT_EQ(slave.measuredFrequencies.back(), 42.5);
    EXPECT_EQ(plots.plots[0].Count(), 4u);
}

TEST_F(Sweep, FailuresStopTheSweepAndKeepThePartialPlot)
{
    struct Case {
        const char *what;
        int numericErrorAt;
        const char *failRead;
        int expectedError;
        const char *status;
    } cases[] = {
        {"numeric error", 1, nullptr, -1, "!!! Detect numeric error"},
        {"read error", -1, "in_i_cos", 104, "Error 104"},
    };
    for (const Case &c : cases) {
        FakePlantSlave s;
        RecordingView v;
        PlotSet set;
        SweepEngine e(s, v, set);
        // The second measurement reports the error, so one good point is already in the plot.
        s.numericErrorAt = c.numericErrorAt;
        ASSERT_EQ(e.RequestStart(Start()), 0);
        e.OnStartStop(0);
        // Waits for the first point before the read failure is armed below. Set earlier, it would
        // hit the first point and leave no partial plot to check.
        while (set.plots[0].Count() < 1 && e.State() != kIdle)
            e.Tick();
        if (c.failRead)
            s.failRead[c.failRead] = c.expectedError;
        int ticks = 0;
        while (e.State() != kIdle && ++ticks < 1000)
            e.Tick();
        EXPECT_EQ(e.ErrorCode(), c.expectedError) << c.what;
        EXPECT_STREQ(e.Status(), c.status) << c.what;
        EXPECT_EQ(v.statuses.back().second, kColourError);
        EXPECT_EQ(set.count, 1) << c.what;
        EXPECT_EQ(set.plots[0].Count(), 1u) << c.what;
    }
}

TEST_F(Sweep, UnknownNameLeavesNoPlotAndEmptyRunIsDeleted)
{
    SweepStart s = Start();
    s.output = "nothere";
    ASSERT_EQ(engine.RequestStart(s), 0);
    engine.OnStartStop(0);
    // The names are looked up when the start message is handled, so the error is there without a
    // single tick.
    EXPECT_EQ(engine.ErrorCode(), 201);
    EXPECT_STREQ(engine.Status(), "Variable 'nothere' not found");
    EXPECT_EQ(plots.count, 0);
    EXPECT_EQ(engine.State(), kIdle);

    slave.zeroInput = true;   // every gain 0: the points go at the end
    // The refused run left nothere in the engine's fields, and a window run takes its names from
    // those.
    std::snprintf(engine.fields.output, sizeof engine.fields.output, "y");
    engine.ToggleRun(kRunNew, false);
    ASSERT_EQ(engine.ErrorCode(), 0);
    // The plot exists while the run goes on and is removed at the end, when no usable point is
    // left.
    EXPECT_EQ(plots.count, 1);
    RunToIdle();
    EXPECT_EQ(plots.count, 0);
    EXPECT_EQ(engine.ErrorCode(), -1);
    EXPECT_EQ(view.statuses.back(), std::make_pair(std::string("Empty plot, deleted"), kColourError));
}

TEST_F(Sweep, StatusReportsFrequencyAndPercent)
{
    ASSERT_EQ(engine.RequestStart(Start()), 0);
    engine.OnStartStop(0);
    // Stops when the measurement at 100 Hz has begun, with one of the three points finished.
    while (slave.measuredFrequencies.size() < 2)
        engine.Tick();
    double f = 0, percent = 0;
    int32_t error = 7;
    char status[kStatusSize];
    EXPECT_NE(engine.GetStatus(&f, &percent, &error, status), kIdle);
    EXPECT_EQ(f, 100);
    // The share is taken on a logarithmic scale: 100 Hz is one of the two decades from 10 to 1000.
    // A linear share would be about 9.
    EXPECT_NEAR(percent, 50, 1e-9);
    EXPECT_EQ(error, 0);
    // The timing fields are corrected before use: negative times 0, cycles at least 1.
    engine.fields.idleTime = -1;
    // Changed in the middle of the run: the correction and the new times show up when 1000 Hz is
    // set up.
    engine.fields.minCycles = 0.2;
    RunToIdle();
    EXPECT_EQ(engine.fields.idleTime, 0);
    EXPECT_EQ(engine.fields.minCycles, 1);
    EXPECT_EQ(engine.IdleSamples(), 0);
    // A period at 1000 Hz is 10 samples, so half of it is 5. The slave treats the negative time as
    // no idle ticks.
    EXPECT_EQ(slave.Written("fstart_time"), -5);   // 0 - T / 2 at 1000 Hz
}

}  // namespace
}  // namespace tavi::sweep
