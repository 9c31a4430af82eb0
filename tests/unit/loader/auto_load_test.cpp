// The automatic loading run over a scripted network of slaves with a
// virtual clock, and the compile-need test over a stub compiler.
#include "tavi/tools/loader/auto_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "tavi/tools/loader/version_check.h"
#include "tests/unit/database/temp_tree.h"

using namespace tavi;
using namespace tavi::loader;

namespace {

// The defaults describe a slave that is up to date, reaches boot mode as soon as it is asked and
// lets loads succeed. A test sets only what differs.
struct FakeSlave {
    std::string name;
    int verify = kVersionsAgree;
    uint32_t diff = 0;
    bool boot = false;
    int bootAfterMs = 0;      // after the request; -1 never
    // 1 loaded, 0 failed, -1 declined.
    int loadResult = 1;
};

// Answers the run from the table of slaves and records what the run asks for. Time moves only in
// Sleep, so waits of seconds cost none and end at exact clock values.
class FakeNetwork : public AutoLoadHost {
public:
    std::map<int, FakeSlave> slaves;
    std::vector<std::string> lines;     // "text", or "+text" for a continued line
    std::vector<std::pair<int, int>> loads;
    std::vector<int> bootRequests, normals;
    std::vector<bool> confirms;
    uint64_t now = 0;
    // An entry means that boot mode was requested; the value is the clock time at which the slave
    // gets there.
    std::map<int, uint64_t> bootAt;
    int stopAfterSteps = -1, steps = 0, pauses = 0, resumes = 0, stops = 0, asks = 0, copies = 0;
    bool answerStart = true;

    void Print(int, uint32_t, bool newLine, const std::string &text) override
    {
        lines.push_back((newLine ? "" : "+") + text);
    }
    bool SlaveName(int s, std::string *name) override
    {
        // find, not [], because asking for a number must not create a slave there; false tells the
        // run that the number is unused.
        auto it = slaves.find(s);
        if (it == slaves.end())
            return false;
        *name = it->second.name;
        return true;
    }
    int CoreType(int) override { return 11; }
    void ShowSlave(int, const char *) override {}
    int TestCompileNeed(int) override { return 0; }
    int VerifySlaveVersions(int s) override { return slaves[s].verify; }
    uint32_t VersionDiff(int s) override { return slaves[s].diff; }
    // -1 means boot mode, 4 no answer during the reboot, 0 an answer from normal mode. The switch
    // happens here, at the first probe at or after bootAt, not in RequestBootMode. A slave with
    // bootAfterMs -1 gets no bootAt and keeps answering 0.
    int ProbeBootMode(int s) override
    {
        FakeSlave &f = slaves[s];
        if (!f.boot && bootAt.count(s) && now >= bootAt[s])
            f.boot = true;
        if (f.boot)
            return -1;
        return bootAt.count(s) ? 4 : 0;   // no answer while it reboots
    }
    void RequestBootMode(int s) override
    {
        bootRequests.push_back(s);
        if (slaves[s].bootAfterMs >= 0)
            bootAt[s] = now + uint64_t(slaves[s].bootAfterMs);
    }
    void TakeBootMode(int) override {}
    bool InBootMode(int s) override { return slaves[s].boot; }
    void SendResyncFrame(int) override {}
    int LoadKind(int s, int row, bool confirm) override
    {
        loads.push_back({s, row});
        confirms.push_back(confirm);
        return slaves[s].loadResult;
    }
    void CopyFailLines() override { ++copies; }
    void ReturnToNormal(int s) override
    {
        normals.push_back(s);
        slaves[s].boot = false;
    }
    void PausePolling() override { ++pauses; }
    void ResumePolling() override { ++resumes; }
    void RequestGuiReload() override {}
    void OnStop() override { ++stops; }
    // steps counts only while a stop is scripted. With stopAfterSteps 1 the first call compares 0
    // >= 1 and goes on, the second 1 >= 1 and stops.
    bool StopRequested() override { return stopAfterSteps >= 0 && steps++ >= stopAfterSteps; }
    bool AskStart() override { return ++asks, answerStart; }
    void ClearScreen() override { lines.clear(); }
    void Sleep(int ms) override { now += uint64_t(ms); }
    uint64_t NowMs() override { return now; }

    bool Has(const std::string &line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Index of a line, -1 when missing.
    int At(const std::string &line) const
    {
        auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : int(it - lines.begin());
    }
};

// The network of the end-to-end tests: one slave up to date, one whose main
// program differs, one that does not answer.
void ThreeSlaves(FakeNetwork &n)
{
    n.slaves[31] = {"uptodate"};
    n.slaves[20] = {"stale", kVersionsDiffer, 0x004};
    n.slaves[5] = {"silent", kVersionsNoAnswer};
}

}  // namespace

TEST(AutoLoad, ServesTheSlavesFromTheFirstDownToTheLast)
{
    FakeNetwork n;
    ThreeSlaves(n);
    AutoLoadRun run(n);
    // The result counts the errors, here the one slave that does not answer.
    EXPECT_EQ(run.Run(false, true), 1);
    const std::vector<std::string> expected = {
        "31: uptodate", "20: stale",  "Go to boot mode", "Start loading MDP ...", "+Ok", "Go back to normal mode",
        "5: silent",    "Slave 5, silent not respound", "loaded ended with 1 errors"};
    // How many retry lines appear depends on the polling, so they are left out before the
    // comparison; rfind with position 0 tests for a beginning.
    std::vector<std::string> seen;
    for (const std::string &l : n.lines)
        if (l.rfind("+Go to boot mode, try", 0) != 0)
            seen.push_back(l);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(n.loads, (std::vector<std::pair<int, int>>{{20, 0}}));
    EXPECT_EQ(n.normals, std::vector<int>{20});
    EXPECT_EQ(n.pauses, 1);
    EXPECT_EQ(n.resumes, 1);
    EXPECT_EQ(n.asks, 0);
    EXPECT_FALSE(run.Running());
}

TEST(AutoLoad, RowsByDifferenceBitsAndLoadBoxes)
{
    struct Case {
        const char *what;
        uint32_t diff;
        bool boxes[kAutoLoadRowCount];
        std::vector<int> rows;          // loaded
        std::vector<std::string> notLoaded;
        bool boot;
    };
    // The bits map to rows as 0x004 to 0, 0x010 to 1, 0x100 to 2 and 0x200 to 3: 0x314 sets all
    // four, 0x00B none. A row is loaded if its bit is set and its box checked; a set bit with an
    // unchecked box gives the "Not loaded" line instead.
    const Case cases[] = {
        {"all four", 0x314, {true, true, true, true}, {0, 1, 2, 3}, {}, true},
        {"only files that are no rows", 0x00B, {true, true, true, true}, {}, {}, false},
        {"FPGA core only", 0x100, {true, true, true, true}, {2}, {}, true},
        {"main program box unchecked", 0x004, {false, true, true, true}, {}, {"MDP Not loaded"}, false},
        {"one of two unchecked", 0x204, {true, true, true, false}, {0}, {"AL_Appl Not loaded"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeNetwork n;
        n.slaves[7] = {"d7", kVersionsDiffer, c.diff};
        AutoLoadRun run(n);
        std::copy(std::begin(c.boxes), std::end(c.boxes), run.loadBox);
        EXPECT_EQ(run.Run(false, true), 0);
        std::vector<int> rows;
        for (auto &l : n.loads)
            rows.push_back(l.second);
        EXPECT_EQ(rows, c.rows);
        for (const std::string &t : c.notLoaded)
            EXPECT_TRUE(n.Has(t)) << t;
        // Boot mode is requested only if at least one row is left to load, so a slave with nothing
        // but unchecked rows is not rebooted.
        EXPECT_EQ(n.bootRequests.size(), c.boot ? 1u : 0u);
        EXPECT_EQ(n.normals.size(), c.boot ? 1u : 0u);
        EXPECT_TRUE(n.Has(c.rows.empty() ? "No program was loaded"
                                         : std::to_string(c.rows.size()) + " programs were loaded successfully"));
    }
}

TEST(AutoLoad, SlaveAlreadyInBootModeIsLoadedWithoutRequest)
{
    FakeNetwork n;
    n.slaves[3] = {"d3", kVersionsDiffer, 0x004};
    n.slaves[3].boot = true;
    AutoLoadRun run(n);
    EXPECT_EQ(run.Run(false, true), 0);
    EXPECT_TRUE(n.bootRequests.empty());
    EXPECT_EQ(n.loads.size(), 1u);
    // The slave goes back to normal mode all the same, although the run did not put it into boot
    // mode.
    EXPECT_EQ(n.normals, std::vector<int>{3});
}

TEST(AutoLoad, FailedLoadLeavesTheSlaveInBootMode)
{
    FakeNetwork n;
    // Two rows, 0 and 2: the second is still tried after the first has failed, which gives two
    // errors and two copies of the fail lines.
    n.slaves[9] = {"d9", kVersionsDiffer, 0x104};
    n.slaves[9].loadResult = 0;
    AutoLoadRun run(n);
    EXPECT_EQ(run.Run(false, true), 2);
    // At finds the first match of each, so this checks the first load; a missing "+Fail" gives -1
    // and cannot pass.
    EXPECT_EQ(n.At("+Fail"), n.At("Start loading MDP ...") + 1);
    EXPECT_EQ(n.copies, 2);
    EXPECT_TRUE(n.normals.empty());
    EXPECT_TRUE(n.slaves[9].boot);
    EXPECT_TRUE(n.Has("loaded ended with 2 errors"));
}

// A load result of -1 counts neither as an error nor as a loaded program.
TEST(AutoLoad, DeclinedLoadIsNoError)
{
    FakeNetwork n;
    n.slaves[9] = {"d9", kVersionsDiffer, 0x004};
    n.slaves[9].loadResult = -1;
    AutoLoadRun run(n);
    run.confirmLoads = true;
    EXPECT_EQ(run.Run(true, false), 0);
    EXPECT_EQ(n.asks, 1);
    EXPECT_EQ(n.confirms, std::vector<bool>{true});
    EXPECT_TRUE(n.Has("+Canceled"));
    EXPECT_TRUE(n.Has("No program was loaded"));
}

// The second argument of Run marks a host run and outweighs both the first, which asks for the
// start question, and confirmLoads. A refusal is scripted, yet the load takes place, so the
// question was not put.
TEST(AutoLoad, HostRunsNeverAsk)
{
    FakeNetwork n;
    n.slaves[9] = {"d9", kVersionsDiffer, 0x004};
    n.answerStart = false;
    AutoLoadRun run(n);
    run.confirmLoads = true;   // a Confirm state left in the settings file
    EXPECT_EQ(run.Run(true, true), 0);
    EXPECT_EQ(n.asks, 0);
    EXPECT_EQ(n.confirms, std::vector<bool>{false});

    FakeNetwork declined;
    declined.slaves[9] = n.slaves[9];
    declined.answerStart = false;
    AutoLoadRun asked(declined);
    EXPECT_EQ(asked.Run(true, false), 0);
    EXPECT_EQ(declined.asks, 1);
    EXPECT_TRUE(declined.loads.empty());
    // A refusal comes before polling is paused, so nothing has to be resumed.
    EXPECT_EQ(declined.pauses, 0);
}

TEST(AutoLoad, BootWaitIsPerSlaveAndInTime)
{
    // Two slaves that each take 6 s (their probes failing meanwhile) both
    // get loaded: each has its own 10 s.
    FakeNetwork n;
    n.slaves[12] = {"d12", kVersionsDiffer, 0x004};
    n.slaves[12].bootAfterMs = 6000;
    // Together the two need 12 s, more than one shared wait of 10 s would allow.
    n.slaves[11] = n.slaves[12];
    n.slaves[11].name = "d11";
    AutoLoadRun run(n);
    EXPECT_EQ(run.Run(false, true), 0);
    EXPECT_EQ(n.loads.size(), 2u);
    EXPECT_FALSE(n.Has("Time out waiting to boot mode"));
    EXPECT_TRUE(n.Has("+Go to boot mode, try 2 ( Press Esc to abort)"));

    // One that never gets there ends the run after its bound.
    FakeNetwork never;
    never.slaves[12] = {"d12", kVersionsDiffer, 0x004};
    never.slaves[12].bootAfterMs = -1;
    never.slaves[4] = never.slaves[12];
    AutoLoadRun stuck(never);
    stuck.bootWaitMs = 3000;
    EXPECT_EQ(stuck.Run(false, true), 1);
    EXPECT_TRUE(never.Has("Time out waiting to boot mode"));
    EXPECT_GE(never.now, 3000u);
    // The wait may overshoot its bound by less than 100 ms, which limits the pause between two
    // checks.
    EXPECT_LT(never.now, 3100u);
    EXPECT_TRUE(never.loads.empty());
    EXPECT_EQ(never.bootRequests, std::vector<int>{12});   // slave 4 is not served
    EXPECT_EQ(never.stops, 1);
    EXPECT_EQ(never.resumes, 1);
}

TEST(AutoLoad, UserStop)
{
    FakeNetwork n;
    ThreeSlaves(n);
    // The stop is seen at the second question; it is no error, and polling is resumed on this way
    // out too.
    n.stopAfterSteps = 1;
    AutoLoadRun run(n);
    EXPECT_EQ(run.Run(false, true), 0);
    EXPECT_EQ(n.lines.back(), "User stop");
    EXPECT_TRUE(n.loads.empty());
    EXPECT_EQ(n.stops, 1);
    EXPECT_EQ(n.resumes, 1);
    EXPECT_FALSE(run.Running());
}

namespace {

// Plays the compiler and the screen at once, so TestCompileNeed gets the same object twice. The
// compiler's outcome reaches the tested function through a result file in the temporary folder
// that SlaveFolder names.
class StubCompiler : public CompileNeedHost, public ReportScreen {
public:
    TempTree tree;
    int compile = 0;             // CompileMainProgram's result
    std::string writes;          // the result file the compiler writes ("" none)
    int sleeps = 0;
    std::vector<std::string> lines;

    int CompileMainProgram(int, long) override
    {
        if (!writes.empty())
            tree.Write("s/vexadetctres.tmp", writes);
        return compile;
    }
    bool SlaveFolder(int, std::string *folder) override
    {
        *folder = tree.Folder() + "s" + kPathSeparator;
        return true;
    }
    void Sleep(int ms) override { sleeps += ms; }
    void Print(int, uint32_t, bool, const std::string &text) override { lines.push_back(text); }
};

}  // namespace

TEST(AutoLoad, CompileNeedTest)
{
    struct Case {
        const char *what;
        int compile;
        std::string writes;
        int result;
        const char *last;
        int sleeps;
    };
    // The file holds two numbers: the first tells whether compilation was needed, the second is
    // its result, so "1 5" returns 5. The negative results have other causes: -1 when no file has
    // come after 5000 ms of Sleep, -2 when the compiler call returns 1, -3 when the text cannot be
    // read.
    const Case cases[] = {
        {"compiled", 0, "1 0", 0, "Need Vexa compilation, ended successfully", 0},
        {"compile failed", 0, "1 5\n", 5, "Need Vexa compilation, Fail", 0},
        {"no need", 0, "0 0", 0, "No need Vexa compilation", 0},
        {"result missing", 0, "x", -3, "No need Vexa compilation", 0},
        {"no result file", 0, "", -1, "Time out wait to Vexa compilation", 5000},
        {"main source missing", 1, "", -2, "Fail to detect main Vexa file", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StubCompiler s;
        // Without the removal, the "no result file" case would read this "1 0" and report success.
        s.tree.Write("s/vexadetctres.tmp", "1 0");   // a stale result is removed first
        s.compile = c.compile;
        s.writes = c.writes;
        EXPECT_EQ(TestCompileNeed(s, s, 2, "drv", 4), c.result);
        ASSERT_FALSE(s.lines.empty());
        EXPECT_EQ(s.lines.front(), "drv: Test if Vexa need complilation");
        EXPECT_EQ(s.lines.back(), c.last);
        EXPECT_EQ(s.sleeps, c.sleeps);
    }
    StubCompiler none;
    // -1 ends the test at once with 0 and without a line on the screen.
    none.compile = -1;   // the slave does not run the program language
    EXPECT_EQ(TestCompileNeed(none, none, 2, "drv", 4), 0);
    EXPECT_TRUE(none.lines.empty());
}
