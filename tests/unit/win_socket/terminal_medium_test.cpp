// The link's medium over a socket terminal: whole frames out of the
// terminal's ring one per read, a frame that comes after a read gave up,
// purges, wakes, the terminal's other display modes and short reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tavi/windows/socketterm/appl_ter.h"
#include "tavi/windows/socketterm/terminal_medium.h"

namespace tavi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame of n bytes whose length byte says so (the ring cuts by it).
Bytes Frame(std::uint8_t first, std::size_t n)
{
    Bytes f(n, first);
    f[1] = std::uint8_t(n - 1);
    return f;
}

struct Fixture {
    ApplTer terminal{nullptr, 32768, 0xFFFFFF, winlib::Lifetime::DeletedByOwner};
    Bytes sent;
    int sendResult = 0;
    TerminalMedium medium{terminal, [this](const std::uint8_t *b, std::size_t n) {
                              sent.insert(sent.end(), b, b + n);
                              return sendResult;
                          }};
    void Put(const Bytes &f) { terminal.Ring().Put(f.data(), std::int32_t(f.size())); }
    int Read(Bytes *out, std::size_t count, std::int32_t timeoutMs)
    {
        out->assign(count, 0);
        std::size_t got = 0;
        const int r = medium.Read(out->data(), count, timeoutMs, &got);
        out->resize(got);
        return r;
    }
};

TEST(TerminalMedium, HandsOutOneWholeFramePerRead)
{
    Fixture f;
    const Bytes a = Frame(0xAA, 8), b = Frame(0xAB, 12);
    f.Put(a);
    f.Put(b);
    Bytes got;
    ASSERT_EQ(f.Read(&got, 256, 0), medium::kIoDone);
    EXPECT_EQ(got, a);
    ASSERT_EQ(f.Read(&got, 256, 0), medium::kIoDone);
    EXPECT_EQ(got, b);
    EXPECT_EQ(f.Read(&got, 256, 0), medium::kIoTimeout);
    EXPECT_TRUE(got.empty());
}

TEST(TerminalMedium, AFrameAfterAReadGaveUpComesWithTheNextRead)
{
    Fixture f;
    Bytes got;
    ASSERT_EQ(f.Read(&got, 256, 10), medium::kIoTimeout);
    // The ring copies into the medium's own buffer while nobody reads.
    const Bytes a = Frame(0xAA, 9);
    f.Put(a);
    ASSERT_EQ(f.Read(&got, 256, 0), medium::kIoDone);
    EXPECT_EQ(got, a);
}

TEST(TerminalMedium, AReadWaitsForAFramePutByAnotherThread)
{
    Fixture f;
    const Bytes a = Frame(0xAA, 20);
    std::atomic<bool> reading{false};
    std::thread writer([&] {
        while (!reading.load())
            std::this_thread::yield();
        f.Put(a);
    });
    reading.store(true);
    Bytes got;
    const int r = f.Read(&got, 256, 30000);
    writer.join();
    ASSERT_EQ(r, medium::kIoDone);
    EXPECT_EQ(got, a);
}

TEST(TerminalMedium, ShortReadsHandOutTheRestOfTheFrame)
{
    Fixture f;
    const Bytes a = Frame(0xAA, 10);
    f.Put(a);
    Bytes first, rest;
    ASSERT_EQ(f.Read(&first, 4, 0), medium::kIoDone);
    ASSERT_EQ(f.Read(&rest, 256, 0), medium::kIoDone);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, a);
}

TEST(TerminalMedium, APurgeDropsWhatWasTakenAndNotRead)
{
    Fixture f;
    Bytes got;
    // Taken into the medium's buffer after a read gave up, then purged.
    ASSERT_EQ(f.Read(&got, 256, 0), medium::kIoTimeout);
    f.Put(Frame(0xAA, 8));
    f.medium.Purge();
    EXPECT_EQ(f.Read(&got, 256, 0), medium::kIoTimeout);
    // Half handed out, then purged.
    f.Put(Frame(0xAB, 10));
    ASSERT_EQ(f.Read(&got, 4, 0), medium::kIoDone);
    f.medium.Purge();
    EXPECT_EQ(f.Read(&got, 256, 0), medium::kIoTimeout);
    // What comes after the purge is read.
    const Bytes c = Frame(0xAC, 8);
    f.Put(c);
    ASSERT_EQ(f.Read(&got, 256, 1000), medium::kIoDone);
    EXPECT_EQ(got, c);
}

TEST(TerminalMedium, WakeEndsAWaitingRead)
{
    Fixture f;
    std::atomic<bool> done{false};
    int result = 0;
    std::thread reader([&] {
        Bytes got;
        result = f.Read(&got, 256, -1);
        done.store(true);
    });
    while (!done.load()) {
        f.medium.Wake();
        Sleep(5);   // paces the wakes; the loop ends on the reader's result
    }
    reader.join();
    EXPECT_EQ(result, medium::kIoWoken);
}

TEST(TerminalMedium, NothingIsReadWhileTheTerminalShowsOtherTraffic)
{
    Fixture f;
    f.terminal.SetDisplayMode(2);
    Bytes got;
    EXPECT_EQ(f.Read(&got, 256, 50), medium::kIoTimeout);
    f.terminal.SetDisplayMode(0);
    const Bytes a = Frame(0xAA, 8);
    f.Put(a);
    ASSERT_EQ(f.Read(&got, 256, 0), medium::kIoDone);
    EXPECT_EQ(got, a);
}

TEST(TerminalMedium, WritesGoThroughTheSenderAndFailAfterClose)
{
    Fixture f;
    const Bytes a = Frame(0xAA, 8);
    EXPECT_EQ(f.medium.Write(a.data(), a.size()), medium::kIoDone);
    EXPECT_EQ(f.sent, a);
    f.sendResult = 1;
    EXPECT_EQ(f.medium.Write(a.data(), a.size()), medium::kIoFailed);
    f.sendResult = 0;
    f.medium.Close();
    EXPECT_EQ(f.medium.Write(a.data(), a.size()), medium::kIoFailed);
    Bytes got;
    EXPECT_EQ(f.Read(&got, 256, 0), medium::kIoFailed);
}

}  // namespace
}  // namespace tavi
