// Registry settings and settings files against the test prefix, where
// HKLM\Software\olvanta holds RVX_SAV (a folder inside the build tree).
#include "tavi/core/util/settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavi;

namespace {

// The key below HKEY_LOCAL_MACHINE where the tests put the values that ReadSetting should find.
const char kKey[] = "software\\olvanta";

// A value written for one test and removed after it.
class TempValue {
public:
    // Opens the key, or creates it if missing, and stores size bytes as given, so a string can be
    // written with or without its terminator. A constructor returns nothing, so failure is kept in
    // ok_ and the test has to ask ok() before relying on the value.
    TempValue(HKEY root, const char *key, const char *name, DWORD type, const void *data, DWORD size)
        : root_(root), key_(key), name_(name)
    {
        HKEY k;
        ok_ = RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS;
        if (ok_) {
            ok_ = RegSetValueExA(k, name, 0, type, static_cast<const BYTE *>(data), size) == ERROR_SUCCESS;
            RegCloseKey(k);
        }
    }
    ~TempValue()
    {
        // Opens the key again, as the constructor kept no handle. Only the value is deleted; the
        // key stays, since it may hold other settings.
        HKEY k;
        if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
            RegDeleteValueA(k, name_.c_str());
            RegCloseKey(k);
        }
    }
    bool ok() const { return ok_; }

private:
    HKEY root_;
    // Copies, because the destructor needs both texts after the constructor's arguments may be
    // gone.
    std::string key_, name_;
    bool ok_;
};

std::string SavFolder()
{
    // Starts empty, so a failed read returns an empty string. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    char folder[kSettingSize] = "";
    EXPECT_EQ(ReadSetting("Environment", "RVX_SAV", folder), 1) << "scripts/wine-env.sh sets RVX_SAV";
    return folder;
}

}  // namespace

TEST(ReadSetting, ValuesOfTheMachineKey)
{
    std::string sav = SavFolder();
    EXPECT_FALSE(sav.empty());
    // The settings file test appends file names directly to this folder, so it has to end in a
    // backslash.
    EXPECT_EQ(sav.back(), '\\') << sav;
    EXPECT_NE(sav.find("sav"), std::string::npos) << sav;

    const std::string longText(400, 'x');
    // Stored with its terminator this takes 300 bytes and must come back whole; the 400 characters
    // above must be refused, not cut.
    const std::string fitting(299, 'y');
    const DWORD number = 7;
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    TempValue dword(HKEY_LOCAL_MACHINE, kKey, "TAVI_TEST_DWORD", REG_DWORD, &number, sizeof number);
    TempValue tooLong(HKEY_LOCAL_MACHINE, kKey, "TAVI_TEST_LONG", REG_SZ, longText.c_str(),
                      static_cast<DWORD>(longText.size() + 1));
    TempValue fits(HKEY_LOCAL_MACHINE, kKey, "TAVI_TEST_FITS", REG_SZ, fitting.c_str(),
                   static_cast<DWORD>(fitting.size() + 1));
    TempValue raw(HKEY_LOCAL_MACHINE, kKey, "TAVI_TEST_RAW", REG_SZ, unterminated, sizeof unterminated);
    // The machine key exists: the user's value is not consulted.
    TempValue user(HKEY_CURRENT_USER, "Environment", "TAVI_TEST_USER", REG_SZ, "user", 5);
    // Checked before any reading: a value that was never written would also give 0 and let the
    // refusal cases pass for the wrong reason.
    ASSERT_TRUE(dword.ok() && tooLong.ok() && fits.ok() && raw.ok() && user.ok());

    struct Case {
        const char *name;
        int want;
        std::string text;  // buffer afterwards
    };
    const Case cases[] = {
        {"TAVI_TEST_DWORD", 0, "unchanged"},  // not a string
        {"TAVI_TEST_LONG", 0, "unchanged"},   // longer than the buffer
        {"TAVI_TEST_FITS", 1, fitting},
        {"TAVI_TEST_RAW", 1, "abcd"},         // stored without terminator
        {"TAVI_TEST_USER", 0, "unchanged"},
        {"TAVI_TEST_MISSING", 0, "unchanged"},
    };
    for (const Case &c : cases) {
        // Sixteen bytes more than ReadSetting may use. The 'Z' right behind the limit shows an
        // overrun, and the preset text shows whether a failed read touched the buffer.
        char buffer[kSettingSize + 16];
        std::memset(buffer, 'Z', sizeof buffer);
        std::strcpy(buffer, "unchanged");
        EXPECT_EQ(ReadSetting("Environment", c.name, buffer), c.want) << c.name;
        EXPECT_EQ(std::string(buffer), c.text) << c.name;
        EXPECT_EQ(buffer[kSettingSize], 'Z') << "wrote past the setting buffer";
    }
}

TEST(ReadSetting, UserKeyOnlyWhenTheMachineKeyIsMissing)
{
    // This process sees an empty key in place of HKEY_LOCAL_MACHINE, so that
    // "software\\olvanta" cannot be opened (other test programs are not
    // affected).
    struct MachineKeyStandIn {
        // A key below HKEY_CURRENT_USER, which RegOverridePredefKey puts in the place of the
        // machine root for this process.
        const char *name = "Software\\tavi_test_no_machine_key";
        HKEY key = nullptr;
        MachineKeyStandIn()
        {
            // Either failure leaves key null, directly or through Close, so the one check after
            // the declaration covers both.
            if (RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
                ERROR_SUCCESS)
                key = nullptr;
            else if (RegOverridePredefKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
                Close();
        }
        ~MachineKeyStandIn() { Close(); }
        // Runs from the destructor and after a failed override; a null key makes a second call do
        // nothing.
        void Close()
        {
            if (!key)
                return;
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
            RegCloseKey(key);
            RegDeleteKeyA(HKEY_CURRENT_USER, name);
            key = nullptr;
        }
    } standIn;
    ASSERT_NE(standIn.key, nullptr);

    // Declared after standIn and therefore destroyed before it, while the override still holds.
    // That does no harm, as this value lives below HKEY_CURRENT_USER.
    TempValue user(HKEY_CURRENT_USER, "Environment", "TAVI_TEST_USER", REG_SZ, "user", 5);
    ASSERT_TRUE(user.ok());
    char buffer[kSettingSize] = "unchanged";
    EXPECT_EQ(ReadSetting("Environment", "TAVI_TEST_USER", buffer), 1);
    EXPECT_STREQ(buffer, "user");
    std::strcpy(buffer, "unchanged");
    EXPECT_EQ(ReadSetting("Environment", "TAVI_TEST_MISSING", buffer), 0);
    EXPECT_STREQ(buffer, "unchanged");
    // The first argument names the user's key. With another name the value stored under
    // "Environment" must not be found.
    EXPECT_EQ(ReadSetting("tavi_test_no_such_key", "TAVI_TEST_USER", buffer), 0) << "neither key opens";
    EXPECT_STREQ(buffer, "unchanged");
}

TEST(OpenSettingsFile, NamesGoIntoTheSettingsFolder)
{
    std::string sav = SavFolder();
    // Removes a leftover from an earlier run, so finding the file later proves that this test
    // created it.
    DeleteFileA((sav + "found_test.sav").c_str());

    HANDLE f = OpenSettingsFile("found_test.sav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(f, "abc", 3, &n, nullptr);
    // Opened with share mode 0, the file has to be closed before it can be opened again for
    // reading.
    CloseHandle(f);
    EXPECT_NE(GetFileAttributesA((sav + "found_test.sav").c_str()), INVALID_FILE_ATTRIBUTES);

    // A name holding a backslash is used as it stands.
    std::string full = sav + "found_test.sav";
    f = OpenSettingsFile(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(f, nullptr), 3u);
    CloseHandle(f);
    DeleteFileA(full.c_str());

    // Too long to compose: refused, not cut.
    std::string longName(420, 'n');
    // Cleared first, so the code read below cannot be left over from an earlier call.
    SetLastError(0);
    f = OpenSettingsFile(longName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(MakeFullPath, ResolvesAgainstAFolderWithoutMovingTheProcess)
{
    // The current directory belongs to the whole process; changing it would redirect relative
    // paths elsewhere, so it must be the same at the end.
    char before[MAX_PATH], after[MAX_PATH];
    GetCurrentDirectoryA(sizeof before, before);

    // With the flag true the name ends at the newline, and "rest" is dropped before the folder is
    // put in front.
    char name[400] = "sub\\a.txt\nrest";
    EXPECT_TRUE(MakeFullPath(name, sizeof name, true, "C:\\data"));
    EXPECT_STREQ(name, "C:\\data\\sub\\a.txt");

    // A name with its own drive ignores the folder, but ".." is still resolved: D:\x\..\y.txt
    // becomes D:\y.txt.
    std::strcpy(name, "D:\\x\\..\\y.txt");
    EXPECT_TRUE(MakeFullPath(name, sizeof name, false, "C:\\data"));
    EXPECT_STREQ(name, "D:\\y.txt");

    // The result C:\data\a.txt needs 13 characters and a terminator, more than these 8 bytes.
    char small[8] = "a.txt";
    EXPECT_FALSE(MakeFullPath(small, sizeof small, false, "C:\\data"));
    EXPECT_STREQ(small, "a.txt") << "unchanged when it does not fit";

    // The folder alone has 423 characters, more than the 400 bytes of name. The refusal must again
    // leave the short name as it was.
    std::string longFolder = "C:\\" + std::string(420, 'f');
    std::strcpy(name, "a.txt");
    EXPECT_FALSE(MakeFullPath(name, sizeof name, false, longFolder.c_str()));
    EXPECT_STREQ(name, "a.txt");

    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(before, after);
}
