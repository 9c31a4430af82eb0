// The workers end to end over a link that serves a slave memory: lookups on
// the demo configuration, the frames that go out, the answers and results.
#include "tavi/core/access/access_workers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "tests/unit/access/access_util.h"

using namespace tavi::access;
using namespace tavi::frame;

namespace {

// A slave whose memory holds 32-bit words by address (16-bit elements too,
// 64-bit values as two words at A and A + 2). It answers reads, writes,
// 64-bit reads and writes, block transfers of 32-bit words with step 1, state
// switches and calls.
class FakeLink : public AccessLink {
public:
    // Reading an address that was never written creates it as zero, so a test sets only the words
    // it cares about.
    std::map<uint32_t, uint32_t> mem;
    // Requests in the order they went out, as hex text. Tests compare its size before and after a
    // call to prove that a refusal sent nothing.
    std::vector<std::string> sent;
    uint8_t status = 0;            // status byte of every answer
    int errorByte = 0;             // answers every request with this error
    int linkResult = 0;            // result word of every synchronous request
    // Compared with the running count in blocks, which is never reset between transfers, so the
    // number counts from the creation of the link.
    int dropBlock = -1;            // block number (0 based) whose answer is lost once
    int blocks = 0;
    int stored = 0;
    // Stays -1 until a worker calls StoreError, so a test can tell "stored 0" from "stored
    // nothing".
    int storedAfter = -1;
    bool dbLocked = false;
    bool arraysLocked = false;
    int runByte = 3;
    int queueRefusal = 0;
    std::vector<uint8_t> mirror = std::vector<uint8_t>(256);  // get-and-set: reads what the last one wrote

    // The flag catches a second lock without an unlock between, and SyncRequest uses it to catch a
    // request made while the database is held.
    const tavi::RvxDatabase &LockDatabase() override
    {
        EXPECT_FALSE(dbLocked);
        dbLocked = true;
        return DemoDb();
    }
    void UnlockDatabase() override { dbLocked = false; }

    int SyncRequest(int, const ControllerFrame &f, int, uint8_t *answer) override
    {
        EXPECT_FALSE(dbLocked) << "database lock held across a request";
        // Recorded before linkResult is looked at, so a request that fails on the link still
        // counts as sent. In that case the answer buffer is not written.
        sent.push_back(FrameHex(f));
        if (linkResult)
            return linkResult;
        Serve(f, answer);
        return 0;
    }
    int Post(int, const ControllerFrame &f) override
    {
        sent.push_back(FrameHex(f));
        return 0;
    }
    // Frames wait here by slot until AwaitBlock serves them. A queued write therefore changes mem
    // only when its answer is fetched.
    std::map<int, ControllerFrame> slots;
    int QueueBlock(int, int slot, const ControllerFrame &f, int) override
    {
        // Blocks may be queued only while the arrays lock is held. A refusal returns before the
        // frame is recorded, so it leaves no trace in sent or slots.
        EXPECT_TRUE(arraysLocked);
        if (queueRefusal)
            return queueRefusal;
        sent.push_back(FrameHex(f));
        slots[slot] = f;
        return 0;
    }
    int AwaitBlock(int slot, uint8_t *answer) override
    {
        // The count goes up on each wait, lost or not, so the repeated block no longer matches and
        // gets through. The lost block is not served at all: a dropped write leaves mem unchanged.
        if (blocks++ == dropBlock)
            return 4;
        Serve(slots[slot], answer);
        return 0;
    }
    void LockArrays() override { arraysLocked = true; }
    void UnlockArrays() override { arraysLocked = false; }
    void LockCalls() override {}
    void UnlockCalls() override {}
    void RetryPause() override {}
    int RetryCount() override { return 3; }
    int StoredError(int) override { return stored; }
    void StoreError(int, int e) override { storedAfter = e; }
    void QueueProbe(int) override { sent.push_back("probe"); }
    bool FastLink(int) override { return false; }
    bool Rs485() override { return false; }

private:
    // Writes data.size() + 4 bytes, so the caller's buffer must hold the whole frame, not just the
    // data. The current status goes into each answer, error answers included.
    void Put(uint8_t *answer, const std::vector<uint8_t> &data)
    {
        std::vector<uint8_t> a = Answer(status, data);
        std::memcpy(answer, a.data(), a.size());
    }
    void Serve(const ControllerFrame &f, uint8_t *answer)
    {
        // An error answer comes before the request is carried out, so memory and mirror stay as
        // they were.
        if (errorByte) {
            Put(answer, {uint8_t(errorByte)});
            return;
        }
        // Byte 3 of a frame is the code and bytes 4 to 6 the address, high byte first: 00 01 02 is
        // 0x102. Data starts at byte 7 and ends before byte L, the checksum.
        uint32_t a = GetAddress24(f.b + 4);
        uint8_t w[4];
        switch (f.Code()) {
        case kCodeRead32:
            PutValue32(w, mem[a]);
            Put(answer, {w[0], w[1], w[2], w[3]});
            break;
        case kCodeWrite32Answered:
            mem[a] = GetValue32(f.b + 7);
            Put(answer, {0});
            break;
        case kCodeWrite64:
            // The low half comes first and goes to A, the high half to A + 2. Each half keeps the
            // word order of a 32-bit value.
            mem[a] = GetValue32(f.b + 7);
            mem[a + 2] = GetValue32(f.b + 11);
            Put(answer, {0});
            break;
        case kCodeRead64: {
            std::vector<uint8_t> d(8);
            // Copies the words in host order, low half first, which on a little-endian host gives
            // the eight little-endian bytes a 64-bit answer needs. PutValue32 would swap the
            // 16-bit halves.
            std::memcpy(d.data(), &mem[a], 4);
            std::memcpy(d.data() + 4, &mem[a + 2], 4);
            Put(answer, d);
            break;
        }
        case kCodeBlockWrite:
            // L - 7 is the number of data bytes between the address and the checksum, four to an
            // element.
            for (int i = 0; i < (f.L() - 7) / 4; ++i)
                mem[a + uint32_t(i)] = GetValue32(f.b + 7 + 4 * i);
            Put(answer, {0});
            break;
        case kCodeBlockRead: {
            std::vector<uint8_t> d;
            // In a block read byte 7 is the length wanted in bytes, not in elements.
            for (int i = 0; i < f.b[7] / 4; ++i) {
                PutValue32(w, mem[a + uint32_t(i)]);
                d.insert(d.end(), w, w + 4);
            }
            Put(answer, d);
            break;
        }
        case kCodePackedRead: {
            std::vector<uint8_t> d;
            // The frame is a plain list of three-byte addresses from byte 4 on: L = 10 means (10 -
            // 4) / 3 = 2 variables. The answer has no gaps, so a 16-bit element takes two bytes
            // and shifts what follows.
            for (int i = 0; i < (f.L() - 4) / 3; ++i) {
                uint32_t at = GetAddress24(f.b + 4 + 3 * i);
                if (tavi::AccessSize(at, 7) == 2) {
                    PutValue16(w, uint16_t(mem[at]));
                    d.insert(d.end(), w, w + 2);
                } else {
                    PutValue32(w, mem[at]);
                    d.insert(d.end(), w, w + 4);
                }
            }
            Put(answer, d);
            break;
        }
        case kCodeReadList: {
            // The list answer opens with a 16-bit word, low byte first, ahead of the values;
            // ScopeDataWorker hands it back as 7.
            std::vector<uint8_t> d = {7, 0};
            for (int i = 0; i < (f.L() - 4) / 3; ++i) {
                PutValue32(w, mem[GetAddress24(f.b + 4 + 3 * i)]);
                d.insert(d.end(), w, w + 4);
            }
            Put(answer, d);
            break;
        }
        case kCodeGetAndSet: {
            // The old bytes must be copied before the new ones replace them, or the request would
            // read back its own data. Byte 7 is the length to read, bytes 8 to 10 the write
            // address, and the data to write starts at 11. Both addresses are ignored.
            std::vector<uint8_t> d(mirror.begin(), mirror.begin() + f.b[7]);
            mirror.assign(f.b + 11, f.b + f.L());
            // Pads with zeros to 256, so the next request can ask for up to 255 bytes without
            // running past the end.
            mirror.resize(256);
            Put(answer, d);
            break;
        }
        case kCodeCall:
            Put(answer, {uint8_t(runByte)});
            break;
        default:
            // Other codes, the state switch among them, are acknowledged with a single zero byte,
            // the same answer a write gets.
            Put(answer, {0});
            break;
        }
    }
};

}  // namespace

TEST(AccessWorkers, SingleVariables)
{
    FakeLink link;
    EXPECT_EQ(SetVarWorker(link, "speed", 1.5, 0), 0);
    // Code 01, address 0x102, then 1.5f = 0x3FC00000 as C0 3F 00 00.
    EXPECT_EQ(link.sent.back(), "AA 0B 00 01 00 01 02 C0 3F 00 00 B8");
    double v = 0;
    EXPECT_EQ(GetVarWorker(link, "speed", &v, 0), 0);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(SetVarWorker(link, "count", -7.8, 0), 0);
    EXPECT_EQ(GetVarWorker(link, "count", &v, 0), 0);
    // -7.8 was cut toward zero on its way out, so -7 comes back, not -8.
    EXPECT_EQ(v, -7);
    // A 16-bit variable goes out in the 32-bit write, limited to its own range.
    struct Short {
        double value;
        uint32_t word;
    } shorts[] = {{1e9, 0x7FFF}, {-1e9, 0xFFFF8000}, {-7.9, 0xFFFFFFF9}, {32767.5, 0x7FFF}};
    // The value is limited to 16 bits first and then sign-extended: -1e9 becomes 0x8000 and goes
    // out as 0xFFFF8000.
    for (const Short &c : shorts) {
        EXPECT_EQ(SetVarWorker(link, "gain16", c.value, 0), 0);
        EXPECT_EQ(link.mem[0x100010], c.word) << c.value;
    }

    EXPECT_EQ(SetVar64Worker(link, "big64", 0x1122334455667788LL, 0), 0);
    // The low half 0x55667788 leads as 66 55 88 77, then 0x11223344 as 22 11 44 33.
    EXPECT_EQ(link.sent.back(), "AA 0F 00 0F 04 00 00 66 55 88 77 22 11 44 33 30");
    int64_t v64 = 0;
    EXPECT_EQ(GetVar64Worker(link, "big64", &v64, 0), 0);
    EXPECT_EQ(v64, 0x1122334455667788LL);

    // Refusals send nothing.
    size_t before = link.sent.size();
    // The calls run while this table is initialized, so before must be taken ahead of it. The
    // order of the rows must match want.
    struct Case {
        const char *what;
        int result;
    } refusals[] = {
        {"unknown", SetVarWorker(link, "nosuch", 1, 0)},
        {"64-bit to SetVarN", SetVarWorker(link, "big64", 1, 0)},
        {"64-bit float to GetVarN", GetVarWorker(link, "dbl64", &v, 0)},
        {"32-bit to GetVarN64", GetVar64Worker(link, "count", &v64, 0)},
        {"64-bit float to SetVarN64", SetVar64Worker(link, "dbl64", 1, 0)},
        {"slave 32", GetVarWorker(link, "count", &v, 32)},
        {"null name", GetVarWorker(link, nullptr, &v, 0)},
    };
    const int want[] = {201, 221, 221, 220, 220, 31, 201};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i)
        EXPECT_EQ(refusals[i].result, want[i]) << refusals[i].what;
    EXPECT_EQ(link.sent.size(), before);

    // The request itself succeeds here; the status byte alone turns the result into 261.
    link.status = 0x40;
    EXPECT_EQ(GetVarWorker(link, "count", &v, 0), 261);
    EXPECT_EQ(SetVarWorker(link, "count", 1, 0), 261);
    link.status = 0;
    link.errorByte = 9;
    // A failed read must not touch the caller's value, so 99 has to survive. Error byte 9 comes
    // back as 409, while a failure of the link, 4 below, is passed on unchanged.
    v = 99;
    EXPECT_EQ(GetVarWorker(link, "count", &v, 0), 409);
    EXPECT_EQ(v, 99);
    link.errorByte = 0;
    link.linkResult = 4;
    EXPECT_EQ(SetVarWorker(link, "count", 1, 0), 4);
}

TEST(AccessWorkers, Arrays)
{
    FakeLink link;
    std::vector<double> out(100), back(100);
    for (int i = 0; i < 100; ++i)
        out[size_t(i)] = i - 50.5;
    EXPECT_EQ(ArrayByNameWorker(link, "table", out.data(), 100, kModeDouble, false, 0), 0);
    EXPECT_EQ(link.storedAfter, 0);
    EXPECT_FALSE(link.arraysLocked);
    // A lost answer is resumed.
    link.dropBlock = 3;
    EXPECT_EQ(ArrayByNameWorker(link, "table", back.data(), 100, kModeDouble, true, 0), 0);
    EXPECT_EQ(back, out);

    size_t before = link.sent.size();
    // A count of zero succeeds without a frame. The other three are refused by the lookup or the
    // type: 221 for a 64-bit variable, 204 for 16-bit mode on 32-bit elements, 201 for an unknown
    // name.
    EXPECT_EQ(ArrayByNameWorker(link, "table", back.data(), 0, kModeWord, false, 0), 0);
    EXPECT_EQ(ArrayByNameWorker(link, "big64", back.data(), 1, kModeWord, true, 0), 221);
    EXPECT_EQ(ArrayByNameWorker(link, "table", back.data(), 2, kModeShort, true, 0), 204);
    EXPECT_EQ(ArrayByNameWorker(link, "nosuch", back.data(), 2, kModeWord, true, 0), 201);
    EXPECT_EQ(link.sent.size(), before);

    // A refusal of the queue ends the tries without becoming the slave's error.
    link.queueRefusal = 153;
    link.storedAfter = -1;
    EXPECT_EQ(ArrayByNameWorker(link, "table", back.data(), 2, kModeWord, true, 0), 153);
    EXPECT_EQ(link.storedAfter, -1);
    link.queueRefusal = 0;

    // A slave with a stored error answers at once and gets a probe.
    link.stored = 4;
    EXPECT_EQ(ArrayByNameWorker(link, "table", back.data(), 2, kModeWord, true, 0), 104);
    EXPECT_EQ(link.sent.back(), "probe");
}

TEST(AccessWorkers, StatesFunctionsAndTasks)
{
    FakeLink link;
    EXPECT_EQ(SetStateWorker(link, 0, "BRAKE", 1), 0);
    EXPECT_EQ(link.sent.back(), "AA 06 00 06 80 11 47");
    EXPECT_EQ(SetStateWorker(link, 0, "nosuch", 1), 601);
    link.errorByte = 5;
    // Error byte 5 in the answer gives 405, the same 400 offset as for variables.
    EXPECT_EQ(SetStateWorker(link, 0, "RUN", 0), 405);
    link.errorByte = 0;

    char text[120] = "";
    link.runByte = 3;
    EXPECT_EQ(RunFuncWorker(link, "init_fn", text, sizeof text, 0), 3);
    EXPECT_STREQ(text, "OK, run by task 3");
    // Slave 0 has protocol level 16: the second call carries counter 1.
    EXPECT_EQ(RunFuncWorker(link, "init_fn", text, sizeof text, 0), 3);
    // The counter shows in the third byte, 0x20 for 1, where the first call's counter would leave
    // another value. It belongs to state kept between calls, so this frame depends on the call
    // order above.
    EXPECT_EQ(link.sent.back(), "AA 07 20 07 00 10 00 E8");
    EXPECT_EQ(RunFuncWorker(link, "nosuch", text, sizeof text, 0), -1);
    EXPECT_NE(std::strstr(text, "nosuch"), nullptr) << text;

    const int32_t args[2] = {1, 2};
    // An answer of 0xFE means no task was free: the result is -1 and the text says why. Otherwise
    // the answer byte is the task number, as with 3 above.
    link.runByte = 0xFE;
    EXPECT_EQ(SetArrayRunFuncWorker(link, "ref_pos", args, 2, "run_test", text, sizeof text, 0), -1);
    EXPECT_STREQ(text, "No task is in idle");
    EXPECT_EQ(SetArrayRunFuncWorker(link, "big64", args, 2, "run_test", text, sizeof text, 0), -1);
    EXPECT_EQ(SetArrayRunFuncWorker(link, "nosuch", args, 2, "run_test", text, sizeof text, 0), -1);

    // killTask: tasks 0..2 of slave 0 (8 tasks), kind 0: zeros to task_st,
    // then ones to tmask, each as one block of three words.
    for (int i = 0; i < 8; ++i) {
        link.mem[0x300 + uint32_t(i)] = 5;
        link.mem[0x310 + uint32_t(i)] = 0;
    }
    // The end is exclusive: 0 and 3 touch tasks 0 to 2 only, and the loop checks that tasks 3 to 7
    // keep their 5 and 0. The empty range 2 to 2 below gives 262.
    EXPECT_EQ(KillTaskWorker(link, 0, 3, 0, 0), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(link.mem[0x300 + uint32_t(i)], i < 3 ? 0u : 5u) << i;
        EXPECT_EQ(link.mem[0x310 + uint32_t(i)], i < 3 ? 1u : 0u) << i;
    }
    EXPECT_EQ(KillTaskWorker(link, 2, 2, 0, 0), 262);
    // Set only now, because the boot state is read from memory here and the earlier kill needs the
    // zero this address gives by default. The status byte is still 0, so 261 comes from this word.
    link.mem[0x30] = 0xB00B0055;  // bootst
    EXPECT_EQ(KillTaskWorker(link, 0, 1, 1, 0), 261);
}

TEST(AccessWorkers, MultiVariableReads)
{
    FakeLink link;
    link.mem[0x100] = 0x12345678;      // count
    link.mem[0x100010] = 0xFFFE;       // gain16
    link.mem[0x102] = 0x3FC00000;      // speed (1.5f)
    char types[20] = {};
    uint8_t data[252] = {};
    EXPECT_EQ(GetPacWorker(link, "count gain16", types, data, 0), 0);
    EXPECT_EQ(link.sent.back(), "AA 0A 00 10 00 01 00 10 00 10 E5");
    EXPECT_EQ(types[0], 2);
    EXPECT_EQ(types[1], 1);
    // count comes first as 34 12 78 56, high word first, and gain16 follows directly in two bytes.
    EXPECT_EQ(ToHex(data, 6), "34 12 78 56 FE FF");
    size_t before = link.sent.size();
    // One unknown name refuses the whole list with 203, where a single-variable call gives 201.
    EXPECT_EQ(GetPacWorker(link, "count nosuch", types, data, 0), 203);
    EXPECT_EQ(link.sent.size(), before);

    double values[2] = {};
    int16_t word = 0;
    EXPECT_EQ(ScopeDataWorker(link, "speed count", values, &word, 0), 0);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], double(0x12345678));
    EXPECT_EQ(word, 7);
    EXPECT_EQ(ScopeDataWorker(link, "speed", values, &word, 0), 301);

    // get and set: the fake answers each with the bytes the one before wrote.
    const double w1[3] = {1.5, -2.0, 100.25};
    double r[3] = {};
    // The first call stores three floats in the mirror; the second writes nothing, which is why
    // its null source is allowed, and reads them back.
    EXPECT_EQ(GetAndSetDoublesWorker(link, "table", 3, r, "table", 3, w1, 0), 0);
    EXPECT_EQ(GetAndSetDoublesWorker(link, "table", 3, r, "table", 0, nullptr, 0), 0);
    EXPECT_EQ(r[0], 1.5);
    EXPECT_EQ(r[2], 100.25);
    // The elements move as the slave's memory holds them, in their own width:
    // floats low byte first, and 16-bit elements as 16-bit integers.
    link.mirror.assign({0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0xC0, 0xBF});
    link.mirror.resize(256);
    const double floats[2] = {1.5, 2.5};
    EXPECT_EQ(GetAndSetDoublesWorker(link, "table", 2, r, "table[4]", 2, floats, 0), 0);
    // Reads 8 bytes at 0x200 and writes at 0x204: the index in "table[4]" moves the write address
    // by four. The data is 1.5f and 2.5f.
    EXPECT_EQ(link.sent.back(), "AA 13 00 12 00 02 00 08 00 02 04 00 00 C0 3F 00 00 20 40 3E");
    EXPECT_EQ(r[0], 2.5);
    EXPECT_EQ(r[1], -1.5);
    const double shorts[3] = {-2.0, 1e9, 7.9};
    EXPECT_EQ(GetAndSetDoublesWorker(link, "arr16", 3, r, "arr16", 3, shorts, 0), 0);
    // Three elements take 6 bytes: -2 is FE FF, 1e9 is limited to 32767 as FF 7F, and 7.9 is cut
    // to 07 00.
    EXPECT_EQ(link.sent.back(), "AA 11 00 12 10 01 00 06 10 01 00 FE FF FF 7F 07 00 77");
    EXPECT_EQ(GetAndSetDoublesWorker(link, "arr16", 3, r, "arr16", 0, nullptr, 0), 0);
    EXPECT_EQ(r[0], -2.0);
    EXPECT_EQ(r[1], 32767.0);
    EXPECT_EQ(r[2], 7.0);
    EXPECT_EQ(GetAndSetWorker(link, "table", 1, r, "nosuch", 1, w1, 0), 203);
    EXPECT_EQ(GetAndSetWorker(link, "big64", 1, r, "count", 1, w1, 0), 221);
    // 63 elements of four bytes would need 252 bytes of answer data, which is refused with 274.
    EXPECT_EQ(GetAndSetWorker(link, "table", 63, r, "count", 0, w1, 0), 274);
    EXPECT_EQ(GetAndSetWorker(link, "table", 1, r, "count", 1, w1, 1), 203);  // slave 1 has no table
    before = link.sent.size();
    // pos is found on slave 1, so the refusal comes from the protocol level, and it comes before a
    // frame goes out.
    EXPECT_EQ(GetAndSetWorker(link, "pos", 1, r, "pos", 0, w1, 1), 501);      // protocol level 15
    EXPECT_EQ(link.sent.size(), before);

    int32_t v = -1;
    EXPECT_EQ(GetStateWorker(link, 0, "READY", &v), 0);
    EXPECT_EQ(GetStateWorker(link, 0, "nosuch", &v), 601);
}
