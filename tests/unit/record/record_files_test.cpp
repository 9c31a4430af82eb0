// The record files byte by byte, the text table, the gathering of samples
// and the alignment of a group.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_record_link.h"
#include "tavi/tools/record/record_files.h"

namespace rectest {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that no line-end translation changes the bytes. A file that cannot be
// opened gives an empty vector and then fails the comparison in the test.
std::vector<uint8_t> Bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class T> void Put(std::vector<uint8_t> &out, T v)
{
    // Takes the value's bytes in the order of the machine running the test. On a little-endian
    // one, an int32_t of 3 is appended as 03 00 00 00.
    const auto *b = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// A fresh folder as the current one for the files of one test.
class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembered before the change below, since TearDown has to go back there.
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("tavi_record_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name can be the same in two runs, so files left by an earlier run are cleared away
        // first. Otherwise the test without an index could find an old one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The writers and the tests use bare names such as ghxp.rec, which resolve against the
        // current folder.
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // The folder is left before it is deleted, because Windows does not remove a folder that
        // is some process's current one.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
};

// Builds the expected index by hand, apart from the writer under test: a header of 24 bytes, then
// 120 bytes for each variable. A tuple holds the data file name, the label, the words per sample
// and the state flag. Names are copied at full length, so the caller must pass them already cut.
std::vector<uint8_t> IndexBytes(int32_t samples, double dt,
                                const std::vector<std::tuple<std::string, std::string, int, int>> &e)
{
    std::vector<uint8_t> out;
    // The header holds the number of structures, a zero, the number of samples, another zero and
    // then the sample time as a double.
    Put<int32_t>(out, static_cast<int32_t>(e.size()));
    Put<int32_t>(out, 0);
    Put<int32_t>(out, samples);
    Put<int32_t>(out, 0);
    Put<double>(out, dt);
    for (std::size_t i = 0; i < e.size(); ++i) {
        // Starting from zeros gives the texts their NUL padding and makes the bytes not set below
        // count as zero in the comparison.
        uint8_t s[120] = {};
        std::memcpy(s, std::get<0>(e[i]).data(), std::get<0>(e[i]).size());
        // The label begins at byte 60 and has to end before the scale at byte 96. A cut label of
        // 29 characters ends well before that.
        std::memcpy(s + 60, std::get<1>(e[i]).data(), std::get<1>(e[i]).size());
        const double scale = 1.0;
        std::memcpy(s + 96, &scale, 8);
        // The width is stored in bytes, not in words, so a two-word variable has 4 here.
        const int32_t bytes = std::get<2>(e[i]) * 2, fl = std::get<3>(e[i]);
        // Sixteen colours are handed out in turn, and the seventeenth variable gets the first one
        // again.
        const int32_t colour = static_cast<int32_t>(kRecordColours[i % 16]);
        std::memcpy(s + 104, &bytes, 4);
        std::memcpy(s + 108, &fl, 4);
        std::memcpy(s + 112, &colour, 4);
        out.insert(out.end(), s, s + 120);
    }
    return out;
}

TEST_F(RecordFiles, IndexAndPackageGoldenBytes)
{
    // A package of an index without structures: magic words and header.
    ASSERT_EQ(WriteRecordIndex("ghxp.rec", 0, 0.001, {}), 0);
    std::string error;
    bool memory = false;
    ASSERT_EQ(WriteRecordPackage("empty.gpp", "", &error, &memory), 0) << error;
    std::vector<uint8_t> want{0x22, 0x45, 0xAF, 0x13, 0x22, 0x45, 0xAF, 0x13};
    // With no variables the index is its header alone, so the package is 8 magic bytes and 24
    // header bytes.
    const auto header = IndexBytes(0, 0.001, {});
    want.insert(want.end(), header.begin(), header.end());
    EXPECT_EQ(Bytes("empty.gpp"), want);

    // Two variables: the index, and the package with the first samples of
    // each data file (the files may hold more).
    const std::string longName(40, 'n');
    ASSERT_EQ(WriteRecordIndex("ghxp.rec", 3, 0.002,
                               {{"trivok00_1.dat", "0^speed", 1, false},
                                {longName, longName, 2, true}}),
              0);
    // The 40-character name is cut differently in the two fields: the file name keeps 30
    // characters and the label 29.
    const auto index = IndexBytes(3, 0.002, {{"trivok00_1.dat", "0^speed", 1, 0},
                                             {longName.substr(0, 30), longName.substr(0, 29), 2, 1}});
    EXPECT_EQ(Bytes("ghxp.rec"), index);

    ASSERT_EQ(WriteRecordIndex("ghxp.rec", 3, 0.002,
                               {{"trivok00_1.dat", "a", 1, false}, {"trivok00_2.dat", "b", 2, true}}),
              0);
    // The explicit length is needed because the literal contains NUL bytes. The unnamed stream
    // closes at the end of the statement, so the data is on disk before the package is written.
    // Four words are stored although the index asks for three samples.
    std::ofstream("trivok00_1.dat", std::ios::binary).write("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    // Three samples of two words take 12 bytes, so the package must stop after the letter L.
    std::ofstream("trivok00_2.dat", std::ios::binary).write("ABCDEFGHIJKLMNOP", 16);
    ASSERT_EQ(WriteRecordPackage("out.gpp", "", &error, &memory), 0) << error;
    auto pkg = Bytes("out.gpp");
    const auto idx = Bytes("ghxp.rec");
    // The parts are 8 magic bytes, the index of 24 + 2 * 120 = 264 bytes, then 6 and 12 bytes of
    // data, 290 in total.
    ASSERT_EQ(pkg.size(), 8 + idx.size() + 6 + 12);
    EXPECT_TRUE(std::equal(idx.begin(), idx.end(), pkg.begin() + 8));
    // The data blocks follow the index in the order of its entries, without padding between them.
    EXPECT_EQ(std::string(pkg.end() - 18, pkg.end()), std::string("\x01\x00\x02\x00\x03\x00", 6) + "ABCDEFGHIJKL");
    // The package takes over the modification time of the index, so its file date is that of the
    // record and not of the packing.
    EXPECT_EQ(fs::last_write_time("out.gpp"), fs::last_write_time("ghxp.rec"));
}

// Four damaged or incomplete inputs must give -1. The index with too many structures is the
// exception: it is cut and still packed.
TEST_F(RecordFiles, PackageRefusesUntrustedIndexes)
{
    std::string error;
    bool memory = false;
    // No index.
    EXPECT_EQ(WriteRecordPackage("a.gpp", "", &error, &memory), -1);
    EXPECT_EQ(error, "Fail to open file 'ghxp.rec'");
    // A short data file.
    ASSERT_EQ(WriteRecordIndex("ghxp.rec", 100, 0.1, {{"trivok00_1.dat", "a", 1, false}}), 0);
    // The index promises 100 one-word samples, which is 200 bytes, and the file has 2.
    std::ofstream("trivok00_1.dat", std::ios::binary).write("ab", 2);
    EXPECT_EQ(WriteRecordPackage("a.gpp", "", &error, &memory), -1);
    EXPECT_EQ(error, "Fail to read file :");
    // A data file named with a path.
    ASSERT_EQ(WriteRecordIndex("ghxp.rec", 1, 0.1, {{"..\\x.dat", "a", 1, false}}), 0);
    // The name is refused because of its folder part: the package takes data files by bare name,
    // so an index cannot lead it to another folder.
    EXPECT_EQ(WriteRecordPackage("a.gpp", "", &error, &memory), -1);
    EXPECT_EQ(error, "Fail to open File: ..\\x.dat ");
    // A count above 99 is cut to 99 structures, and the header agrees.
    std::vector<IndexEntry> many;
    for (int i = 0; i < 120; ++i) {
        many.push_back({"trivok00_1.dat", "a", 1, false});
    }
    ASSERT_EQ(WriteRecordIndex("ghxp.rec", 1, 0.1, many), 0);
    ASSERT_EQ(WriteRecordPackage("a.gpp", "", &error, &memory), 0) << error;
    const auto pkg = Bytes("a.gpp");
    int32_t count;
    // The structure count is the first field of the index header, right after the 8 magic bytes.
    std::memcpy(&count, pkg.data() + 8, 4);
    EXPECT_EQ(count, 99);
    // The cut must reach the data too. With 99 structures and 99 blocks of one word the size is 32
    // + 11880 + 198 = 12110 bytes.
    EXPECT_EQ(pkg.size(), 8u + 24 + 99 * 120 + 99 * 2);
    // A negative sample count.
    std::vector<uint8_t> bad = IndexBytes(-5, 0.1, {});
    // Written as raw bytes from IndexBytes, so that the negative count reaches the package code
    // without passing through the index writer.
    std::ofstream("ghxp.rec", std::ios::binary).write(reinterpret_cast<char *>(bad.data()), bad.size());
    EXPECT_EQ(WriteRecordPackage("a.gpp", "", &error, &memory), -1);
}

TEST(RecordText, LinesOfTwentyCharacterColumns)
{
    // dt 0.002, -5 (one word), 1.5f (float), 70000 (integer).
    RecVariable w1, fl, in;
    // The three variables share one five-word sample: the short integer is word 0, the float words
    // 1 and 2, the integer words 3 and 4.
    w1.words = 1;
    w1.offset = 0;
    fl.words = 2;
    fl.offset = 1;
    fl.isFloat = true;
    in.words = 2;
    in.offset = 3;
    const float f = 1.5f;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // Two-word values lie in the buffer with the high word first. 70000 is 1 * 65536 + 4464, so
    // its words are 1 and 4464.
    const uint16_t sample[5] = {static_cast<uint16_t>(-5), static_cast<uint16_t>(u >> 16),
                                static_cast<uint16_t>(u), 1, 70000 - 65536};
    std::vector<std::string> cells{"0.000000", FormatTextCell(sample, w1), FormatTextCell(sample, fl),
                                   FormatTextCell(sample, in)};
    EXPECT_EQ(FormatTextLine(cells),
              "0.000000            -5                  1.500000            70000               \r\n");
    // A cell wider than its column runs on, followed by one blank.
    const float big = 3.0e38f;
    // Printed with six decimals, this value has 39 digits before the point and takes 46
    // characters, far more than a column of 20.
    std::memcpy(&u, &big, 4);
    const uint16_t wide[5] = {0, static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u), 0, 0};
    const std::string cell = FormatTextCell(wide, fl);
    EXPECT_GT(cell.size(), 20u);
    // The blank keeps a wide cell apart from its neighbour. The next cell is again padded to 20
    // characters, here one letter and 19 blanks.
    EXPECT_EQ(FormatTextLine({cell, "x"}), cell + " x" + std::string(19, ' ') + "\r\n");
}

TEST(RecordGather, DataFileWordsFromTheBuffer)
{
    // Two variables: a 2-word integer (high word first in the buffer) and
    // a state in a 1-word status.
    RecVariable v2, st;
    v2.words = 2;
    v2.offset = 0;
    st.words = 1;
    st.offset = 2;
    st.isState = true;
    st.bit = 16;  // reads as the top bit
    // Three samples of three words, two for the integer and one for the status. The integers are
    // 0x00010002, 0x00030004 and 0x00050006, and the state is on, off, on.
    std::vector<uint16_t> buffer{0x0001, 0x0002, 0x8000, 0x0003, 0x0004, 0x0000, 0x0005, 0x0006, 0x8000};
    // The data file wants the low word first, so the two words of each sample change places on the
    // way out.
    EXPECT_EQ(GatherVariable(buffer, 3, false, 0, 3, 0, v2, false),
              (std::vector<uint16_t>{2, 1, 4, 3, 6, 5}));
    // With the last argument set the high word is written as zero, yet the variable still takes
    // two words per sample.
    EXPECT_EQ(GatherVariable(buffer, 3, false, 0, 3, 0, v2, true), (std::vector<uint16_t>{2, 0, 4, 0, 6, 0}));
    // A state is stored as a full word holding 0 or 1, not as the status word it was read from.
    EXPECT_EQ(GatherVariable(buffer, 3, false, 0, 3, 0, st, false), (std::vector<uint16_t>{1, 0, 1}));
    // A skip moves the data toward the start; the end stays zero.
    EXPECT_EQ(GatherVariable(buffer, 3, false, 0, 3, 1, v2, false), (std::vector<uint16_t>{4, 3, 6, 5, 0, 0}));
    // Wrapped with the write position inside sample 1: the oldest whole
    // sample is sample 2.
    EXPECT_EQ(GatherVariable(buffer, 3, true, 4, 2, 0, v2, false), (std::vector<uint16_t>{6, 5, 2, 1}));
}

TEST(RecordGroup, AlignmentTable)
{
    struct Case {
        // The latest start is the common one. With starts of 100, 120 and 140 at rate 10 the
        // members skip 40 / 10 = 4, 20 / 10 = 2 and 0 samples. In the circular row the last two
        // numbers are samples received and kept: 130 - 100 = 30 lost against 10, so the second
        // member skips 20 to catch up.
        std::vector<AlignMember> in;
        int32_t rate;
        std::vector<int32_t> skip;
        std::vector<bool> dropped;
    } cases[] = {
        {{{true, 100}, {true, 120}, {true, 140}}, 10, {4, 2, 0}, {false, false, false}},
        {{{true, 100}, {true, 115}}, 10, {0, 0}, {true, false}},  // 15 is no multiple of 10
        {{{true, 0}, {false, 500}}, 4, {0, 0}, {false, false}},    // no data: no start time
        // Circular: wrap losses of 30 and 10 samples.
        {{{true, 0, true, 130, 100}, {true, 0, true, 110, 100}}, 1, {0, 20}, {false, false}},
    };
    // The reference is not const because AlignGroup writes its results into the members it is
    // given.
    for (Case &c : cases) {
        AlignGroup(c.in, c.rate);
        for (std::size_t k = 0; k < c.in.size(); ++k) {
            EXPECT_EQ(c.in[k].dropped, c.dropped[k]) << k;
            // The skip of a dropped member is left unchecked, as its data takes no part in the
            // group.
            if (!c.dropped[k]) {
                EXPECT_EQ(c.in[k].skip, c.skip[k]) << k;
            }
        }
    }
}

TEST_F(RecordFiles, SingleSessionStoresDataFilesAndIndex)
{
    FakeLink link;
    FakeWindow win;
    RecordJob job(link, win, 0);
    // Without Rig the links between window, job and slave are made by hand, and they have to be in
    // place before Arm.
    win.job = &job;
    link.info.defined = true;
    link.info.coreType = 5;
    link.info.page0 = 0x1000;  // the counter lies below it, a second integer above
    link.sampled = {{"cnt", kCounter32, kCounterAddr}, {"saw", kSaw16, kSawAddr}};
    win.rows = {MakeVar(link.sampled[0]), MakeVar(link.sampled[1])};
    job.options.samples = 200;
    job.options.rate = 2;
    ASSERT_EQ(job.Arm(), 0);
    while (win.state != kRecEnded)
        job.Step();
    // The test takes the window's part here: the record has ended, but files and index are stored
    // when its result is handed back to the job.
    job.OnRecordFinished(win.finished.back());
    EXPECT_EQ(win.state, kRecIdle);
    EXPECT_FALSE(job.recordingActive);
    EXPECT_EQ(win.reloads, 1);
    // The number in a data file's name is the row's position counted from 1, so the counter is
    // file 1 and the saw file 2.
    const auto cnt = Bytes("trivok00_1.dat");
    const auto saw = Bytes("trivok00_2.dat");
    ASSERT_EQ(cnt.size(), 200u * 4);
    ASSERT_EQ(saw.size(), 200u * 2);
    for (int k = 0; k < 200; ++k) {
        int32_t c;
        int16_t s;
        // Reading the integer straight from the file works because gathering has put its low word
        // first, which is the byte order of a little-endian machine.
        std::memcpy(&c, &cnt[4 * k], 4);
        std::memcpy(&s, &saw[2 * k], 2);
        // The counter rises by one per sample even at rate 2; the rate appears in the index
        // instead, as a sample time of 0.002.
        ASSERT_EQ(c, k);
        ASSERT_EQ(s, static_cast<int16_t>(7 * k));
    }
    EXPECT_EQ(Bytes("ghxp.rec"),
              IndexBytes(200, 0.002, {{"trivok00_1.dat", "cnt", 2, 0}, {"trivok00_2.dat", "saw", 1, 0}}));
    char line[200];
    job.StatusLine(2, line, sizeof line, nullptr);
    // The comparison is exact, so the spelling and the trailing blanks are part of the expected
    // text.
    EXPECT_STREQ(line, "Data Collection ended successfuly                          ");
}

}  // namespace
}  // namespace rectest
