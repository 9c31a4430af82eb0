// GUI requests and the GUI thread, inside one program (the library's code
// linked in).
#define TAVI_BUILD  // the exports are linked into this program
#include "tavi.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/sync/shutdown.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tavi;

namespace {

struct FakeController : Controller {
    void StopThreads() override {}
    void OnGuiReload(bool mayRunSlowReload) override
    {
        reloads++;
        reloadThread = GetCurrentThreadId();
        if (reloaded)
            SetEvent(reloaded);
    }
    std::atomic<int> reloads{0};
    std::atomic<DWORD> reloadThread{0};
    HANDLE reloaded = nullptr;
};

std::atomic<DWORD> g_handlerThread{0};

int EchoHandler(Controller *, std::intptr_t param)
{
    g_handlerThread = GetCurrentThreadId();
    Sleep(1);  // lets requests of several threads interleave
    return static_cast<int>(param) + 1;
}

class GuiRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        log_ = std::string(dir) + "tavi_guireq_test_boxes.log";
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", log_.c_str());
        InitMessageBoxes();
    }
    void TearDown() override
    {
        StopGuiThread();
        for (int code = kGuiRequestFirst; code <= kGuiRequestLast; ++code)
            SetGuiRequestHandler(code, nullptr);
        EXPECT_EQ(GetFileAttributesA(log_.c_str()), INVALID_FILE_ATTRIBUTES) << "a box was shown";
        DeleteFileA(log_.c_str());
    }
    std::string log_;
};

}  // namespace

TEST_F(GuiRequests, DispatcherResults)
{
    FakeController c;
    SetGuiRequestHandler(GuiHisStart, &EchoHandler);
    struct Case {
        int code;
        bool withController;
        int want;
    };
    const Case cases[] = {
        {GuiShowComStatus, false, 0},  // the results without a controller: code - 1025
        {GuiKillHxp, false, 3},
        {GuiKillAppl, false, 8},
        {GuiLoadFirmName, false, 23},
        {GuiHisStart, false, 16},      // a handler is not called without controller
        {1024, true, -1},              // outside the request codes
        {1049, true, 24},
        {GuiClosePort, true, kGuiRequestNotBuilt},
        {GuiFft, false, kGuiRequestNotBuilt},  // needs no controller
        {GuiHisStart, true, 42},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ExecuteGuiRequest(k.code, k.withController ? &c : nullptr, 41), k.want) << k.code;
    EXPECT_EQ(SetGuiRequestHandler(GuiHisStart, nullptr), &EchoHandler);
    EXPECT_EQ(SetGuiRequestHandler(2000, &EchoHandler), nullptr);
}

TEST_F(GuiRequests, WithoutGuiThreadTheCallerRunsThem)
{
    FakeController c;
    SetGuiRequestHandler(GuiHisStop, &EchoHandler);
    int result = 0;
    EXPECT_EQ(RunInGuiThread(GuiHisStop, &c, 6, &result), 7);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(g_handlerThread.load(), GetCurrentThreadId());
}

TEST_F(GuiRequests, GuiThreadRunsThemAndReturnsOne)
{
    FakeController c;
    SetGuiRequestHandler(GuiHisStop, &EchoHandler);
    ASSERT_TRUE(StartGuiThread());
    HWND main = GuiMainWindow();
    ASSERT_TRUE(IsWindow(main)) << "the main window exists when the start returns";
    char caption[64] = "";
    GetWindowTextA(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Olvantrix TAVI DLL 1.14");
    EXPECT_FALSE(IsWindowVisible(main));

    int result = 0;
    EXPECT_EQ(RunInGuiThread(GuiHisStop, &c, 9, &result), 1);
    EXPECT_EQ(result, 10);
    EXPECT_EQ(g_handlerThread.load(), GetWindowThreadProcessId(main, nullptr));

    StopGuiThread();
    EXPECT_FALSE(GuiThreadRunning());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(RunInGuiThread(GuiHisStop, &c, 1, &result), 2) << "back to the caller's thread";
}

TEST_F(GuiRequests, TwoHostThreadsEachGetTheirOwnResults)
{
    FakeController c;
    SetGuiRequestHandler(GuiHisSave, &EchoHandler);
    ASSERT_TRUE(StartGuiThread());
    std::atomic<int> wrong{0};
    auto host = [&](int base) {
        for (int i = 0; i < 100; ++i) {
            int result = -1000;
            if (RunInGuiThread(GuiHisSave, &c, base + i, &result) != 1 || result != base + i + 1)
                wrong++;
        }
    };
    std::thread a(host, 10000), b(host, 20000);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {
int NestedHandler(Controller *c, std::intptr_t param)
{
    int inner = 0;
    RunInGuiThread(GuiHisStop, c, param, &inner);  // from the GUI thread: runs at once
    return inner + 100;
}

HANDLE g_entered = nullptr;
HANDLE g_release = nullptr;
int BlockingHandler(Controller *, std::intptr_t param)
{
    SetEvent(g_entered);
    WaitForSingleObject(g_release, 30000);
    return static_cast<int>(param);
}
}  // namespace

TEST_F(GuiRequests, RequestFromTheGuiThreadRunsAtOnce)
{
    FakeController c;
    SetGuiRequestHandler(GuiHisStop, &EchoHandler);
    SetGuiRequestHandler(GuiHisView, &NestedHandler);
    ASSERT_TRUE(StartGuiThread());
    int result = 0;
    EXPECT_EQ(RunInGuiThread(GuiHisView, &c, 1, &result), 1);
    EXPECT_EQ(result, 102);
}

TEST_F(GuiRequests, StoppingTheGuiThreadReleasesWaitingCallers)
{
    FakeController c;
    g_entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetGuiRequestHandler(GuiOpenRemote, &BlockingHandler);
    SetGuiRequestHandler(GuiHisStop, &EchoHandler);
    ASSERT_TRUE(StartGuiThread());

    int first = 0, second = 0;
    std::thread a([&] { RunInGuiThread(GuiOpenRemote, &c, 5, &first); });
    EXPECT_EQ(WaitForSingleObject(g_entered, 30000), WAIT_OBJECT_0) << "a's request runs";
    // b's request is meant to wait behind a's, and the stop to come while it
    // waits. Neither step can be seen from outside the GUI requests, so
    // these sleeps only make that order likely: every order must end with
    // both results (a request the ended thread never took runs in its
    // caller), so a slow machine makes the case less sharp, never failing.
    std::thread b([&] { RunInGuiThread(GuiHisStop, &c, 7, &second); });
    Sleep(100);
    std::thread stopper([] { StopGuiThread(); });
    Sleep(100);
    SetEvent(g_release);
    a.join();
    b.join();
    stopper.join();
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 8) << "the waiting request ran, on the GUI thread or in its caller";
    EXPECT_FALSE(GuiThreadRunning());
    CloseHandle(g_release);
    CloseHandle(g_entered);
}

namespace {
struct Record {
    char text[32];
};
HANDLE g_copyEntered = nullptr, g_go = nullptr;
std::atomic<bool> g_recordDone{false};
char g_seen[32];
int RecordHandler(Controller *, std::intptr_t param)
{
    SetEvent(g_copyEntered);
    WaitForSingleObject(g_go, 30000);
    std::memcpy(g_seen, reinterpret_cast<const Record *>(param)->text, sizeof g_seen);
    g_recordDone = true;
    return 7;
}
}  // namespace

// At unload the caller's wait is bounded: it may return while the GUI thread
// still runs its request. The request then works on its own copy of the
// caller's record and keeps the controller registered, and the caller gets
// no result (the request is not done).
TEST_F(GuiRequests, RequestOutlivingItsBoundedWaitOwnsItsData)
{
    FakeController c;
    Controllers().Add(&c);
    g_copyEntered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_recordDone = false;
    SetGuiRequestHandler(GuiApplyComSetup, &RecordHandler);
    ASSERT_TRUE(StartGuiThread());
    SetGuiRequestUnloadWait(100);
    SetLoaderShutdown(true);

    int result = 0;
    std::thread caller([&] {
        Record mine;
        std::strcpy(mine.text, "settings of the caller");
        EXPECT_EQ(RunInGuiThread(GuiApplyComSetup, &c, &mine, sizeof mine, &result), 1);
        std::memset(&mine, 'X', sizeof mine);   // the caller's memory is reused
    });
    EXPECT_EQ(WaitForSingleObject(g_copyEntered, 30000), WAIT_OBJECT_0);
    caller.join();   // its wait ended while the request still runs
    SetLoaderShutdown(false);
    SetGuiRequestUnloadWait(10000);
    EXPECT_EQ(result, kGuiRequestLost);
    Controllers().BeginRemove(&c);
    EXPECT_FALSE(Controllers().WaitUnused(&c, 0)) << "the running request holds the controller";

    SetEvent(g_go);
    EXPECT_TRUE(Controllers().WaitUnused(&c, 30000));
    EXPECT_TRUE(g_recordDone.load());
    EXPECT_STREQ(g_seen, "settings of the caller");
    Controllers().Forget(&c);
    CloseHandle(g_copyEntered);
    CloseHandle(g_go);
}

TEST_F(GuiRequests, ReloadReachesOnlyLiveControllers)
{
    FakeController live, stale;
    live.reloaded = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Controllers().Add(&live);
    ASSERT_TRUE(StartGuiThread());
    EXPECT_TRUE(PostGuiReload(&stale));  // never registered: must not be touched
    EXPECT_TRUE(PostGuiReload(&live));
    ASSERT_EQ(WaitForSingleObject(live.reloaded, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(live.reloads.load(), 1);
    EXPECT_EQ(live.reloadThread.load(), GetWindowThreadProcessId(GuiMainWindow(), nullptr));
    EXPECT_EQ(stale.reloads.load(), 0);
    Controllers().BeginRemove(&live);
    Controllers().Forget(&live);
    StopGuiThread();
    EXPECT_FALSE(PostGuiReload(&live)) << "no GUI thread";
    CloseHandle(live.reloaded);
}

TEST_F(GuiRequests, BannerMarkSurvivesStopStartCycles)
{
    const std::string plain = "Olvantrix TAVI DLL 1.14  ";
    EXPECT_EQ(std::string(ver(0)), plain);
    for (int i = 0; i < 3; ++i) {
        setMFCmode();
        EXPECT_TRUE(GuiThreadRunning());
        EXPECT_EQ(std::string(ver(0)), plain + " (MFC)");
        StopGuiThread();
        EXPECT_EQ(std::string(ver(0)), plain + " (MFC)");
    }
}

namespace {
// A reload that runs the GUI thread's messages while it works (as a
// database reload showing progress would), during which a second reload
// arrives.
struct PumpingController : Controller {
    void StopThreads() override {}
    void OnGuiReload(bool mayRunSlowReload) override
    {
        calls.push_back(mayRunSlowReload);
        if (calls.size() == 1) {
            PostGuiReload(this);
            MSG msg;
            while (calls.size() < 2 && GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            SetEvent(done);
        }
    }
    std::vector<bool> calls;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};
}  // namespace

TEST_F(GuiRequests, ReloadInsideAReloadMayNotRunTheSlowOne)
{
    PumpingController c;
    Controllers().Add(&c);
    ASSERT_TRUE(StartGuiThread());
    ASSERT_TRUE(PostGuiReload(&c));
    ASSERT_EQ(WaitForSingleObject(c.done, 30000), WAIT_OBJECT_0);
    StopGuiThread();
    EXPECT_EQ(c.calls, (std::vector<bool>{true, false}));
    Controllers().BeginRemove(&c);
    Controllers().Forget(&c);
    CloseHandle(c.done);
}
