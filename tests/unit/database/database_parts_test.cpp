// The pieces under the database: line reading, field scanning, paths and the
// classification of addresses.
#include "tavi/core/database/db_path.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/database/line_scan.h"
#include "tavi/core/database/rev_line.h"
#include "tavi/core/database/rvx_database.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tavi;

namespace {

// The content makes the trip through a real file, opened in binary mode so that CRs and zero bytes
// reach the reader unchanged. Line numbers are appended to the optional vector, one for each
// returned line. The file is closed here, after the reader is done with it.
std::vector<std::string> ReadLines(const std::string &content, std::vector<int> *numbers = nullptr)
{
    TempTree t;
    t.Write("f.txt", content);
    std::FILE *f = std::fopen((t.Folder() + "f.txt").c_str(), "rb");
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the check below returns early.
    EXPECT_NE(f, nullptr);
    std::vector<std::string> out;
    if (f == nullptr)
        return out;
    LineReader r(f);
    std::string line;
    while (r.Next(line)) {
        out.push_back(line);
        if (numbers)
            numbers->push_back(r.LineNumber());
    }
    std::fclose(f);
    return out;
}

}  // namespace

// LF, CR LF and a lone CR each end one line. A last line without an end still counts, but an end
// at the close of the file does not start another, empty line.
TEST(LineReader, EveryLineEnd)
{
    using V = std::vector<std::string>;
    struct Case { std::string content; V lines; };
    // In the last row the length 8 is given explicitly, because the literal would otherwise stop
    // at its zero byte. The reader drops what follows that byte up to the line end, so "cd" is
    // lost and "ef" is the next line.
    const Case cases[] = {
        {"", {}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"\r\r", {"", ""}},
        {std::string("ab\0cd\nef", 8), {"ab", "ef"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadLines(c.content), c.lines);
    std::vector<int> numbers;
    ReadLines("x\n\ny\n", &numbers);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));

    // The part of a line beyond kMaxLine is thrown away. Were it returned as further lines, the
    // second entry would be more x's and later line numbers would shift.
    V longLine = ReadLines(std::string(10000, 'x') + "\nnext\n");
    ASSERT_EQ(longLine.size(), 2u);
    EXPECT_EQ(longLine[0].size(), LineReader::kMaxLine);
    EXPECT_EQ(longLine[1], "next");
}

TEST(FieldScanner, FieldRulesOfTheToolChainFiles)
{
    // "%s %08lx %02lx %08lx": a type field of three digits gives its third
    // digit to the size.
    FieldScanner s("w 00000010 123 00000004");
    std::string name;
    uint32_t address = 0, type = 0, size = 0;
    ASSERT_TRUE(s.Word(name));
    ASSERT_TRUE(s.Hex(address, 8));
    ASSERT_TRUE(s.Hex(type, 2));
    ASSERT_TRUE(s.Hex(size, 8));
    EXPECT_EQ(name, "w");
    EXPECT_EQ(address, 0x10u);
    EXPECT_EQ(type, 0x12u);
    EXPECT_EQ(size, 3u);

    struct HexCase { const char *text; int width; bool ok; uint32_t value; };
    // The width limits the digits taken, so 123456789 gives 0x12345678, and leading blanks do not
    // use it up. A minus wraps around in 32 bits, and a bare "0x" counts as a valid 0.
    const HexCase hex[] = {
        {"1a2B", 8, true, 0x1a2b},    {"0x1f", 8, true, 0x1f},   {"123456789", 8, true, 0x12345678},
        {"-1", 8, true, 0xFFFFFFFF},  {"zz", 8, false, 0},       {"", 8, false, 0},
        {"  ff", 2, true, 0xff},      {"0x", 8, true, 0},
    };
    for (const HexCase &c : hex) {
        FieldScanner h(c.text);
        uint32_t v = 0;
        EXPECT_EQ(h.Hex(v, c.width), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct LongCase { const char *text; bool ok; int32_t value; };
    // Values outside 32 bits are clamped to the nearest limit and still succeed. Text after the
    // digits is left alone, so "+5x" gives 5, but a sign without digits fails.
    const LongCase longs[] = {
        {"17", true, 17}, {"-1", true, -1}, {"+5x", true, 5}, {"x", false, 0},
        {"99999999999", true, INT32_MAX}, {"-99999999999", true, INT32_MIN}, {"-", false, 0},
    };
    for (const LongCase &c : longs) {
        FieldScanner l(c.text);
        int32_t v = 0;
        EXPECT_EQ(l.Long(v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    FieldScanner d("-3000 1e3 x");
    double a = 0, b = 0, x = 0;
    EXPECT_TRUE(d.Double(a));
    EXPECT_TRUE(d.Double(b));
    EXPECT_FALSE(d.Double(x));
    EXPECT_DOUBLE_EQ(a, -3000.0);
    EXPECT_DOUBLE_EQ(b, 1000.0);
}

TEST(DbPath, JoinSeparatorsAndSafeNames)
{
    const std::string sep(1, kPathSeparator);
    // Sixteen bytes hold 15 characters. "a_long_folder", a separator and "name" need 13 + 1 + 4 =
    // 18, so that join fails and leaves an empty string instead of a cut path.
    char out[16];
    EXPECT_TRUE(JoinPath(out, sizeof out, "dir", "a.vrs", kPathSeparator));
    EXPECT_EQ(std::string(out), "dir" + sep + "a.vrs");
    // Either kind of slash at the end of the folder is kept as it is, on any platform, and no
    // second separator is added.
    EXPECT_TRUE(JoinPath(out, sizeof out, "dir\\", "a", kPathSeparator));
    EXPECT_STREQ(out, "dir\\a");
    EXPECT_TRUE(JoinPath(out, sizeof out, "dir/", "a", kPathSeparator));
    EXPECT_STREQ(out, "dir/a");
    EXPECT_TRUE(JoinPath(out, sizeof out, "", "a", kPathSeparator));
    EXPECT_STREQ(out, "a");
    EXPECT_FALSE(JoinPath(out, sizeof out, "a_long_folder", "name", kPathSeparator));
    EXPECT_STREQ(out, "");

    char p[8] = "abc";
    EXPECT_TRUE(AddSeparator(p, sizeof p));
    EXPECT_EQ(std::string(p), "abc" + sep);
    EXPECT_TRUE(AddSeparator(p, sizeof p));
    EXPECT_EQ(std::string(p), "abc" + sep) << "added once";
    // The array is full with "abc" and its terminator. Unlike JoinPath, AddSeparator leaves the
    // text as it was when there is no room.
    char full[4] = "abc";
    EXPECT_FALSE(AddSeparator(full, sizeof full));
    EXPECT_STREQ(full, "abc");

    struct Case { const char *name; bool safe; };
    // Two dots are refused anywhere in a name, even in "a..b", while a single dot passes. Blanks
    // are refused at any position, because names are separated by them in the configuration file.
    const Case cases[] = {
        {"drive", true}, {"vexa01", true}, {"EL1008-x.v2", true}, {"", false}, {".", true},
        {"..", false}, {"a..b", false}, {"a/b", false}, {"a\\b", false}, {"c:", false},
        {"tab\there", false}, {"two words", false}, {" lead", false}, {"trail ", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSafeFolderName(c.name), c.safe) << (c.name ? c.name : "(null)");
}

// Making a folder twice succeeds, with or without the separator at its end. One level is made at a
// time, so a missing parent is a failure.
TEST(DbPath, MakeFolderAcceptsAnExistingOne)
{
    TempTree t;
    std::string f = t.Folder() + "new";
    EXPECT_TRUE(MakeFolder(f.c_str()));
    EXPECT_TRUE(MakeFolder((f + kPathSeparator).c_str()));
    EXPECT_TRUE(t.Exists("new"));
    t.Write("file", "x");
    EXPECT_FALSE(MakeFolder((t.Folder() + "file").c_str())) << "a file of that name is no folder";
    EXPECT_FALSE(MakeFolder((t.Folder() + "no" + kPathSeparator + "deeper").c_str()));
}

// One address word can mean different types on different cores: 0x00040000 is a 64-bit integer on
// core 7 and a 16-bit one on core 0. AccessSize must agree with the type, giving 2, 4 or 8 bytes.
TEST(AddressClass, ByCoreType)
{
    struct Case { uint32_t word; int core; int typeCode, flags, access; };
    const Case cases[] = {
        {0x20840010, 5, kTypeFloat, 0, 4},
        {0x20040010, 5, kTypeDouble, 0, 8},
        {0x00040000, 7, kTypeInt64, 0, 8},
        {0x00080000, 7, kTypeInt32, 0, 4},  // end of the 64-bit range is exclusive
        {0x00100010, 7, kTypeInt16, 0, 2},
        {0x01000010, 7, kTypeInt32, kFlagAltSpace, 4},
        {0x41000010, 7, kTypeInt16, kFlagAltSpace, 4},
        {0x10000000, 7, kTypeSpecial, 0, 4},
        {0x00800000, 12, kTypeInt64, 0, 8},
        {0x20800010, 12, kTypeDouble, 0, 8},
        {0x00400010, 12, kTypeInt16, 0, 2},
        {0x00C00010, 12, kTypeInt16, 0, 2},  // 16-bit space inside the 64-bit range: 16-bit
        {0x00040000, 0, kTypeInt16, 0, 2},
        {0x00400000, 0, kTypeInt32, kFlagAltSpace, 4},
        {0x20000010, 0, kTypeFloat, 0, 4},
    };
    for (const Case &c : cases) {
        uint8_t typeCode = 0, flags = 0;
        RvxDatabase::ClassifyAddress(c.word, c.core, &typeCode, &flags);
        EXPECT_EQ(typeCode, c.typeCode) << std::hex << c.word << " core " << std::dec << c.core;
        EXPECT_EQ(flags, c.flags) << std::hex << c.word;
        EXPECT_EQ(AccessSize(c.word, c.core), c.access) << std::hex << c.word;
    }
    struct Elem { int flags, typeCode, boardKind, size; };
    // Sizes count 16-bit words: 1, 2 and 4 for 16, 32 and 64 bits. With board kind 0 and no flags
    // even a 64-bit element counts as 1, and the flag value 2 brings back the 2 for a 32-bit one.
    const Elem elems[] = {
        {0, kTypeInt16, 1, 1}, {0, kTypeInt32, 1, 2}, {0, kTypeFloat, 1, 2}, {0, kTypeInt64, 1, 4},
        {0, kTypeDouble, 1, 4}, {0, kTypeInt64, 0, 1}, {2, kTypeInt16, 0, 1}, {2, kTypeInt32, 0, 2},
    };
    for (const Elem &e : elems)
        EXPECT_EQ(RvxDatabase::ElementSize(e.flags, e.typeCode, e.boardKind), e.size)
            << e.flags << "/" << e.typeCode << "/" << e.boardKind;
}

TEST(AddressClass, NamesCompareAsUnsignedBytes)
{
    struct Row { const char *name; };
    // The last name begins with byte 0xC3. Compared as signed characters it would be negative and
    // sort before "AA", which would break the binary search below.
    const Row sorted[] = {{"AA"}, {"Z"}, {"_x"}, {"a"}, {"ab"}, {"b"}, {"\xc3\xa9"}};
    const int n = static_cast<int>(sizeof sorted / sizeof sorted[0]);
    for (int i = 1; i < n; ++i)
        EXPECT_LT(CompareNames(sorted[i - 1].name, sorted[i].name), 0) << sorted[i].name;
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(BinarySearchByName(n, sorted, sorted[i].name), i);
    // "aa" would belong between "a" and "ab", so the search has to narrow down to a gap and return
    // -1 instead of a neighbour.
    EXPECT_EQ(BinarySearchByName(n, sorted, "aa"), -1);
    EXPECT_EQ(BinarySearchByName(0, sorted, "a"), -1);
}

TEST(RevLine, AttributeLineOfAnImageFile)
{
    // These 311 bytes of data push an attribute line written before them out of the last 100
    // bytes, which is the part of the file searched for it.
    const std::string body = std::string(300, '0') + "\n" + "1234 5678\n";
    struct Case { const char *what; std::string content; int appl, second, kind, result; };
    // A complete line has ten fields, counting the leading word; one less gives -2. The two rows
    // with result 10 hold no attribute line either, so getting 10 instead of -3 shows that the
    // board check takes precedence.
    const Case cases[] = {
        {"good line", body + "/rev drive 0001a2b3 4096 24 5 17 13 45 9\n", -1, -1, 1, 0},
        {"CR line ends", body + "/rev drive 0001a2b3 4096 24 5 17 13 45 9\r", -1, -1, 1, 0},
        {"nine fields", body + "/rev drive 0001a2b3 4096 24 5 17 13 45\n", -1, -1, 1, -2},
        {"name too long", body + "/r " + std::string(40, 'n') + " 1 2 3 4 5 6 7 8\n", -1, -1, 1, -2},
        {"no attribute line", body + "abcd\n", -1, -1, 1, -3},
        {"empty file", "", -1, -1, 1, -3},
        {"line before the last 100 bytes", "/rev a 1 2 3 4 5 6 7 8\n" + body, -1, -1, 1, -3},
        {"application kind without board", body, 0, -1, 5, 10},
        {"second kind without it", body, -1, 0, 4, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.Write("p.hex", c.content);
        ProgramAttributes a;
        // The fill pattern makes a field that the reader forgets to set fail the comparisons,
        // where a zeroed structure might hide it.
        std::memset(&a, 0x55, sizeof a);
        EXPECT_EQ(ReadRevLine((t.Folder() + "p.hex").c_str(), &a, c.appl, c.second, c.kind), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(a.name, "drive");
            // The checksum is read as hexadecimal, while the size and the date and time fields are
            // decimal.
            EXPECT_EQ(a.checksum, 0x1a2b3u);
            EXPECT_EQ(a.size, 4096);
            EXPECT_EQ(a.date1, 24);
            EXPECT_EQ(a.date2, 5);
            EXPECT_EQ(a.date3, 17);
            EXPECT_EQ(a.hour, 13);
            EXPECT_EQ(a.minute, 45);
            EXPECT_EQ(a.second, 9);
        }
    }
    ProgramAttributes a;
    // A file that cannot be opened gives -1, which keeps it apart from the -3 of an empty file.
    EXPECT_EQ(ReadRevLine("no/such/file.hex", &a, -1, -1, 1), -1);
}
