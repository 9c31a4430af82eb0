// Broken history files, "hisparam.sav", paths and the viewer's command line.
#include "history_test_util.h"

#include "tavi/core/history/history_params.h"
#include "tavi/core/history/history_path.h"
#include "tavi/core/util/path_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavi;

namespace {

// Builds a history file in memory: the count as four little-endian bytes, the tag from offset 4,
// then 36-byte records. Byte 12 of each record holds its number counted from 1, so a reader that
// skips or shifts records is noticed. The count is independent of the records, which lets a case
// contradict itself, and extraBytes adds a zero-filled tail.
std::vector<unsigned char> HistoryImage(uint32_t count, std::size_t records, std::size_t extraBytes = 0)
{
    std::vector<unsigned char> bytes(kHistoryHeaderSize + records * 36 + extraBytes, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(count >> (8 * i));
    std::memcpy(bytes.data() + 4, kHistoryTag, kHistoryTagSize);
    for (std::size_t r = 0; r < records; ++r)
        bytes[kHistoryHeaderSize + r * 36 + 12] = static_cast<unsigned char>(r + 1);  // address
    return bytes;
}

}  // namespace

TEST(HistoryFileReader, AcceptsHonestFilesAndRefusesLyingOnes)
{
    struct Case { const char *what; std::vector<unsigned char> bytes; HistoryFileError want; std::size_t records; };
    std::vector<unsigned char> badTag = HistoryImage(1, 1);
    // Changes one byte inside the tag; size and count stay valid, so only the tag can cause the
    // refusal.
    badTag[4 + 29] = '(' + 1;
    // Leaves the image exactly one byte shorter than the header.
    std::vector<unsigned char> headerCut = HistoryImage(0, 0);
    headerCut.pop_back();
    // A count of 0 goes with however many whole records follow, while any other count must match
    // them exactly. The half record leaves 2 * 36 + 35 = 107 bytes after the header, one short of
    // a third record.
    const Case cases[] = {
        {"memory mode", HistoryImage(3, 3), HistoryFileError::None, 3},
        {"continuous mode", HistoryImage(0, 2), HistoryFileError::None, 2},
        {"empty", HistoryImage(0, 0), HistoryFileError::None, 0},
        {"no bytes", {}, HistoryFileError::TooShort, 0},
        {"header cut", headerCut, HistoryFileError::TooShort, 0},
        {"other tag", badTag, HistoryFileError::BadTag, 0},
        {"half a record", HistoryImage(0, 2, 35), HistoryFileError::PartialRecord, 0},
        {"count too large", HistoryImage(5, 3), HistoryFileError::CountMismatch, 0},
        {"count too small", HistoryImage(2, 3), HistoryFileError::CountMismatch, 0},
        {"huge count", HistoryImage(0xFFFFFFFFu, 1), HistoryFileError::CountMismatch, 0},
    };
    for (const Case &c : cases) {
        HistoryFile file;
        EXPECT_EQ(ParseHistoryFile(c.bytes.data(), c.bytes.size(), file), c.want) << c.what;
        // Refused images must leave no records behind. The assertion also stops the test before
        // the loop below could index past the end.
        ASSERT_EQ(file.records.size(), c.records) << c.what;
        for (std::size_t i = 0; i < c.records; ++i)
            EXPECT_EQ(file.records[i].address, i + 1) << c.what;
    }

    // The same verdict has to come through the disk path, and once the file is removed the error
    // changes to CannotOpen.
    const std::string path = histtest::ScratchPath("broken.log");
    histtest::WriteBytes(path, HistoryImage(4, 2));
    HistoryFile file;
    EXPECT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::CountMismatch);
    histtest::RemoveFile(path);
    EXPECT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::CannotOpen);
}

TEST(HistoryParamsFile, ReadsWritesAndFallsBackToDefaults)
{
    const std::string path = histtest::ScratchPath(kHistoryParamsFileName);
    HistoryParams params;
    SetHistoryDefaults(params);
    ASSERT_TRUE(SetHistoryFileName(params, "c:\\logs\\run.log"));
    params.maximum = 5000;
    params.linesPerUpdate = 77;
    params.updateOnDisk = 0;
    ASSERT_TRUE(WriteHistoryParamsFile(path.c_str(), params));
    std::vector<unsigned char> bytes = histtest::FileBytes(path);
    // The layout is 400 bytes of name followed by three 4-byte numbers: maximum at 400,
    // linesPerUpdate at 404 and updateOnDisk at 408, 412 bytes in all.
    ASSERT_EQ(bytes.size(), 412u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data())), "c:\\logs\\run.log");
    EXPECT_EQ(bytes[400], 0x88);  // 5000 = 0x1388
    EXPECT_EQ(bytes[401], 0x13);
    EXPECT_EQ(bytes[404], 77);
    EXPECT_EQ(bytes[408], 0);

    HistoryParams back;
    EXPECT_EQ(ReadHistoryParamsFile(path.c_str(), back), HistoryParamsLoad::Loaded);
    EXPECT_STREQ(back.fileName, "c:\\logs\\run.log");
    EXPECT_EQ(back.maximum, 5000);
    EXPECT_EQ(back.linesPerUpdate, 77);
    EXPECT_EQ(back.updateOnDisk, 0);

    struct Case { const char *what; std::vector<unsigned char> bytes; HistoryParamsLoad want; std::string name; };
    // All 400 name bytes are filled, so the reader has to give up the last one for a terminator;
    // 399 characters remain and the file still counts as loaded.
    std::vector<unsigned char> unterminated(412, 'a');
    std::vector<unsigned char> longer = bytes;
    // Bytes after the first 412 are ignored, not treated as an error.
    longer.resize(500, 0xEE);
    const Case cases[] = {
        {"short", std::vector<unsigned char>(bytes.begin(), bytes.end() - 1), HistoryParamsLoad::Short, "rvx.log"},
        {"empty", {}, HistoryParamsLoad::Short, "rvx.log"},
        {"name without terminator", unterminated, HistoryParamsLoad::Loaded, std::string(399, 'a')},
        {"longer", longer, HistoryParamsLoad::Loaded, "c:\\logs\\run.log"},
    };
    for (const Case &c : cases) {
        histtest::WriteBytes(path, c.bytes);
        HistoryParams p;
        // Fills the struct with junk so that the defaults checked below must have been written by
        // the reader and cannot be left over.
        std::memset(&p, 0x5A, sizeof p);
        EXPECT_EQ(ReadHistoryParamsFile(path.c_str(), p), c.want) << c.what;
        EXPECT_EQ(std::string(p.fileName), c.name) << c.what;
        // A file one byte short still holds the whole name, yet every field falls back to its
        // default: nothing is taken from a partial file.
        if (c.want != HistoryParamsLoad::Loaded) {
            EXPECT_EQ(p.maximum, 2000000) << c.what;
            EXPECT_EQ(p.linesPerUpdate, 1000) << c.what;
            EXPECT_EQ(p.updateOnDisk, 1) << c.what;
        }
    }
    histtest::RemoveFile(path);
    // A missing file also fills in the defaults, so the caller has usable parameters whatever the
    // result.
    HistoryParams p;
    EXPECT_EQ(ReadHistoryParamsFile(path.c_str(), p), HistoryParamsLoad::Missing);
    EXPECT_STREQ(p.fileName, "rvx.log");
}

TEST(HistoryParamsFile, NamesAndLimits)
{
    HistoryParams p;
    SetHistoryDefaults(p);
    // 399 characters plus the terminator fill the 400-byte field exactly.
    EXPECT_TRUE(SetHistoryFileName(p, std::string(399, 'n').c_str()));
    EXPECT_EQ(std::strlen(p.fileName), 399u);
    EXPECT_FALSE(SetHistoryFileName(p, std::string(400, 'm').c_str())) << "too long: refused, not cut";
    EXPECT_EQ(p.fileName[0], 'n');
    EXPECT_TRUE(SetHistoryFileName(p, nullptr));
    EXPECT_EQ(p.fileName[0], 'n') << "null keeps the name";

    struct Case { int32_t maximum, lines, wantMaximum, wantLines; };
    // The maximum is held within 1000 to 50000000 and the lines within 10 to 500000, both ends
    // included. The two are limited independently: in the last case the lines stay far above the
    // maximum.
    const Case cases[] = {
        {2000000, 1000, 2000000, 1000},
        {999, 9, 1000, 10},
        {-5, -5, 1000, 10},
        {50000001, 500001, 50000000, 500000},
        {1000, 500000, 1000, 500000},
    };
    for (const Case &c : cases) {
        p.maximum = c.maximum;
        p.linesPerUpdate = c.lines;
        LimitHistoryParams(p);
        EXPECT_EQ(p.maximum, c.wantMaximum) << c.maximum;
        EXPECT_EQ(p.linesPerUpdate, c.wantLines) << c.lines;
    }
}

TEST(HistoryPath, ComposesAndRefusesWhatDoesNotFit)
{
    struct Case { const char *name, *program, *database; bool ok; std::string want; };
    const std::string longFolder(290, 'f');
    // A name with a drive is used as it stands. Otherwise the program folder goes in front, or,
    // when that is null or empty, the toolswin\\zodavu folder below the database. The long folder
    // shows the limit: 290 + 1 + 5 = 296 characters fit, while 290 + 1 + 9 = 300 leave no room for
    // the terminator.
    const Case cases[] = {
        {"c:\\logs\\a.log", "d:\\hxp", "e:\\db\\", true, "c:\\logs\\a.log"},
        {"a.log", "d:\\hxp", "e:\\db\\", true, "d:\\hxp\\a.log"},
        {"a.log", "d:\\hxp\\", "e:\\db\\", true, "d:\\hxp\\a.log"},
        {"a.log", "", "e:\\db\\", true, "e:\\db\\toolswin\\zodavu\\a.log"},
        {"a.log", nullptr, "e:\\db", true, "e:\\db\\toolswin\\zodavu\\a.log"},
        {"", "d:\\hxp", "e:\\db\\", false, ""},
        {nullptr, "d:\\hxp", "e:\\db\\", false, ""},
        {"a.log", longFolder.c_str(), "e:\\db\\", true, longFolder + "\\a.log"},
        {"abcde.log", longFolder.c_str(), "e:\\db\\", false, ""},  // 300 characters
        {"a.log", nullptr, longFolder.c_str(), false, ""},
    };
    for (const Case &c : cases) {
        // The eight bytes beyond the size passed in act as a guard: they must still hold 'Z' after
        // the call.
        char out[kHistoryPathSize + 8];
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(ComposeHistoryPath(out, kHistoryPathSize, c.name, c.program, c.database), c.ok)
            << (c.name ? c.name : "(null)");
        // A refusal must leave an empty, terminated string, never a partial path.
        EXPECT_EQ(std::string(out), c.want);
        for (std::size_t i = kHistoryPathSize; i < sizeof out; ++i)
            ASSERT_EQ(out[i], 'Z') << "wrote past the buffer";
    }
    char small[4];
    // An empty folder adds no separator, so "abc" and its terminator fill the four bytes. "a", a
    // separator and "b\\" make four characters and need a fifth byte, so the join is refused and
    // the buffer emptied.
    EXPECT_TRUE(JoinPath(small, sizeof small, "", "abc"));
    EXPECT_FALSE(JoinPath(small, sizeof small, "a", "b\\"));
    EXPECT_STREQ(small, "");
}

TEST(HistoryViewer, CommandLineWithQuotedProgram)
{
    HistoryViewerLaunch launch;
    ASSERT_TRUE(BuildHistoryViewerLaunch("c:\\Program Files\\hxp", "e:\\my db\\", "demo.cnf", "rvx.log", launch));
    EXPECT_STREQ(launch.program, "c:\\Program Files\\hxp\\chronvue.exe");
    EXPECT_STREQ(launch.folder, "c:\\Program Files\\hxp\\");
    // The program is quoted because its path may contain spaces, and each argument stands between
    // asterisks. The log name is passed on as given, not composed into a full path.
    EXPECT_EQ(launch.commandLine, "\"c:\\Program Files\\hxp\\chronvue.exe\" *e:\\my db\\* *demo.cnf* *rvx.log*");

    ASSERT_TRUE(BuildHistoryViewerLaunch(nullptr, "e:\\db\\", "demo.cnf", "c:\\x\\h.log", launch));
    EXPECT_STREQ(launch.program, "e:\\db\\toolswin\\zodavu\\chronvue.exe");
    EXPECT_STREQ(launch.folder, "e:\\db\\toolswin\\zodavu\\");
    EXPECT_EQ(launch.commandLine, "\"e:\\db\\toolswin\\zodavu\\chronvue.exe\" *e:\\db\\* *demo.cnf* *c:\\x\\h.log*");

    const std::string longFolder(290, 'f');
    // 290 + 1 + 12 characters for the program path are too many. The launch object still holds the
    // previous success, so the checks below prove that a failure clears it.
    EXPECT_FALSE(BuildHistoryViewerLaunch(longFolder.c_str(), "e:\\db\\", "demo.cnf", "rvx.log", launch));
    EXPECT_STREQ(launch.program, "");
    EXPECT_TRUE(launch.commandLine.empty());
    // A quote inside the path would end the quoted program name early.
    EXPECT_FALSE(BuildHistoryViewerLaunch("c:\\a\"b", "e:\\db\\", "demo.cnf", "rvx.log", launch))
        << "a quote in the program path";
    // Here the paths are short and only the command line is too long; Windows accepts at most
    // 32767 characters.
    const std::string hugeName(40000, 'h');
    EXPECT_FALSE(BuildHistoryViewerLaunch("c:\\hxp", "e:\\db\\", "demo.cnf", hugeName.c_str(), launch));
}
