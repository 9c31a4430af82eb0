/*
 * Checks the steps beneath a parameter save and load one by one: number format, name list, value
 * lines, write runs, file path and answer errors. The bits make a round trip: ReadSaveNames yields
 * entries, the test fills in type, raw and value, WriteSaveFile prints them, and ReadLoadFile has
 * to return the same raw bits. The readers start at the stream's current position, so a stream
 * just written must be rewound first.
 */
#include "tavi/core/params/prm_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace tavi::params;

namespace {

// A file in memory for the readers and writers.
struct TempFile {
    std::FILE *f = std::tmpfile();
    explicit TempFile(const std::string &text = "")
    {
        std::fputs(text.c_str(), f);
        // Puts the reader at the start; C also requires a repositioning or flush between writing
        // and reading one stream.
        std::rewind(f);
    }
    ~TempFile()
    {
        if (f)
            std::fclose(f);
    }
    std::string Text()
    {
        // Leaves the position at the end, so a test that goes on to parse the file has to rewind
        // it again.
        std::rewind(f);
        std::string s;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            s.push_back(char(c));
        return s;
    }
};

// The drive's variables the demo parameter set names.
const std::map<std::string, VarInfo> kVars = {
    {"count", {2, 0x100, 1}},     {"speed", {3, 0x20000102, 1}},
    {"gain16", {1, 0x00100010, 1}}, {"big64", {8, 0x00040000, 1}},
    {"table[0]", {3, 0x20000200, 1}}, {"table[1]", {3, 0x20000201, 1}},
    {"table[2]", {3, 0x20000202, 1}}, {"big64b", {8, 0x00040001, 1}},
};

int Lookup(const char *name, VarInfo *info)
{
    // Keeps to the contract of ParamLink's Lookup: 0 with info filled in, or -1 with info
    // untouched.
    auto it = kVars.find(name);
    if (it == kVars.end())
        return -1;
    *info = it->second;
    return 0;
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

const char *const kSaved =
    "count                         = 31; // HexValue=0000001f\n"
    "speed                         = 0.5; // HexValue=3f000000\n"
    "gain16                        = -2; // HexValue=fffe\n"
    "big64                         = 4.88672e9; // HexValue=0000000123456789\n"
    "table[0]                      = 1.5; // HexValue=3fc00000\n"
    "table[1]                      = -0.25; // HexValue=be800000\n";

}  // namespace

TEST(PrmNumber, WholeNumbersAndShortExponents)
{
    struct Case {
        double v;
        const char *text;
    } cases[] = {
        {31, "31"},           {-2, "-2"},           {0.5, "0.5"},
        {4886718345.0, "4.88672e9"}, {1e-5, "1e-5"}, {1e5, "100000"},
        {1.5e10, "1.5e10"},   {-3e-300, "-3e-300"}, {-0.0, "0"},
        {2147483648.0, "2.14748e9"}, {-2147483648.0, "-2147483648"},
    };
    for (const Case &c : cases) {
        char out[64];
        // Whole numbers that fit a signed 32-bit integer are printed in full, so 1e5 is 100000 and
        // -2147483648 keeps its digits, while 2147483648, one past the top, becomes 2.14748e9.
        // Exponents carry no plus sign or leading zero, and -0.0 loses its sign.
        FormatPrmNumber(c.v, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.v;
    }
}

TEST(PrmFile, SavedFileHasTheLayoutAndLoadsBackTheBits)
{
    // A host that switched to a comma locale must not change the file.
    struct LocaleGuard {
        LocaleGuard() { std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); }
        // The locale is process-wide, so without the reset later tests would inherit the comma.
        ~LocaleGuard() { std::setlocale(LC_NUMERIC, "C"); }
    } guard;

    TempFile names("/ parameter set 1\ncount\nspeed = 7; // old value\n\n  gain16\nbig64\n"
                   "table[0]\ntable[1]\n");
    std::vector<SaveEntry> entries;
    int code = -1, line = 0;
    std::string name;
    ASSERT_EQ(ReadSaveNames(names.f, &entries, &code, &line, &name), kPrmOk);
    EXPECT_EQ(line, 8);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_STREQ(entries[1].name, "speed");
    EXPECT_EQ(entries[1].line, 3);
    EXPECT_STREQ(entries[2].name, "gain16");

    const uint64_t raws[] = {31, Bits(0.5f), 0xFFFE, 0x123456789ull, Bits(1.5f), Bits(-0.25f)};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].typeCode = uint8_t(kVars.at(entries[i].name).typeCode);
        entries[i].raw = raws[i];
        entries[i].value = ValueOfRaw(raws[i], entries[i].typeCode);
    }
    TempFile out;
    ASSERT_TRUE(WriteSaveFile(out.f, entries));
    EXPECT_EQ(out.Text(), kSaved);

    std::rewind(out.f);
    std::vector<LoadValue> values;
    ASSERT_EQ(ReadLoadFile(out.f, Lookup, &values, &code, &line, &name), kPrmOk);
    ASSERT_EQ(values.size(), 6u);
    // This holds for big64 too, although its decimal text is rounded, because the HexValue bits
    // take precedence.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].raw, raws[i]) << values[i].name;
    EXPECT_EQ(name, "table[1]");
}

TEST(PrmFile, LoadValueTextsByType)
{
    // The type sets the range: 1e9 in 16 bits stops at 0x7FFF, and -40000 at -32768, kept
    // sign-extended as 0xFFFF8000. Fractions are cut towards zero, so -7.9 gives -7, or
    // 0xFFFFFFF9. HexValue digits beyond the type's width lose their high part: 123456789 leaves
    // 0x23456789 in 32 bits.
    struct Case {
        const char *line;
        int type;
        uint64_t raw;
    } cases[] = {
        {"count = 0x1F;", 2, 31},
        {"count = 31;", 2, 31},
        {"count = 31.9;", 2, 31},
        {"count = -1;", 2, 0xFFFFFFFF},
        {"count = 1e20;", 2, 0x7FFFFFFF},            // saturated
        {"gain16 = 1e9;", 1, 0x7FFF},                // a 16-bit variable: its own range
        {"gain16 = -40000;", 1, 0xFFFF8000},
        {"gain16 = -7.9;", 1, 0xFFFFFFF9},
        {"speed = 0.5;", 3, Bits(0.5f)},
        {"speed = +2;", 3, Bits(2.0f)},
        {"big64 = 0x123456789;", 8, 0x123456789ull},
        {"big64 = -2;", 8, 0xFFFFFFFFFFFFFFFEull},
        {"dbl = 0.5;", 9, 0x3FE0000000000000ull},
        {"x = 99; // HexValue=0000000a", 2, 10},       // the bits win over the value
        {"x = 99; // HexValue=123456789", 2, 0x23456789},
        // A name that fills the column ends in "HexValue" just before the
        // '=': only the bits after the value count.
        {"abcdefghijklmnopqrstuvHexValue= 5; // HexValue=00000007", 2, 7},
        {"\t count=5", 2, 5},
    };
    for (const Case &c : cases) {
        LoadLine l;
        ASSERT_EQ(ParseLoadLine(c.line, &l), LoadLineKind::kValue) << c.line;
        uint64_t raw = 0;
        ASSERT_TRUE(ParseLoadValue(l, c.type, &raw)) << c.line;
        EXPECT_EQ(raw, c.raw) << c.line;
    }
    LoadLine l;
    // The line splits into name and text without trouble; that the text is no number shows in
    // ParseLoadValue.
    ASSERT_EQ(ParseLoadLine("count = abc;", &l), LoadLineKind::kValue);
    uint64_t raw;
    EXPECT_FALSE(ParseLoadValue(l, 2, &raw));
}

TEST(PrmFile, BrokenFilesAreRefused)
{
    // These 213 characters are refused although the excess is just a comment after the value. The
    // 301-character line in the table starts with '/' and passes, counting as one line.
    const std::string longLine = "count = 1; //" + std::string(200, 'x') + "\n";
    struct Case {
        std::string text;
        int result;
        int code;
        int line;
    } cases[] = {
        {"/ only comments\nx\n\n   \n/count = 5;\n", kPrmOk, 0, 5},
        {"count = 1;\ncount\n", kPrmBadLine, 0, 2},
        {"count = 1;\n = ;\n", kPrmBadLine, 0, 2},
        {"speed = fast;\n", kPrmBadLine, 0, 1},
        {"nosuch = 1;\n", kPrmAccessError, 201, 1},
        {longLine, kPrmBadLine, 0, 1},
        {"/" + std::string(300, 'c') + "\ncount = 2;\n", kPrmOk, 0, 2},
        {"count = 1;\r\nspeed = 2;\r\n", kPrmOk, 0, 2},
    };
    for (const Case &c : cases) {
        TempFile f(c.text);
        std::vector<LoadValue> values;
        int code = 0, line = 0;
        std::string name;
        EXPECT_EQ(ReadLoadFile(f.f, Lookup, &values, &code, &line, &name), c.result) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        // On failure this is the offending line, on success the last line read.
        EXPECT_EQ(line, c.line) << c.text;
    }
}

TEST(PrmFile, SaveNameLimits)
{
    // v0 to v1000 are 1001 names, one over the limit, and the first 1000 stay in the list. Cutting
    // at the last "v1000" leaves exactly 1000, which is accepted.
    std::string many;
    for (int i = 0; i < 1001; ++i)
        many += "v" + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        int result;
        int code;
        std::size_t entries;
    } cases[] = {
        {many, kPrmTooManyNames, 0, 1000},
        {many.substr(0, many.rfind("v1000")), kPrmOk, 0, 1000},
        {"count\n" + std::string(32, 'n') + "\n", kPrmAccessError, kNameUnknown, 1},
        {std::string(31, 'n') + "=1\n", kPrmOk, 0, 1},
    };
    for (const Case &c : cases) {
        TempFile f(c.text);
        std::vector<SaveEntry> entries;
        int code = 0, line = 0;
        std::string name;
        EXPECT_EQ(ReadSaveNames(f.f, &entries, &code, &line, &name), c.result);
        EXPECT_EQ(code, c.code);
        // Entries read before an error stay: count is still there after the 32-character name is
        // refused. A name of 31 characters is accepted.
        EXPECT_EQ(entries.size(), c.entries);
    }
}

TEST(PrmRuns, ConsecutiveElementsGoTogether)
{
    // The step is the distance to the next element's address: with step 2, 0x40006 directly
    // follows 0x40004.
    auto Val = [](uint32_t address, int type, int step = 1) {
        LoadValue v;
        v.var = {type, address, step};
        return v;
    };
    std::vector<LoadValue> values;
    for (uint32_t i = 0; i < 10; ++i)
        values.push_back(Val(0x200 + i, 3));
    values.push_back(Val(0x20B, 3));        // gap: a new run
    values.push_back(Val(0x40000, 8));      // 64-bit: alone
    values.push_back(Val(0x40004, 2, 2));   // follows the 64-bit value: still alone
    values.push_back(Val(0x40006, 2, 2));   // joins the value before
    auto runs = PlanWriteRuns(values);
    // The runs are values 0 to 9 at 0x200 .. 0x209, value 10 alone because 0x20A is missing, the
    // 64-bit value 11, and values 12 and 13 together.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].count, 10u);
    EXPECT_EQ(runs[1].first, 10u);
    EXPECT_EQ(runs[1].count, 1u);
    EXPECT_TRUE(runs[2].wide);
    EXPECT_EQ(runs[3].first, 12u);
    EXPECT_EQ(runs[3].count, 2u);

    values.clear();
    for (uint32_t i = 0; i < 2500; ++i)
        values.push_back(Val(i, 2));
    runs = PlanWriteRuns(values);
    // A run holds at most 1000 values, so 2500 split into 1000, 1000 and 500.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].count, 1000u);
    EXPECT_EQ(runs[2].count, 500u);
}

TEST(ParamFilePath, StaysInsideTheSlaveFolder)
{
    // A name without an extension gets .prm, and set.txt keeps its own. Names with a separator or
    // a drive colon are refused, as are "..", the empty name and null.
    struct Case {
        const char *name;
        const char *path;   // null: refused
    } cases[] = {
        {"params1", "C:\\cfg\\drive\\params1.prm"},
        {"set.txt", "C:\\cfg\\drive\\set.txt"},
        {"..\\x", nullptr},
        {"C:\\x", nullptr},
        {"a/b", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        char out[400];
        bool ok = ParamFilePath("C:\\cfg\\drive\\", c.name, out, sizeof out);
        EXPECT_EQ(ok, c.path != nullptr) << (c.name ? c.name : "(null)");
        // A refusal leaves an empty string in the buffer, so the caller finds no partial path
        // there.
        EXPECT_STREQ(out, c.path ? c.path : "");
    }
    char out[400];
    EXPECT_FALSE(ParamFilePath("", "params1", out, sizeof out));
    char small[10];
    // The full path has 24 characters plus the terminator, which 10 bytes cannot hold.
    EXPECT_FALSE(ParamFilePath("C:\\cfg\\drive\\", "params1", small, sizeof small));
}

TEST(AnswerError, LinkErrorsSlaveErrorsAndBootMode)
{
    const uint8_t ok[] = {0xAA, 0x07, 0x00, 1, 2, 3, 4, 0};
    const uint8_t slaveError[] = {0xAA, 0x04, 0x00, 0x03, 0};
    const uint8_t boot[] = {0xAA, 0x07, 0x40, 1, 2, 3, 4, 0};
    // Byte 3 is 1 here and still no error: with length 7 it belongs to the data, and it is an
    // error code just with length 4.
    EXPECT_EQ(AnswerError(0, ok, sizeof ok), 0);
    // A link error counts even when the answer itself is good: 100 + 4.
    EXPECT_EQ(AnswerError(4, ok, sizeof ok), 104);
    EXPECT_EQ(AnswerError(0, slaveError, sizeof slaveError), 403);
    EXPECT_EQ(AnswerError(0, boot, sizeof boot), 261);
    // The answer of a write: L 4 with byte 3 0 is success, not error 400.
    const uint8_t written[] = {0xAA, 0x04, 0x00, 0x00, 0};
    EXPECT_EQ(AnswerError(0, written, sizeof written), 0);
}
