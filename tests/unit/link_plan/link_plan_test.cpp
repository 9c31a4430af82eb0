#include "tavi/core/controller/link_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavi::linkplan {
namespace {

// Slaves 0, 1, 2, 5 present; 1 and 2 have the copy flag; 0, 1 and 5 define
// rstpipe; 5 defines linkrs232.
RecoveryInput Network(Medium medium, int slave = -1)
{
    RecoveryInput in;
    in.medium = medium;
    in.slave = slave;
    in.stateRecovery = true;
    in.transmitPacing = 32;
    for (int s : {0, 1, 2, 5})
        in.slaves[s].present = true;
    in.slaves[1].copyFlag = in.slaves[2].copyFlag = true;
    in.slaves[0].hasRstpipe = in.slaves[1].hasRstpipe = in.slaves[5].hasRstpipe = true;
    in.slaves[5].hasLinkRs232 = true;
    // An absent slave's facts never count.
    in.slaves[7].copyFlag = in.slaves[7].hasRstpipe = true;
    return in;
}

std::string Steps(const std::vector<RecoveryStep> &steps)
{
    std::string out;
    for (const RecoveryStep &s : steps) {
        out += s.kind == RecoveryStep::kResync ? "S" : s.kind == RecoveryStep::kRestartCounter ? "R" : "W";
        out += std::to_string(s.slave) + " ";
    }
    return out;
}

TEST(RecoveryPlan, FramesAndStepsByMediumAndRange)
{
    struct Case {
        const char *name;
        Medium medium;
        int slave;
        bool sequenceNumbering;
        const char *before;
        bool pause;
        const char *after;
        bool all;
    };
    const Case cases[] = {
        // Serial line, all slaves: one resync to the first present slave; the
        // restart counter and word 1000 from the last slave to the first.
        {"serial all", Medium::kRs232, -1, false, "S0 ", true, "R5 W2 R1 W1 R0 ", true},
        {"rs485 all", Medium::kRs485, -1, false, "S0 ", true, "R5 W2 R1 W1 R0 ", true},
        // CAN and EtherCAT resync every present slave.
        {"can all", Medium::kCan, -1, false, "S0 S1 S2 S5 ", true, "R5 W2 R1 W1 R0 ", true},
        {"ethercat all", Medium::kEtherCat, -1, false, "S0 S1 S2 S5 ", true, "R5 W2 R1 W1 R0 ", true},
        // Sequenced datagrams need no pause; UDP gets no resync.
        {"udp sequenced", Medium::kEthernetUdp, -1, true, "", false, "R5 W2 R1 W1 R0 ", true},
        {"tcp sequenced", Medium::kEthernetTcp, -1, true, "S0 ", true, "R5 W2 R1 W1 R0 ", true},
        // One slave: no resync and no pause, only its own words.
        {"one slave", Medium::kRs232, 1, false, "", false, "R1 W1 ", false},
        // A slave with linkrs232 widens the recovery to the whole line.
        {"linkrs232 widens", Medium::kRs232, 5, false, "S5 ", true, "R5 W2 R1 W1 R0 ", true},
        {"linkrs232 not on can", Medium::kCan, 5, false, "", false, "R5 ", false},
        // A remote link sends none of these frames.
        {"remote", Medium::kRemoteNet, -1, false, "", true, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryInput in = Network(c.medium, c.slave);
        in.sequenceNumbering = c.sequenceNumbering;
        const RecoveryPlan p = PlanRecovery(in);
        EXPECT_EQ(Steps(p.beforePause), c.before);
        EXPECT_EQ(p.pause, c.pause);
        EXPECT_EQ(Steps(p.afterPause), c.after);
        EXPECT_EQ(p.allSlaves, c.all);
        EXPECT_EQ(p.first, c.all ? 0 : c.slave);
        EXPECT_EQ(p.end, c.all ? kSlaves : c.slave + 1);
        EXPECT_EQ(p.bumpRestartCounter, c.medium != Medium::kRemoteNet);
        EXPECT_EQ(p.settleSleep, c.pause && c.medium != Medium::kRemoteNet);
    }
}

TEST(RecoveryPlan, NothingPresentSendsNothing)
{
    RecoveryInput in;
    in.stateRecovery = true;
    const RecoveryPlan p = PlanRecovery(in);
    EXPECT_TRUE(p.beforePause.empty());
    EXPECT_TRUE(p.afterPause.empty());
    EXPECT_TRUE(p.pause);
}

TEST(RecoveryPlan, StateRecoverySwitchAndPollSteps)
{
    struct Case {
        bool stateRecovery;
        bool firstRepeatPending;
        int pacing;
        RecoveryPlan::Repeat repeat;
        int pollSteps;
    };
    const Case cases[] = {
        {true, true, 32, RecoveryPlan::kWriteAll, 4},
        {true, false, 32, RecoveryPlan::kRequestRange, 4},
        {true, false, 0, RecoveryPlan::kRequestRange, 2},     // at least 2
        {true, false, 100, RecoveryPlan::kRequestRange, 12},
        {false, true, 32, RecoveryPlan::kNoRepeat, 0},
    };
    for (const Case &c : cases) {
        RecoveryInput in = Network(Medium::kRs232);
        in.stateRecovery = c.stateRecovery;
        in.firstRepeatPending = c.firstRepeatPending;
        in.transmitPacing = c.pacing;
        const RecoveryPlan p = PlanRecovery(in);
        EXPECT_EQ(p.repeat, c.repeat);
        EXPECT_EQ(p.requestStates, c.stateRecovery);
        EXPECT_EQ(p.pollSteps, c.pollSteps);
    }
}

TEST(MessageScan, RoundRobinOverPresentSlaves)
{
    bool present[kSlaves] = {};
    EXPECT_EQ(NextPresentSlave(present, 31), -1);
    present[3] = present[7] = present[31] = true;
    EXPECT_EQ(NextPresentSlave(present, 31), 3);
    EXPECT_EQ(NextPresentSlave(present, 3), 7);
    EXPECT_EQ(NextPresentSlave(present, 7), 31);
    EXPECT_EQ(NextPresentSlave(present, 40), 3);   // out of range: from the start
    bool one[kSlaves] = {};
    one[4] = true;
    EXPECT_EQ(NextPresentSlave(one, 4), 4);        // a single slave comes round again
}

TEST(SequenceNumbering, FollowsTheFirstPresentSlavesCoreType)
{
    bool present[kSlaves] = {};
    int core[kSlaves] = {};
    core[0] = 7;
    EXPECT_TRUE(SequenceNumberingFor(present, core));   // none present: slave 0
    present[2] = true;
    core[2] = 6;
    EXPECT_FALSE(SequenceNumberingFor(present, core));
    core[2] = 12;
    EXPECT_TRUE(SequenceNumberingFor(present, core));
}

TEST(SlaveMode, BootPauseCountdownAndReconnect)
{
    struct Case {
        int slave, mode, core, retryPause;
        bool ethernet;
        int32_t port;
        bool pause;
        int32_t pauseMs, countdown;
        bool reconnect;
    };
    const Case cases[] = {
        {0, 0, 6, 20, false, 0, true, 530, 5, false},     // slave 0 below core type 7
        {0, 0, 0, 900, false, 0, true, 0, 5, false},      // not below 0
        {0, 0, 7, 20, false, 0, false, 0, 0, false},      // core type 7: no pause
        {1, 0, 0, 20, false, 0, false, 0, 0, false},      // other slaves: none
        {0, 1, 0, 20, false, 0, false, 0, 0, false},      // normal mode: none
        {3, 1, 0, 20, true, 4000, false, 0, 0, true},     // UDP controller link: reconnect
        {3, 0, 10, 20, true, 10001, false, 0, 0, false},  // device server port: not
    };
    for (const Case &c : cases) {
        const SlaveModeSteps s = PlanSlaveModeSteps(c.slave, c.mode, c.core, c.retryPause, c.ethernet, c.port);
        EXPECT_EQ(s.bootPause, c.pause) << c.slave << " " << c.core;
        EXPECT_EQ(s.pauseMs, c.pauseMs) << c.slave << " " << c.core;
        EXPECT_EQ(s.countdown, c.countdown) << c.slave << " " << c.core;
        EXPECT_EQ(s.reconnectEthernet, c.reconnect) << c.slave << " " << c.port;
    }
    uint8_t request[kSlaveModeRequestSize];
    BuildSlaveModeRequest(9, 1, request);
    EXPECT_EQ(std::vector<uint8_t>(request, request + kSlaveModeRequestSize),
              (std::vector<uint8_t>{0x55, 0xD9, 9, 1, 0, 0}));
}

}  // namespace
}  // namespace tavi::linkplan
