// Records built from request and answer frames, read back from the saved
// history file record by record.
#include "history_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace tavi;
using histtest::MakeFrame;

namespace {

// The four record fields that depend on what a frame holds. The tests check the other fields
// against values shared by all cases.
struct Fields {
    uint16_t kind;
    uint32_t address;
    uint32_t value1;
    uint32_t value2;
};

// A memory-mode recorder whose records are read back through a save.
class DecodeTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use recorder without a
    // null check. TearDown still runs.
    void SetUp() override
    {
        path = histtest::ScratchPath("decode.log");
        HistoryRecorderConfig config;
        // config.path points into the fixture's own string, so the characters stay valid for the
        // whole test. SaveAndRead and TearDown use the same string, which must not be changed in
        // between.
        config.path = path.c_str();
        // The largest test makes 30 records (15 request and answer pairs), far below this.
        config.maximum = 1000;
        config.updateOnDisk = false;
        // Frames that start with this byte are left out of the history;
        // UnsolicitedFramesErrorsAndStateChanges sends one and relies on the value.
        config.pcuStartByte = 0x7E;
        ASSERT_EQ(HistoryRecorder::Create(config, &clock, nullptr, recorder), kHistoryOk);
    }
    void TearDown() override { histtest::RemoveFile(path); }

    // The checks are EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. After a failed read the result may hold too few
    // records, so callers must check its size with ASSERT before they index it.
    std::vector<HistoryRecord> SaveAndRead()
    {
        EXPECT_EQ(recorder->Save(), kHistoryOk);
        HistoryFile file;
        EXPECT_EQ(ReadHistoryFile(path.c_str(), file), HistoryFileError::None);
        // The count stored in the file must agree with the number of records actually read from
        // it.
        EXPECT_EQ(file.count, file.records.size());
        return file.records;
    }

    // Returns the index of the new record, or a negative number if nothing was recorded. The slave
    // number is the low five bits of the third frame byte, so f needs at least three bytes. With
    // the defaults a frame for slave 5 gets the id 5 * 256 + 7 = 1287.
    int Request(const std::vector<unsigned char> &f, int ring = 7, uint32_t tag = 0x2005, uint32_t mode = 3,
                bool seq = false)
    {
        return recorder->RecordRequest(f[2] & 0x1F, ring, tag, mode, f.data(), f.size(), seq);
    }
    // The leading 0 means that a frame arrived without a link error; tests that need an error call
    // RecordAnswer themselves. Ring position and tag default to those of Request, so an answer
    // sent right after a request to the same slave matches it.
    int Answer(const std::vector<unsigned char> &f, int ring = 7, uint32_t tag = 0x2005, bool seq = false)
    {
        return recorder->RecordAnswer(0, f[2] & 0x1F, ring, tag, f.data(), f.size(), seq);
    }

    std::string path;
    // The recorder is given a pointer to this clock. Members are destroyed in reverse order, so
    // the clock must stay declared before recorder to outlive it.
    histtest::FixedClock clock;
    std::unique_ptr<HistoryRecorder> recorder;
};

}  // namespace

TEST(HistoryRecordLayout, EncodesEachFieldAtItsOffset)
{
    // The values are chosen so that their little-endian bytes count 1, 2, 3 up to 36. The 16-bit
    // 0x0A09 at offset 8, for example, must come out as 9, 10, so a swapped or shifted field shows
    // at its first wrong byte.
    HistoryRecord r{0x04030201u, 0x08070605u, int16_t(0x0A09), 0x0C0B, 0x100F0E0Du, 0x14131211u,
                    0x18171615u, 0x1C1B1A19u, 0x201F1E1Du, 0x24232221u};
    unsigned char bytes[36];
    EncodeHistoryRecord(r, bytes);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(bytes[i], i + 1) << "byte " << i;
    // The ring is written as it lies in memory: the same bytes.
    EXPECT_EQ(std::memcmp(&r, bytes, sizeof bytes), 0);
    // memcmp compares the whole objects, which works only while the struct has no padding: 4 + 4 +
    // 2 + 2 + 6 * 4 = 36 bytes.
    HistoryRecord back = DecodeHistoryRecord(bytes);
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    EXPECT_EQ(std::strlen(kHistoryTag), 30u);
}

TEST(HistoryRecordLayout, TimeStampPacking)
{
    HistoryTimeStamp t{2024, 3, 7, 13, 45, 9, 0x7FF};
    // One byte each for day, hour, minute and second, from the top: 7, 13 (0x0D), 45 (0x2D), 9.
    EXPECT_EQ(PackHistoryTime(t), 0x070D2D09u);
    // The year takes the upper 16 bits, the ticks bits 4 to 15 and the month the low four, here
    // 0x07E87FF3. Ticks must therefore stay below 4096 or they would run into the year.
    EXPECT_EQ(PackHistoryDate(t), (2024u << 16) | (0x7FFu << 4) | 3u);
    HistoryTimeStamp back{};
    ASSERT_TRUE(UnpackHistoryTimeStamp(0x070D2D09u, PackHistoryDate(t), back));
    EXPECT_EQ(back.year, 2024);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.day, 7);
    EXPECT_EQ(back.hour, 13);
    EXPECT_EQ(back.minute, 45);
    EXPECT_EQ(back.second, 9);
    EXPECT_EQ(back.ticks, 0x7FF);
    EXPECT_FALSE(UnpackHistoryTimeStamp(0, 0xFFFFFFFFu, back)) << "state changes carry no time";

    // Ticks: the counter's phase within its second, without overflow.
    EXPECT_EQ(HistoryTicks(5 * 10000000ull + 5000000ull, 10000000ull), 2048);
    // The remainder has to be taken before the multiplication: 709551615 * 4096 fits in 64 bits
    // and gives 2906 ticks, while the full counter times 4096 would wrap.
    EXPECT_EQ(HistoryTicks(0xFFFFFFFFFFFFFFFFull, 1000000000ull), int((0xFFFFFFFFFFFFFFFFull % 1000000000ull) * 4096 / 1000000000ull));
    // A counter frequency of 0 gives 0 ticks instead of a division by zero.
    EXPECT_EQ(HistoryTicks(123, 0), 0);

    // The real clock can only be checked for plausible ranges; the year check needs a machine
    // whose date is set.
    SystemHistoryClock system;
    HistoryTimeStamp now = system.Now();
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.ticks >= 0 && now.ticks < 4096);
}

TEST(HistoryRecordLayout, ClassifiesKinds)
{
    // code is -1 for kinds that name no request code.
    struct Case { uint16_t kind; HistoryKindClass cls; int code; bool badLength; bool unexpected; };
    // An answer kind is 0x100 plus the request code, plus 1024 for a wrong length and 0x4000 for
    // an answer that was not expected. Some sums are taken by other kinds: 0x100 + 3 is a message
    // frame and 258, which is 0x100 + 2, a state change. An unexpected answer to code 3 stays
    // distinct from the message frame through its 0x4000.
    const Case cases[] = {
        {0, HistoryKindClass::Request, 0, false, false},
        {24, HistoryKindClass::Request, 24, false, false},
        {0x100 + 1, HistoryKindClass::Answer, 1, false, false},
        {0x100 + 1024 + 9, HistoryKindClass::Answer, 9, true, false},
        {0x100 + 0x4000 + 3, HistoryKindClass::Answer, 3, false, true},
        {0x100 + 512, HistoryKindClass::UnmatchedAnswer, -1, false, false},
        {0x100 + 3, HistoryKindClass::MessageFrame, -1, false, false},
        {0x100 + 2050, HistoryKindClass::StateFrame, -1, false, false},
        {0x2100, HistoryKindClass::LinkError, -1, false, false},
        {258, HistoryKindClass::StateChange, -1, false, false},
        {0x7000, HistoryKindClass::Unknown, -1, false, false},
    };
    for (const Case &c : cases) {
        HistoryKindInfo info = ClassifyHistoryKind(c.kind);
        EXPECT_EQ(info.kindClass, c.cls) << c.kind;
        EXPECT_EQ(info.code, c.code) << c.kind;
        EXPECT_EQ(info.badLength, c.badLength) << c.kind;
        EXPECT_EQ(info.unexpected, c.unexpected) << c.kind;
    }
}

TEST_F(DecodeTest, RequestFramesOfEachCode)
{
    // The requests are recorded without answers, so record i in the file belongs to case i.
    struct Case { const char *what; std::vector<unsigned char> frame; Fields want; };
    // Addresses travel high byte first: 12 34 56 is 0x123456. The alternate reads add 0x1000000,
    // so 00 10 00 becomes 0x1001000. A packed read keeps only its first address. A call with
    // arguments has its address in the last three data bytes, and value1 is then 1. "word and
    // data" sends its 32-bit value plainly low byte first (78 56 34 12), unlike "write 32", which
    // sends the high word first; its value2 is a length, 4 + 7 data bytes = 11. An unknown code
    // gets an address of all ones.
    const Case cases[] = {
        {"read", MakeFrame(0xAA, 5, 0, {0x12, 0x34, 0x56}), {0, 0x123456, 0, 0}},
        {"packed read", MakeFrame(0xAA, 5, 16, {0x00, 0x01, 0x02, 0x00, 0x01, 0x04}), {16, 0x000102, 0, 0}},
        {"read alternate", MakeFrame(0xAA, 5, 12, {0x02, 0x80, 0x00}), {12, 0x1028000, 0, 0}},
        // 0x11223344 travels as 22 11 44 33.
        {"write 32", MakeFrame(0xAA, 5, 1, {0x00, 0x01, 0x02, 0x22, 0x11, 0x44, 0x33}), {1, 0x102, 0x11223344, 0}},
        {"write 32 no answer", MakeFrame(0xAA, 5, 3, {0x00, 0x01, 0x02, 0x22, 0x11, 0x44, 0x33}), {3, 0x102, 0x11223344, 0}},
        {"write 16", MakeFrame(0xAA, 5, 2, {0x00, 0x00, 0x40, 0x34, 0x12}), {2, 0x40, 0x1234, 0}},
        {"state switch", MakeFrame(0xAA, 5, 6, {0xC1, 0x05}), {6, 0x05, 0xC1, 0}},
        {"call", MakeFrame(0xAA, 5, 7, {0x01, 0x02, 0x03}), {7, 0x010203, 0, 0}},
        {"call with arguments", MakeFrame(0xAA, 5, 7, {0x09, 0x09, 0x09, 0x09, 0x0A, 0x0B, 0x0C}), {7, 0x0A0B0C, 1, 0}},
        {"block read", MakeFrame(0xAA, 5, 10, {0x00, 0x10, 0x00, 0x40}), {10, 0x1000, 0x40, 0}},
        {"block read alternate", MakeFrame(0xAA, 5, 13, {0x00, 0x10, 0x00, 0x40}), {13, 0x1001000, 0x40, 0}},
        // Low half 0x89ABCDEF (its high word negative), high half 0x01234567.
        {"write 64", MakeFrame(0xAA, 5, 15, {0x00, 0x00, 0x08, 0xAB, 0x89, 0xEF, 0xCD, 0x23, 0x01, 0x67, 0x45}),
         {15, 0x08, 0x89ABCDEF, 0x01234567}},
        {"message request", MakeFrame(0xAA, 5, 17, {0x34, 0x12}), {17, 0, 0x1234, 0}},
        {"word and data", MakeFrame(0xAA, 5, 24, {0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12, 0x99}),
         {24, 0xBEEF, 0x12345678, 11}},
        {"unknown code", MakeFrame(0xAA, 5, 99, {0x01, 0x02, 0x03}), {99, 0xFFFFFFFF, 0, 0}},
    };
    // A request that was not recorded would shift all later records against their cases, so the
    // test stops here.
    for (const Case &c : cases)
        ASSERT_GE(Request(c.frame), 0) << c.what;
    std::vector<HistoryRecord> records = SaveAndRead();
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const HistoryRecord &r = records[i];
        const Case &c = cases[i];
        EXPECT_EQ(r.kind, c.want.kind) << c.what;
        EXPECT_EQ(r.address, c.want.address) << c.what;
        EXPECT_EQ(r.value1, c.want.value1) << c.what;
        EXPECT_EQ(r.value2, c.want.value2) << c.what;
        EXPECT_EQ(r.mode, 3u) << c.what;
        EXPECT_EQ(r.tag, 0x2005u) << c.what;
        // Slave number times 256 plus ring position: 1287.
        EXPECT_EQ(r.id, 5 * 256 + 7) << c.what;
        EXPECT_EQ(r.slave, 5u) << c.what;
        // The fixed clock's time, packed as in TimeStampPacking: day 7, 13:45:09.
        EXPECT_EQ(r.time, 0x070D2D09u) << c.what;
        EXPECT_EQ(r.date, (2024u << 16) | (0x7FFu << 4) | 3u) << c.what;
    }
}

TEST_F(DecodeTest, AnswersTakeTheirRequestsCode)
{
    // In an answer the fourth byte is already part of the value: 0x22 followed by 11 44 33 is
    // 0x11223344. The 64-bit and packed reads come low byte first instead, so 44 33 22 11 gives
    // the same number. A read answer without data is an error whose fourth byte goes into address.
    // A wrong length adds 1024 and leaves the fields 0. For a message request value1 is a length,
    // 4 + 3 data bytes = 7. Codes 3 and 24 expect no answer, so one that comes adds 0x4000.
    struct Case {
        const char *what;
        std::vector<unsigned char> request;
        std::vector<unsigned char> answer;
        Fields want;
    };
    const std::vector<unsigned char> read = MakeFrame(0xAA, 3, 0, {0x00, 0x10, 0x00});
    // Answer bytes 3..6 of a read: 0x11223344 as 22 11 44 33.
    const Case cases[] = {
        {"read value", read, MakeFrame(0xAA, 3, 0x22, {0x11, 0x44, 0x33}), {0x100, 0, 0x11223344, 0}},
        {"read error answer", read, MakeFrame(0xAA, 3, 0x07, {}), {0x100, 7, 0, 0}},
        {"read of a wrong length", read, MakeFrame(0xAA, 3, 0x22, {0x11}), {0x100 + 1024, 0, 0, 0}},
        {"block read", MakeFrame(0xAA, 3, 10, {0, 0, 0, 4}), MakeFrame(0xAA, 3, 0x22, {0x11, 0x44, 0x33}),
         {0x100 + 10, 0, 0x11223344, 0}},
        {"64-bit read", MakeFrame(0xAA, 3, 14, {0, 0, 8}),
         MakeFrame(0xAA, 3, 0x44, {0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}), {0x100 + 14, 0, 0x11223344, 0x55667788}},
        {"64-bit read error", MakeFrame(0xAA, 3, 14, {0, 0, 8}), MakeFrame(0xAA, 3, 0x09, {}), {0x100 + 14, 9, 0, 0}},
        {"packed read", MakeFrame(0xAA, 3, 16, {0, 0, 8, 0, 0, 9}),
         MakeFrame(0xAA, 3, 0x04, {0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}), {0x100 + 16, 0, 0x01020304, 0x05060708}},
        {"list of 3 read", MakeFrame(0xAA, 3, 9, {0, 0, 1, 0, 0, 2, 0, 0, 3}),
         MakeFrame(0xAA, 3, 0x34, {0x12, 0, 0, 0, 0, 0, 0, 0, 0}), {0x100 + 9, 0, 0x1234, 0}},
        {"list error", MakeFrame(0xAA, 3, 9, {0, 0, 1}), MakeFrame(0xAA, 3, 0x05, {}), {0x100 + 9, 5, 0, 0}},
        {"list of a wrong length", MakeFrame(0xAA, 3, 9, {0, 0, 1}), MakeFrame(0xAA, 3, 0x05, {1, 2}),
         {0x100 + 9 + 1024, 0, 0, 0}},
        {"message request", MakeFrame(0xAA, 3, 17, {1, 0}), MakeFrame(0xAA, 3, 0x2A, {1, 2, 3}), {0x100 + 17, 0x2A, 7, 0}},
        {"write acknowledged", MakeFrame(0xAA, 3, 1, {0, 0, 1, 0, 0, 0, 0}), MakeFrame(0xAA, 3, 0, {}), {0x100 + 1, 0, 0, 0}},
        {"write of a wrong length", MakeFrame(0xAA, 3, 1, {0, 0, 1, 0, 0, 0, 0}), MakeFrame(0xAA, 3, 0, {0}),
         {0x100 + 1 + 1024, 0, 0, 0}},
        {"answer to a write without answer", MakeFrame(0xAA, 3, 3, {0, 0, 1, 0, 0, 0, 0}), MakeFrame(0xAA, 3, 0, {}),
         {0x100 + 3 + 0x4000, 0, 0, 0}},
        {"answer to word and data", MakeFrame(0xAA, 3, 24, {1, 0, 0, 0, 0, 0}), MakeFrame(0xAA, 3, 0, {}),
         {0x100 + 24 + 0x4000, 0, 0, 0}},
    };
    // All pairs share the id 3 * 256 + 7 = 775. Each answer must take the code of the newest
    // request with that id, so it has to be recorded before the next request.
    for (const Case &c : cases) {
        ASSERT_GE(Request(c.request), 0) << c.what;
        ASSERT_GE(Answer(c.answer), 0) << c.what;
    }
    std::vector<HistoryRecord> records = SaveAndRead();
    ASSERT_EQ(records.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Requests and answers alternate in the file, so the answer of case i is record 2 * i + 1.
        const HistoryRecord &r = records[2 * i + 1];
        const Case &c = cases[i];
        EXPECT_EQ(r.kind, c.want.kind) << c.what;
        EXPECT_EQ(r.address, c.want.address) << c.what;
        EXPECT_EQ(r.value1, c.want.value1) << c.what;
        EXPECT_EQ(r.value2, c.want.value2) << c.what;
        EXPECT_EQ(r.mode, 0u) << c.what;
        EXPECT_EQ(r.tag, 0x2005u) << c.what;
        EXPECT_EQ(r.id, records[2 * i].id) << c.what;
        EXPECT_EQ(r.slave, 3u) << c.what;
    }
}

TEST_F(DecodeTest, AnswerMatchesItsRequestById)
{
    const std::vector<unsigned char> read = MakeFrame(0xAA, 2, 0, {0, 0, 1});
    const std::vector<unsigned char> value = MakeFrame(0xAA, 2, 0, {0, 0, 0});
    // Code 3 differs from the read's code 0, so an answer wrongly matched to the newest request
    // would show in its kind.
    const std::vector<unsigned char> write = MakeFrame(0xAA, 2, 3, {0, 0, 1, 0, 0, 0, 0});
    // Sequence numbering: the start byte names the request, not the ring position.
    const std::vector<unsigned char> seqRead = MakeFrame(0x85, 2, 0, {0, 0, 1});
    const std::vector<unsigned char> seqValue = MakeFrame(0x85, 2, 0, {0, 0, 0});

    Request(read, 1);
    Request(write, 2);                    // a newer request with another id
    Answer(value, 1);                     // matches the read at position 1
    Answer(value, 9);                     // no request at position 9
    Request(seqRead, 40, 0, 3, true);
    Answer(seqValue, 41, 0, true);        // other ring position, same start byte
    // Same ring position as the sequence read but start byte 0x86: its id is 2 * 256 + 0x86 = 646,
    // not 645, so it must stay unmatched.
    Answer(MakeFrame(0x86, 2, 0, {0, 0, 0}), 40, 0, true);
    std::vector<HistoryRecord> r = SaveAndRead();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2].kind, 0x100);
    EXPECT_EQ(r[2].id, 2 * 256 + 1);
    EXPECT_EQ(r[3].kind, kHistoryAnswerUnmatched);
    // An unmatched answer still keeps the id it was looked up with.
    EXPECT_EQ(r[3].id, 2 * 256 + 9);
    EXPECT_EQ(r[4].id, 2 * 256 + 0x85);
    EXPECT_EQ(r[5].kind, 0x100);
    EXPECT_EQ(r[5].id, 2 * 256 + 0x85);
    EXPECT_EQ(r[6].kind, kHistoryAnswerUnmatched);
}

TEST_F(DecodeTest, UnsolicitedFramesErrorsAndStateChanges)
{
    const std::vector<unsigned char> process = MakeFrame('3', 1, 0, {1, 2});
    // Starts with the pcuStartByte set in SetUp.
    const std::vector<unsigned char> pcu = {0x7E, 4, 1, 2};
    const std::vector<unsigned char> state = MakeFrame('E', 4, 0x21, {0, 0});
    const std::vector<unsigned char> message = MakeFrame('U', 6, 0x34, {0x12, 0x09});
    const std::vector<unsigned char> message2 = MakeFrame('U', 6, 0x35, {0x12, 0x0A});
    EXPECT_EQ(Answer(process), -1) << "process updates are not recorded";
    EXPECT_EQ(Answer(pcu), -1) << "PCU frames are not recorded";
    // Index 0 shows that the two frames left out before it used up no record.
    EXPECT_EQ(Answer(state), 0);
    EXPECT_EQ(Answer(message), 1);
    EXPECT_EQ(Answer(message), 2);
    EXPECT_EQ(Answer(message2), 3);
    // A link error comes without a frame, hence the null pointer and size 0. The slave number 9
    // can only come from the argument.
    EXPECT_EQ(recorder->RecordAnswer(4, 9, 7, 0x2005, nullptr, 0, false), 4);
    EXPECT_EQ(recorder->RecordStateChange(6, 37, 1), 5);
    EXPECT_EQ(recorder->RecordAnswer(0, 1, 0, 0, process.data(), 1, false), -1) << "too short to be a frame";

    std::vector<HistoryRecord> r = SaveAndRead();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].kind, kHistoryStateFrame);
    EXPECT_EQ(r[0].address, uint32_t('E'));
    EXPECT_EQ(r[0].value1, 0x21u);
    // An unsolicited frame belongs to no request, so it gets neither an id nor the tag 0x2005 that
    // was passed in.
    EXPECT_EQ(r[0].id, -1);
    EXPECT_EQ(r[0].tag, 0u);
    EXPECT_EQ(r[0].slave, 4u);
    EXPECT_EQ(r[1].kind, kHistoryMessageFrame);
    // Code byte 0x34 is the low byte and the first data byte 0x12 the high one.
    EXPECT_EQ(r[1].value1, 0x1234u);
    // Byte 5 of the frame (0x09) lies in bits 8 to 15, the slave number in the low byte.
    EXPECT_EQ(r[1].value2, 0x0900u | 6u);
    // The top bit marks a message whose byte 5 equals that of the message before it. The next one
    // carries 0x0A, so its bit is clear again.
    EXPECT_EQ(r[2].value2, 0x80000000u | 0x0900u | 6u) << "byte 5 repeated";
    EXPECT_EQ(r[3].value2, 0x0A00u | 6u);
    EXPECT_EQ(r[4].kind, kHistoryLinkError);
    EXPECT_EQ(r[4].value1, 4u);
    EXPECT_EQ(r[4].id, -1);
    EXPECT_EQ(r[4].slave, 9u);
    EXPECT_EQ(r[5].kind, kHistoryStateChange);
    EXPECT_EQ(r[5].address, 37u);
    EXPECT_EQ(r[5].value1, 1u);
    EXPECT_EQ(r[5].slave, 6u);
    // Time 0 with a date of all ones is the pair that UnpackHistoryTimeStamp refuses.
    EXPECT_EQ(r[5].time, 0u);
    EXPECT_EQ(r[5].date, 0xFFFFFFFFu);
}

TEST_F(DecodeTest, ShortFramesAreReadWithinTheirBytes)
{
    // A frame whose L claims more bytes than were received: the missing
    // bytes count as 0 (ASan catches any read past the buffer).
    const unsigned char request[] = {0xAA, 15, 1, 15, 0, 0};
    // States a length of 40 although only the four header bytes exist, so the address at the end
    // of the stated data lies wholly outside the buffer.
    const unsigned char call[] = {0xAA, 40, 1, 7};
    // Even the code byte is missing here.
    const unsigned char answer[] = {0xAA, 11, 1};
    EXPECT_GE(recorder->RecordRequest(1, 0, 0, 1, request, sizeof request, false), 0);
    EXPECT_GE(recorder->RecordRequest(1, 1, 0, 1, call, sizeof call, false), 0);
    // Slave 1 and ring position 0 give the id 256 of the first request, not the 257 of the call.
    EXPECT_GE(recorder->RecordAnswer(0, 1, 0, 0, answer, sizeof answer, false), 0);
    std::vector<HistoryRecord> r = SaveAndRead();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].value1, 0u);
    EXPECT_EQ(r[1].address, 0u);
    // The stated length has room for many arguments, yet value1 is 1: it tells that there are
    // arguments, not how many.
    EXPECT_EQ(r[1].value1, 1u);
    // Code 15 comes from the matched request, and 1024 marks the wrong length.
    EXPECT_EQ(r[2].kind, 0x100 + 15 + 1024);
}

TEST_F(DecodeTest, MarkRequestSetsTheLowByteOfTheMode)
{
    // The mode has a nonzero high byte so that the checks can show it is kept: marking with true
    // turns 0x0305 into 0x0302, with false into 0x0301.
    int a = Request(MakeFrame(0xAA, 1, 0, {0, 0, 1}), 1, 0, 0x0305);
    int b = Request(MakeFrame(0xAA, 1, 0, {0, 0, 2}), 2, 0, 0x0305);
    int c = Answer(MakeFrame(0xAA, 1, 0, {}), 2);
    int d = Request(MakeFrame(0xAA, 3, 0, {0, 0, 3, 0, 0, 0, 0}), 3, 0, 0);
    recorder->MarkRequest(a, true);
    recorder->MarkRequest(b, false);
    recorder->MarkRequest(c, true);       // an answer carries no mode
    recorder->MarkRequest(d, false);      // nor does a request without answer
    // Only indexes 0 to 3 are in use. This call and the two after it must change nothing and touch
    // no memory outside the records.
    recorder->MarkRequest(5, true);       // no record there yet
    recorder->MarkRequest(-1, true);
    recorder->MarkRequest(1 << 30, true);
    std::vector<HistoryRecord> r = SaveAndRead();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].mode, 0x0302u);
    EXPECT_EQ(r[1].mode, 0x0301u);
    EXPECT_EQ(r[2].mode, 0u);
    // A mode of 0 stays 0; otherwise marking with false would have left 1 here.
    EXPECT_EQ(r[3].mode, 0u);
}

// A late answer marks the request it answers (found by its id) with 2; an
// answer that matches no request, and records that are no answers, mark
// nothing.
TEST_F(DecodeTest, LateAnswerMarksItsRequest)
{
    // With sequence numbering the start byte makes the id, so the first request is 1 * 256 + 0x81
    // = 385 and its retry 386.
    const bool seq = true;
    int first = Request(MakeFrame(0x81, 1, 0, {0, 0, 1}), 1, 0, 3, seq);
    recorder->MarkRequest(first, false);   // it ended without its answer
    int retry = Request(MakeFrame(0x82, 1, 0, {0, 0, 1}), 2, 0, 3, seq);
    // Arrives after the retry was recorded but carries the first request's number, so it must mark
    // that one and not the newest.
    int late = Answer(MakeFrame(0x81, 1, 0, {}), 1, 0, seq);
    int stray = Answer(MakeFrame(0x85, 1, 0, {}), 1, 0, seq);
    int error = recorder->RecordAnswer(4, 0, 0, 0, nullptr, 0, seq);
    recorder->MarkLateAnswer(late);
    recorder->MarkLateAnswer(stray);
    recorder->MarkLateAnswer(error);
    recorder->MarkLateAnswer(retry);       // a request, not an answer
    recorder->MarkLateAnswer(-1);
    recorder->MarkLateAnswer(1 << 30);
    std::vector<HistoryRecord> r = SaveAndRead();
    ASSERT_EQ(r.size(), 5u);
    // Was 1 after MarkRequest; the late answer raised it to 2.
    EXPECT_EQ(r[0].mode, 2u);
    // Still the mode it was recorded with: neither the late answer nor passing the retry's own
    // index to MarkLateAnswer changed it.
    EXPECT_EQ(r[1].mode, 3u);
    EXPECT_EQ(r[2].kind, kHistoryAnswer + 0);
    EXPECT_EQ(r[3].kind, kHistoryAnswerUnmatched);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(r[i].mode, 0u) << i;
}
