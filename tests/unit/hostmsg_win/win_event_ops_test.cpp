#include "tavi/core/hostmsg/win_event_ops.h"

#include <gtest/gtest.h>

using namespace tavi::hostmsg;

namespace {
bool IsOpen(HANDLE h)
{
    DWORD flags;
    return GetHandleInformation(h, &flags) != FALSE;
}
}  // namespace

TEST(Win32EventOps, RoutedMessageSignalsTheHostEventAndTheTableClosesIt)
{
    HANDLE slot7 = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE slot8 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(slot7 && slot8);
    {
        HostMessages hm(&SharedWin32EventOps());
        ASSERT_EQ(hm.Events().Insert(7, FromHandle(slot7)), kOk);
        ASSERT_EQ(hm.Events().Insert(8, FromHandle(slot8)), kOk);
        EXPECT_EQ(hm.Events().Get(7), FromHandle(slot7));

        const int32_t words[] = {7, 42};
        hm.Push("axis homed", 2, 1, words, 2);
        EXPECT_EQ(WaitForSingleObject(slot7, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(slot8, 0), DWORD(WAIT_TIMEOUT));

        // closeEvent closes the host's handle; the slot is then empty.
        EXPECT_EQ(hm.Events().Close(8), kOk);
        EXPECT_FALSE(IsOpen(slot8));
        EXPECT_EQ(hm.Events().Get(8), 0);
        EXPECT_TRUE(IsOpen(slot7));
    }
    // The table owned slot 7's handle and closed it with the controller.
    EXPECT_FALSE(IsOpen(slot7));
}
