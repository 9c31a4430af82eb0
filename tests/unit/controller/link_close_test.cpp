// Closing the controller's line while the medium's reader does not stop:
// the engine it runs in is left to it, and a fresh engine lets the line
// open again.
#include "tavi/core/controller/rvx_int.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/common/win_files.h"
#include "tests/unit/link/fake_medium.h"

namespace {

using tavi::test::FakeMedium;
using Bytes = std::vector<uint8_t>;

// Every read of a 32-bit word gets the value 7.
Bytes Answer(const Bytes &w)
{
    if (w.size() != 8 || w[3] != tavi::frame::kCodeRead32)
        return {};
    Bytes a = {w[0], 7, w[2], 0, 0, 7, 0, 0};
    tavi::frame::FrameChecksum(a.data());
    return a;
}

std::unique_ptr<tavi::medium::Medium> Shared(std::shared_ptr<FakeMedium> m)
{
    return std::unique_ptr<tavi::medium::Medium>(new tavi::test::SharedMedium(std::move(m)));
}

}  // namespace

TEST(LinkClose, ReaderThatDoesNotStopKeepsItsEngineAndAFreshOneOpens)
{
    using test_files::TempFolder;
    const std::string boxes = TempFolder() + "tavi_link_close_boxes.log";
    const std::string settings = TempFolder() + "tavi_link_close_com.sav";
    const std::string env = TempFolder() + "tavi_link_close_env.sav";
    SetEnvironmentVariableA("TAVI_MSGBOX_LOG", boxes.c_str());
    tavi::InitMessageBoxes();
    DeleteFileA(settings.c_str());
    std::unique_ptr<tavi::RvxInt> com(
        new tavi::RvxInt(false, test_files::ExampleConfig().c_str(), nullptr, settings.c_str(), env.c_str()));

    tavi::CommSettings s = com->Settings();
    s.medium = tavi::kMediumSerial;
    s.answerTimeout = 1000;
    s.comOn = 1;
    s.localSending = 1;
    com->SetComSettings(s);
    com->linkEngine->Configure(tavi::link::LinkConfigFrom(s));
    auto stuck = std::make_shared<FakeMedium>(Answer);
    stuck->HoldReads();   // its reads ignore the wake-up
    ASSERT_TRUE(com->linkEngine->Start(Shared(stuck)));
    com->mediumHandle.store(1234);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return stuck->ReadsHeld() == 1; }));

    tavi::link::LinkEngine *left = com->linkEngine.get();
    const int abandoned = tavi::link::LinkEngine::AbandonedCount();
    EXPECT_EQ(com->CloseCom(), 0);
    EXPECT_NE(com->linkEngine.get(), left) << "a fresh engine takes the place of the one left to its reader";
    EXPECT_EQ(tavi::link::LinkEngine::AbandonedCount(), abandoned + 1);
    EXPECT_FALSE(left->IsOpen());
    EXPECT_FALSE(stuck->Closed()) << "the medium stays with its reader";

    // The line opens again on the fresh engine and carries requests.
    com->linkEngine->Configure(tavi::link::LinkConfigFrom(s));
    auto fresh = std::make_shared<FakeMedium>(Answer);
    ASSERT_TRUE(com->linkEngine->Start(Shared(fresh)));
    tavi::frame::ControllerFrame f;
    tavi::frame::BuildReadFrame(f, 0x100, 1);
    int32_t word = -1;
    uint8_t answer[tavi::frame::kFrameCapacity] = {};
    EXPECT_EQ(com->linkEngine->SyncRequest(f, tavi::queue::kModeRead, &word, answer, sizeof answer), 0);
    EXPECT_EQ(word, 0);

    // The stray read returns into the engine it was left, which is still
    // there, and its reader ends.
    stuck->ReleaseReads();
    EXPECT_TRUE(test_wait::WaitUntil([&] { return left->ThreadsEnded(); }));
    com.reset();
    DeleteFileA(settings.c_str());
    DeleteFileA(env.c_str());
    DeleteFileA(boxes.c_str());
}
