// Records started by names: the names spread over the sessions, the group
// start and end, and the results handed to the host's arrays or text file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "fake_record_link.h"
#include "tavi/tools/record/record_api.h"
#include "tavi/tools/record/record_exports.h"

namespace rectest {
namespace {

namespace fs = std::filesystem;

// A name without a prefix belongs to slave 0, and the slaves come out sorted and without repeats:
// 3, 1, 3 and the bare name give 0, 1, 3. A prefix that is no number is reported as id -1. Ten
// different slaves are refused, as there are at most nine.
TEST(RecordApi, NamePlanTable)
{
    struct Case {
        std::vector<const char *> names;
        int result;
        std::vector<int> slaves;
        const char *error;
    } cases[] = {
        {{"a", "3^b", "1^c", "3^d"}, 0, {0, 1, 3}, ""},
        {{"40^x"}, 1, {}, "slave id=40 is out of range 0..31 in variable 40^x"},
        {{"-1^x"}, 1, {}, "slave id=-1 is out of range 0..31 in variable -1^x"},
        {{"q^x"}, 1, {}, "slave id=-1 is out of range 0..31 in variable q^x"},
        {{"0^a", "1^a", "2^a", "3^a", "4^a", "5^a", "6^a", "7^a", "8^a", "9^a"},
         1, {}, "Too mach different slaves, maximum is 9"},
    };
    for (const Case &c : cases) {
        std::vector<ApiName> plan;
        std::vector<int> slaves;
        std::string error;
        EXPECT_EQ(PlanApiNames(c.names.data(), static_cast<int>(c.names.size()), &plan, &slaves, &error),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(slaves, c.slaves);
            // Fits the one accepted row, whose second name is "3^b"; another accepted row would
            // need the same second name.
            EXPECT_EQ(plan[1].slave, 3);
            EXPECT_EQ(plan[1].name, "b");
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

// Sessions of a controller, each with its own simulated slave.
class FakeHost : public RecordSessionHost {
public:
    // The job is built on the link and the window, so the three are created together and dropped
    // together.
    struct Session {
        std::unique_ptr<FakeLink> link;
        std::unique_ptr<FakeWindow> window;
        std::unique_ptr<RecordJob> job;
        int slave = 0;
    };
    Session sessions[kRecSessions];
    // Indexed by slave, not by session: SetRows looks up the list of the slave that the session
    // has selected.
    std::vector<SimVar> slaveVars[kMaxSlaves];
    int rows = 16;
    int closes = 0;
    std::vector<int> focusPosted;

    void Open(int s)
    {
        Session &x = sessions[s];
        // An open session is kept as it is. A test can therefore open one early and prepare
        // failures on its link, and the start by names will use that same link.
        if (x.job)
            return;
        x.link = std::make_unique<FakeLink>();
        x.window = std::make_unique<FakeWindow>();
        x.job = std::make_unique<RecordJob>(*x.link, *x.window, s);
        // Has to follow the creation of the job, which in turn needs the window.
        x.window->job = x.job.get();
        x.job->SetHost(this);
        x.link->info.defined = true;
        x.link->info.coreType = 5;
    }
    RecordJob *Job(int s) override { return sessions[s].job.get(); }
    int OpenApiSession(int s, bool) override
    {
        Open(s);
        return 0;
    }
    void CloseSession(int s) override
    {
        ++closes;
        sessions[s] = Session{};
    }
    bool SessionVisible(int) override { return false; }
    int32_t StateWord(int s) override { return sessions[s].window ? sessions[s].window->state : 0; }
    void SetStateWord(int s, int32_t v) override { sessions[s].window->state = v; }
    int SelectSlave(int s, int slave) override
    {
        sessions[s].slave = slave;
        return 1;
    }
    int SessionSlave(int s) override { return sessions[s].slave; }
    int RowCount(int) override { return rows; }
    // SelectSlave has to come first, since the names are looked up among the variables of the
    // session's slave. A name that is not found there adds no row.
    void SetRows(int s, const char *const *texts, int count) override
    {
        Session &x = sessions[s];
        x.window->rows.clear();
        x.link->sampled.clear();
        for (int i = 0; i < count; ++i)
            for (const SimVar &v : slaveVars[x.slave])
                if (std::strcmp(v.name, texts[i]) == 0) {
                    // Row and sampled variable are added in step, so the words of the simulated
                    // stream lie in the order in which the job expects its variables.
                    x.window->rows.push_back(MakeVar(v, x.slave));
                    x.link->sampled.push_back(v);
                }
    }
    void PrepareGroupMember(int, bool, int32_t, int32_t, bool) override {}
    void SetSamplesRate(int, int32_t, int32_t, bool) override {}
    // Arms at once in the calling thread; nothing moves further until a test calls Step.
    void StartRecord(int s) override { sessions[s].job->Arm(); }
    void RunInGui(void (*fn)(void *), void *arg) override { fn(arg); }
    // Slaves 0 to 7 exist, so "9^cnt" has a valid number but is refused as undefined.
    bool SlaveDefined(int slave) override { return slave < 8; }
    void PostFocus(int s) override { focusPosted.push_back(s); }

    // Steps every session until all have ended, then hands the results over
    // as the windows would.
    void RunToEnd()
    {
        // Each pass gives every running session one step, so members of a group advance side by
        // side. The loop ends after a pass in which all were idle or ended.
        for (bool busy = true; busy;) {
            busy = false;
            for (Session &x : sessions)
                if (x.job && x.window->state != kRecIdle && x.window->state != kRecEnded) {
                    x.job->Step();
                    busy = true;
                }
        }
        // Done only when no session is running any more, in session order. An ended session must
        // have posted a result, since back() needs a non-empty list.
        for (Session &x : sessions)
            if (x.job && x.window->state == kRecEnded)
                x.job->OnRecordFinished(x.window->finished.back());
    }
};

class RecordApiFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = fs::current_path();
        // The test's own name is part of the path, so tests of this fixture do not share files.
        dir_ = fs::temp_directory_path() /
               ("tavi_recapi_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        // Session 0 is open from the start; further sessions are opened by the start of a group or
        // by the test.
        host.Open(0);
        host.slaveVars[0] = {{"cnt", kCounter32, kCounterAddr}, {"saw", kSaw16, kSawAddr}};
        host.slaveVars[3] = {{"sine", kSine, kSineAddr}, {"cnt", kCounter32, kCounterAddr}};
    }
    void TearDown() override
    {
        // Leaves the folder before it is removed.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
    FakeHost host;
};

TEST_F(RecordApiFiles, ArraysOfOneSlave)
{
    // Asked for in the reverse order of slaveVars[0], so a result sorted by the slave's list
    // instead of by the names would fail.
    const char *names[] = {"saw", "cnt"};
    std::vector<double> data(2 * 300, -1);
    // One array per name, in the order of the names: saw fills data[0] to data[299], cnt fills
    // data[300] to data[599].
    double *arrays[] = {data.data(), data.data() + 300};
    std::string error;
    ASSERT_EQ(StartRecordByNames(host, names, 2, 1, 300, "", &error, false, arrays), 0) << error;
    EXPECT_EQ(error, "Start record ok");
    int32_t samples = -1;
    // GetStatus gives 2 while recording and 0 once the results are handed over; a failed start
    // leaves 3, as a later test shows.
    EXPECT_EQ(host.Job(0)->GetStatus(&samples), 2);
    host.RunToEnd();
    EXPECT_EQ(host.Job(0)->GetStatus(&samples), 0);
    EXPECT_EQ(samples, 300);
    for (int k = 0; k < 300; ++k) {
        ASSERT_EQ(data[k], static_cast<int16_t>(7 * k));
        ASSERT_EQ(data[300 + k], k);
    }
}

// Two slaves need two sessions: session 0 records slave 0 and leads, session 1 records slave 3.
// The text columns follow the order of the names, whichever session recorded them.
TEST_F(RecordApiFiles, TextTableOfTwoSlavesAndPackage)
{
    const char *names[] = {"3^sine", "cnt", "3^cnt"};
    std::string error;
    ASSERT_EQ(StartRecordByNames(host, names, 3, 2, 50, "out.txt", &error, false, nullptr), 0) << error;
    EXPECT_EQ(host.Job(1)->master, host.Job(0));
    host.RunToEnd();
    int32_t samples = 0;
    EXPECT_EQ(host.Job(0)->GetStatus(&samples), 0);
    EXPECT_EQ(samples, 50);
    // Binary mode keeps the carriage return, so the header check covers the line ending too.
    std::ifstream in("out.txt", std::ios::binary);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "Time(sec)           3^sine              0^cnt               3^cnt               \r");
    std::string row;
    for (int k = 0; k < 50; ++k) {
        ASSERT_TRUE(std::getline(in, row));
        std::istringstream cells(row);
        double t, sine;
        long c0, c3;
        cells >> t >> sine >> c0 >> c3;
        // The factor 2 at 1000 samples per second gives a step of 0.002 s. The fake slave ignores
        // the factor and moves its generators by one per recorded sample, so the counters read k
        // and not 2 * k.
        EXPECT_NEAR(t, 0.002 * k, 1e-9);
        EXPECT_EQ(c0, k);
        EXPECT_EQ(c3, k);
        uint32_t raw = GenValue(kSine, k);
        float f;
        std::memcpy(&f, &raw, 4);
        EXPECT_NEAR(sine, f, 1e-6);
    }
    EXPECT_TRUE(fs::exists("out.gpp"));
    EXPECT_TRUE(fs::exists("trivok03_1.dat"));
    EXPECT_TRUE(fs::exists("trivok00_1.dat"));
    // The group's index names slave and variable.
    std::ifstream idx("ghxp.rec", std::ios::binary);
    // Room for 24 leading bytes and three entries of 120 bytes, with the name at byte 60 of an
    // entry. The entries go by session, so 0^cnt comes first although 3^sine was named first.
    char head[24 + 3 * 120];
    ASSERT_TRUE(idx.read(head, sizeof head));
    EXPECT_STREQ(head + 24 + 60, "0^cnt");
    EXPECT_STREQ(head + 24 + 120 + 60, "3^sine");
}

TEST_F(RecordApiFiles, StopOfSessionZeroEndsTheGroup)
{
    const char *names[] = {"cnt", "3^cnt"};
    std::string error;
    // A million samples cannot be reached in the few steps below, so only the stop can end this
    // record.
    ASSERT_EQ(StartRecordByNames(host, names, 2, 1, 1000000, "g.txt", &error, false, nullptr), 0) << error;
    for (int n = 0; n < 10; ++n)
        for (int s = 0; s < 2; ++s)
            host.Job(s)->Step();
    host.Job(0)->RequestStop();
    // Session 0 ends first; its end stops the other member.
    for (int n = 0; host.sessions[0].window->state != kRecEnded; ++n)
        host.Job(0)->Step();
    // Handing over the leader's result is what sets userStop in the other member; RunToEnd then
    // brings that one to its end.
    host.Job(0)->OnRecordFinished(host.sessions[0].window->finished.back());
    EXPECT_TRUE(host.Job(1)->userStop);
    host.RunToEnd();
    EXPECT_EQ(host.sessions[1].window->state, kRecIdle);
    int32_t samples = 0;
    EXPECT_EQ(host.Job(0)->GetStatus(&samples), 0);
    EXPECT_GT(samples, 0);
    EXPECT_EQ(host.Job(1)->master, nullptr);
}

TEST_F(RecordApiFiles, MemberThatFailsToArmDoesNotHoldTheGroup)
{
    host.Open(1);
    // Makes the array write fail in session 1, so that member cannot arm while session 0 can.
    host.sessions[1].link->failArrayWrite = 104;
    const char *names[] = {"cnt", "3^cnt"};
    std::string error;
    EXPECT_EQ(StartRecordByNames(host, names, 2, 1, 1000000, "f.txt", &error, false, nullptr), 1);
    EXPECT_FALSE(error.empty());
    // Lets a member that did arm run out. The group must come to rest with status 3, no text file
    // and no master left in either job.
    host.RunToEnd();
    int32_t samples = 0;
    EXPECT_EQ(host.Job(0)->GetStatus(&samples), 3);
    EXPECT_FALSE(fs::exists("f.txt"));
    EXPECT_EQ(host.Job(0)->master, nullptr);
    EXPECT_EQ(host.Job(1)->master, nullptr);
}

TEST_F(RecordApiFiles, Refusals)
{
    std::string error;
    host.rows = 1;
    const char *two[] = {"cnt", "saw"};
    EXPECT_EQ(StartRecordByNames(host, two, 2, 1, 10, "x.txt", &error, false, nullptr), 1);
    EXPECT_EQ(error, "Slave 0 can record up to  1 variables");
    // A refused start must release the busy mark, or the next calls would be turned away for the
    // wrong reason.
    EXPECT_FALSE(host.Job(0)->apiBusy);
    host.rows = 16;
    const char *unknown[] = {"9^cnt"};
    EXPECT_EQ(StartRecordByNames(host, unknown, 1, 1, 10, "x.txt", &error, false, nullptr), 1);
    EXPECT_EQ(error, "Slave 9 is not defined in database");
    // A session still recording refuses the group.
    const char *one[] = {"cnt"};
    // No Step follows, so this record is surely still running when the second start is tried.
    ASSERT_EQ(StartRecordByNames(host, one, 1, 1, 1000000, "x.txt", &error, false, nullptr), 0);
    EXPECT_EQ(StartRecordByNames(host, one, 1, 1, 10, "x.txt", &error, false, nullptr), 1);
    // rfind with position 0 tests the beginning only; what follows the slave number in the message
    // is left open.
    EXPECT_EQ(error.rfind("Error multi session. Session=A still recording slave 0", 0), 0u) << error;
}

}  // namespace
}  // namespace rectest

namespace rectest {
namespace {

TEST_F(RecordApiFiles, ExportWorkers)
{
    // 145 names are one more than the 144 allowed, and the array is sized for them all. An empty
    // list is refused as well.
    std::vector<double> data(145 * 20);
    std::vector<const char *> names(145, "cnt");
    char error[kRecordErrorTextSize];
    EXPECT_EQ(StartRecordDataWorker(host, names.data(), 145, 1, 20, data.data(), error), 1);
    EXPECT_STREQ(error, "Nuber of maximum variables out of Range 1...144");
    EXPECT_EQ(StartRecordDataWorker(host, names.data(), 0, 1, 20, data.data(), error), 1);
    // Names split at blanks and commas, the runs one after another.
    ASSERT_EQ(StartRecordDataNWorker(host, "saw, cnt", 1, 20, data.data(), error), 0) << error;
    int samples = -1;
    EXPECT_EQ(GetRecordStatusWorker(host, &samples), 2);
    host.RunToEnd();
    EXPECT_EQ(GetRecordStatusWorker(host, &samples), 0);
    EXPECT_EQ(samples, 20);
    // The runs of 20 lie one after another: data[0] to data[19] hold saw, ending with 7 * 19 =
    // 133, and data[20] to data[39] hold cnt, ending with 19.
    EXPECT_EQ(data[19], static_cast<int16_t>(7 * 19));
    EXPECT_EQ(data[20 + 19], 19);
    EXPECT_EQ(StopRecordWorker(host), 0);
    // The stop also posts the focus to session 0, exactly once.
    EXPECT_EQ(host.focusPosted, std::vector<int>{0});

    // Without an open session 0 both workers answer -1, and no focus is posted.
    FakeHost empty;
    EXPECT_EQ(StopRecordWorker(empty), -1);
    EXPECT_TRUE(empty.focusPosted.empty());
    EXPECT_EQ(GetRecordStatusWorker(empty, &samples), -1);
}

}  // namespace
}  // namespace rectest
