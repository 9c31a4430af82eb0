// The controller exports as a host sees them: tavi.dll loaded with
// LoadLibrary, the demo network of examples/config as the database, the
// settings file in the folder of the "RVX_SAV" setting.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "tests/unit/common/win_files.h"

namespace {

using test_files::ExampleConfig;

using test_files::TempFolder;
using test_files::ReadWholeFile;
using test_files::WriteWholeFile;

typedef void *(__cdecl *OpenRvxFn)(const char *, const char *);
typedef void(__cdecl *DeleteRvxFn)(void *, int);
typedef int(__cdecl *SetModeExFn)(int, int, int);
typedef void(__cdecl *UpdateDataBaseFn)(void *);
typedef int(__cdecl *GetRvxCnfFnameFn)(char *, void *);
typedef int(__cdecl *GetSlaveFnameFn)(char *, int, void *);
typedef int(__cdecl *GetVarAddrFn)(const char *, int, int *, void *);
typedef int(__cdecl *DisErrMsgBoxFn)(int);
typedef int(__cdecl *SetComParFn)(int, int, int, int, int, int, int, int, int, int, int, void *);
typedef int(__cdecl *SetComParExFn)(int, int, int, int, int, int, int, int, int, int, int, const char *, int, int,
                                    void *);
typedef int(__cdecl *GetComParFn)(int *, int *, int *, int *, int *, int *, int *, int *, int *, int *, int *,
                                  void *);
typedef int(__cdecl *GetComParExFn)(int *, int *, int *, int *, int *, int *, int *, int *, int *, int *, int *,
                                    char *, int *, int *, void *);
typedef void(__cdecl *SetMfcModeFn)(void);
typedef int(__cdecl *PortFn)(void *);
typedef int(__cdecl *HisStartFn)(const char *, int, int, int, void *);

// The folder of a settings file: the "RVX_SAV" setting.
std::string SavFolder()
{
    char value[400] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "software\\olvanta", "RVX_SAV", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::string();
    return value;
}

// Boxes of this program go to a log file of its own; the settings files the
// tests touch in the settings folder are put back afterwards.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxLog_ = TempFolder() + "tavi_controller_test_boxes.log";
        DeleteFileA(boxLog_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", boxLog_.c_str());
        sav_ = SavFolder();
        ASSERT_FALSE(sav_.empty()) << "RVX_SAV is not set in this prefix";
        for (const char *name : {"comtavi.sav", "wddbtavi.sav"}) {
            std::string path = sav_ + name;
            saved_.push_back({path, GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES, ReadWholeFile(path)});
            DeleteFileA(path.c_str());
        }
        Load();
    }

    void TearDown() override
    {
        if (dll) {
            deleteRVX(nullptr, 1);
            FreeLibrary(dll);
        }
        for (const SavedFile &f : saved_) {
            DeleteFileA(f.path.c_str());
            if (f.existed)
                WriteWholeFile(f.path, f.data);
        }
        DeleteFileA(boxLog_.c_str());
    }

    void Load()
    {
        dll = LoadLibraryA("tavi.dll");
        ASSERT_NE(dll, nullptr) << GetLastError();
        openRVX = Get<OpenRvxFn>("openRVX", 2);
        deleteRVX = Get<DeleteRvxFn>("deleteRVX", 4);
        setComPar = Get<SetComParFn>("setComPar", 9);
        getComPar = Get<GetComParFn>("getComPar", 10);
        getRvxCnfFname = Get<GetRvxCnfFnameFn>("getRvxCnfFname", 17);
        getSlaveFname = Get<GetSlaveFnameFn>("getSlaveFname", 18);
        GetVarAddr = Get<GetVarAddrFn>("GetVarAddr", 20);
        disErrMsgBox = Get<DisErrMsgBoxFn>("disErrMsgBox", 34);
        disAllErrMsgBox = Get<DisErrMsgBoxFn>("disAllErrMsgBox", 42);
        setMFCmode = Get<SetMfcModeFn>("setMFCmode", 36);
        setComParEx = Get<SetComParExFn>("setComParEx", 37);
        getComParEx = Get<GetComParExFn>("getComParEx", 38);
        setModeEx = Get<SetModeExFn>("setModeEx", 69);
        updateDataBase = Get<UpdateDataBaseFn>("updateDataBase", 82);
        openPort = Get<PortFn>("openPort", 11);
        closePort = Get<PortFn>("closePort", 12);
        HisStart = Get<HisStartFn>("HisStart", 78);
        HisStop = Get<PortFn>("HisStop", 79);
        HisSave = Get<PortFn>("HisSave", 80);
        HisView = Get<PortFn>("HisView", 81);
    }

    // An export by name, checked against its ordinal.
    template <typename T>
    T Get(const char *name, int ordinal)
    {
        FARPROC p = GetProcAddress(dll, name);
        EXPECT_NE(p, nullptr) << name;
        EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), p) << name;
        return reinterpret_cast<T>(p);
    }

    std::string Boxes() const { return ReadWholeFile(boxLog_); }

    std::string CnfName(void *h)
    {
        char text[400] = {};
        EXPECT_EQ(getRvxCnfFname(text, h), 0);
        return text;
    }

    std::string SlaveName(int slave, void *h)
    {
        char name[25] = "junk";
        int r = getSlaveFname(name, slave, h);
        return r == 0 ? std::string(name) : "result " + std::to_string(r) + " '" + name + "'";
    }

    // Every value of getComParEx in one vector (IP address aside).
    std::vector<int> ComPar(void *h, std::string *ip = nullptr)
    {
        std::vector<int> v(13, -7777);
        char addr[16] = "untouched";
        EXPECT_EQ(getComParEx(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], addr,
                              &v[11], &v[12], h),
                  0);
        if (ip)
            *ip = addr;
        return v;
    }

    HMODULE dll = nullptr;
    OpenRvxFn openRVX = nullptr;
    DeleteRvxFn deleteRVX = nullptr;
    SetModeExFn setModeEx = nullptr;
    UpdateDataBaseFn updateDataBase = nullptr;
    PortFn openPort = nullptr;
    PortFn closePort = nullptr;
    HisStartFn HisStart = nullptr;
    PortFn HisStop = nullptr;
    PortFn HisSave = nullptr;
    PortFn HisView = nullptr;
    GetRvxCnfFnameFn getRvxCnfFname = nullptr;
    GetSlaveFnameFn getSlaveFname = nullptr;
    GetVarAddrFn GetVarAddr = nullptr;
    DisErrMsgBoxFn disErrMsgBox = nullptr;
    DisErrMsgBoxFn disAllErrMsgBox = nullptr;
    SetComParFn setComPar = nullptr;
    SetComParExFn setComParEx = nullptr;
    GetComParFn getComPar = nullptr;
    GetComParExFn getComParEx = nullptr;
    SetMfcModeFn setMFCmode = nullptr;
    std::string sav_;

private:
    struct SavedFile {
        std::string path;
        bool existed;
        std::string data;
    };
    std::vector<SavedFile> saved_;
    std::string boxLog_;
};

using ControllerExports = Fixture;

TEST_F(ControllerExports, WithoutControllerEveryCallReturnsMinusOne)
{
    // No controller exists; a null handle and handles that are no controller
    // (a stack word, a freed-looking pointer) are refused without being read.
    int junkWord = 0x12345678;
    void *handles[] = {nullptr, &junkWord, reinterpret_cast<void *>(static_cast<intptr_t>(0x10))};
    for (void *h : handles) {
        char text[400] = "untouched";
        int value = 4242;
        char ip[16] = "untouched";
        EXPECT_EQ(getRvxCnfFname(text, h), -1);
        EXPECT_EQ(getSlaveFname(text, 0, h), -1);
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(setComPar(1, 8, 1, 0, 0, 0, 0, 0, 150, 250, 8, h), -1);
        EXPECT_EQ(setComParEx(1, 8, 1, 0, 0, 0, 0, 0, 150, 250, 8, "10.0.0.1", 10001, 0, h), -1);
        EXPECT_EQ(getComPar(&value, &value, &value, &value, &value, &value, &value, &value, &value, &value, &value,
                            h),
                  -1);
        EXPECT_EQ(getComParEx(&value, &value, &value, &value, &value, &value, &value, &value, &value, &value, &value,
                              ip, &value, &value, h),
                  -1);
        EXPECT_EQ(value, 4242);
        EXPECT_STREQ(ip, "untouched");
        EXPECT_EQ(HisStart("x.log", 1000, 10, 0, h), -1);
        EXPECT_EQ(HisStop(h), -1);
        EXPECT_EQ(HisSave(h), -1);
        EXPECT_EQ(HisView(h), -1);
        updateDataBase(h);
        deleteRVX(h, 0);
    }
    EXPECT_EQ(junkWord, 0x12345678);
    EXPECT_EQ(setModeEx(7, 0x1234, 99), 0);
    EXPECT_EQ(setModeEx(0, 0, 0), 0);
    EXPECT_EQ(Boxes(), "");
}

TEST_F(ControllerExports, DatabaseOfTheDemoNetwork)
{
    std::string folder = ExampleConfig();
    void *h = openRVX(folder.c_str(), "system.rvx");
    ASSERT_NE(h, nullptr) << Boxes();
    EXPECT_EQ(CnfName(h), folder + "system.rvx");
    EXPECT_EQ(CnfName(nullptr), folder + "system.rvx") << "the new controller is the default";
    struct Case {
        int slave;
        const char *expected;
    } cases[] = {{0, "drive"}, {1, "axis"}, {2, "axis"}, {3, ""}, {31, ""}, {32, "result 31 ''"}, {-1, "result 31 ''"}};
    for (const Case &c : cases)
        EXPECT_EQ(SlaveName(c.slave, h), c.expected) << "slave " << c.slave;
    EXPECT_EQ(getRvxCnfFname(nullptr, h), -1);
    EXPECT_EQ(getSlaveFname(nullptr, 0, h), -1);
    // The variables of each slave as its files give them: its own user
    // variables, the shared description of slaves 1 and 2 without what the
    // lower slave keeps for itself, nothing of the other kind of board.
    struct Var {
        const char *name;
        int slave;
        int address;
    } vars[] = {
        {"speed", 0, 0x20000102}, {"kp", 0, 0x20000400},    {"table[3]", 0, 0x20000203},
        {"hidden_x", 0, -100},    {"pos", 0, -100},         {"local_cal", 1, 0x20000120},
        {"local_cal", 2, -100},   {"jog", 1, 0x20000140},   {"jog", 2, -100},
        {"jog2", 2, 0x20000142},  {"trace[3]", 2, 0x20000306}, {"speed", 3, -100},
    };
    for (const Var &v : vars)
        EXPECT_EQ(GetVarAddr(v.name, v.slave, nullptr, h), v.address) << v.name << " on " << v.slave;

    updateDataBase(h);  // rebuilt whole from the same files
    EXPECT_EQ(SlaveName(2, nullptr), "axis");
    EXPECT_EQ(Boxes(), "") << "the demo network loads without errors";

    deleteRVX(h, 0);
    EXPECT_EQ(getSlaveFname(nullptr, 0, h), -1) << "a deleted controller is no handle any more";
    // The recent list now names the demo network: a controller made without
    // a folder takes it from there.
    void *again = openRVX(nullptr, nullptr);
    ASSERT_NE(again, nullptr) << Boxes();
    EXPECT_EQ(CnfName(again), folder + "system.rvx");
    deleteRVX(again, 0);
}

TEST_F(ControllerExports, UpdateRebuildsFromTheFilesAndSlaveErrorsKeepTheController)
{
    // A configuration whose slaves have no variable files: the controller is
    // made all the same and the missing files are reported.
    std::string folder = TempFolder() + "tavi_controller_update\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(folder + "net.rvx", "alpha 0\n"));
    void *h = openRVX(folder.c_str(), "net.rvx");
    ASSERT_NE(h, nullptr) << Boxes();
    EXPECT_NE(Boxes().find("RVX: Fail to load *.VRS file(s) for slave 0"), std::string::npos) << Boxes();
    EXPECT_EQ(SlaveName(0, h), "alpha");
    EXPECT_EQ(CnfName(h), folder + "net.rvx");

    ASSERT_TRUE(WriteWholeFile(folder + "net.rvx", "beta 3\n"));
    std::string before = Boxes();
    updateDataBase(nullptr);
    EXPECT_EQ(SlaveName(0, h), "");
    EXPECT_EQ(SlaveName(3, h), "beta");
    EXPECT_NE(Boxes().substr(before.size()).find("for slave 3"), std::string::npos) << Boxes();
    deleteRVX(h, 0);
    DeleteFileA((folder + "net.rvx").c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST_F(ControllerExports, UnreadableConfigurationIsReportedAndGivesAnEmptyController)
{
    std::string broken = TempFolder() + "tavi_controller_broken\\";
    CreateDirectoryA(broken.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(broken + "system.rvx", "drive x\n"));
    std::string missing = TempFolder() + "tavi_controller_no_such_folder\\";

    void *good = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(good, nullptr);
    struct Case {
        std::string folder;
        const char *boxText;
    } cases[] = {{missing, "Canot open configuration file"}, {broken, "Syntex error"}};
    // disAllErrMsgBox switches the same boxes (and the version window too).
    for (int disable = 0; disable <= 3; ++disable) {
        DisErrMsgBoxFn boxSwitch = disable < 2 ? disErrMsgBox : disAllErrMsgBox;
        EXPECT_EQ(boxSwitch(disable & 1), (disable & 1) ? 0 : 1);
        for (const Case &c : cases) {
            std::string before = Boxes();
            void *h = openRVX(c.folder.c_str(), nullptr);
            ASSERT_NE(h, nullptr) << c.folder;
            std::string added = Boxes().substr(before.size());
            EXPECT_NE(added.find("(beep)"), std::string::npos) << added;
            if (disable & 1)
                EXPECT_EQ(added.find(c.boxText), std::string::npos) << added;
            else
                EXPECT_NE(added.find(c.boxText), std::string::npos) << added;
            // The new controller is the default and knows no slave; the
            // earlier one still answers through its handle.
            EXPECT_EQ(SlaveName(0, nullptr), "");
            EXPECT_EQ(SlaveName(0, good), "drive");
            deleteRVX(h, 0);
        }
    }
    EXPECT_EQ(disErrMsgBox(0), 1);
    deleteRVX(good, 0);
    DeleteFileA((broken + "system.rvx").c_str());
    RemoveDirectoryA(broken.c_str());
}

TEST_F(ControllerExports, SettingsFileIsReadWhenTheControllerIsMade)
{
    // No file: the defaults.
    void *h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    std::string ip;
    EXPECT_EQ(ComPar(h, &ip), (std::vector<int>{1, 8, 1, 0x120, 0x160, 7, 1, 0, 150, 250, 8, 10001, 0}));
    EXPECT_EQ(ip, "");
    deleteRVX(h, 0);

    // A record with values out of range and an unterminated address; the
    // bytes from the remote port on are missing (their defaults stay).
    std::string record(92, '\0');
    auto put = [&](int offset, int32_t v) { std::memcpy(&record[offset], &v, 4); };
    put(0, 7);                          // COM port
    put(4, 3);                          // baud index
    put(8, 2);                          // medium CAN
    put(12, 40);                        // answer time-out
    put(32, 0);                         // retries 0 -> 8
    std::memcpy(&record[36], "1234567890123456", 16);  // fills the field: cut to 15
    put(60, 77);                        // retry pause
    put(76, 3);                         // CAN bit rate
    put(80, 4);                         // CAN flags 4 -> flag 0
    ASSERT_TRUE(WriteWholeFile(sav_ + "comtavi.sav", record));
    h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ComPar(h, &ip), (std::vector<int>{7, 3, 2, 0, 0, 3, 0, 0, 40, 77, 8, 10001, 0}));
    EXPECT_EQ(ip, "123456789012345");
    // setComPar applies without saving: the file keeps its bytes.
    EXPECT_EQ(setComPar(9, 5, 2, 0x100, 0x200, 1, 1, 0, 100, 10, 3, h), 0);
    EXPECT_EQ(ReadWholeFile(sav_ + "comtavi.sav"), record);
    deleteRVX(h, 0);
}

TEST_F(ControllerExports, SettingsCallsClampAndReadBack)
{
    void *h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    struct Case {
        const char *what;
        int in[11];      // setComPar's values
        int out[11];     // getComPar's values
    } cases[] = {
        {"in range", {3, 4, 2, 0x100, 0x140, 5, 1, 99, 200, 50, 20}, {3, 4, 2, 0x100, 0x140, 5, 1, 0, 200, 50, 20}},
        {"baud 20, CAN bit rate 9, CAN flag off",
         {3, 20, 2, 0x100, 0x140, 9, 0, 0, 200, 50, 20},
         {3, 13, 2, 0x100, 0x140, 7, 0, 0, 200, 50, 20}},
        {"baud -3, any non-zero CAN flag, retries 151",
         {3, -3, 2, 0x100, 0x140, 0, 5, 0, 200, 50, 151},
         {3, 0, 2, 0x100, 0x140, 0, 1, 0, 200, 50, 8}},
    };
    for (const Case &c : cases) {
        const int *i = c.in;
        EXPECT_EQ(setComPar(i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7], i[8], i[9], i[10], h), 0) << c.what;
        int o[11];
        EXPECT_EQ(getComPar(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10], h), 0);
        EXPECT_EQ(std::vector<int>(o, o + 11), std::vector<int>(c.out, c.out + 11)) << c.what;
    }
    // Null pointers skip their values.
    EXPECT_EQ(getComPar(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, h),
              0);

    // The extended call: address, remote port, no-delay. Medium 3 opens the
    // Ethernet link; nothing answers on 127.0.0.254 (no simulator takes that
    // address): the link check gives 157.
    std::string ip;
    EXPECT_EQ(setComParEx(4, 8, 3, 0, 0, 0, 1, 0, 300, 100, 5, "127.0.0.254", 10001, 1, h), 157);
    EXPECT_EQ(ComPar(h, &ip), (std::vector<int>{4, 8, 3, 0, 0, 0, 1, 0, 300, 100, 5, 10001, 1}));
    EXPECT_EQ(ip, "127.0.0.254");
    EXPECT_EQ(setComParEx(4, 8, 3, 0, 0, 0, 1, 0, 300, 100, 5, nullptr, 30000, 0, h), 157);
    EXPECT_EQ(ComPar(h, &ip), (std::vector<int>{4, 8, 3, 0, 0, 0, 1, 0, 300, 100, 5, 30000, 0}));
    EXPECT_EQ(ip, "127.0.0.254") << "a null address keeps the stored one";
    EXPECT_EQ(setComParEx(4, 8, 3, 0, 0, 0, 1, 0, 300, 100, 5, "127.000.000.2541234", 30000, 0, h), 157);
    ComPar(h, &ip);
    EXPECT_EQ(ip, "127.000.000.254") << "at most 15 characters, terminated";
    // The plain call after the extended one keeps the Ethernet values.
    EXPECT_EQ(setComPar(4, 8, 3, 0, 0, 0, 1, 0, 300, 100, 5, h), 157);
    EXPECT_EQ(ComPar(h, &ip)[11], 30000);

    // With a GUI thread the apply request runs there and the call still
    // returns the link check.
    setMFCmode();
    EXPECT_EQ(setComPar(6, 2, 2, 0, 0, 0, 0, 0, 120, 60, 9, h), 0);
    EXPECT_EQ(ComPar(h)[0], 6);
    EXPECT_EQ(ComPar(h)[10], 9);
    deleteRVX(h, 1);
    // Each call that selects CAN opens it: without a bus to join (no
    // TAVI_CANBUS_PORT) the library refuses the channel and says so.
    const std::string noBus = "canOpenChannel: \tno CAN bus to join (TAVI_CANBUS_PORT)\t0x00040000\n";
    EXPECT_EQ(Boxes(), noBus + noBus + noBus + noBus);
}

// The history logger's exports without traffic: results in the caller's
// thread, then with a GUI thread (where HisStart still gives its own result).
TEST_F(ControllerExports, HistoryLoggerStartSaveStop)
{
    void *h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    const std::string file = TempFolder() + "tavi_history_export.log";
    const std::string header = std::string(4, '\0') + "--- RVX history AA$S@1122-))((";
    DeleteFileA(file.c_str());

    EXPECT_EQ(HisSave(h), -4) << "no logger runs";
    EXPECT_EQ(HisStop(h), 0);
    EXPECT_EQ(HisStart(std::string(400, 'a').c_str(), 5000, 100, 0, h), -2) << "name above 399 characters";
    EXPECT_EQ(HisSave(h), -4) << "nothing was started";
    EXPECT_EQ(HisStart(file.c_str(), 5000, 100, 0, h), 0);
    EXPECT_EQ(HisStart(file.c_str(), 5000, 100, 0, h), 1) << "runs already";
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << "memory mode writes on save";
    EXPECT_EQ(HisSave(h), 0);
    EXPECT_EQ(ReadWholeFile(file), header);
    EXPECT_EQ(HisStop(h), 0);
    DeleteFileA(file.c_str());

    setMFCmode();
    EXPECT_EQ(HisStart(file.c_str(), 5000, 100, 1, h), 0);
    EXPECT_EQ(ReadWholeFile(file), header) << "continuous mode makes the file at once";
    EXPECT_EQ(HisStart(file.c_str(), 5000, 100, 1, h), 1);
    EXPECT_EQ(HisSave(h), 1);
    EXPECT_EQ(HisStop(h), 1);
    EXPECT_EQ(HisSave(h), 1) << "the request ran on the GUI thread";
    deleteRVX(h, 1);
    DeleteFileA(file.c_str());
    EXPECT_EQ(Boxes(), "");
}

// A serial port that cannot be opened: the settings call stores the record
// and returns the system's error, openPort returns it too and opens nothing.
TEST_F(ControllerExports, MissingSerialPortGivesTheSystemError)
{
    void *h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(setComPar(199, 8, 1, 0, 0, 0, 0, 0, 150, 250, 8, h), ERROR_FILE_NOT_FOUND);
    int port = 0;
    getComPar(&port, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, h);
    EXPECT_EQ(port, 199);
    EXPECT_EQ(openPort(h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(closePort(h), 0);
    EXPECT_EQ(openPort(reinterpret_cast<void *>(0x1234)), -1) << "not a controller";
    deleteRVX(h, 0);
    EXPECT_EQ(Boxes(), "") << "the test-open shows no box";
}

TEST_F(ControllerExports, TwoControllersAndTheDefault)
{
    std::string folder = ExampleConfig();
    void *first = openRVX(folder.c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(setComPar(11, 8, 2, 0, 0, 0, 0, 0, 150, 250, 8, first), 0);
    void *second = openRVX(folder.c_str(), nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(setComPar(22, 8, 2, 0, 0, 0, 0, 0, 150, 250, 8, second), 0);
    auto port = [&](void *h) {
        int v = -1;
        int r = getComPar(&v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, h);
        return r == 0 ? v : r * 1000;
    };
    EXPECT_EQ(port(nullptr), 22) << "the most recent one is the default";
    EXPECT_EQ(port(first), 11);

    // Deleting another controller leaves the default alone.
    void *third = openRVX(folder.c_str(), nullptr);
    ASSERT_NE(third, nullptr);
    deleteRVX(second, 0);
    EXPECT_EQ(port(second), -1000);
    EXPECT_EQ(port(nullptr), port(third));

    // Deleting the default leaves none; the first still answers.
    deleteRVX(nullptr, 0);
    EXPECT_EQ(port(third), -1000);
    EXPECT_EQ(port(nullptr), -1000);
    EXPECT_EQ(port(first), 11);
    deleteRVX(nullptr, 0);  // no default: nothing happens
    EXPECT_EQ(port(first), 11);
    deleteRVX(first, 0);
    EXPECT_EQ(port(first), -1000);
}

TEST_F(ControllerExports, PcuVariantIsMadeAfterModeOne)
{
    EXPECT_EQ(setModeEx(1, 0x17E, 0), 0);
    void *h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SlaveName(0, h), "drive");
    EXPECT_EQ(setComPar(2, 8, 2, 0, 0, 0, 0, 0, 150, 250, 8, h), 0);
    deleteRVX(h, 0);
    EXPECT_EQ(setModeEx(0, 0, 0), 0);
}

TEST_F(ControllerExports, UnloadDeletesTheDefaultController)
{
    void *h = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    void *other = openRVX(ExampleConfig().c_str(), nullptr);
    ASSERT_NE(other, nullptr);
    deleteRVX(h, 0);
    // FreeLibrary with a live default controller and a GUI thread: both go,
    // with bounded waits (a hang fails the test by its time-out).
    setMFCmode();
    ASSERT_TRUE(FreeLibrary(dll));
    dll = nullptr;
    Load();
    EXPECT_EQ(getSlaveFname(nullptr, 0, nullptr), -1) << "a new load starts without controller";
}

}  // namespace
