// The library as a host sees it: loaded with LoadLibrary, reached by export
// names and ordinals, unloaded with FreeLibrary.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include "tests/unit/common/win_files.h"

namespace {

typedef const char *(__cdecl *VerFn)(int);
typedef void(__cdecl *SetMfcModeFn)(void);
typedef char *(__cdecl *GetErrorStrFn)(int, const char *, int, char *, void *);

const char kBanner[] = "Olvantrix TAVI DLL 1.14  ";

// Boxes of this program go to a log file of its own.
class BoxLog {
public:
    BoxLog()
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        path_ = std::string(dir) + "tavi_entry_test_boxes.log";
        DeleteFileA(path_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", path_.c_str());
    }
    ~BoxLog() { DeleteFileA(path_.c_str()); }
    std::string Read() const { return test_files::ReadWholeFile(path_); }

private:
    std::string path_;
};

struct Library {
    HMODULE dll = nullptr;
    VerFn ver = nullptr;
    SetMfcModeFn setMFCmode = nullptr;
    GetErrorStrFn getErrorStr = nullptr;

    void Load()
    {
        dll = LoadLibraryA("tavi.dll");
        ASSERT_NE(dll, nullptr) << GetLastError();
        ver = reinterpret_cast<VerFn>(GetProcAddress(dll, "ver"));
        setMFCmode = reinterpret_cast<SetMfcModeFn>(GetProcAddress(dll, "setMFCmode"));
        getErrorStr = reinterpret_cast<GetErrorStrFn>(GetProcAddress(dll, "GetErrorStr"));
        ASSERT_TRUE(ver && setMFCmode && getErrorStr);
    }

    // FreeLibrary on another thread, so that a hang shows as a failure
    // instead of a stuck test (the guard is generous; it is not a timing).
    static DWORD WINAPI FreeOnThread(LPVOID m) { return FreeLibrary(static_cast<HMODULE>(m)) ? 0 : 1; }
    void Free()
    {
        HANDLE t = CreateThread(nullptr, 0, &FreeOnThread, dll, 0, nullptr);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0) << "FreeLibrary did not return";
        DWORD code = 1;
        GetExitCodeThread(t, &code);
        CloseHandle(t);
        EXPECT_EQ(code, 0u);
        dll = nullptr;
    }
};

}  // namespace

TEST(Entry, ExportsByNameAndOrdinal)
{
    BoxLog log;
    Library lib;
    lib.Load();
    struct Case {
        const char *name;
        int ordinal;
    };
    const Case cases[] = {{"ver", 1}, {"GetErrorStr", 19}, {"setMFCmode", 36}};
    for (const Case &c : cases) {
        FARPROC byName = GetProcAddress(lib.dll, c.name);
        ASSERT_NE(byName, nullptr) << c.name;
        EXPECT_EQ(GetProcAddress(lib.dll, MAKEINTRESOURCEA(c.ordinal)), byName) << c.name;
    }
    lib.Free();
}

// A top-level window of this process with the caption (other test programs
// running at the same time make windows with the same caption).
struct CaptionSearch {
    const char *caption;
    HWND found;
};

BOOL CALLBACK MatchCaption(HWND hwnd, LPARAM arg)
{
    CaptionSearch *s = reinterpret_cast<CaptionSearch *>(arg);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char text[64] = {};
    if (pid == GetCurrentProcessId() && GetWindowTextA(hwnd, text, sizeof text) > 0 &&
        std::string(text) == s->caption) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND OwnWindowWithCaption(const char *caption)
{
    CaptionSearch search = {caption, nullptr};
    EnumWindows(&MatchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(Entry, BannerGetsGuiMarkOnceAcrossLoadCycles)
{
    BoxLog log;
    for (int cycle = 0; cycle < 3; ++cycle) {
        Library lib;
        lib.Load();
        EXPECT_EQ(std::string(lib.ver(0)), kBanner) << "cycle " << cycle;
        lib.setMFCmode();
        EXPECT_EQ(std::string(lib.ver(0)), std::string(kBanner) + " (MFC)");
        HWND main = OwnWindowWithCaption("Olvantrix TAVI DLL 1.14");
        EXPECT_NE(main, nullptr) << "the GUI thread's main window exists once setMFCmode returns";
        lib.setMFCmode();  // a GUI thread runs: nothing more
        EXPECT_EQ(std::string(lib.ver(0)), std::string(kBanner) + " (MFC)");
        lib.Free();  // with the GUI thread running
        EXPECT_FALSE(IsWindow(main)) << "unloading stopped the GUI thread";
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(log.Read().find("Fail to kill winThread"), std::string::npos) << log.Read();
}

TEST(Entry, VerShowsTheBannerInABox)
{
    BoxLog log;
    Library lib;
    lib.Load();
    EXPECT_EQ(std::string(lib.ver(1)), kBanner);
    EXPECT_EQ(log.Read(), std::string("\t") + kBanner + "\t0x00042000\n");  // empty caption, top-most, task-modal
    lib.Free();
}

TEST(Entry, ErrorTextsForTheHost)
{
    BoxLog log;
    Library lib;
    lib.Load();
    char text[300];
    EXPECT_EQ(lib.getErrorStr(156 | 0x40000000, "", 0, text, nullptr), text);
    EXPECT_STREQ(text, "Communication Fail R");
    // A handle that is no controller is not touched: the slave is named by number.
    int garbage = 0;
    lib.getErrorStr(201, "speed", 2, text, &garbage);
    EXPECT_STREQ(text, "Unrecognized variable 'speed' in slave 2");
    std::string longName(5000, 'v');
    lib.getErrorStr(803, longName.c_str(), 0, text, nullptr);
    EXPECT_EQ(std::string(text), "Unrecognized command '" + std::string(99, 'v') + "'");
    EXPECT_EQ(lib.getErrorStr(0, nullptr, 0, nullptr, nullptr), nullptr);
    lib.Free();
}
