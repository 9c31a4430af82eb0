// The access workers as a host callback runs them on the controller's own
// reader thread: whatever would wait for an answer is refused at once with
// 159, lookups still answer, and the refusal never becomes the slave's
// stored error.
#include "tavi/core/controller/reader_thread_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavi/core/access/array_plan.h"
#include "tavi/core/database/rvx_database.h"

namespace {

using namespace tavi;
using tavi::frame::ControllerFrame;

RvxDatabase &DemoDb()
{
    static RvxDatabase *db = [] {
        auto *d = new RvxDatabase();
        d->Build((std::string(TAVI_SOURCE_DIR) + "/examples/config").c_str(), nullptr, nullptr);
        return d;
    }();
    return *db;
}

// The controller's link: counts what reaches it. Everything it would wait
// for fails the test.
struct CountingLink : access::AccessLink {
    int waits = 0, locks = 0, stores = 0, database = 0;
    const RvxDatabase &LockDatabase() override
    {
        ++database;
        return DemoDb();
    }
    void UnlockDatabase() override {}
    int SyncRequest(int, const ControllerFrame &, int, uint8_t *) override { return ++waits, 0; }
    int Post(int, const ControllerFrame &) override { return 0; }
    int QueueBlock(int, int, const ControllerFrame &, int) override { return ++waits, 0; }
    int AwaitBlock(int, uint8_t *) override { return ++waits, 0; }
    void LockArrays() override { ++locks; }
    void UnlockArrays() override {}
    void LockCalls() override { ++locks; }
    void UnlockCalls() override {}
    void RetryPause() override { ++waits; }
    int RetryCount() override { return 8; }
    int StoredError(int) override { return 0; }
    void StoreError(int, int) override { ++stores; }
    void QueueProbe(int) override {}
    bool FastLink(int) override { return false; }
    bool Rs485() override { return false; }
};

TEST(ReaderThreadLink, CallsThatWouldWaitAreRefusedAtOnce)
{
    double d = 0;
    float values[4] = {};
    int32_t state = 0;
    char text[300] = "";
    struct Case {
        const char *what;
        std::function<int(access::AccessLink &)> call;
        int expected;
    } cases[] = {
        {"SetVarN", [&](access::AccessLink &l) { return access::SetVarWorker(l, "count", 3, 0); }, 159},
        {"GetVarN", [&](access::AccessLink &l) { return access::GetVarWorker(l, "speed", &d, 0); }, 159},
        {"getArrayN",
         [&](access::AccessLink &l) {
             return access::ArrayByNameWorker(l, "table", values, 4, access::kModeWord, true, 0);
         },
         159},
        {"setArrayN",
         [&](access::AccessLink &l) {
             return access::ArrayByNameWorker(l, "table", values, 4, access::kModeWord, false, 0);
         },
         159},
        {"setStateN", [&](access::AccessLink &l) { return access::SetStateWorker(l, 0, "RUN", 1); }, 159},
        // Lookups fail as they would anywhere else.
        {"unknown name", [&](access::AccessLink &l) { return access::GetVarWorker(l, "nosuch", &d, 0); }, 201},
        {"getStateN reads the database",
         [&](access::AccessLink &l) { return access::GetStateWorker(l, 0, "RUN", &state); }, 0},
    };
    for (const Case &c : cases) {
        CountingLink controllerLink;
        ReaderThreadLink onReader(controllerLink);
        EXPECT_EQ(c.call(onReader), c.expected) << c.what;
        EXPECT_EQ(controllerLink.waits, 0) << c.what;
        EXPECT_EQ(controllerLink.locks, 0) << c.what;
        EXPECT_EQ(controllerLink.stores, 0) << c.what;
        EXPECT_GT(controllerLink.database, 0) << c.what;
    }
    // A function call reports the refusal in its text.
    CountingLink controllerLink;
    ReaderThreadLink onReader(controllerLink);
    EXPECT_EQ(access::RunFuncWorker(onReader, "init_fn", text, sizeof text, 0), -1);
    EXPECT_EQ(controllerLink.waits, 0);
}

}  // namespace
