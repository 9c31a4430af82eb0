// The registry class when its key cannot be made: a volatile parent key
// refuses non-volatile children, which stands in for a user without the
// right to create the key. Its own program, since the fallback to
// HKEY_CURRENT_USER holds for the rest of the process.
#include "usbtools/common/usb_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using usbtools::CUsbRegistry;

namespace {

const char kMaker[] = "SOFTWARE\\Vostrel GmbH";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);  // text mode: line ends read as "\n"
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the maker's key under root by an empty volatile one.
bool MakeMakerKeyVolatile(HKEY root)
{
    RegDeleteTreeA(root, kMaker);
    RegDeleteKeyA(root, kMaker);
    HKEY key;
    if (RegCreateKeyExA(root, kMaker, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    HKEY child;
    LONG rc = RegCreateKeyExA(key, "probe", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                              nullptr);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(child);
        RegDeleteKeyA(key, "probe");
    }
    RegCloseKey(key);
    return rc != ERROR_SUCCESS;
}

void RemoveMakerKeys()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegDeleteTreeA(root, kMaker);
        RegDeleteKeyA(root, kMaker);
    }
}

// Runs a program of the build folder with stdout into a file; its exit code.
long RunProgram(const std::string &program, const std::string &commandLine, const std::string &outPath)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path = self;
    path = path.substr(0, path.find_last_of('\\') + 1) + program;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    if (!CreateProcessA(path.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(out);
        return 1000;
    }
    DWORD code = 1001;
    if (WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1001);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(out);
    return static_cast<LONG>(code);
}

}  // namespace

TEST(UsbRegistryFallback, CurrentUserThenNeitherRoot)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string boxLog = std::string(dir) + "usbregistry_fallback_boxes.txt";
    const std::string outLog = std::string(dir) + "usbregistry_fallback_out.txt";
    std::remove(boxLog.c_str());
    _putenv_s("USBTOOLS_MSGBOX_LOG", boxLog.c_str());
    RemoveMakerKeys();
    if (!MakeMakerKeyVolatile(HKEY_LOCAL_MACHINE)) {
        RemoveMakerKeys();
        GTEST_SKIP() << "this registry lets non-volatile keys live under volatile ones";
    }

    {
        CUsbRegistry registry;
        EXPECT_EQ(CUsbRegistry::GetRootKey(), HKEY_CURRENT_USER);
        EXPECT_EQ(registry.WriteDword("value", 5), 1);
        DWORD v = 0;
        EXPECT_EQ(registry.ReadDword("value", &v), 1);
        EXPECT_EQ(v, 5u);
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Vostrel GmbH\\USB", 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(ReadFile(boxLog), "");
    }

    ASSERT_TRUE(MakeMakerKeyVolatile(HKEY_CURRENT_USER));
    {
        CUsbRegistry registry;
        EXPECT_EQ(ReadFile(boxLog), "ERROR\tRegistry open error\t0x0\n");
        DWORD v = 7;
        EXPECT_EQ(registry.ReadDword("value", &v), 0);
        EXPECT_EQ(v, 7u);
        EXPECT_EQ(registry.WriteDword("value", 1), 0);
        EXPECT_EQ(ReadFile(boxLog), "ERROR\tRegistry open error\t0x0\n\tCan't open Registry\t0x0\n");
    }

    // The switch program reports a registry write that failed, instead of
    // counting it as done.
    std::remove(boxLog.c_str());
    EXPECT_EQ(RunProgram("Dravelctl.exe", "Dravelctl -n 08-1f-000012a7- 1", outLog), -1);
    EXPECT_EQ(ReadFile(outLog), "Dravel cannot be reached\n");
    const std::string boxes = ReadFile(boxLog);
    EXPECT_NE(boxes.find("\tCan't open Registry\t"), std::string::npos) << boxes;

    RemoveMakerKeys();
    std::remove(boxLog.c_str());
    std::remove(outLog.c_str());
}
