// The library's unload step (what FreeLibrary runs), inside one program:
// the default controller is deleted the host's way, every other live
// controller has its threads stopped, and the GUI thread is stopped.
#define TAVI_BUILD  // the exports are linked into this program
#include "tavi.h"

#include "platform/winlib/application.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/registry/controller_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using namespace tavi;

namespace {

std::vector<const Controller *> g_deleted;
std::vector<const Controller *> g_stopped;

struct FakeController : Controller {
    void StopThreads() override { g_stopped.push_back(this); }
};

void DeleteTheHostWay(Controller *c)
{
    g_deleted.push_back(c);
    Controller *removed = Controllers().BeginRemove(c);
    if (removed) {
        removed->StopThreads();
        Controllers().Forget(removed);
    }
}

}  // namespace

TEST(Unload, StopsEveryControllerAndTheGuiThread)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string log = std::string(dir) + "tavi_unload_test_boxes.log";
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("TAVI_MSGBOX_LOG", log.c_str());
    ASSERT_TRUE(winlib::Application::ProcessAttach(GetModuleHandleA(nullptr)));

    FakeController first, second;
    Controllers().SetDeleter(&DeleteTheHostWay);
    Controllers().Add(&first);
    Controllers().Add(&second);  // the default
    setMFCmode();
    ASSERT_TRUE(GuiThreadRunning());
    HWND main = GuiMainWindow();

    winlib::Application::ProcessDetach(false);

    EXPECT_EQ(g_deleted, (std::vector<const Controller *>{&second}));
    EXPECT_EQ(g_stopped, (std::vector<const Controller *>{&second, &first}));
    EXPECT_FALSE(GuiThreadRunning());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(GetFileAttributesA(log.c_str()), INVALID_FILE_ATTRIBUTES) << "no box (no failed stop)";
}
