/*
 * Runs SaveParamFile and LoadParamFile on real files against a fake slave. A save looks up the
 * names in the file, queues reads, awaits the answers and rewrites the file; a load parses the
 * values and queues writes, with neighbouring elements going through WriteArray. FakeLink records
 * the requests, so the tests can check their number, their order and how many were open at once.
 * Answers have to be awaited in the order of queueing.
 */
#include "tavi/core/params/param_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tavi/core/frame/frame_codec.h"

using namespace tavi;
using namespace tavi::params;

namespace {

// A slave's variables by name, answering through a request window.
struct FakeLink : ParamLink {
    struct Var {
        VarInfo info;
        uint64_t raw;
    };
    // The inner three numbers are type code, address and step. The raw values are bit patterns:
    // 0xFFFE is -2 in 16 bits, 0x3F000000 is the float 0.5. The two table elements have adjacent
    // addresses, which makes them one run in a load.
    std::map<std::string, Var> vars = {
        {"count", {{2, 0x100, 1}, 31}},
        {"speed", {{3, 0x20000102, 1}, 0x3F000000}},
        {"gain16", {{1, 0x00100010, 1}, 0xFFFE}},
        {"big64", {{8, 0x00040000, 1}, 0x123456789ull}},
        {"table[0]", {{3, 0x20000200, 1}, 0x3FC00000}},
        {"table[1]", {{3, 0x20000201, 1}, 0xBE800000}},
    };
    struct Request {
        uint32_t address;
        bool write;
        uint64_t raw;
    };
    // A ticket is an index into this list, so entries stay after their answer; queued holds just
    // the tickets still open.
    std::vector<Request> requests;
    std::deque<int> queued;
    std::size_t maxQueued = 0;
    std::map<uint32_t, int> errorAt;   // address -> slave error byte in its answer
    // A value other than 0 makes Await fail at the link, before errorAt and shortAt are looked at.
    int linkResult = 0;
    uint32_t shortAt = 0;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> arrays;
    std::vector<std::pair<uint32_t, uint64_t>> writes;

    const Var *ByAddress(uint32_t address) const
    {
        for (auto &v : vars)
            if (v.second.info.address == address)
                return &v.second;
        return nullptr;
    }
    int Lookup(const char *name, VarInfo *info) override
    {
        auto it = vars.find(name);
        if (it == vars.end())
            return -1;
        *info = it->second.info;
        return 0;
    }
    int Queue(uint32_t address, bool write, uint64_t raw, int *ticket)
    {
        *ticket = int(requests.size());
        requests.push_back({address, write, raw});
        queued.push_back(*ticket);
        maxQueued = std::max(maxQueued, queued.size());
        return 0;
    }
    int QueueRead(const VarInfo &var, int *ticket) override
    {
        return Queue(var.address, false, 0, ticket);
    }
    int QueueWrite(const VarInfo &var, uint64_t raw, int *ticket) override
    {
        writes.push_back({var.address, raw});
        return Queue(var.address, true, raw, ticket);
    }
    int Await(int ticket, uint8_t *answer, std::size_t *size) override
    {
        // Needs an open request, as the front is read. Popping before the outcome is chosen closes
        // the ticket on failures too, which lets the tests demand an empty queue after an error.
        EXPECT_EQ(queued.front(), ticket);   // oldest first
        queued.pop_front();
        const Request &r = requests[std::size_t(ticket)];
        if (linkResult) {
            *size = 0;
            return linkResult;
        }
        auto e = errorAt.find(r.address);
        if (e != errorAt.end()) {
            // The second byte is the answer's size less one: 4 for these 5 bytes, 11 for the 12 of
            // a read with a value. Length 4 with a non-zero byte 3 is a slave error, reported as
            // 400 plus that byte.
            const uint8_t err[] = {0xAA, 4, 0, uint8_t(e->second), 0};
            std::memcpy(answer, err, sizeof err);
            *size = sizeof err;
            return 0;
        }
        // Writes are answered with L 4 and byte 3 0, as slaves do; so is a
        // read of shortAt, which then carries no value.
        if (r.write || r.address == shortAt) {
            const uint8_t written[] = {0xAA, 4, 0, 0, 0};
            std::memcpy(answer, written, sizeof written);
            *size = sizeof written;
            return 0;
        }
        // The value bytes stay 0, because DecodeValue takes the value from vars and not from the
        // answer.
        const uint8_t ok[] = {0xAA, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(answer, ok, sizeof ok);
        *size = sizeof ok;
        return 0;
    }
    int WriteArray(uint32_t address, const uint32_t *words, std::size_t count) override
    {
        arrays.push_back({address, std::vector<uint32_t>(words, words + count)});
        return 0;
    }
    // Ignores the answer and finds the request by counting its own calls, so it fits runs in which
    // the requests are all reads and are decoded in queue order. The address must be in vars, as
    // the result of ByAddress is dereferenced.
    double DecodeValue(const uint8_t *, std::size_t, int typeCode, uint64_t *raw) override
    {
        // The request being decoded is the oldest answered read.
        *raw = ByAddress(requests[std::size_t(decoded++)].address)->raw;
        return ValueOfRaw(*raw, typeCode);
    }
    int decoded = 0;
};

struct TempPath {
    std::string path;
    explicit TempPath(const char *name) : path(testing::TempDir() + name) {}
    ~TempPath() { std::remove(path.c_str()); }
    void Write(const std::string &text) const
    {
        std::FILE *f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        // Closing flushes the text before the code under test opens the same path.
        std::fclose(f);
    }
    std::string Read() const
    {
        std::FILE *f = std::fopen(path.c_str(), "r");
        // A text of its own keeps a missing file apart from an empty one in a failed comparison.
        if (!f)
            return "<none>";
        std::string s;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            s.push_back(char(c));
        std::fclose(f);
        return s;
    }
};

const char *const kNames = "/ parameter set 1\ncount\nspeed\ngain16\nbig64\ntable[0]\ntable[1]\n";
// The name column is 30 wide, and the number of hex digits follows the type: 4, 8 or 16. The big64
// line shows their use: 4.88672e9 is rounded, 0x123456789 is exact.
const char *const kSaved =
    "count                         = 31; // HexValue=0000001f\n"
    "speed                         = 0.5; // HexValue=3f000000\n"
    "gain16                        = -2; // HexValue=fffe\n"
    "big64                         = 4.88672e9; // HexValue=0000000123456789\n"
    "table[0]                      = 1.5; // HexValue=3fc00000\n"
    "table[1]                      = -0.25; // HexValue=be800000\n";

}  // namespace

TEST(SaveParamFile, ReadsEveryNameAndRewritesTheFile)
{
    TempPath file("tavi_save_ok.prm");
    file.Write(kNames);
    FakeLink link;
    ParamOutcome o = SaveParamFile(file.path.c_str(), link);
    EXPECT_EQ(o.result, kPrmOk);
    EXPECT_EQ(file.Read(), kSaved);
    // Seven lines but six reads, as the comment line is not looked up.
    EXPECT_EQ(link.requests.size(), 6u);
    EXPECT_LE(link.maxQueued, std::size_t(kMaxOutstanding));
}

TEST(SaveParamFile, FailuresLeaveTheFileAsItWas)
{
    struct Case {
        const char *names;
        int linkResult;
        uint32_t errorAddress;
        uint32_t shortAddress;
        int result, code;
        const char *name;
    } cases[] = {
        {"count\nnosuch\nspeed\n", 0, 0, 0, kPrmAccessError, 201, "nosuch"},
        {kNames, 0, 0x00100010, 0, kPrmAccessError, 403, "gain16"},
        {kNames, 4, 0, 0, kPrmAccessError, 104, "count"},
        // A read answered without a value is no value of 0.
        {kNames, 0, 0, 0x20000102, kPrmAccessError, 114, "speed"},
    };
    for (const Case &c : cases) {
        TempPath file("tavi_save_fail.prm");
        file.Write(c.names);
        FakeLink link;
        link.linkResult = c.linkResult;
        if (c.errorAddress)
            link.errorAt[c.errorAddress] = 3;
        link.shortAt = c.shortAddress;
        ParamOutcome o = SaveParamFile(file.path.c_str(), link);
        EXPECT_EQ(o.result, c.result) << c.names;
        // The hundreds tell the source: link result 4 becomes 104, slave error 3 becomes 403, and
        // a name that Lookup does not know gives 201.
        EXPECT_EQ(o.errorCode, c.code) << c.names;
        EXPECT_EQ(o.name, c.name);
        EXPECT_EQ(file.Read(), c.names);
        EXPECT_TRUE(link.queued.empty());   // every request was awaited
    }
    FakeLink link;
    EXPECT_EQ(SaveParamFile((testing::TempDir() + "tavi_no_such.prm").c_str(), link).result,
              kPrmCannotOpen);
}

TEST(LoadParamFile, WritesSinglesAndRunsOfElements)
{
    TempPath file("tavi_load_ok.prm");
    file.Write(kSaved);
    FakeLink link;
    ParamOutcome o = LoadParamFile(file.path.c_str(), link);
    EXPECT_EQ(o.result, kPrmOk);
    EXPECT_EQ(o.line, 6);
    EXPECT_EQ(o.name, "table[1]");
    // Six values but four single writes: the elements at 0x20000200 and 0x20000201 leave together
    // in one WriteArray call.
    ASSERT_EQ(link.writes.size(), 4u);
    EXPECT_EQ(link.writes[0], (std::pair<uint32_t, uint64_t>{0x100, 31}));
    EXPECT_EQ(link.writes[1].second, 0x3F000000u);
    EXPECT_EQ(link.writes[2].second, 0xFFFEu);
    EXPECT_EQ(link.writes[3].second, 0x123456789ull);
    ASSERT_EQ(link.arrays.size(), 1u);
    EXPECT_EQ(link.arrays[0].first, 0x20000200u);
    EXPECT_EQ(link.arrays[0].second, (std::vector<uint32_t>{0x3FC00000, 0xBE800000}));
    EXPECT_LE(link.maxQueued, std::size_t(kMaxOutstanding));
}

TEST(LoadParamFile, FailuresReportTheirCode)
{
    struct Case {
        const char *text;
        uint32_t errorAddress;
        int result, code;
        std::size_t writes;
    } cases[] = {
        {"count = 5;\nspeed\ngain16 = 1;\n", 0, kPrmBadLine, 0, 1},   // values before it go out
        {"count = 5;\nnosuch = 1;\n", 0, kPrmAccessError, 201, 1},
        {"count = 5;\ngain16 = 1;\n", 0x100, kPrmAccessError, 403, 2},
    };
    for (const Case &c : cases) {
        TempPath file("tavi_load_fail.prm");
        file.Write(c.text);
        FakeLink link;
        if (c.errorAddress)
            link.errorAt[c.errorAddress] = 3;
        ParamOutcome o = LoadParamFile(file.path.c_str(), link);
        EXPECT_EQ(o.result, c.result) << c.text;
        EXPECT_EQ(o.errorCode, c.code) << c.text;
        // A load is not undone on an error. In the third case the slave refuses count with 403,
        // yet gain16 was queued before that answer was taken, so both writes are recorded.
        EXPECT_EQ(link.writes.size(), c.writes) << c.text;
        EXPECT_TRUE(link.queued.empty());
    }
}
