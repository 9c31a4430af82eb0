// The host side of a controller object: messages pushed with the words of
// the frame being handled, their routing to event slots with real Win32
// events, process updates with the host callback, and waiters released when
// the controller goes away.
#include "tavi/core/controller/mrvx.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavi/core/hostmsg/win_event_ops.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/result/result_text.h"
#include "tests/unit/common/win_files.h"

namespace {

using test_files::ExampleConfig;

using tavi::hostmsg::HostWords;

// Reaches the push with a frame of the test's own, as the reader thread
// hands one over.
class TestMrvx : public tavi::MRVX {
public:
    TestMrvx() : MRVX(ExampleConfig().c_str(), nullptr) {}
    void PushFrame(int code, const std::vector<uint8_t> &frame) { PushMessageFrom(code, frame.data(), frame.size()); }
};

class Mrvx : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", (test_files::TempFolder() + "tavi_mrvx_test_boxes.log").c_str());
        tavi::InitMessageBoxes();
    }
    void SetUp() override { c_.reset(new TestMrvx); }

    struct Taken {
        int result;
        int32_t code, colour, lost;
        HostWords words;
        std::string text;
    };
    Taken Take(long timeoutMs = 0)
    {
        Taken t = {};
        char text[tavi::hostmsg::kHostTextSize] = {};
        t.result = c_->Messages().Ring().Take(&t.code, text, &t.colour, &t.words, &t.lost, timeoutMs);
        t.text = text;
        return t;
    }

    std::unique_ptr<TestMrvx> c_;
};

// A slave message frame: 0x55, L, slave, number (2 bytes), id, words LE32, checksum.
std::vector<uint8_t> MessageFrame(const std::vector<uint32_t> &words, int extraBytes = 0)
{
    std::vector<uint8_t> f = {0x55, 0, 0, 1, 0, 7};
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(w >> (8 * i)));
    for (int i = 0; i < extraBytes; ++i)
        f.push_back(0xEE);
    f[1] = uint8_t(f.size());
    uint8_t sum = 0;
    for (uint8_t b : f)
        sum = uint8_t(sum + b);
    f.push_back(sum);
    return f;
}

TEST_F(Mrvx, PushTakesTheComposedTextAndTheFramesWords)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
        int count;
        int32_t first, last;
    } cases[] = {
        {"no words", MessageFrame({}), 0, 0, 0},
        {"two words, low byte first", MessageFrame({0x11223344u, 0xFFFFFFFEu}), 2, 0x11223344, -2},
        {"a partial word is not taken", MessageFrame({5}, 3), 1, 5, 5},
        {"at most 8 words", MessageFrame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 8, 1, 8},
    };
    for (const Case &c : cases) {
        c_->ComposeMessage("text", "pre:", 3);
        c_->PushFrame(42, c.frame);
        Taken t = Take();
        ASSERT_EQ(t.result, 0) << c.what;
        EXPECT_EQ(t.text, "pre:text") << c.what;
        EXPECT_EQ(uint32_t(t.colour), tavi::MessagePaletteColour(3)) << c.what;
        EXPECT_EQ(t.code, 42) << c.what;
        EXPECT_EQ(t.words.count, c.count) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(t.words.data[0], c.first) << c.what;
            EXPECT_EQ(t.words.data[c.count - 1], c.last) << c.what;
        }
        for (int i = c.count; i < 8; ++i)
            EXPECT_EQ(t.words.data[i], 0) << c.what;
    }
    // A length byte beyond the bytes given takes only the words present.
    std::vector<uint8_t> cut = MessageFrame({1, 2, 3});
    cut.resize(6 + 4 + 2);
    c_->PushFrame(1, cut);
    EXPECT_EQ(Take().words.count, 1);
}

TEST_F(Mrvx, PushOffTheReaderThreadCarriesNoWords)
{
    // The frame buffer belongs to the reader thread; a push from any other
    // thread must not read it.
    std::vector<uint8_t> f = MessageFrame({9, 9});
    std::memcpy(c_->frameBuffer, f.data(), f.size());
    c_->ComposeMessage("link", "", 1);
    c_->PushMessage(0);
    Taken t = Take();
    ASSERT_EQ(t.result, 0);
    EXPECT_EQ(t.text, "link");
    EXPECT_EQ(t.words.count, 0);
    // The composed text went with that push: the next push has none.
    c_->PushMessage(0);
    EXPECT_EQ(Take().text, "");
}

TEST_F(Mrvx, MessagesWithTheEventCodeSetTheirSlotsEvent)
{
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(c_->Messages().Events().Insert(7, tavi::hostmsg::FromHandle(ev)), 0);
    c_->Messages().SetEventCode(9);

    c_->ComposeMessage("other code", "", 0);
    c_->PushFrame(8, MessageFrame({7}));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);

    c_->ComposeMessage("slot 200", "", 0);
    c_->PushFrame(9, MessageFrame({200}));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);

    c_->ComposeMessage("to seven", "", 0);
    c_->PushFrame(9, MessageFrame({7, 123}));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    char text[tavi::hostmsg::kHostTextSize];
    HostWords w = {};
    ASSERT_EQ(c_->Messages().Events().GetLastData(7, text, &w), 0);
    EXPECT_STREQ(text, "to seven");
    EXPECT_EQ(w.count, 2);
    EXPECT_EQ(w.data[1], 123);
    // Every one of them also reached the ring.
    EXPECT_EQ(c_->Messages().Ring().Unread(), 3);

    // The library owns the handle: deleting the controller closes it.
    c_.reset();
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(ev, &flags));
}

std::vector<std::vector<uint8_t>> g_updates;
void __cdecl RecordUpdate(const unsigned char *frame) { g_updates.emplace_back(frame, frame + frame[1] + 1); }

TEST_F(Mrvx, ProcessUpdateFillsTheMaskedValuesAndReachesTheCallback)
{
    g_updates.clear();
    c_->processValues[1] = 77;
    c_->processValues[3] = 55;
    ASSERT_EQ(c_->SetUpdateCallback(RecordUpdate), 1);
    const uint8_t update[] = {0x33, 0x0D, 0x05, 0x00, 0x00, 0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0xA9};
    std::memcpy(c_->frameBuffer, update, sizeof update);
    c_->OnProcessUpdate();
    EXPECT_EQ(c_->processValues[0], 0x11223344);
    EXPECT_EQ(c_->processValues[1], 77);
    EXPECT_EQ(c_->processValues[2], 0x55667788);
    EXPECT_EQ(c_->processValueCount, 2);
    ASSERT_EQ(g_updates.size(), 1u);
    EXPECT_EQ(g_updates[0], std::vector<uint8_t>(update, update + sizeof update));

    // Mask bits 0, 1 and 3 with room for one value only: value 0 is taken,
    // the others keep what they held (no stale bytes past the frame).
    std::memset(c_->frameBuffer, 0xCC, sizeof c_->frameBuffer);
    const uint8_t shortUpdate[] = {0x33, 0x09, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(c_->frameBuffer, shortUpdate, sizeof shortUpdate);
    c_->OnProcessUpdate();
    EXPECT_EQ(c_->processValues[0], 1);
    EXPECT_EQ(c_->processValues[1], 77);
    EXPECT_EQ(c_->processValues[3], 55);
    EXPECT_EQ(c_->processValueCount, 1);

    // A null callback switches it off.
    c_->SetUpdateCallback(nullptr);
    c_->OnProcessUpdate();
    EXPECT_EQ(g_updates.size(), 2u);
}

std::vector<std::pair<int, int>> g_stateEvents;
void __cdecl RecordState(int code, int parameter) { g_stateEvents.emplace_back(code, parameter); }

TEST_F(Mrvx, StateEventsReachTheCallbackWhileOneIsSet)
{
    g_stateEvents.clear();
    c_->OnStateEvent(1, 2);
    c_->SetStateCallback(RecordState);
    c_->OnStateEvent(3, 7);
    c_->SetStateCallback(nullptr);
    c_->OnStateEvent(5, 6);
    ASSERT_EQ(g_stateEvents.size(), 1u);
    EXPECT_EQ(g_stateEvents[0], std::make_pair(3, 7));
}

TEST_F(Mrvx, WakeWaitersReleasesEveryWaiterForGood)
{
    std::atomic<int> done{0};
    std::vector<int> results(3, 99);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&, i] {
            results[i] = c_->Messages().Ring().Take(nullptr, nullptr, nullptr, nullptr, nullptr, -1);
            ++done;
        });
    // Time for a wait that wrongly returns to do so. Nothing marks a thread
    // as blocked inside Take, so this stays a sleep: a loaded machine can
    // only make it miss such a fault, never fail a sound ring (a waiter
    // that starts after the wake-up returns at once as well).
    Sleep(200);
    EXPECT_EQ(done.load(), 0);
    c_->WakeWaiters();
    for (std::thread &t : waiters)
        t.join();
    EXPECT_EQ(results, std::vector<int>(3, -2));
    // A later wait does not block.
    EXPECT_EQ(Take(-1).result, -2);
}

}  // namespace
