// A session window's slot as other threads see it: the window's own thread
// gets the object, every other thread only the handle, and a window that is
// closed and freed while other threads read the slot is never reached
// through it (run under AddressSanitizer and ThreadSanitizer natively).
#include "tavi/tools/recwin/window_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tavi/core/sync/thread_id.h"

namespace {

struct FakeWindow {
    std::uintptr_t handle;
    int value = 7;
};

using Slot = tavi::recwin::WindowSlot<FakeWindow, std::uintptr_t>;

TEST(WindowSlot, OwnerGetsTheObjectOthersTheHandle)
{
    Slot slot;
    FakeWindow w{0x1234};
    const std::uint32_t me = tavi::CurrentThreadId();
    EXPECT_EQ(slot.GetHandle(), 0u);
    EXPECT_EQ(slot.WindowOn(me), nullptr);
    slot.Publish(&w, w.handle, me);
    EXPECT_EQ(slot.WindowOn(me), &w);
    EXPECT_EQ(slot.GetHandle(), 0x1234u);
    std::thread([&] {
        const std::uint32_t other = tavi::CurrentThreadId();
        EXPECT_EQ(slot.WindowOn(other), nullptr);
        EXPECT_EQ(slot.GetHandle(), 0x1234u);
    }).join();
    FakeWindow stranger{0x99};
    EXPECT_FALSE(slot.Forget(&stranger)) << "a slot names one window";
    EXPECT_TRUE(slot.Forget(&w));
    EXPECT_FALSE(slot.Forget(&w));
    EXPECT_EQ(slot.GetHandle(), 0u);
    EXPECT_EQ(slot.WindowOn(me), nullptr);
}

// The window's thread opens and frees windows over and over while readers
// take the slot; a reader that were handed an object would touch freed
// memory, which the sanitizers report.
TEST(WindowSlot, WindowsFreedWhileOtherThreadsReadTheSlot)
{
    Slot slot;
    std::atomic<bool> done{false};
    std::atomic<long> objectsHanded{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            const std::uint32_t me = tavi::CurrentThreadId();
            while (!done.load()) {
                if (FakeWindow *w = slot.WindowOn(me))
                    objectsHanded += w->value;   // never: not this thread's window
                (void)slot.GetHandle();   // what a poster takes
                std::this_thread::yield();
            }
        });
    const std::uint32_t owner = tavi::CurrentThreadId();
    for (std::uintptr_t n = 1; n <= 20000; ++n) {
        auto *w = new FakeWindow{n};
        slot.Publish(w, w->handle, owner);
        ASSERT_EQ(slot.WindowOn(owner), w);
        ASSERT_TRUE(slot.Forget(w));
        delete w;
    }
    done.store(true);
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(slot.GetHandle(), 0u);
    EXPECT_EQ(objectsHanded.load(), 0);
}

}  // namespace
