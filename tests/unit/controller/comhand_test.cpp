// Applying and saving communication settings, on a controller object made
// directly with settings files of the test's own.
#include "tavi/core/controller/rvx_int.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/common/win_files.h"

namespace {

using test_files::ExampleConfig;

using test_files::TempFolder;
using test_files::ReadWholeFile;

class ComSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxLog_ = TempFolder() + "tavi_comhand_test_boxes.log";
        DeleteFileA(boxLog_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", boxLog_.c_str());
        tavi::InitMessageBoxes();
        settingsFile_ = TempFolder() + "tavi_comhand_test_com.sav";
        envFile_ = TempFolder() + "tavi_comhand_test_env.sav";
        DeleteFileA(settingsFile_.c_str());
        DeleteFileA(envFile_.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(settingsFile_.c_str());
        DeleteFileA(envFile_.c_str());
        DeleteFileA(boxLog_.c_str());
    }

    std::unique_ptr<tavi::RvxInt> Make(const std::string &settingsFile)
    {
        return std::unique_ptr<tavi::RvxInt>(new tavi::RvxInt(false, ExampleConfig().c_str(), nullptr,
                                                              settingsFile.c_str(), envFile_.c_str()));
    }

    std::string Boxes() const { return ReadWholeFile(boxLog_); }

    std::string settingsFile_;
    std::string envFile_;
    std::string boxLog_;
};

tavi::CommSettings ChangedRecord()
{
    tavi::CommSettings s = tavi::DefaultCommSettings();
    s.comPort = 12;
    s.baudIndex = 40;  // sanitised to 13
    s.medium = tavi::kMediumCan;
    s.retryPause = 33;
    s.comOn = 1;
    s.localSending = 1;
    std::memcpy(s.ipAddress, "0123456789abcdefXX", sizeof s.ipAddress);  // no terminator
    return s;
}

}  // namespace

TEST_F(ComSettings, ApplyingSavesUnlessAskedNotTo)
{
    auto c = Make(settingsFile_);
    EXPECT_EQ(c->Settings().comPort, 1) << "no file: the defaults";

    // Mode -1 applies without writing the file.
    EXPECT_EQ(c->ApplyComSetup(ChangedRecord(), -1), 0);
    EXPECT_EQ(c->Settings().comPort, 12);
    EXPECT_EQ(c->Settings().baudIndex, 13);
    EXPECT_STREQ(c->Settings().ipAddress, "0123456789abcde");
    EXPECT_EQ(GetFileAttributesA(settingsFile_.c_str()), INVALID_FILE_ATTRIBUTES);

    // Mode 0 writes the 608 bytes of the sanitised record first.
    tavi::CommSettings r = ChangedRecord();
    r.retries = 3;
    EXPECT_EQ(c->ApplyComSetup(r, 0), 0);
    std::string bytes = ReadWholeFile(settingsFile_);
    ASSERT_EQ(bytes.size(), sizeof(tavi::CommSettings));
    tavi::CommSettings stored;
    std::memcpy(&stored, bytes.data(), sizeof stored);
    EXPECT_EQ(stored.comPort, 12);
    EXPECT_EQ(stored.baudIndex, 13);
    EXPECT_EQ(stored.retries, 3);
    EXPECT_EQ(stored.ipAddress[15], '\0');
    c.reset();

    // The next controller starts from the file.
    c = Make(settingsFile_);
    EXPECT_EQ(c->Settings().comPort, 12);
    EXPECT_EQ(c->Settings().retries, 3);
    EXPECT_EQ(c->Settings().retryPause, 33);

    // Mode 1 goes to a Remote Net server: without one nothing changes.
    tavi::CommSettings other = ChangedRecord();
    other.comPort = 5;
    EXPECT_EQ(c->ApplyComSetup(other, 1), 1);
    EXPECT_EQ(c->Settings().comPort, 12);
    // The record selects CAN, which each apply opens: without a bus to join
    // (no TAVI_CANBUS_PORT) the library refuses the channel and says so.
    const std::string noBus = "canOpenChannel: \tno CAN bus to join (TAVI_CANBUS_PORT)\t0x00040000\n";
    EXPECT_EQ(Boxes(), noBus + noBus);
}

TEST_F(ComSettings, UnwritableFileIsReportedAndTheSettingsStillApply)
{
    std::string unwritable = TempFolder() + "tavi_comhand_no_such_folder\\com.sav";
    auto c = Make(unwritable);
    EXPECT_EQ(c->ApplyComSetup(ChangedRecord(), 0), 0);
    EXPECT_EQ(c->Settings().comPort, 12);
    // (the log writes a backslash as two)
    EXPECT_NE(Boxes().find("Fail to open file '"), std::string::npos) << Boxes();
    EXPECT_NE(Boxes().find("no_such_folder\\\\com.sav' to save com setup"), std::string::npos) << Boxes();
}

TEST_F(ComSettings, WithoutSettingsFileCommunicationIsOnAndLocalSendingAllowed)
{
    auto c = Make(settingsFile_);  // no file there
    EXPECT_EQ(c->Settings().comOn, 1);
    EXPECT_EQ(c->Settings().localSending, 1);
    EXPECT_EQ(c->Settings().answerTimeout, tavi::DefaultCommSettings().answerTimeout);
}

TEST_F(ComSettings, RecentListFollowsTheConfiguration)
{
    // A controller made with a folder records its configuration in the
    // recent list, which is saved when it is deleted; one made without a
    // folder then takes the configuration from the list.
    Make(settingsFile_).reset();
    auto c = std::unique_ptr<tavi::RvxInt>(
        new tavi::RvxInt(false, nullptr, nullptr, settingsFile_.c_str(), envFile_.c_str()));
    ASSERT_TRUE(c->ConfigurationLoaded()) << Boxes();
    char text[tavi::kCnfTextSize];
    c->GetCnfFileName(text, sizeof text);
    EXPECT_EQ(std::string(text), ExampleConfig() + "system.rvx");
    char name[25];
    ASSERT_TRUE(c->SlaveName(1, name, sizeof name));
    EXPECT_STREQ(name, "axis");
    EXPECT_FALSE(c->SlaveName(5, name, sizeof name));
    EXPECT_FALSE(c->SlaveName(32, name, sizeof name));
}

TEST_F(ComSettings, ReloadCodesOnTheGuiThread)
{
    auto c = Make(settingsFile_);
    struct Case {
        int code;
        bool mayRunSlowReload;
        int after;
    } cases[] = {
        {10, false, 10},  // an EtherCAT reload waits while another reload runs
        {10, true, 0}, {5, true, 0}, {5, false, 0}, {6, true, 0}, {8, true, 0}, {3, true, 3},
    };
    for (const Case &k : cases) {
        c->guiReloadCode.store(k.code);
        c->OnGuiReload(k.mayRunSlowReload);
        EXPECT_EQ(c->guiReloadCode.load(), k.after) << k.code << " " << k.mayRunSlowReload;
    }
    char name[25];
    ASSERT_TRUE(c->SlaveName(0, name, sizeof name)) << "the reloads kept a database";
    EXPECT_STREQ(name, "drive");
    EXPECT_EQ(Boxes(), "");
}

TEST_F(ComSettings, ReloadAskedForStartsMessagePollingAgain)
{
    // The message-number scan switches polling off on a slave without
    // "s_msgnum"; only a reload the host asks for (flag 1) turns it on again.
    auto c = Make(settingsFile_);
    tavi::CommSettings s = c->Settings();
    s.msgPolling = 0;
    c->SetComSettings(s);
    EXPECT_EQ(c->ReloadDatabase(0), 0);
    EXPECT_EQ(c->Settings().msgPolling, 0);
    EXPECT_EQ(c->ReloadDatabase(1), 0);
    EXPECT_EQ(c->Settings().msgPolling, 1);
    EXPECT_EQ(Boxes(), "");
}
