// A controller on medium 4: the EtherCAT master on the adapter of its
// settings, through our stand-in capture library, to a chain of simulated
// slaves on a UDP socket of this test.
#include "tavi/core/controller/rvx_int.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/common/win_files.h"
#include "tests/unit/ecat/udp_chain.h"

namespace {

using test_files::CopyFolder;
using test_files::ExampleConfig;
using test_files::ReadWholeFile;
using test_files::TempFolder;

// Reads are answered with a value made of slave and address; the other
// requests of the controller (its state requests) get no answer.
std::vector<uint8_t> ReadAnswer(int slave, const std::vector<uint8_t> &request)
{
    if (request.size() < 8 || request[3] != tavi::frame::kCodeRead32)
        return {};
    tavi::frame::ControllerFrame f;
    f.b[0] = request[0];
    f.b[1] = 7;
    f.b[2] = static_cast<uint8_t>(slave);
    tavi::frame::PutValue32(f.b + 3, 0x7000u + slave * 0x100 + tavi::frame::GetAddress24(&request[4]));
    tavi::frame::FrameChecksum(f);
    return std::vector<uint8_t>(f.b, f.b + 8);
}

class ComEcat : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus_.chain.answer = ReadAnswer;
        SetEnvironmentVariableA("TAVI_ECAT_PORT", std::to_string(bus_.port).c_str());
        boxLog_ = TempFolder() + "tavi_comhand_ecat_boxes.log";
        DeleteFileA(boxLog_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", boxLog_.c_str());
        tavi::InitMessageBoxes();
        settingsFile_ = TempFolder() + "tavi_comhand_ecat_com.sav";
        envFile_ = TempFolder() + "tavi_comhand_ecat_env.sav";
    }
    void TearDown() override
    {
        DeleteFileA(boxLog_.c_str());
        DeleteFileA(settingsFile_.c_str());
        DeleteFileA(envFile_.c_str());
    }

    std::unique_ptr<tavi::RvxInt> Open(const char *adapter, const std::string &config = ExampleConfig())
    {
        std::unique_ptr<tavi::RvxInt> c(new tavi::RvxInt(false, config.c_str(), nullptr, settingsFile_.c_str(),
                                                                 envFile_.c_str()));
        tavi::CommSettings s = tavi::DefaultCommSettings();
        s.medium = tavi::kMediumEtherCat;
        s.comOn = 1;
        s.localSending = 1;
        s.answerTimeout = 3000;
        // The chain leaves the controller's own state requests unanswered:
        // numbered frames keep a late answer from passing for another's.
        s.seqNumbering = 1;
        std::strcpy(s.ecatAdapter, adapter);
        EXPECT_EQ(c->ApplyComSetup(s, -1), 0);
        return c;
    }

    int Read(tavi::RvxInt &c, int slave, uint32_t address, uint32_t *value)
    {
        tavi::frame::ControllerFrame f;
        tavi::frame::BuildReadFrame(f, address, slave);
        uint8_t answer[tavi::frame::kFrameCapacity] = {};
        int32_t word = -1;
        const int r = c.linkEngine->SyncRequest(f, tavi::queue::kModeRead, &word, answer, sizeof answer);
        *value = tavi::frame::GetValue32(answer + 3);
        return r;
    }

    std::string Boxes() const { return ReadWholeFile(boxLog_); }

    ecat_test::UdpChain bus_{2};
    std::string boxLog_, settingsFile_, envFile_;
};

TEST_F(ComEcat, OpensStartsAndCarriesRequestsToTheSlavesFound)
{
    auto c = Open("\\Device\\NPF_{TAVI-SIM-0}");
    EXPECT_EQ(c->mediumHandle.load(), tavi::kMediumEtherCatLink);
    for (int slave = 0; slave < 2; ++slave) {
        uint32_t value = 0;
        ASSERT_EQ(Read(*c, slave, 0x40, &value), 0) << slave;
        EXPECT_EQ(value, 0x7000u + slave * 0x100 + 0x40) << slave;
    }
    uint32_t value = 0;
    EXPECT_EQ(Read(*c, 2, 0x40, &value), 158) << "no third slave on the bus";

    // EtherCAT is in use: another controller is told so and stays closed.
    auto other = Open("\\Device\\NPF_{TAVI-SIM-0}");
    EXPECT_EQ(other->mediumHandle.load(), tavi::kMediumClosed);
    EXPECT_NE(Boxes().find("Ethercat is bussy"), std::string::npos) << Boxes();
    EXPECT_NE(Boxes().find("Another application already work with Ethercat"), std::string::npos);
    other.reset();

    // Closing gives EtherCAT free again.
    EXPECT_EQ(c->CloseCom(), 0);
    EXPECT_EQ(c->mediumHandle.load(), tavi::kMediumClosed);
    other = Open("\\Device\\NPF_{TAVI-SIM-0}");
    EXPECT_EQ(other->mediumHandle.load(), tavi::kMediumEtherCatLink);
    ASSERT_EQ(Read(*other, 1, 0x41, &value), 0);
    EXPECT_EQ(value, 0x7141u);
}

TEST_F(ComEcat, WithoutItsAdapterTheMediumOpensAndRefusesRequests)
{
    SetEnvironmentVariableA("TAVI_ECAT_PORT", nullptr);   // the adapter cannot open
    auto c = Open("\\Device\\NPF_{TAVI-SIM-0}");
    EXPECT_EQ(c->mediumHandle.load(), tavi::kMediumEtherCatLink);
    uint32_t value = 0;
    EXPECT_EQ(Read(*c, 0, 0x40, &value), 158);
}

// Once EtherCAT is open the database takes its slaves from the EtherCAT
// slave table, and the reader compares each scan of the bus with it: a
// slave missing or renamed asks for a reload (code 10), which starts the
// master again, takes the slaves it found by their names and writes them
// as the configuration "ethercat.rvx".
TEST_F(ComEcat, ScansFindChangedSlaveSetsAndReloadsTakeThem)
{
    const std::string config = TempFolder() + "tavi_comhand_ecat_cnf\\";
    ASSERT_TRUE(CopyFolder(ExampleConfig(), config));
    DeleteFileA((config + "ethercat.rvx").c_str());
    auto name = [&](int slave, const char *text) {
        bus_.With([&](ecat_test::SlaveChain &chain) {
            // What the firmware keeps, and what it shows in its block now.
            for (uint8_t *block : {chain.Slave(slave).info, chain.Slave(slave).mem + tavi::ecat::kRegInfo}) {
                std::memset(block, 0, 24);
                std::memcpy(block, text, std::strlen(text));
            }
        });
    };
    name(0, "drive");
    name(1, "axis");

    // The configuration names a third slave that the bus does not hold.
    auto c = Open("\\Device\\NPF_{TAVI-SIM-0}", config);
    ASSERT_EQ(c->mediumHandle.load(), tavi::kMediumEtherCatLink);
    char text[64];
    c->GetMediumText(text, sizeof text, false);
    EXPECT_STREQ(text, "Ethercat");
    EXPECT_TRUE(c->SlavePresent(2));
    ASSERT_TRUE(test_wait::WaitUntil([&] { return c->guiReloadCode.load() == tavi::kReloadEtherCatSet; }))
        << "the scan misses slave 2";

    c->ReloadDatabase(1);  // as the GUI thread runs it for code 10
    c->guiReloadCode.store(0);
    EXPECT_EQ(c->reloadBusy.load(), 0);
    EXPECT_TRUE(c->ecatTableInUse);
    EXPECT_STREQ(c->ecatSlaveTable[0].name, "drive");
    EXPECT_STREQ(c->ecatSlaveTable[1].name, "axis");
    EXPECT_EQ(c->ecatSlaveTable[2].present, 0);
    EXPECT_TRUE(c->SlavePresent(1));
    EXPECT_FALSE(c->SlavePresent(2));
    const std::string written = ReadWholeFile(config + "ethercat.rvx");
    EXPECT_NE(written.find("drive"), std::string::npos) << written;
    uint32_t value = 0;
    ASSERT_EQ(Read(*c, 1, 0x42, &value), 0) << "the restarted master carries requests";
    EXPECT_EQ(value, 0x7142u);

    name(1, "motor");
    ASSERT_TRUE(test_wait::WaitUntil([&] { return c->guiReloadCode.load() == tavi::kReloadEtherCatSet; }))
        << "the scan finds slave 1 renamed";
    c->ReloadDatabase(1);
    c->guiReloadCode.store(0);
    EXPECT_STREQ(c->ecatSlaveTable[1].name, "motor");

    EXPECT_EQ(c->CloseCom(), 0);
    c->GetMediumText(text, sizeof text, false);
    EXPECT_STRNE(text, "Ethercat");
    c.reset();
    DeleteFileA((config + "ethercat.rvx").c_str());
}

// The status word of each slave's information block, as the scans read
// it, carries the boot-mode bit 0x4000: the controller's boot flag of the
// slave follows it both ways.
TEST_F(ComEcat, ScansTrackTheBootModeOfTheSlaves)
{
    const std::string config = TempFolder() + "tavi_comhand_ecat_boot\\";
    ASSERT_TRUE(CopyFolder(ExampleConfig(), config));
    auto c = Open("\\Device\\NPF_{TAVI-SIM-0}", config);
    ASSERT_EQ(c->mediumHandle.load(), tavi::kMediumEtherCatLink);
    // The configuration's slave set is not the bus's: once the table
    // follows the bus, the scans find no change and track the boot mode.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return c->guiReloadCode.load() == tavi::kReloadEtherCatSet; }));
    c->ReloadDatabase(1);
    c->guiReloadCode.store(0);
    const auto status = [&](int slave, uint16_t word) {
        bus_.With([&](ecat_test::SlaveChain &chain) {
            for (uint8_t *block : {chain.Slave(slave).info, chain.Slave(slave).mem + tavi::ecat::kRegInfo})
                tavi::ecat::PutLe(block + 24, word, 2);
        });
    };
    status(1, tavi::ecat::kInfoBootBit | 0x101);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return c->bootFlag[1].load() == 1; })) << "slave 1 shows boot mode";
    EXPECT_EQ(c->bootFlag[0].load(), 0);
    status(1, 0x101);
    EXPECT_TRUE(test_wait::WaitUntil([&] { return c->bootFlag[1].load() == 0; })) << "slave 1 left boot mode";
    EXPECT_EQ(c->guiReloadCode.load(), 0) << "a status word is no change of the slave set";
    EXPECT_EQ(c->CloseCom(), 0);
    c.reset();
    DeleteFileA((config + "ethercat.rvx").c_str());
}

// The status window's environment menu is grayed while the EtherCAT
// master exists: it is filled anew when the master comes and when it goes.
TEST_F(ComEcat, EnvironmentMenuGrayedWhileTheMasterExists)
{
    auto c = Open("\\Device\\NPF_{TAVI-SIM-0}");
    ASSERT_EQ(c->CloseCom(), 0);
    ASSERT_EQ(c->OpenComStatus(), 0);
    const HWND status = c->statusWindow.load();
    ASSERT_NE(status, nullptr);
    const HMENU env = GetSubMenu(GetMenu(status), 2);
    ASSERT_NE(env, nullptr);
    const auto grayed = [&] {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        return (GetMenuState(env, 0, MF_BYPOSITION) & MF_GRAYED) != 0;
    };
    EXPECT_FALSE(grayed());
    ASSERT_EQ(c->OpenCom(), 0);
    ASSERT_EQ(c->mediumHandle.load(), tavi::kMediumEtherCatLink);
    EXPECT_TRUE(test_wait::WaitUntil(grayed)) << "the master came";
    ASSERT_EQ(c->CloseCom(), 0);
    EXPECT_TRUE(test_wait::WaitUntil([&] { return !grayed(); })) << "the master went";
    DestroyWindow(status);
}

}  // namespace
