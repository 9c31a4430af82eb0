// The ring, memory mode, continuous mode and their files.
#include "history_test_util.h"

#include "tavi/core/history/history_logger.h"
#include "tavi/core/history/history_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace tavi;

namespace {

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { path = histtest::ScratchPath("h.log"); }
    void TearDown() override
    {
        recorder.reset();
        histtest::RemoveFile(path);
    }

    void Start(bool continuous, int32_t maximum, int32_t lines)
    {
        HistoryRecorderConfig config;
        config.path = path.c_str();
        config.maximum = maximum;
        config.linesPerUpdate = lines;
        config.updateOnDisk = continuous;
        ASSERT_EQ(HistoryRecorder::Create(config, &clock, &events, recorder), kHistoryOk);
        ASSERT_TRUE(recorder);
    }

    // State changes numbered from first: their address tells them apart.
    void RecordNumbered(uint32_t first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_GE(recorder->RecordStateChange(1, first + i, 0), 0);
    }

    // Records in the file; -1 when the file is not a valid history file.
    long RecordsOnDisk()
    {
        long size = histtest::FileSize(path);
        if (size < long(kHistoryHeaderSize) || (size - long(kHistoryHeaderSize)) % 36 != 0)
            return -1;
        return (size - long(kHistoryHeaderSize)) / 36;
    }

    void ExpectNumbered(const HistoryFile &file, uint32_t first, uint32_t count)
    {
        ASSERT_EQ(file.records.size(), count);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(file.records[i].address, first + i) << "record " << i;
    }

    std::string path;
    histtest::FixedClock clock;
    histtest::EventLog events;
    std::unique_ptr<HistoryRecorder> recorder;
};

}  // namespace

TEST_F(RecorderTest, MemoryModeKeepsTheNewestRingfulOldestFirst)
{
    Start(false, 500, 1000);  // the maximum is limited to 1000; the ring never holds fewer than 8192
    EXPECT_EQ(recorder->Status().capacity, 8192u);
    EXPECT_EQ(histtest::FileSize(path), -1) << "memory mode writes only on save";
    RecordNumbered(0, 9000);
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    EXPECT_EQ(file.count, 8192u);
    ExpectNumbered(file, 9000 - 8192, 8192);
    EXPECT_TRUE(events.progress.empty());

    // The save emptied the ring and the logger runs on; the next save
    // writes the file anew with what came since.
    EXPECT_EQ(recorder->Status().inRing, 0u);
    RecordNumbered(20000, 3);
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    EXPECT_EQ(file.count, 3u);
    ExpectNumbered(file, 20000, 3);

    // A save with nothing recorded since (a save, then a stop) keeps the
    // file: its records are not replaced by an empty file.
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    ExpectNumbered(file, 20000, 3);
}

TEST_F(RecorderTest, MemoryModeRingOfTheMaximumSize)
{
    Start(false, 10000, 10);
    EXPECT_EQ(recorder->Status().capacity, 10000u);
    RecordNumbered(0, 10000);  // exactly full: wrapped, oldest at position 0
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    EXPECT_EQ(file.count, 10000u);
    ExpectNumbered(file, 0, 10000);
}

TEST_F(RecorderTest, AnswerToAnOverwrittenRequestIsUnmatched)
{
    Start(false, 1000, 10);
    const std::vector<unsigned char> read = histtest::MakeFrame(0xAA, 1, 0, {0, 0, 1});
    const std::vector<unsigned char> value = histtest::MakeFrame(0xAA, 1, 0, {0, 0, 0});
    ASSERT_EQ(recorder->RecordRequest(1, 4, 0, 3, read.data(), read.size(), false), 0);
    RecordNumbered(0, 8190);  // the request is the oldest of 8191 records: still found
    EXPECT_EQ(recorder->RecordAnswer(0, 1, 4, 0, value.data(), value.size(), false), 8191);
    ASSERT_EQ(recorder->RecordRequest(1, 5, 0, 3, read.data(), read.size(), false), 0);  // wrapped
    RecordNumbered(0, 8191);  // the answer takes the request's place: 8192 newer records
    EXPECT_EQ(recorder->RecordAnswer(0, 1, 5, 0, value.data(), value.size(), false), 0);
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    ASSERT_EQ(file.records.size(), 8192u);
    EXPECT_EQ(file.records.back().kind, kHistoryAnswerUnmatched);
    EXPECT_EQ(file.records.back().id, 256 + 5);
}

// With sequence numbering the start byte 0xAA is also a sequence number:
// a frame without answer sent meanwhile with the plain start byte 0xAA must
// not take the answer of the sequenced request.
TEST_F(RecorderTest, AnswerSkipsFramesThatExpectNoAnswer)
{
    Start(false, 1000, 10);
    const std::vector<unsigned char> read = histtest::MakeFrame(0xAA, 1, 0, {0, 0, 1});
    const std::vector<unsigned char> word = histtest::MakeFrame(0xAA, 1, 24, {1, 0});
    const std::vector<unsigned char> value = histtest::MakeFrame(0xAA, 1, 0, {0, 0, 0});
    ASSERT_EQ(recorder->RecordRequest(1, 4, 0, 2, read.data(), read.size(), true), 0);
    ASSERT_EQ(recorder->RecordRequest(1, 5, 0, 0, word.data(), word.size(), true), 1);
    ASSERT_EQ(recorder->RecordAnswer(0, 1, 4, 0, value.data(), value.size(), true), 2);
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    ASSERT_EQ(file.records.size(), 3u);
    EXPECT_EQ(file.records[2].kind, kHistoryAnswer + 0);
    EXPECT_EQ(file.records[2].id, file.records[0].id);
}

TEST_F(RecorderTest, ContinuousModeAppendsBlocksOfAtLeastTenRecords)
{
    HistoryParams params;
    SetHistoryDefaults(params);
    params.linesPerUpdate = 5;
    LimitHistoryParams(params);
    EXPECT_EQ(params.linesPerUpdate, 10) << "stored back as 10";

    Start(true, 100000, 5);
    HistoryRecorderStatus s = recorder->Status();
    EXPECT_TRUE(s.continuous);
    EXPECT_TRUE(s.fileOpen);
    EXPECT_EQ(s.linesPerUpdate, 10u);
    EXPECT_EQ(s.capacity, 8192u);
    EXPECT_EQ(RecordsOnDisk(), 0) << "the header is written at the start";

    RecordNumbered(0, 9);
    EXPECT_EQ(RecordsOnDisk(), 0);
    RecordNumbered(9, 1);
    EXPECT_EQ(RecordsOnDisk(), 10);
    RecordNumbered(10, 9);
    EXPECT_EQ(RecordsOnDisk(), 10);
    RecordNumbered(19, 1);
    EXPECT_EQ(RecordsOnDisk(), 20);
    ASSERT_EQ(events.progress.size(), 2u);
    EXPECT_EQ(events.progress[1].written, 20u);
    EXPECT_FALSE(events.progress[1].final);

    // Saving appends what is pending; the file stays open.
    RecordNumbered(20, 3);
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    EXPECT_EQ(RecordsOnDisk(), 23);
    EXPECT_TRUE(recorder->Status().fileOpen);
    EXPECT_EQ(events.progress.back().written, 23u);

    // Stopped: the file is closed and reads back whole, count 0.
    recorder.reset();
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    EXPECT_TRUE(file.continuous);
    EXPECT_EQ(file.count, 0u);
    ExpectNumbered(file, 0, 23);

    // A new start creates the file anew.
    Start(true, 100000, 10);
    EXPECT_EQ(RecordsOnDisk(), 0);
}

TEST_F(RecorderTest, ContinuousModeStopsExactlyAtTheMaximum)
{
    struct Case { int32_t lines; uint32_t saveAfter; };
    // Blocks that divide the maximum, blocks that overshoot it, a block
    // larger than the whole file, and a save that puts the blocks off step.
    const Case cases[] = {{10, 0}, {300, 0}, {500000, 0}, {10, 5}, {300, 995}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "lines " << c.lines << " save after " << c.saveAfter);
        events = histtest::EventLog();
        Start(true, 1000, c.lines);
        if (c.saveAfter) {
            RecordNumbered(0, c.saveAfter);
            ASSERT_EQ(recorder->Save(), kHistoryOk);
        }
        RecordNumbered(c.saveAfter, 1234 - c.saveAfter);
        EXPECT_EQ(RecordsOnDisk(), 1000);
        HistoryRecorderStatus s = recorder->Status();
        EXPECT_FALSE(s.fileOpen) << "closed at the maximum";
        EXPECT_EQ(s.written, 1000u);
        EXPECT_EQ(events.fileComplete, 1) << "the viewer is told once";
        ASSERT_FALSE(events.progress.empty());
        EXPECT_EQ(events.progress.back().written, 1000u);
        EXPECT_TRUE(events.progress.back().final);
        for (std::size_t i = 0; i + 1 < events.progress.size(); ++i)
            EXPECT_FALSE(events.progress[i].final);

        // Later records stay in the ring; saving writes nothing more.
        RecordNumbered(5000, 50);
        EXPECT_EQ(recorder->Save(), kHistoryOk);
        recorder.reset();
        HistoryFile file;
        ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
        ExpectNumbered(file, 0, 1000);
    }
}

TEST_F(RecorderTest, FileThatCannotBeCreated)
{
    path = histtest::ScratchPath("no-such-folder") + "/h.log";
    Start(true, 1000, 10);
    EXPECT_FALSE(recorder->Status().fileOpen);
    RecordNumbered(0, 100);  // recorded into the ring only
    EXPECT_EQ(recorder->Status().inRing, 100u);
    EXPECT_EQ(recorder->Save(), kHistoryNoFile);
    recorder.reset();

    Start(false, 1000, 10);
    RecordNumbered(0, 100);
    EXPECT_EQ(recorder->Save(), kHistoryNoFile);
    EXPECT_EQ(recorder->Status().inRing, 100u) << "a failed save keeps the records";

    // A path that does not fit is refused the same way, never cut.
    std::string longPath(400, 'x');
    HistoryRecorderConfig config;
    config.path = longPath.c_str();
    config.updateOnDisk = false;
    ASSERT_EQ(HistoryRecorder::Create(config, &clock, nullptr, recorder), kHistoryOk);
    EXPECT_STREQ(recorder->Path(), "");
    RecordNumbered(0, 1);
    EXPECT_EQ(recorder->Save(), kHistoryNoFile);
}

TEST_F(RecorderTest, FailedRingAllocationLeavesNoRecorder)
{
    HistoryRecorderConfig config;
    config.path = path.c_str();
    config.updateOnDisk = true;
    std::unique_ptr<HistoryRecorder> out;
    auto fail = [](std::size_t) -> HistoryRecord * { return nullptr; };
    EXPECT_EQ(HistoryRecorder::Create(config, &clock, &events, out, fail), kHistoryNoMemory);
    EXPECT_FALSE(out);
    EXPECT_EQ(histtest::FileSize(path), -1) << "no file without a ring";
}

TEST_F(RecorderTest, RecordsFromSeveralThreads)
{
    Start(false, 20000, 10);
    constexpr int kThreads = 4;
    constexpr uint32_t kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (uint32_t i = 0; i < kEach; ++i)
                recorder->RecordStateChange(t, i, 0);
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_EQ(recorder->Save(), kHistoryOk);
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    ASSERT_EQ(file.records.size(), kThreads * kEach);
    uint32_t next[kThreads] = {};
    for (const HistoryRecord &r : file.records) {
        ASSERT_LT(r.slave, uint32_t(kThreads));
        ASSERT_EQ(r.address, next[r.slave]) << "each thread's records in order, none lost";
        ++next[r.slave];
    }
}

TEST(HistoryLoggerTest, StartStopSaveAndFeeding)
{
    histtest::FixedClock clock;
    histtest::EventLog events;
    HistoryLogger logger;
    EXPECT_STREQ(logger.Params().fileName, "rvx.log");
    const std::vector<unsigned char> read = histtest::MakeFrame(0xAA, 1, 0, {0, 0, 1});

    // Nothing runs: nothing is recorded, nothing saved.
    EXPECT_EQ(logger.RecordRequest(1, 0, 0, 3, read.data(), read.size(), false), -1);
    EXPECT_EQ(logger.RecordStateChange(1, 2, 1), -1);
    EXPECT_EQ(logger.Save(), kHistoryNoRecorder);
    EXPECT_EQ(logger.Stop(), 0);
    EXPECT_FALSE(logger.UpdateOnDisk());

    EXPECT_FALSE(logger.SetParams(std::string(400, 'x').c_str(), 10, 10, 0));
    EXPECT_STREQ(logger.Params().fileName, "rvx.log") << "a refused name changes nothing";
    const std::string folder = ::testing::TempDir();
    const std::string path = histtest::ScratchPath("logger.log");
    const std::string name = path.substr(folder.size());  // composed onto the program folder
    ASSERT_TRUE(logger.SetParams(name.c_str(), 10, 3, 0));

    EXPECT_EQ(logger.Start(folder.c_str(), "unused", -1, &clock, &events), 0);
    EXPECT_EQ(logger.Params().maximum, 1000) << "limits stored back";
    EXPECT_EQ(logger.Params().linesPerUpdate, 10);
    EXPECT_EQ(logger.Start(folder.c_str(), "unused", -1, &clock, &events), 1) << "already running";
    EXPECT_TRUE(logger.Running());
    EXPECT_FALSE(logger.UpdateOnDisk());

    EXPECT_EQ(logger.RecordRequest(1, 0, 0, 3, read.data(), read.size(), false), 0);
    EXPECT_EQ(logger.RecordAnswer(0, 1, 0, 0, read.data(), read.size(), false), 1);
    logger.MarkRequest(0, true);
    EXPECT_EQ(logger.RecordStateChange(1, 2, 1), 2);
    HistoryRecorderStatus status;
    ASSERT_TRUE(logger.Status(status));
    EXPECT_EQ(status.inRing, 3u);

    // Stopping saves first; the file reads back after the stop.
    EXPECT_EQ(logger.Stop(), kHistoryOk);
    EXPECT_FALSE(logger.Running());
    EXPECT_FALSE(logger.Status(status));
    HistoryFile file;
    ASSERT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
    ASSERT_EQ(file.count, 3u);
    EXPECT_EQ(file.records[0].mode, 2u);
    EXPECT_EQ(file.records[1].kind, kHistoryAnswer) << "the answer found its request";
    EXPECT_EQ(file.records[2].kind, kHistoryStateChange);
    histtest::RemoveFile(path);
}
