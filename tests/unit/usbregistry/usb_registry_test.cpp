/*
 * Runs CUsbRegistry on the real registry below HKEY_LOCAL_MACHINE, so the account needs write
 * access there. Values go in and out through the class, and direct registry calls prepare or
 * inspect the stored form where the class would hide it. Message boxes are diverted to a file by
 * an environment variable, so a test can tell whether one was shown and with what text. The
 * class's read and write calls return 1 on success and 0 on failure.
 */
#include "usbtools/common/usb_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using usbtools::CUsbRegistry;

namespace {

const char kKey[] = "SOFTWARE\\Vostrel GmbH\\USB";
// The class takes sub-keys relative to kKey, so it is given kSub; the direct registry calls need
// the full kSubPath.
const char kSub[] = "registry test";
const std::string kSubPath = std::string(kKey) + "\\" + kSub;

// Each test works in its own sub-key and catches message boxes in a file.
class UsbRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        boxLog_ = std::string(dir) + "usbregistry_test_boxes.txt";
        std::remove(boxLog_.c_str());
        _putenv_s("USBTOOLS_MSGBOX_LOG", boxLog_.c_str());
        // Also deleted before the test, so that values left by an aborted run cannot satisfy a
        // read.
        RegDeleteTreeA(CUsbRegistry::GetRootKey(), kSubPath.c_str());
    }
    void TearDown() override
    {
        RegDeleteTreeA(CUsbRegistry::GetRootKey(), kSubPath.c_str());
        std::remove(boxLog_.c_str());
    }

    std::string Boxes() const
    {
        // If no box was shown the file does not exist; the stream then yields nothing and the
        // result is "".
        std::ifstream in(boxLog_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Stores raw bytes as a value of the given type in the test's sub-key.
    static void SetRaw(const char *name, DWORD type, const void *data, DWORD size)
    {
        HKEY key;
        // A failed ASSERT ends only this helper, not the test that called it.
        ASSERT_EQ(RegCreateKeyExA(CUsbRegistry::GetRootKey(), kSubPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string boxLog_;
};

}  // namespace

TEST_F(UsbRegistryTest, ConstructorMakesTheKey)
{
    CUsbRegistry registry;
    EXPECT_EQ(CUsbRegistry::GetRootKey(), HKEY_LOCAL_MACHINE);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Boxes(), "");
}

TEST_F(UsbRegistryTest, ValuesRoundTrip)
{
    CUsbRegistry registry;
    EXPECT_EQ(registry.WriteDword("d", 0xDEADBEEF, kSub), 1);
    EXPECT_EQ(registry.WriteString("s", "hello", kSub), 1);
    // The zero bytes inside would cut the data short if it were handled as text.
    const unsigned char bytes[5] = {1, 0, 2, 0, 3};
    EXPECT_EQ(registry.WriteBinary("b", bytes, sizeof bytes, kSub), 1);

    DWORD d = 0;
    EXPECT_EQ(registry.ReadDword("d", &d, kSub), 1);
    EXPECT_EQ(d, 0xDEADBEEFu);
    std::string s = "old";
    EXPECT_EQ(registry.ReadString("s", s, kSub), 1);
    EXPECT_EQ(s, "hello");
    unsigned char back[5] = {};
    EXPECT_EQ(registry.ReadBinary("b", back, sizeof back, kSub), 1);
    EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);

    // The string is stored with its terminator.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSubPath.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Five letters and the NUL.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Boxes(), "");
}

TEST_F(UsbRegistryTest, WrongTypeLengthOrMissingValueReadsNothing)
{
    CUsbRegistry registry;
    registry.WriteString("s", "1", kSub);
    registry.WriteDword("d", 7, kSub);
    const unsigned char bytes[4] = {1, 2, 3, 4};
    registry.WriteBinary("b", bytes, sizeof bytes, kSub);

    DWORD d = 99;
    EXPECT_EQ(registry.ReadDword("s", &d, kSub), 0);
    EXPECT_EQ(registry.ReadDword("missing", &d, kSub), 0);
    EXPECT_EQ(registry.ReadDword("d", &d, "no such sub-key"), 0);
    // A failed ReadDword leaves the caller's variable as it was, unlike ReadString below, which
    // empties it.
    EXPECT_EQ(d, 99u);
    std::string s = "old";
    EXPECT_EQ(registry.ReadString("d", s, kSub), 0);
    EXPECT_EQ(s, "");
    unsigned char shorter[3], longer[6];
    // The size must match exactly: four stored bytes are refused for a buffer of three and for one
    // of six. The value "d" has the right four bytes but is a DWORD, so its type rules it out.
    EXPECT_EQ(registry.ReadBinary("b", shorter, sizeof shorter, kSub), 0);
    EXPECT_EQ(registry.ReadBinary("b", longer, sizeof longer, kSub), 0);
    EXPECT_EQ(registry.ReadBinary("d", longer, 4, kSub), 0);
}

TEST_F(UsbRegistryTest, StringsAreAlwaysTerminated)
{
    CUsbRegistry registry;
    // Stored without a terminator; with the one the registry may add, it
    // fills the whole read buffer.
    std::string full(4094, 'x');
    // size() leaves out the terminator, as does the 3 for "abc"; the long value is stored with it,
    // by size() + 1.
    SetRaw("full", REG_SZ, full.data(), static_cast<DWORD>(full.size()));
    SetRaw("short", REG_SZ, "abc", 3);
    std::string tooLong(5000, 'y');
    SetRaw("long", REG_SZ, tooLong.c_str(), static_cast<DWORD>(tooLong.size() + 1));

    std::string s;
    EXPECT_EQ(registry.ReadString("short", s, kSub), 1);
    EXPECT_EQ(s, "abc");
    // A longer string read before must not show through.
    EXPECT_EQ(registry.ReadString("full", s, kSub), 1);
    EXPECT_EQ(s, full);
    EXPECT_EQ(registry.ReadString("short", s, kSub), 1);
    EXPECT_EQ(s, "abc");
    // 5001 bytes are more than the read takes, so it fails, and the "abc" from the read before is
    // cleared.
    EXPECT_EQ(registry.ReadString("long", s, kSub), 0);
    EXPECT_EQ(s, "");
}

TEST_F(UsbRegistryTest, FailedWriteShowsTheBoxAndReportsFailure)
{
    CUsbRegistry registry;
    // A key name component longer than the registry allows cannot be made.
    std::string badSub = std::string(kSub) + "\\" + std::string(300, 'k');
    // Registry key names end at 255 characters, so 300 cannot work. The bad name sits below kSub,
    // so TearDown also removes whatever was created on the way to it.
    EXPECT_EQ(registry.WriteDword("d", 1, badSub.c_str()), 0);
    EXPECT_EQ(Boxes(), "\tCan't open Registry\t0x0\n");
}
