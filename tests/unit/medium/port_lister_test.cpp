// The port lister run as an outside program: found only in the folder it is
// given (quoted: the folder has a blank), bounded when it does not signal,
// an empty list when it is missing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tavi/core/medium/serial/port_lister.h"
#include "tavi/core/util/settings.h"

using namespace tavi::medium;

namespace {

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\') + 1);
}

// Folder of the stand-in lister (see CMakeLists.txt).
std::string ListerFolder() { return ProgramFolder() + "fake lister\\"; }

void RemoveResultFile()
{
    HANDLE f = tavi::OpenSettingsFile(kPortListerFile, DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
}

class PortLister : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveResultFile();
        SetEnvironmentVariableA("FAKE_QUMBRA", nullptr);
    }
    void TearDown() override
    {
        RemoveResultFile();
        SetEnvironmentVariableA("FAKE_QUMBRA", nullptr);
        SetCurrentDirectoryA(ProgramFolder().c_str());
    }
};

}  // namespace

TEST_F(PortLister, ReadsWhatTheListerWrote)
{
    std::vector<SSerInfo> list;
    ASSERT_EQ(EnumSerialPorts(list, 1, ListerFolder().c_str(), 5000), kPortListOk);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[1].description, "USB Serial Port (COM24)");
    ASSERT_EQ(RefreshSerialPorts(ListerFolder().c_str(), 5000), kPortListOk);
    EXPECT_EQ(FindSerialPort(23), 0);
    EXPECT_FALSE(IsUsbSerialPort(23));
    EXPECT_TRUE(IsUsbSerialPort(24));
    EXPECT_EQ(FindSerialPort(7), -1);
}

TEST_F(PortLister, FailuresLeaveAnEmptyListWithoutHanging)
{
    std::vector<SSerInfo> list(3);
    // No lister in the folder given: not even the one in the current folder runs.
    SetCurrentDirectoryA(ListerFolder().c_str());
    const DWORD start = GetTickCount();
    EXPECT_EQ(EnumSerialPorts(list, 1, ProgramFolder().c_str(), 5000), kPortListNoStart);
    EXPECT_TRUE(list.empty());
    EXPECT_LT(GetTickCount() - start, 2000u);

    // A lister that never signals: the wait ends at its bound.
    SetEnvironmentVariableA("FAKE_QUMBRA", "silent");
    list.resize(3);
    EXPECT_EQ(EnumSerialPorts(list, 1, ListerFolder().c_str(), 300), kPortListNoSignal);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(RefreshSerialPorts(ListerFolder().c_str(), 300), kPortListNoSignal);
    EXPECT_EQ(FindSerialPort(23), -1);
}
