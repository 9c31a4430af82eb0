#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tavi/windows/socketterm/receive_ring.h"

namespace tavi {
namespace {

void Count(void *event) { ++*static_cast<int *>(event); }

using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::uint8_t start, std::uint8_t n, std::uint8_t fill)
{
    Bytes f(n + 1u, fill);
    f[0] = start;
    f[1] = n;
    return f;
}

TEST(ReceiveRing, WrapsWhereTheDataEndOnceTheThresholdIsReached)
{
    ReceiveRing r(16000, Count);
    r.PlaceEmptyAt(7700);
    const Bytes block(400, 0);
    ASSERT_EQ(r.Put(block.data(), 400), ReceiveRing::Write::Stored);
    EXPECT_EQ(r.CurrentSize(), 8100) << "threshold 7808 reached";
    EXPECT_EQ(r.WritePos(), 0);
    EXPECT_EQ(r.ReadPos(), 7700);
    // The next fill is counted against 8100: 400 waiting + 7700 more is too much.
    const Bytes big(7699, 0);
    EXPECT_EQ(r.Put(big.data(), 7699), ReceiveRing::Write::Stored);
    const Bytes one(1, 0);
    EXPECT_EQ(r.Put(one.data(), 1), ReceiveRing::Write::Overflow);
    EXPECT_EQ(r.ReadPos(), 0);
    EXPECT_EQ(r.WritePos(), 0);
}

TEST(ReceiveRing, WaiterIsServedWhenTheMessageIsWhole)
{
    ReceiveRing r(16384, Count);
    std::uint8_t buf[256];
    std::int32_t length = 0;
    int signalled = 0;
    EXPECT_EQ(r.Take(buf, sizeof buf, &signalled, &length), 1);
    const Bytes f = Frame(0xAA, 8, 0x42);
    r.Put(f.data(), 5);
    EXPECT_EQ(signalled, 0) << "5 of 9 bytes";
    r.Put(f.data() + 5, 4);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(Bytes(buf, buf + 9), f);
    // Now nothing waits: a second frame stays in the ring for Take.
    r.Put(f.data(), 9);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(r.Take(buf, sizeof buf, &signalled, &length), 0);
    EXPECT_EQ(length, 9);
}

TEST(ReceiveRing, IdentificationByteAdjustsTheLengthAndShortMessagesAreDropped)
{
    ReceiveRing r(16384, Count);
    r.SetIdentification(0x5A, -1);
    std::uint8_t buf[256];
    std::int32_t length = 0;
    int ev = 0;
    const Bytes a = Frame(0x5A, 7, 1);  // 8 bytes written, 7 belong to it
    r.Put(a.data(), 7);
    ASSERT_EQ(r.Take(buf, sizeof buf, &ev, &length), 0);
    EXPECT_EQ(length, 7);
    const Bytes b = Frame(0xAA, 7, 2);
    r.Put(b.data(), 8);
    ASSERT_EQ(r.Take(buf, sizeof buf, &ev, &length), 0);
    EXPECT_EQ(length, 8);
    // [5A][00] would be 0 bytes long and [AA][02] 3 bytes: neither has a
    // slave and a code byte; both are dropped and the frame behind them
    // comes out.
    const Bytes junk = {0x5A, 0x00, 0xAA, 0x02, 0x00};
    r.Put(junk.data(), 5);
    r.Put(b.data(), 8);
    ASSERT_EQ(r.Take(buf, sizeof buf, &ev, &length), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(Bytes(buf, buf + 8), b);
    EXPECT_GE(r.Dropped(), 2);
    // A message longer than the caller's buffer is dropped, not overrun.
    const Bytes c = Frame(0xAA, 200, 3);
    r.Put(c.data(), 201);
    std::uint8_t small[16];
    EXPECT_EQ(r.Take(small, sizeof small, &ev, &length), 1);
}

TEST(ReceiveRing, RandomBlocksAreTakenWholeAndInOrder)
{
    std::mt19937 rng(7);
    ReceiveRing r(16400, Count);
    std::vector<Bytes> sent, got;
    std::uint8_t buf[256];
    std::int32_t length = 0;
    int ev = 0, served = 0;
    std::int32_t overflows = 0;
    for (int round = 0; round < 4000; ++round) {
        const Bytes f = Frame(0xAA, static_cast<std::uint8_t>(3 + rng() % 200), static_cast<std::uint8_t>(round));
        if (r.Put(f.data(), static_cast<std::int32_t>(f.size())) == ReceiveRing::Write::Overflow) {
            ++overflows;
            sent.resize(got.size());  // what was not taken yet is gone
            continue;
        }
        sent.push_back(f);
        if (ev != served) {  // the registered reader got this one
            served = ev;
            got.emplace_back(buf, buf + length);
        }
        // The reader lags: it takes a few at a time, then waits again.
        if (rng() % 3 == 0)
            while (r.Take(buf, sizeof buf, &ev, &length) == 0)
                got.emplace_back(buf, buf + length);
    }
    while (r.Take(buf, sizeof buf, &ev, &length) == 0)
        got.emplace_back(buf, buf + length);
    // Every frame stored came out whole and in order; only an overflow,
    // which is reported, loses frames.
    EXPECT_EQ(got, sent);
    EXPECT_EQ(overflows, 0) << "a reader that keeps up never loses one";
    EXPECT_EQ(r.Dropped(), 0);
}

}  // namespace
}  // namespace tavi
