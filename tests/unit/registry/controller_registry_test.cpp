/*
 * Checks how a controller is registered, borrowed and taken out while calls still hold it. Removal
 * runs in a fixed order: BeginRemove makes Acquire refuse new calls, WaitUnused succeeds once the
 * last ControllerRef is given back, and Forget then drops the entry. The controllers are locals of
 * each test, so the registry works on objects owned elsewhere.
 */
#include "tavi/core/registry/controller_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tavi;

namespace {

struct FakeController : Controller {
    void StopThreads() override {}
};

}  // namespace

TEST(ControllerRegistry, DefaultIsTheLatestAndNullHandleMeansIt)
{
    ControllerRegistry reg;
    FakeController a, b;
    EXPECT_FALSE(reg.Acquire(nullptr));
    reg.Add(&a);
    reg.Add(&b);
    EXPECT_EQ(reg.Default(), &b);
    // The temporary reference dies with this statement, so it cannot hold up the removal below.
    EXPECT_EQ(reg.Acquire(nullptr).get(), &b);
    EXPECT_EQ(reg.Acquire(&a).get(), &a);

    // Removing the default leaves no default; the other is still usable.
    Controller *removed = reg.BeginRemove(nullptr);
    EXPECT_EQ(removed, &b);
    EXPECT_EQ(reg.Default(), nullptr);
    EXPECT_FALSE(reg.Acquire(nullptr));
    EXPECT_FALSE(reg.Acquire(&b)) << "a closing controller takes no new calls";
    EXPECT_EQ(reg.BeginRemove(&b), nullptr) << "removed twice";
    reg.Forget(&b);
    EXPECT_EQ(reg.Acquire(&a).get(), &a);
    EXPECT_EQ(reg.LiveControllers().size(), 1u);
}

TEST(ControllerRegistry, RemovingAnotherKeepsTheDefault)
{
    ControllerRegistry reg;
    FakeController a, b;
    reg.Add(&a);
    reg.Add(&b);
    EXPECT_EQ(reg.BeginRemove(&a), &a);
    reg.Forget(&a);
    EXPECT_EQ(reg.Default(), &b);
}

TEST(ControllerRegistry, UnknownHandlesAreNoController)
{
    ControllerRegistry reg;
    FakeController a;
    reg.Add(&a);
    int garbage = 0;
    // The last two addresses cannot be read, so a handle must be looked up by value before
    // anything is reached through it.
    const void *handles[] = {&garbage, reinterpret_cast<const void *>(0x10), reinterpret_cast<const void *>(-1)};
    for (const void *h : handles) {
        EXPECT_FALSE(reg.Acquire(h));
        EXPECT_FALSE(reg.IsLive(h));
        EXPECT_EQ(reg.BeginRemove(h), nullptr);
    }
    EXPECT_EQ(reg.Default(), &a);
}

TEST(ControllerRegistry, RemovalWaitsForCallsInUse)
{
    ControllerRegistry reg;
    FakeController a;
    reg.Add(&a);
    ControllerRef inUse = reg.Acquire(&a);
    ASSERT_TRUE(inUse);
    ASSERT_EQ(reg.BeginRemove(&a), &a);
    EXPECT_FALSE(reg.WaitUnused(&a, 20)) << "a call still uses it";

    std::atomic<bool> released{false};
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set before Reset: WaitUnused can only return after the release, so the flag is already
        // true when it is checked. The other order would race.
        released = true;
        inUse.Reset();
    });
    EXPECT_TRUE(reg.WaitUnused(&a, 30000));
    EXPECT_TRUE(released);
    caller.join();
    reg.Forget(&a);
    EXPECT_FALSE(reg.IsLive(&a));
}

TEST(ControllerRegistry, RefsMoveWithoutDoubleRelease)
{
    ControllerRegistry reg;
    FakeController a;
    reg.Add(&a);
    ControllerRef r1 = reg.Acquire(&a);
    ControllerRef r2 = std::move(r1);
    EXPECT_FALSE(r1);
    ControllerRef r3 = reg.Acquire(&a);
    r3 = std::move(r2);  // r3's own ref is given back
    reg.BeginRemove(&a);
    EXPECT_FALSE(reg.WaitUnused(&a, 10));
    r3.Reset();
    // Two references were taken and the move assignment gave one back, so a single Reset must free
    // the controller. A leaked count would time out here, and a double release would already have
    // ended the 10 ms wait above.
    EXPECT_TRUE(reg.WaitUnused(&a, 1000));
}
