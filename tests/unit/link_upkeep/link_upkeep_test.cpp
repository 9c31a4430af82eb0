// The controller's link upkeep on an in-process medium: the recovery after a
// missing answer (its frames, its pause with the communication lock left and
// new requests refused), the RS485 message-number scan, and the coalesced
// notices of the status and traffic windows.
#include "tavi/core/controller/rvx_int.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/link/fake_medium.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/common/win_files.h"

namespace {

using test_files::ExampleConfig;
using test_wait::WaitUntil;

using tavi::test::FakeMedium;
using Bytes = std::vector<uint8_t>;

std::string TempFile(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string s = dir;
    if (s.empty() || s.back() != '\\')
        s += '\\';
    return s + name;
}

// Slave side of the fake line: reads give 7, answered writes 0; a read of
// kSilentAddress gets no answer (the link times out and recovers).
constexpr uint32_t kSilentAddress = 0x999;

Bytes Answer(const Bytes &w)
{
    if (w.size() < 4 || w.size() != std::size_t(w[1]) + 1 || !tavi::frame::FrameIsSound(w.data(), w.size()))
        return {};
    Bytes a;
    switch (w[3]) {
    case tavi::frame::kCodeRead32:
        if (tavi::frame::GetAddress24(&w[4]) == kSilentAddress)
            return {};
        a = {w[0], 7, w[2], 0, 0, 7, 0, 0};
        break;
    case tavi::frame::kCodeWrite32Answered:
        a = {w[0], 4, w[2], 0, 0};
        break;
    default:
        return {};
    }
    tavi::frame::FrameChecksum(a.data());
    return a;
}

// The controller of these tests: the version check that the first opening
// of a line runs reads every slave's flash, which is not what they watch.
class UpkeepController : public tavi::RvxInt {
public:
    using tavi::RvxInt::RvxInt;
    int VerifyAllVersions() override { return 0; }
};

class LinkUpkeep : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", TempFile("tavi_link_upkeep_boxes.log").c_str());
        tavi::InitMessageBoxes();
        settings_ = TempFile("tavi_link_upkeep_com.sav");
        env_ = TempFile("tavi_link_upkeep_env.sav");
        DeleteFileA(settings_.c_str());
        com_.reset(new UpkeepController(false, ExampleConfig().c_str(), nullptr, settings_.c_str(), env_.c_str()));
    }
    void TearDown() override
    {
        com_.reset();
        DeleteFileA(settings_.c_str());
        DeleteFileA(env_.c_str());
    }

    // Opens the fake line with the medium given (retry pause 300 ms).
    void Open(int32_t medium, int32_t msgPolling = 0)
    {
        tavi::CommSettings s = com_->Settings();
        s.medium = medium;
        s.answerTimeout = 100;
        s.retryPause = 300;
        s.stateRecovery = 1;
        s.msgPolling = msgPolling;
        s.comOn = 1;
        s.localSending = 1;
        com_->SetComSettings(s);
        com_->linkEngine->Configure(tavi::link::LinkConfigFrom(s));
        line_ = std::make_shared<FakeMedium>(Answer);
        ASSERT_TRUE(com_->linkEngine->Start(std::unique_ptr<tavi::medium::Medium>(new tavi::test::SharedMedium(line_))));
        com_->mediumHandle.store(1234);
    }

    // Queues a read of kSilentAddress (never answered) from slave, its
    // outcome into *result and event; 0 or the refusal.
    int QueueSilentRead(int slave, int32_t *result, tavi::EventHandle event = nullptr)
    {
        tavi::frame::ControllerFrame f;
        tavi::frame::BuildReadFrame(f, kSilentAddress, slave);
        tavi::queue::RequestSpec spec;
        spec.mode = tavi::queue::kModeRead;
        spec.resultWord = result;
        spec.event = event;
        return com_->linkEngine->EnqueueRequest(f, spec, false);
    }

    std::string settings_, env_;
    std::unique_ptr<tavi::RvxInt> com_;
    std::shared_ptr<FakeMedium> line_;
};

// "S0" a resync frame, "R2=1" restart counter 1 into slave 2's rstpipe
// (with addresses "R2@30f=1": any unanswered 32-bit write), "W2" the word
// 1000 to slave 2; other frames are left out.
std::string RecoveryFrames(const std::vector<Bytes> &written, std::size_t from, bool withAddresses = false)
{
    std::string out;
    for (std::size_t i = from; i < written.size(); ++i) {
        const Bytes &w = written[i];
        if (w.size() < 4)
            continue;
        const int slave = w[2] & 0x1F;
        if (!tavi::frame::FrameIsSound(w.data(), w.size()) && w[3] == 0)
            out += "S" + std::to_string(slave) + " ";
        else if (w[3] == tavi::frame::kCodeWrite32 && w.size() == 12) {
            char address[16] = "";
            if (withAddresses)
                std::snprintf(address, sizeof address, "@%x", unsigned(tavi::frame::GetAddress24(&w[4])));
            out += "R" + std::to_string(slave) + address + "=" + std::to_string(tavi::frame::GetValue32(&w[7])) + " ";
        }
        else if (w[3] == tavi::frame::kCodeWordAndData && tavi::frame::GetValue16(&w[4]) == 1000)
            out += "W" + std::to_string(slave) + " ";
    }
    return out;
}

TEST_F(LinkUpkeep, MissingAnswerRecoversTheLineWhileOtherThreadsGetIn)
{
    Open(tavi::kMediumSerial);
    com_->OnLinkOpened();
    ASSERT_TRUE(WaitUntil([&] { return com_->linkEngine->AnswerTimer() == -1; }));
    const std::size_t before = line_->Written().size();

    int32_t result = -1;
    tavi::Event done(tavi::Event::Manual);
    ASSERT_EQ(QueueSilentRead(0, &result, done.Handle()), 0);

    // During the pause: the waiter has its result, the lock is free for
    // this thread, and new requests are refused with 156.
    ASSERT_TRUE(WaitUntil([&] { return com_->reloadBusy.load() == 1; }));
    EXPECT_TRUE(done.Wait(0));
    EXPECT_EQ(result, tavi::queue::kLinkNoAnswer);
    ASSERT_TRUE(com_->comLock.TryEnter());
    com_->comLock.Leave();
    tavi::frame::ControllerFrame g;
    tavi::frame::BuildReadFrame(g, 0x40, 1);
    tavi::queue::RequestSpec plain;
    EXPECT_EQ(com_->linkEngine->EnqueueRequest(g, plain, false), tavi::queue::kRefuseReloadBusy);

    ASSERT_TRUE(WaitUntil([&] { return com_->recoveryCount.load() == 1 && com_->reloadBusy.load() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return RecoveryFrames(line_->Written(), before).size() >= 20; }));
    // Resync to the first slave; after the pause, from the last slave to the
    // first, the restart counter and (copy flag: slaves 1 and 2) the word 1000.
    EXPECT_EQ(RecoveryFrames(line_->Written(), before), "S0 R2=1 W2 R1=1 W1 R0=1 ");
    EXPECT_GE(line_->Purges(), 2);   // at the error and after the pause
    // Both purges ran the engine's recovery sequence: the link error's, which
    // handed on to this recovery, and the purge after the pause.
    EXPECT_GE(com_->linkEngine->RecoveryCount(), 2u);
    EXPECT_EQ(uint32_t(line_->Purges()), com_->linkEngine->RecoveryCount());

    // The line works again.
    int32_t word = -1;
    uint8_t answer[16];
    tavi::frame::BuildReadFrame(g, 0x40, 1);
    EXPECT_EQ(com_->linkEngine->SyncRequest(g, tavi::queue::kModeRead, &word, answer, sizeof answer), 0);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(com_->StatusCount(3), 1u);   // one answer time-out counted
}

// A reload that replaces the EtherCAT slave set ends the pending requests
// with 17 through the engine's recovery sequence, without purging the line
// or starting a recovery of its own.
TEST_F(LinkUpkeep, EndingThePendingRequestsRunsTheRecoverySequence)
{
    Open(tavi::kMediumSerial);
    ASSERT_TRUE(WaitUntil([&] { return com_->linkEngine->AnswerTimer() == -1; }));
    const uint32_t runs = com_->linkEngine->RecoveryCount();
    const int purges = line_->Purges();
    int32_t result = -1;
    {
        tavi::LockGuard com(com_->comLock);   // no time-out of the reader gets in between
        ASSERT_EQ(QueueSilentRead(2, &result), 0);
        com_->FailPendingRequests(17);
    }
    EXPECT_EQ(result, 17);
    EXPECT_EQ(com_->linkEngine->RecoveryCount(), runs + 1);
    const tavi::link::Recovery r = com_->linkEngine->LastRecovery();
    EXPECT_EQ(r.linkResult, 17);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.end, 32);
    EXPECT_FALSE(r.purge);
    EXPECT_FALSE(r.tellOwner);
    EXPECT_EQ(line_->Purges(), purges);
    EXPECT_EQ(com_->recoveryCount.load(), 0);
    EXPECT_EQ(com_->linkEngine->AnswerTimer(), -1);
}

// A boot request to slave 0 below core type 7 lengthens the next recovery
// pause until a frame arrives without error; the loader's other steps of
// the handler reach the line too.
TEST_F(LinkUpkeep, SlaveModeSwitchAndTheLoadersSteps)
{
    std::string loader = std::string("Z:") + TAVI_SOURCE_DIR + "/sim/tests/fixtures/loader/";
    for (char &c : loader)
        if (c == '/')
            c = '\\';
    com_.reset(new tavi::RvxInt(false, loader.c_str(), nullptr, settings_.c_str(), env_.c_str()));
    Open(tavi::kMediumSerial);
    const std::size_t before = line_->Written().size();

    EXPECT_EQ(com_->SetSlaveMode(0, 0), 0);       // dsp0, core type 0
    EXPECT_EQ(com_->bootPause.load(), 550 - 300);
    EXPECT_EQ(com_->bootCountdown.load(), 5);
    com_->bootCountdown.store(0);
    EXPECT_EQ(com_->SetSlaveMode(1, 0), 0);       // dsp10, core type 10: no pause of its own
    EXPECT_EQ(com_->bootCountdown.load(), 0);
    EXPECT_EQ(com_->SetSlaveMode(0, 1), 0);
    EXPECT_EQ(com_->SendResyncFrame(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return RecoveryFrames(line_->Written(), before, true) == "R0@30f=1 R1@30f=1 R0@30c=1 S2 "; }))
        << RecoveryFrames(line_->Written(), before, true);

    // The first frame received without error ends the longer pause.
    uint32_t value = 0;
    EXPECT_EQ(tavi::access::ReadSysVar32(*com_->accessLink, 0, tavi::kSvBootSt, &value, nullptr), 0);
    EXPECT_EQ(com_->bootPause.load(), 0);

    // While a recovery refuses new frames the switch back is asked again,
    // within its bound.
    com_->reloadBusy.store(1);
    const DWORD start = GetTickCount();
    EXPECT_EQ(com_->SwitchToNormalMode(0), tavi::queue::kRefuseReloadBusy);
    EXPECT_GE(GetTickCount() - start, tavi::COMHAND::kSwitchBackLimitMs - 100);
    com_->reloadBusy.store(0);
    EXPECT_EQ(com_->SwitchToNormalMode(0), 0);

    EXPECT_EQ(com_->SetSlaveMode(32, 0), 31);
    EXPECT_FALSE(com_->LinkShared());
    com_->localNetClients.store(1);
    EXPECT_TRUE(com_->LinkShared());
    com_->localNetClients.store(0);
    // Through a Remote Net link the switch is the server's: without its
    // socket there is no connection.
    com_->mediumHandle.store(tavi::kMediumRemoteNet);
    EXPECT_EQ(com_->SetSlaveMode(0, 0), 154);
    EXPECT_TRUE(com_->LinkShared());
    com_->mediumHandle.store(1234);
}

TEST_F(LinkUpkeep, Rs485MessageScanVisitsThePresentSlavesInTurn)
{
    struct Case {
        int32_t msgPolling;
        int32_t pollingResumed;
        const char *order;
    };
    const Case cases[] = {{1, 0, "0 1 2 0 1 2 "}, {0, 0, ""}, {1, 1, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        SetUp();
        Open(tavi::kMediumRs485, c.msgPolling);
        com_->pollingResumed.store(c.pollingResumed);
        com_->OnLinkOpened();
        // s_msgnum: 0x37 on slave 0, 0x30 on the axis slaves.
        auto scans = [&] {
            std::string order;
            for (const Bytes &w : line_->Written())
                if (w.size() == 8 && w[3] == 0) {
                    const uint32_t a = tavi::frame::GetAddress24(&w[4]);
                    const int slave = w[2] & 0x1F;
                    if ((slave == 0 && a == 0x37) || (slave != 0 && a == 0x30))
                        order += std::to_string(slave) + " ";
                }
            return order;
        };
        // The reader runs the poll step after each frame and on an idle line.
        for (int i = 0; i < 3; ++i)
            com_->PollStep();
        if (*c.order != '\0') {
            EXPECT_TRUE(WaitUntil([&] { return scans().size() >= std::string(c.order).size(); }));
        } else {
            // A poll step queues its scan before it returns. Two requests
            // make sure the reader ran one of its own as well: it polls after
            // each frame it handles, inside the lock that queueing needs, so
            // the second request is queued only after the poll step that
            // followed the first one's answer. A scan queued by any of them
            // is now still pending or already written.
            for (int i = 0; i < 2; ++i) {
                tavi::frame::ControllerFrame g;
                tavi::frame::BuildReadFrame(g, 0x40, 1);
                int32_t word = -1;
                uint8_t answer[16];
                EXPECT_EQ(com_->linkEngine->SyncRequest(g, tavi::queue::kModeRead, &word, answer, sizeof answer), 0);
                EXPECT_EQ(word, 0);
            }
            EXPECT_EQ(com_->linkEngine->CountPendingTags(tavi::queue::kTagMessageFirst,
                                                          tavi::queue::kTagMessageFirst + tavi::kMaxSlaves, 0,
                                                          tavi::kMaxSlaves),
                      0);
        }
        const std::string order = scans();
        EXPECT_EQ(order.substr(0, std::string(c.order).size()), c.order);
        if (*c.order == '\0') {
            EXPECT_EQ(order, "");
        }
        TearDown();
    }
}

TEST_F(LinkUpkeep, CommunicationOffWaitsForThePendingRequestsThenRefuses)
{
    Open(tavi::kMediumSerial);
    com_->OnLinkOpened();
    ASSERT_TRUE(WaitUntil([&] { return com_->linkEngine->AnswerTimer() == -1; }));
    // A request the slave leaves unanswered is pending when communication goes off.
    int32_t result = -1;
    ASSERT_EQ(QueueSilentRead(2, &result), 0);

    tavi::CommSettings off = com_->Settings();
    off.comOn = 0;
    EXPECT_EQ(com_->ApplyComSetup(off, -1), 0);
    EXPECT_EQ(com_->Settings().comOn, 0);
    EXPECT_EQ(result, tavi::queue::kLinkNoAnswer);   // it ended before the switch
    EXPECT_EQ(com_->reloadBusy.load(), 0);
    tavi::frame::ControllerFrame f;
    tavi::frame::BuildReadFrame(f, 0x40, 1);
    tavi::queue::RequestSpec plain;
    EXPECT_EQ(com_->linkEngine->EnqueueRequest(f, plain, false), tavi::queue::kRefuseClosed);

    tavi::CommSettings on = com_->Settings();
    on.comOn = 1;
    EXPECT_EQ(com_->ApplyComSetup(on, -1), 0);
    int32_t word = -1;
    uint8_t answer[16];
    EXPECT_EQ(com_->linkEngine->SyncRequest(f, tavi::queue::kModeRead, &word, answer, sizeof answer), 0);
    EXPECT_EQ(word, 0);
}

TEST_F(LinkUpkeep, DatabaseReloadReadsPrintIdSizesAndSequenceNumbering)
{
    // drive: pr_idbuf of 20 and core type 7 (the first slave: numbering on);
    // axis: pr_idbuf of 16; absent slaves keep 20.
    EXPECT_EQ(com_->printIdSize[0], 20);
    EXPECT_EQ(com_->printIdSize[1], 16);
    EXPECT_EQ(com_->printIdSize[2], 16);
    EXPECT_EQ(com_->printIdSize[3], 20);
    EXPECT_EQ(com_->maxPrintIdSize, 20);
    EXPECT_EQ(com_->Settings().seqNumbering, 1);
}

// A controller whose host messages the test keeps.
class MessageKeeper : public UpkeepController {
public:
    using UpkeepController::UpkeepController;
    void ComposeMessage(const char *text, const char *prefix, int colourIndex) override
    {
        composed = std::string(prefix) + text + " /" + std::to_string(colourIndex);
    }
    void PushMessage(int) override { messages.push_back(composed); }
    std::string composed;
    std::vector<std::string> messages;
};

// One slave (protocol level 12) without s_msgnum and without print id buffer.
TEST_F(LinkUpkeep, SlaveWithoutMessageNumberOrPrintIdBufferIsReported)
{
    std::string config = std::string("Z:") + TAVI_SOURCE_DIR + "/tests/unit/link_upkeep/config/";
    for (char &c : config)
        if (c == '/')
            c = '\\';
    com_.reset();
    MessageKeeper *keeper = new MessageKeeper(false, config.c_str(), nullptr, settings_.c_str(), env_.c_str());
    com_.reset(keeper);
    keeper->ReloadDatabase(0);
    EXPECT_EQ(keeper->messages, std::vector<std::string>{"Error: Error: not found pr_id array in slave 0 /1"});
    EXPECT_EQ(keeper->printIdSize[0], 20);
    EXPECT_EQ(keeper->Settings().seqNumbering, 0);   // core type 3

    keeper->messages.clear();
    Open(tavi::kMediumRs485, 1);
    keeper->pollingResumed.store(0);
    keeper->OnLinkOpened();
    keeper->PollStep();
    EXPECT_EQ(keeper->messages, std::vector<std::string>{"Not found variable 's_msgnum' in slave 0, scanning stop /1"});
    EXPECT_EQ(keeper->Settings().msgPolling, 0);
    keeper->PollStep();   // scanning is off now
    EXPECT_EQ(keeper->messages.size(), 1u);
}

class StatusNotices : public LinkUpkeep {
protected:
    void SetUp() override
    {
        LinkUpkeep::SetUp();
        window_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        LinkUpkeep::TearDown();
    }
    // The 2024 notices waiting for the window, by wParam.
    std::vector<WPARAM> Taken()
    {
        std::vector<WPARAM> out;
        MSG m;
        while (PeekMessageA(&m, window_, 2024, 2024, PM_REMOVE))
            out.push_back(m.wParam);
        return out;
    }
    HWND window_ = nullptr;
};

TEST_F(StatusNotices, OneNoticePerCodeUntilTheWindowHandledIt)
{
    for (int i = 0; i < 1000; ++i)
        com_->CountStatus(3);   // no window yet: counted, not posted
    EXPECT_EQ(Taken(), std::vector<WPARAM>{});
    com_->statusWindow.store(window_);
    for (int i = 0; i < 1000; ++i)
        com_->CountStatus(3);
    com_->CountStatus(9);
    EXPECT_EQ(Taken(), (std::vector<WPARAM>{3, 9}));
    EXPECT_EQ(com_->StatusCount(3), 2000u);
    com_->CountStatus(3);
    EXPECT_EQ(Taken(), std::vector<WPARAM>{});
    com_->StatusNoticeHandled(2024, 3);
    com_->CountStatus(3);
    EXPECT_EQ(Taken(), std::vector<WPARAM>{3});
    com_->StatusNoticeHandled(2024, 3);
    com_->statusWindowMinimised.store(true);
    com_->CountStatus(3);
    EXPECT_EQ(Taken(), std::vector<WPARAM>{});
    com_->ResetStatistics();
    EXPECT_EQ(com_->StatusCount(3), 0u);
}

TEST_F(StatusNotices, TrafficCountsPackedReadsByAddresses)
{
    com_->trafficWindow.store(window_);
    com_->CountTraffic(16, 4 + 3 * 5);   // a packed read of 5 addresses
    com_->CountTraffic(16, 4 + 3 * 2);
    com_->CountTraffic(19, 5);
    EXPECT_EQ(com_->TrafficCount(16), 7u);
    EXPECT_EQ(com_->TrafficCount(19), 1u);
    EXPECT_EQ(Taken(), std::vector<WPARAM>{16});   // at most one notice per 100 ms
}

}  // namespace
