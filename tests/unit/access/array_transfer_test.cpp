// Block plans, element encoding through a small slave memory, and the
// resumption of a transfer after failed blocks.
#include "tavi/core/access/array_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "tests/unit/access/access_util.h"

using namespace tavi::access;
using namespace tavi::frame;

namespace {

// A slave memory of elements: each address holds the frame bytes of one
// element, as the block frames carry them. Element i of a block sits at its
// start address plus i times the step.
struct FakeSlave {
    int width = 4;
    int step = 1;
    std::map<uint32_t, std::vector<uint8_t>> cells;
    int blocksSeen = 0;
    std::vector<int> firstsSeen;  // first element of every block that went out

    std::vector<uint8_t> Serve(const ControllerFrame &f)
    {
        uint32_t address = GetAddress24(f.b + 4);
        if (f.Code() == kCodeBlockWrite) {
            int n = (f.L() - 7) / width;
            for (int i = 0; i < n; ++i)
                cells[address + uint32_t(i * step)].assign(f.b + 7 + i * width, f.b + 7 + (i + 1) * width);
            return Answer(0, {0});
        }
        int n = f.b[7] / width;
        std::vector<uint8_t> data;
        for (int i = 0; i < n; ++i) {
            std::vector<uint8_t> &c = cells[address + uint32_t(i * step)];
            c.resize(size_t(width));
            data.insert(data.end(), c.begin(), c.end());
        }
        return Answer(0, data);
    }
};

// Runs a transfer the way the threaded layer will: frames go into slots,
// answers come back oldest first. fail(n) gives the link result, queue
// refusal or answer change for the n-th block sent (0 based).
struct Outcome {
    int result = 0;
    int lastError = 0;
    int sends = 0;
    int maxOutstanding = 0;
    int pauses = 0;
    std::vector<ArrayBlock> blocks;
    std::string firstFrame;
};

struct Faults {
    std::function<int(int)> queue = [](int) { return 0; };        // refusal of the n-th send
    std::function<int(int)> link = [](int) { return 0; };         // link result of the n-th block
    std::function<void(int, std::vector<uint8_t> &)> answer = [](int, std::vector<uint8_t> &) {};
};

Outcome Drive(const ArrayPlan &plan, void *host, FakeSlave &slave, int retries, const Faults &faults = {})
{
    Outcome o;
    ArrayTransfer t(plan, retries);
    ControllerFrame frames[ArrayTransfer::kMaxSlots];
    int sentNo[ArrayTransfer::kMaxSlots] = {};
    for (int guard = 0; guard < 10000; ++guard) {
        ArrayBlock b;
        switch (t.Next(&b)) {
        case ArrayTransfer::kSend: {
            ControllerFrame &f = frames[b.slot];
            f = ControllerFrame();
            if (plan.read) {
                EXPECT_EQ(BuildBlockReadFrame(f, b.address, 0, b.bytes), 0);
            } else {
                uint8_t data[kMaxBlockBytes];
                EncodeArrayBlock(plan, b, host, data);
                EXPECT_EQ(BuildBlockWriteFrame(f, b.address, 0, data, b.bytes), 0);
            }
            if (o.sends == 0)
                o.firstFrame = FrameHex(f);
            int q = faults.queue(o.sends);
            sentNo[b.slot] = o.sends++;
            o.blocks.push_back(b);
            t.Sent(q);
            o.maxOutstanding = std::max(o.maxOutstanding, t.Outstanding());
            break;
        }
        case ArrayTransfer::kWait: {
            const ArrayBlock &old = t.Oldest();
            int n = sentNo[old.slot];
            int link = faults.link(n);
            std::vector<uint8_t> answer = Answer(0, {0});
            if (link == 0) {
                answer = slave.Serve(frames[old.slot]);
                faults.answer(n, answer);
            }
            uint8_t status = 0;
            DecodeKind kind;
            int r = DecodeArrayAnswer(answer.data(), link, plan, old, host, &status, &kind);
            t.Answered(r, kind);
            break;
        }
        case ArrayTransfer::kPause:
            ++o.pauses;
            break;
        case ArrayTransfer::kDone:
            o.result = t.Result();
            o.lastError = t.LastErrorToStore();
            return o;
        }
    }
    ADD_FAILURE() << "transfer did not end";
    return o;
}

ArrayPlan MustPlan(const ArrayRequest &req)
{
    ArrayPlan p;
    EXPECT_EQ(PlanArray(req, &p), 0);
    return p;
}

}  // namespace

TEST(ArrayPlanTest, BlockSizesSlotsAndSteps)
{
    struct Case {
        const char *what;
        ArrayRequest req;
        int result;
        int width, step, count, blockBytes, slots, mode;
    } cases[] = {
        // address, count, mode, read, core type, board kind, fast
        {"62 words read as one block", {0x200, 62, kModeWord, true, 7, 0, false}, 0, 4, 1, 62, 248, 2, kModeWord},
        {"63 words, slow link", {0x200, 63, kModeWord, true, 7, 0, false}, 0, 4, 1, 63, 56, 5, kModeWord},
        {"63 words, fast link", {0x200, 63, kModeWord, true, 7, 0, true}, 0, 4, 1, 63, 248, 5, kModeWord},
        {"write of 100 16-bit", {0x100100, 100, kModeShort, false, 7, 0, false}, 0, 2, 1, 100, 56, 5, kModeShort},
        {"float array on board kind 1", {0x20000300, 64, kModeDouble, true, 12, 1, false}, 0, 4, 2, 64, 56, 5, kModeDouble},
        {"alternate space read, core 7", {0x01000010, 8, kModeWord, true, 7, 0, false}, 0, 4, 2, 8, 20, 10, kModeWord},
        {"alternate space write", {0x01000010, 8, kModeWord, false, 7, 0, false}, 270, 0, 0, 0, 0, 0, 0},
        {"64-bit step 4: twice the words", {0x800010, 8, kModeDouble, true, 12, 1, false}, 0, 4, 2, 16, 248, 2, kModeWord},
        {"64-bit step 4 in short mode", {0x800010, 8, kModeShort, true, 12, 1, false}, 275, 0, 0, 0, 0, 0, 0},
        {"64-bit step 1", {0x40000, 2, kModeWord, true, 7, 0, false}, 275, 0, 0, 0, 0, 0, 0},
        {"32-bit in short mode", {0x200, 2, kModeShort, true, 7, 0, false}, 275, 0, 0, 0, 0, 0, 0},
        {"count 0 plans nothing", {0x200, 0, kModeWord, true, 7, 0, false}, 0, 4, 1, 0, 0, 0, kModeWord},
        {"huge count", {0x200, 0x7FFFFFFF, kModeWord, true, 7, 0, false}, 271, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ArrayPlan p;
        EXPECT_EQ(PlanArray(c.req, &p), c.result) << c.what;
        if (c.result != 0)
            continue;
        EXPECT_EQ(p.width, c.width) << c.what;
        EXPECT_EQ(p.step, c.step) << c.what;
        EXPECT_EQ(p.count, c.count) << c.what;
        EXPECT_EQ(p.blockBytes, c.blockBytes) << c.what;
        EXPECT_EQ(p.slots, c.slots) << c.what;
        EXPECT_EQ(p.bufferMode, c.mode) << c.what;
    }
}

TEST(ArrayPlanTest, BlocksInFlight)
{
    struct Case {
        const char *what;
        ArrayRequest req;
        std::vector<int> blockCounts;
        int maxOutstanding;
        const char *firstFrame;
    } cases[] = {
        {"62 words", {0x200, 62, kModeWord, true, 7, 0, false}, {62}, 1, "AA 08 00 0A 00 02 00 F8 B6"},
        {"63 words, slow", {0x200, 63, kModeWord, true, 7, 0, false}, {14, 14, 14, 14, 7}, 4,
         "AA 08 00 0A 00 02 00 38 F6"},
        {"63 words, fast", {0x200, 63, kModeWord, true, 7, 0, true}, {62, 1}, 2, nullptr},
        {"100 16-bit written", {0x100100, 100, kModeShort, false, 7, 0, false}, {28, 28, 28, 16}, 4, nullptr},
        {"alternate space", {0x01000010, 23, kModeWord, true, 7, 0, false}, {5, 5, 5, 5, 3}, 5,
         "AA 08 00 0D 00 00 10 14 E3"},
    };
    for (const Case &c : cases) {
        ArrayPlan p = MustPlan(c.req);
        FakeSlave s;
        s.width = p.width;
        s.step = p.step;
        std::vector<uint32_t> words(size_t(c.req.count) + 1);
        Outcome o = Drive(p, words.data(), s, 3);
        EXPECT_EQ(o.result, 0) << c.what;
        std::vector<int> counts;
        for (const ArrayBlock &b : o.blocks)
            counts.push_back(b.count);
        EXPECT_EQ(counts, c.blockCounts) << c.what;
        EXPECT_EQ(o.maxOutstanding, c.maxOutstanding) << c.what;
        if (c.firstFrame) {
            EXPECT_EQ(o.firstFrame, c.firstFrame) << c.what;
        }
    }
}

TEST(ArrayPlanTest, BlockWriteFrame)
{
    ArrayPlan p = MustPlan({0x200, 2, kModeWord, false, 7, 0, false});
    const uint32_t words[2] = {1, 2};
    FakeSlave s;
    Outcome o = Drive(p, const_cast<uint32_t *>(words), s, 1);
    EXPECT_EQ(o.firstFrame, "AA 0F 00 0B 00 02 00 00 00 01 00 00 00 02 00 C9");
}

// Every element written in one mode and read back, through the slave's
// memory: the conversions of each mode, element by element.
TEST(ArrayPlanTest, ElementsRoundTrip)
{
    // Floats in double mode on board kind 1 (step 2), three blocks.
    {
        ArrayRequest req{0x20000300, 40, kModeDouble, false, 12, 1, false};
        std::vector<double> out(40), back(40, -1);
        for (int i = 0; i < 40; ++i)
            out[size_t(i)] = i * 0.25 - 3;
        FakeSlave s;
        ArrayPlan w = MustPlan(req);
        s.width = w.width;
        s.step = w.step;
        ASSERT_EQ(Drive(w, out.data(), s, 1).result, 0);
        EXPECT_EQ(s.cells.count(0x300 + 2 * 39), 1u);  // element 39 at its step
        req.read = true;
        ASSERT_EQ(Drive(MustPlan(req), back.data(), s, 1).result, 0);
        EXPECT_EQ(back, out);
        EXPECT_EQ(ToHex(s.cells[0x300].data(), 4), "40 C0 00 00");  // -3.0f, high word first
    }
    // Integers in double mode truncate toward zero and are limited to the
    // element's range; 16-bit elements read back signed.
    struct Case {
        uint32_t address;
        std::vector<double> in, out;
    } dbl[] = {
        {0x200, {2.9, -2.9, 3e9, -0.5}, {2, -2, 2147483647, 0}},
        {0x100100, {40000, -1.5, 32767, -40000}, {32767, -1, 32767, -32768}},
    };
    for (const Case &c : dbl) {
        ArrayRequest req{c.address, int(c.in.size()), kModeDouble, false, 7, 0, false};
        FakeSlave s;
        ArrayPlan w = MustPlan(req);
        s.width = w.width;
        ASSERT_EQ(Drive(w, const_cast<double *>(c.in.data()), s, 1).result, 0);
        std::vector<double> back(c.in.size());
        req.read = true;
        ASSERT_EQ(Drive(MustPlan(req), back.data(), s, 1).result, 0);
        EXPECT_EQ(back, c.out) << std::hex << c.address;
    }
    // Word mode: 16-bit elements send the low half and read back
    // sign-extended; short mode copies.
    {
        ArrayRequest req{0x100100, 3, kModeWord, false, 7, 0, false};
        const uint32_t in[3] = {0x12345, 0x8000, 0xFFFF};
        FakeSlave s;
        s.width = 2;
        ASSERT_EQ(Drive(MustPlan(req), const_cast<uint32_t *>(in), s, 1).result, 0);
        uint32_t back[3] = {};
        req.read = true;
        ASSERT_EQ(Drive(MustPlan(req), back, s, 1).result, 0);
        EXPECT_EQ(back[0], 0x2345u);
        EXPECT_EQ(back[1], 0xFFFF8000u);
        EXPECT_EQ(back[2], 0xFFFFFFFFu);
        uint16_t shorts[3] = {};
        req.bufferMode = kModeShort;
        ASSERT_EQ(Drive(MustPlan(req), shorts, s, 1).result, 0);
        EXPECT_EQ(shorts[1], 0x8000);
    }
    // 64-bit elements of step 4 go as 32-bit words at step 2; a double
    // buffer gets the words as they stand (low word first).
    {
        ArrayRequest req{0x800010, 2, kModeDouble, true, 12, 1, false};
        ArrayPlan p = MustPlan(req);
        FakeSlave s;
        s.width = 4;
        s.step = 2;
        double d = -1.5;
        uint32_t halves[2];
        std::memcpy(halves, &d, 8);
        uint8_t enc[4];
        PutValue32(enc, halves[0]);
        s.cells[0x800014].assign(enc, enc + 4);  // element 1, low word
        PutValue32(enc, halves[1]);
        s.cells[0x800016].assign(enc, enc + 4);  // element 1, high word
        double back[2] = {7, 7};
        ASSERT_EQ(Drive(p, back, s, 1).result, 0);
        EXPECT_EQ(back[1], -1.5);
    }
    // Reads in the alternate space copy words unchanged.
    {
        ArrayPlan p = MustPlan({0x01000010, 1, kModeWord, true, 7, 0, false});
        FakeSlave s;
        s.cells[0x10] = {0x11, 0x22, 0x33, 0x44};
        uint32_t w = 0;
        ASSERT_EQ(Drive(p, &w, s, 1).result, 0);
        uint32_t want;
        const uint8_t raw[4] = {0x11, 0x22, 0x33, 0x44};
        std::memcpy(&want, raw, 4);
        EXPECT_EQ(w, want);
    }
}

TEST(ArrayPlanTest, ResumesAfterFailedBlocks)
{
    const ArrayRequest req{0x100100, 100, kModeShort, false, 7, 0, false};
    std::vector<uint16_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint16_t(i * 3 + 1);

    // A link error in the third block: the transfer goes back and writes
    // every element, rewriting blocks already accepted.
    {
        FakeSlave s;
        s.width = 2;
        Faults f;
        f.link = [](int n) { return n == 2 ? 4 : 0; };
        Outcome o = Drive(MustPlan(req), data.data(), s, 3, f);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.lastError, 0);
        ASSERT_GT(o.blocks.size(), 4u);
        EXPECT_EQ(o.blocks[4].first, 0);  // the resumption starts from element 0 again
        for (int i = 0; i < 100; ++i) {
            uint8_t want[2];
            PutValue16(want, data[size_t(i)]);
            EXPECT_EQ(s.cells[0x100100 + uint32_t(i)], std::vector<uint8_t>(want, want + 2)) << i;
        }
    }
    // Later resumption: the failed block lies past a whole window of blocks
    // (fast reads of 500 16-bit elements, blocks of 124).
    {
        ArrayRequest big{0x100100, 500, kModeWord, true, 7, 0, true};
        ArrayPlan p = MustPlan(big);
        ASSERT_EQ(p.blockElements, 124);
        FakeSlave s;
        s.width = 2;
        for (int i = 0; i < 500; ++i)
            s.cells[0x100100 + uint32_t(i)] = {uint8_t(i), uint8_t(i >> 8)};
        std::vector<uint32_t> back(500, 0xDEAD);
        Faults f;
        f.link = [](int n) { return n == 4 ? 4 : 0; };
        Outcome o = Drive(p, back.data(), s, 2, f);
        EXPECT_EQ(o.result, 0);
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(back[size_t(i)], uint32_t(i)) << i;
    }
    // The retry count bounds the tries: 1 returns the first link error.
    {
        FakeSlave s;
        s.width = 2;
        Faults f;
        f.link = [](int n) { return n == 2 ? 4 : 0; };
        Outcome o = Drive(MustPlan(req), data.data(), s, 1, f);
        EXPECT_EQ(o.result, 4);
        EXPECT_EQ(o.lastError, 4);
        // The outstanding block after the failed one is still awaited.
        EXPECT_EQ(o.sends, 4);
    }
    // A link that never answers ends after the retry count.
    {
        FakeSlave s;
        s.width = 2;
        Faults f;
        f.link = [](int) { return 4; };
        Outcome o = Drive(MustPlan(req), data.data(), s, 3, f);
        EXPECT_EQ(o.result, 4);
    }
    // A refusal 156 of the queue pauses before the next try.
    {
        FakeSlave s;
        s.width = 2;
        Faults f;
        f.queue = [](int n) { return n == 1 ? 156 : 0; };
        Outcome o = Drive(MustPlan(req), data.data(), s, 2, f);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.pauses, 1);
    }
    // Slave errors and wrong answer lengths end at once; the slave answered,
    // so no error is stored for it.
    struct Bad {
        const char *what;
        std::function<void(int, std::vector<uint8_t> &)> answer;
        int result;
    } bad[] = {
        {"error byte", [](int n, std::vector<uint8_t> &a) { if (n == 1) a = Answer(0, {7}); }, 407},
        {"short read answer", [](int n, std::vector<uint8_t> &a) { if (n == 1) a = Answer(0, {1, 2}); }, 114},
    };
    for (const Bad &b : bad) {
        ArrayRequest rd{0x100100, 300, kModeShort, true, 7, 0, false};
        FakeSlave s;
        s.width = 2;
        std::vector<uint16_t> back(300);
        Faults f;
        f.answer = b.answer;
        Outcome o = Drive(MustPlan(rd), back.data(), s, 5, f);
        EXPECT_EQ(o.result, b.result) << b.what;
        EXPECT_EQ(o.lastError, 0) << b.what;
    }
}

TEST(ArrayPlanTest, DecodeArrayAnswerStatusAndErrors)
{
    ArrayPlan p = MustPlan({0x200, 2, kModeWord, true, 7, 0, false});
    ArrayBlock b;
    b.count = 2;
    b.bytes = 8;
    uint32_t host[2] = {};
    uint8_t status = 0;
    DecodeKind kind;
    auto ok = Answer(0x40, {0x34, 0x12, 0x78, 0x56, 0, 0, 1, 0});
    EXPECT_EQ(DecodeArrayAnswer(ok.data(), 0, p, b, host, &status, &kind), 0);
    EXPECT_EQ(host[0], 0x12345678u);
    EXPECT_EQ(host[1], 1u);
    EXPECT_EQ(status, 0x40);
    EXPECT_EQ(WithBootStatus(0, status), 261);
    EXPECT_EQ(DecodeArrayAnswer(ok.data(), 5, p, b, host, &status, &kind), 5);
    EXPECT_EQ(kind, kDecodeLink);
    EXPECT_EQ(DecodeArrayAnswer(Answer(0, {1, 2, 3, 4, 5, 6, 7, 8, 9}).data(), 0, p, b, host, &status, &kind), 114);
    EXPECT_EQ(kind, kDecodeSlave);
}
