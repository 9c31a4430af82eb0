// The image file parser: sizes, sums, limits, segments, line ends, malformed
// lines and fields, and the file reader's own results.
#include "tavi/tools/loader/image_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tavi::loader;

namespace {

// Image texts are put together in memory from lists of words, parsed, and checked for result code,
// words, segments and attributes. Words become lines of four hex digits, and the closing attribute
// line takes its sum and size from the same words, so a text is consistent until a test alters one
// part of it. The last test writes such texts to disk and runs them through the file reader, whose
// outcomes must match the parser's and which adds results for missing and oversized files.
std::string Hex4(unsigned w)
{
    // The mask limits the output to four digits, so 8 bytes hold it with the terminator.
    char b[8];
    std::snprintf(b, sizeof b, "%04X", w & 0xFFFF);
    return b;
}

// An attribute line for words, with the data's own sum and size unless given.
std::string AttrLine(const std::vector<unsigned> &words, const std::string &name = "drive1",
                     long sizeDelta = 0, unsigned sumDelta = 0)
{
    // Unsigned 32-bit arithmetic wraps, and the test with 70000 words relies on that.
    uint32_t sum = 0;
    for (unsigned w : words)
        sum += w & 0xFFFF;
    char b[160];
    // Ten fields: the mark, the name, the sum in hex, the size in decimal, three date and three
    // time numbers. AttrLine({1}, "a", 1) keeps the sum 00000001 but claims size 2.
    std::snprintf(b, sizeof b, "/rev %s %08X %ld 24 5 17 13 45 9", name.c_str(), sum + sumDelta,
                  static_cast<long>(words.size()) + sizeDelta);
    return b;
}

// The line end also follows the last line; the case without a final one cuts it off afterwards.
std::string Lines(const std::vector<std::string> &lines, const char *end = "\n")
{
    std::string s;
    for (const std::string &l : lines)
        s += l + end;
    return s;
}

// The lines stay separate so that a test can change one of them before they are joined.
std::vector<std::string> DataLines(const std::vector<unsigned> &words)
{
    std::vector<std::string> v;
    for (unsigned w : words)
        v.push_back(Hex4(w));
    return v;
}

// Data lines of words followed by the attribute line.
std::string Plain(const std::vector<unsigned> &words, const char *end = "\n")
{
    std::vector<std::string> l = DataLines(words);
    l.push_back(AttrLine(words));
    return Lines(l, end);
}

// The length goes with the pointer, so an empty text reaches the parser as length 0.
int Parse(const std::string &text, int32_t largest, ProgramImage *image)
{
    return ParseImage(text.data(), text.size(), true, largest, image);
}

}  // namespace

TEST(ImageFile, ParserTable)
{
    // These sum to 0x10002, so a sum kept in 16 bits would be noticed.
    const std::vector<unsigned> three = {0x0001, 0x0002, 0xFFFF};
    std::vector<std::string> changed = DataLines(three);
    changed[1] = "0003";
    // The attribute line still describes the unchanged words: it says 00010002 while the data sums
    // to 00010003. The count stays 3, so only the sum disagrees.
    changed.push_back(AttrLine(three));
    std::vector<std::string> eleven, ten;
    // Each round adds a segment line and one word, at 0x4000, 0x4010 and so on. The first ten
    // pairs also go to the text that must be accepted.
    for (int i = 0; i < 11; ++i) {
        eleven.push_back("$ " + Hex4(0x4000 + i * 0x10));
        eleven.push_back("0001");
        if (i < 10) {
            ten.push_back(eleven[eleven.size() - 2]);
            ten.push_back("0001");
        }
    }
    // Eleven words of 1 give sum 0000000B and size 11, which agrees with the data. Only the number
    // of segment lines is left as a reason to reject.
    eleven.push_back(AttrLine(std::vector<unsigned>(11, 1)));
    ten.push_back(AttrLine(std::vector<unsigned>(10, 1)));
    const std::string longName(40, 'n'), name39(39, 'n');
    const std::vector<unsigned> fifty(50, 0x1111);

    // Where words is -1, segments is not checked either, so its 0 in those rows promises nothing.
    struct Case {
        const char *what;
        std::string text;
        int32_t largest;
        int result;
        int words;      // -1: not checked
        int segments;
    };
    // Limits are tried on both sides: 50 words pass with limit 50 and fail with 49, a name passes
    // with 39 characters and fails with 40. Several malformed rows keep sum and size right so that
    // the form alone decides: 120 zeros would read as one word 0, and AttrLine({1, 0}) agrees with
    // that. Four digits and 94 blanks make the line of 98. The 101 blanks and their line end push
    // the attribute line out of the last 100 bytes.
    const Case cases[] = {
        {"LF line ends", Plain(three), 100, kImageOk, 3, 0},
        {"CRLF line ends", Plain(three, "\r\n"), 100, kImageOk, 3, 0},
        {"CR line ends", Plain(three, "\r"), 100, kImageOk, 3, 0},
        {"no line end after the attribute line", Plain(three).substr(0, Plain(three).size() - 1), 100, kImageOk, 3, 0},
        {"exactly the largest size", Plain(fifty), 50, kImageOk, 50, 0},
        {"one word above the largest size", Plain(fifty), 49, kImageTooBig, -1, 0},
        {"a kind without an area takes no word", Plain(three), 0, kImageTooBig, -1, 0},
        {"one word changed: the sum disagrees", Lines(changed), 100, kImageVersionError, -1, 0},
        {"size of the line one too many", Lines({"0001", AttrLine({1}, "a", 1)}), 100, kImageVersionError, -1, 0},
        {"sum of the line one too many", Lines({"0001", AttrLine({1}, "a", 0, 1)}), 100, kImageVersionError, -1, 0},
        {"ten segments", Lines(ten), 100, kImageOk, 10, 10},
        {"an eleventh segment line", Lines(eleven), 100, kImageTooManySections, -1, 0},
        {"two segments", Lines({"$ 420000", "0001", "0002", "$ 0x421000", "0003", AttrLine({1, 2, 3})}), 100, kImageOk, 3, 2},
        {"a bare '$' line", Lines({"$", "0001", AttrLine({1})}), 100, kImageVersionError, -1, 0},
        {"a '$' line with a blank only", Lines({"$ ", "0001", AttrLine({1})}), 100, kImageVersionError, -1, 0},
        {"a '$' line without digits", Lines({"$ zz", "0001", AttrLine({1})}), 100, kImageVersionError, -1, 0},
        {"a '$' address beyond 32 bits", Lines({"$ 123456789", "0001", AttrLine({1})}), 100, kImageVersionError, -1, 0},
        {"data before the first segment", Lines({"0001", "$ 420000", "0002", AttrLine({1, 2})}), 100, kImageVersionError, -1, 0},
        {"a line longer than 98 characters", Lines({"0001", std::string(120, '0'), AttrLine({1, 0})}), 100, kImageVersionError, -1, 0},
        {"a line of 98 characters", Lines({"0001", "0002" + std::string(94, ' '), AttrLine({1, 2})}), 100, kImageOk, 2, 0},
        {"attribute line not in the last 100 bytes", Plain(three) + std::string(101, ' ') + "\n", 100, kImageVersionError, -1, 0},
        {"no attribute line", Lines(DataLines(three)), 100, kImageVersionError, -1, 0},
        {"empty file", "", 100, kImageVersionError, -1, 0},
        {"name of 40 characters", Lines({"0001", AttrLine({1}, longName)}), 100, kImageVersionError, -1, 0},
        {"name of 39 characters", Lines({"0001", AttrLine({1}, name39)}), 100, kImageOk, 1, 0},
        {"attribute line of nine fields", Lines({"0001", "/rev a 00000001 1 24 5 17 13 45"}), 100, kImageVersionError, -1, 0},
    };
    for (const Case &c : cases) {
        // The checks below do not name the row themselves; the trace adds it to a failure message.
        SCOPED_TRACE(c.what);
        // A new image for each row keeps results of the row before out of the counts.
        ProgramImage image;
        EXPECT_EQ(Parse(c.text, c.largest, &image), c.result);
        if (c.words >= 0) {
            EXPECT_EQ(static_cast<int>(image.words.size()), c.words);
            EXPECT_EQ(static_cast<int>(image.segments.size()), c.segments);
        }
    }
}

TEST(ImageFile, WordsSegmentsAndAttributes)
{
    ProgramImage image;
    // The attribute line is built from the values the parser should read, not from the text:
    // "12345" counts as 0x1234 and "-1" as 0xFFFF. One misread word would already show here as a
    // version error.
    ASSERT_EQ(Parse(Lines({"$ 420000", "0001", "  abcd", "", "$ 0x421000", "0x12", "12345", "-1", "zz",
                           AttrLine({1, 0xABCD, 0, 0x12, 0x1234, 0xFFFF, 0})}),
                    100, &image),
              kImageOk);
    // Blanks skipped, an empty or wordless line is 0, four digits at most,
    // a sign and "0x" inside the four characters.
    const std::vector<uint16_t> expect = {1, 0xABCD, 0, 0x12, 0x1234, 0xFFFF, 0};
    EXPECT_EQ(image.words, expect);
    // An ASSERT, because the lines below index both segments.
    ASSERT_EQ(image.segments.size(), 2u);
    EXPECT_EQ(image.segments[0].start, 0x420000u);
    // first is an index into words, not an address. The empty line counts as a word, so the first
    // segment has 3 and the second starts at index 3 with the other 4.
    EXPECT_EQ(image.segments[0].first, 0u);
    EXPECT_EQ(image.segments[0].count, 3u);
    EXPECT_EQ(image.segments[1].start, 0x421000u);
    EXPECT_EQ(image.segments[1].first, 3u);
    EXPECT_EQ(image.segments[1].count, 4u);
    EXPECT_STREQ(image.attrs.name, "drive1");
    EXPECT_EQ(image.attrs.size, 7);
    // The numbers at the end of the attribute line are 24 5 17 13 45 9, in the order date, then
    // time.
    EXPECT_EQ(image.attrs.date1, 24);
    EXPECT_EQ(image.attrs.date3, 17);
    EXPECT_EQ(image.attrs.hour, 13);
    EXPECT_EQ(image.attrs.second, 9);
    EXPECT_EQ(image.Word(6), 0);
    EXPECT_EQ(image.Word(1000), 0);  // beyond the data reads as the zero-filled buffer
}

TEST(ImageFile, SumWrapsAtThirtyTwoBitsAndMismatchKeepsBothValues)
{
    // 70000 words of 0xFFFF sum to more than 32 bits.
    const std::vector<unsigned> words(70000, 0xFFFF);
    ProgramImage image;
    // The limit equals the number of words, so the size check just passes.
    ASSERT_EQ(Parse(Plain(words), 70000, &image), kImageOk);
    // The product is formed in 64 bits and then cut: 4587450000 - 4294967296 = 292482704.
    EXPECT_EQ(image.attrs.checksum, static_cast<uint32_t>(70000ull * 0xFFFF));

    // A changed word: the caller shows both sums and both sizes.
    std::vector<std::string> lines = DataLines({1, 2, 3});
    lines[0] = "0005";
    lines.push_back(AttrLine({1, 2, 3}));
    // The image still holds the 70000 words of the parse above, so the empty words below show that
    // a failed parse drops old data as well.
    ASSERT_EQ(Parse(Lines(lines), 100, &image), kImageVersionError);
    // 5 + 2 + 3 = 10 from the data against 1 + 2 + 3 = 6 in the attribute line.
    EXPECT_EQ(image.computedSum, 10u);
    EXPECT_EQ(image.attrs.checksum, 6u);
    EXPECT_EQ(image.countedWords, 3);
    EXPECT_EQ(image.attrs.size, 3);
    EXPECT_TRUE(image.words.empty());
}

TEST(ImageFile, FileReaderAndExtension)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "tavi_image_file";
    // An existing directory is accepted and write replaces existing files, so leftovers of an
    // earlier run do not matter.
    std::filesystem::create_directories(dir);
    // Binary mode keeps "\r\n" as given on every platform. The stream is a temporary, so the file
    // is flushed and closed before its path is returned.
    auto write = [&](const char *name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::vector<unsigned> three = {1, 2, 3};
    const std::string crlf = write("crlf.EDB", Plain(three, "\r\n"));
    const std::string lf = write("lf.edb", Plain(three));

    ProgramImage a, b;
    ASSERT_EQ(ReadImageFile(crlf.c_str(), true, 100, &a), kImageOk);
    ASSERT_EQ(ReadImageFile(lf.c_str(), true, 100, &b), kImageOk);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(a.attrs.checksum, b.attrs.checksum);

    // Only the attribute line: data that disagrees does not matter.
    const std::string bad = write("bad.edb", Lines({"0009", AttrLine(three)}));
    EXPECT_EQ(ReadImageFile(bad.c_str(), true, 100, &a), kImageVersionError);
    // The file has one word, 9, while its line claims three words with sum 6. Without the data
    // there is nothing to compare, so the same file is accepted.
    EXPECT_EQ(ReadImageFile(bad.c_str(), false, 100, &a), kImageOk);
    EXPECT_EQ(a.attrs.size, 3);
    EXPECT_TRUE(a.words.empty());

    // A file far larger than any image of the limit is not read whole.
    const std::string huge = write("huge.edb", std::string(2 << 20, '0'));
    // The file is 2097152 zeros with no attribute line. Too big rather than a version error shows
    // that the length is judged before the content.
    EXPECT_EQ(ReadImageFile(huge.c_str(), true, 100, &a), kImageTooBig);

    EXPECT_EQ(ReadImageFile((dir / "missing.edb").string().c_str(), true, 100, &a), kImageOpenFail);
    EXPECT_EQ(ReadImageFile((dir / "missing.edb").string().c_str(), false, 100, &a), kImageOpenFail);
    EXPECT_EQ(ReadImageFile(nullptr, true, 100, &a), kImageOpenFail);

    struct Ext { const char *path, *ext; int result; };
    // Letter case does not matter, but the whole extension must match: "ed" and "edbx" both fail.
    // A dot in a directory name does not count as the file's extension.
    const Ext exts[] = {
        {"C:\\x\\drive1.EDB", "edb", kImageOk}, {"drive1.edb", "edb", kImageOk},
        {"drive1.etf", "edb", kImageBadExtension}, {"x.bin", "edb", kImageBadExtension},
        {"drive1", "edb", kImageBadExtension}, {"drive1.edbx", "edb", kImageBadExtension},
        {"drive1.ed", "edb", kImageBadExtension}, {"dir.edb\\drive1", "edb", kImageBadExtension},
    };
    for (const Ext &e : exts)
        EXPECT_EQ(CheckImageExtension(e.path, e.ext), e.result) << e.path;

    // The limit is printed in decimal: 0x7F00 is 32512.
    EXPECT_EQ(ImageResultText(kImageTooBig, 0x7F00), "File Size Too mach Big, Limit is 32512");
    EXPECT_EQ(ImageResultText(kImageVersionError, 1), "Version Error");
    std::filesystem::remove_all(dir);
}
