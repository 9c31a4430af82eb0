/*
 * Tests the steps of slave message handling one by one: raw bytes are decoded into messages or
 * poll answers, repeated ids and polls are filtered out, flags become a delivery plan, and a
 * record with its values becomes text, colour and captions. PollDamping and MessageIdFilter carry
 * state from call to call, so the order of calls in their tests matters. The last test runs
 * planning and expansion on records from the example configuration and therefore depends on those
 * files too.
 */
#include "tavi/core/slavemsg/slave_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/result/result_text.h"

using namespace tavi;
using namespace tavi::slavemsg;

namespace {

// Completes a frame given without its checksum. The length byte is the size before the checksum is
// appended, so it has to be set first; FrameChecksum gets no size and relies on it. The input
// needs at least two bytes, and whatever stood in f[1] is overwritten.
std::vector<uint8_t> Sealed(std::vector<uint8_t> f)
{
    f[1] = uint8_t(f.size());
    f.push_back(0);
    frame::FrameChecksum(f.data());
    return f;
}

RvxMessage Record(const char *text, uint32_t flags, std::vector<uint32_t> params = {})
{
    RvxMessage m{};
    // One byte of the zeroed field is left untouched, which keeps the text terminated.
    std::strncpy(m.text, text, sizeof m.text - 1);
    m.flags = flags;
    for (std::size_t i = 0; i < params.size(); ++i)
        m.params[i] = params[i];
    m.paramCount = int32_t(params.size());
    return m;
}

}  // namespace

TEST(MessageFrame, DecodesHeaderIdAndWholeWordsOnly)
{
    // Message 2 of slave 0, id 5, words 1.5f and 7.
    const uint8_t v[] = {0x55, 0x0E, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00,
                         0xC0, 0x3F, 0x07, 0x00, 0x00, 0x00, 0x70};
    MessageFrame m;
    ASSERT_TRUE(DecodeMessageFrame(v, sizeof v, &m));
    EXPECT_EQ(m.slave, 0);
    EXPECT_EQ(m.number, 2);
    EXPECT_TRUE(m.hasId);
    EXPECT_EQ(m.id, 5);
    EXPECT_EQ(m.wordCount, 2);
    // Words in a message frame come low byte first: 00 00 C0 3F is 0x3FC00000, the float 1.5.
    EXPECT_EQ(m.words[0], 0x3FC00000u);
    EXPECT_EQ(m.words[1], 7u);
    // Words the frame does not carry read as 0.
    EXPECT_EQ(m.words[2], 0u);

    // In the first case the low five bits of 0x23 give slave 3, and 58 02 gives 0x0258 = 600. The
    // broken word has three bytes left after the id, one too few. The last body has room for 12
    // words after its six header bytes, of which 8 are taken.
    struct Case {
        std::vector<uint8_t> body;   // without checksum; L is filled in
        bool ok;
        int words;
    } cases[] = {
        {{0x55, 0, 0x23, 0x58, 0x02, 9}, true, 0},          // slave 3 (status bits above), 600
        {{0x55, 0, 0x01, 0x01, 0x00}, true, 0},             // no id
        {{0x55, 0, 0x01, 0x01, 0x00, 1, 1, 2, 3}, true, 0}, // a broken word is not taken
        {{0x55, 0, 0x01, 0x01}, false, 0},                  // no message number
        {{0xAA, 0, 0x01, 0x01, 0x00, 1}, false, 0},
        {std::vector<uint8_t>(6 + 4 * 12, 0x55), true, 8},  // at most 8 words
    };
    for (auto &c : cases) {
        auto f = Sealed(c.body);
        EXPECT_EQ(DecodeMessageFrame(f.data(), f.size(), &m), c.ok) << f.size();
        // For a rejected frame the word count is not checked, since m may still hold the previous
        // case.
        if (c.ok) {
            EXPECT_EQ(m.wordCount, c.words);
        }
    }
    auto f = Sealed(cases[0].body);
    ASSERT_TRUE(DecodeMessageFrame(f.data(), f.size(), &m));
    EXPECT_EQ(m.slave, 3);
    EXPECT_EQ(m.number, 600);
    EXPECT_FALSE(DecodeMessageFrame(f.data(), f.size() - 1, &m));   // size disagrees with L
}

TEST(MessageFrame, ForwardedFrameRoundTrips)
{
    frame::ControllerFrame f;
    const uint32_t w[] = {0x3FC00000, 7};
    BuildMessageFrame(f, 0, 2, 5, w, 2);
    const uint8_t expected[] = {0x55, 0x0E, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00,
                                0xC0, 0x3F, 0x07, 0x00, 0x00, 0x00, 0x70};
    ASSERT_EQ(f.Size(), sizeof expected);
    EXPECT_EQ(std::memcmp(f.b, expected, sizeof expected), 0);
    BuildMessageFrame(f, 33, 1, 0, nullptr, 3);   // zeros in place of missing words
    // With a null pointer the count still decides the length: 6 header bytes + 3 * 4 = 18.
    EXPECT_EQ(f.L(), 18);
    // Slave 33 is reduced to its low five bits, 33 - 32 = 1.
    EXPECT_EQ(f.Slave(), 1);
    EXPECT_TRUE(frame::FrameIsSound(f.b, f.Size()));
}

TEST(PollAnswer, StateChangeMessageOrNothing)
{
    PollAnswer a;
    // Unlike the words of a message frame, a poll value comes high word first, each word low byte
    // first: 02 80 is 0x8002 and 34 12 is 0x1234. The top bit marks a state change, and the 2 is
    // the group.
    const uint8_t state[] = {0xAA, 0x07, 0x00, 0x02, 0x80, 0x34, 0x12, 0x79};
    ASSERT_TRUE(DecodePollAnswer(state, sizeof state, &a));
    EXPECT_EQ(a.kind, PollAnswer::kStateChange);
    EXPECT_EQ(a.group, 2);
    EXPECT_EQ(a.bits, 0x1234);
    // The last byte is 0 and not the sum 0xB6, yet the answer decodes: DecodePollAnswer takes the
    // fields without verifying the checksum.
    const uint8_t msg[] = {0xAA, 0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0};
    ASSERT_TRUE(DecodePollAnswer(msg, sizeof msg, &a));
    EXPECT_EQ(a.kind, PollAnswer::kMessage);
    EXPECT_EQ(a.number, 5);
    const uint8_t none[] = {0xAA, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0};
    ASSERT_TRUE(DecodePollAnswer(none, sizeof none, &a));
    EXPECT_EQ(a.kind, PollAnswer::kNone);
    // An error answer has length 4 and no value, so it must not be taken for an empty poll.
    const uint8_t error[] = {0xAA, 0x04, 0x00, 0x03, 0xB1};
    EXPECT_FALSE(DecodePollAnswer(error, sizeof error, &a));
}

TEST(PollDamping, NextThreeAnswersOfTheSameSlaveAreSkipped)
{
    PollDamping d;
    EXPECT_FALSE(d.Skip(1));
    d.Arm(1);
    // Asking about slave 2 must not use up one of the three skips of slave 1 either.
    EXPECT_FALSE(d.Skip(2));   // another slave is never skipped
    EXPECT_TRUE(d.Skip(1));
    EXPECT_TRUE(d.Skip(1));
    EXPECT_TRUE(d.Skip(1));
    EXPECT_FALSE(d.Skip(1));
}

TEST(MessageIdFilter, AcknowledgedSlaveGetsEachMessageOnce)
{
    MessageIdFilter f(20);
    // The arguments are the id, the protocol level of the slave and whether the link is a Remote
    // Net link.
    IdDecision d = f.Check(5, 16, false);
    EXPECT_TRUE(d.deliver);
    EXPECT_TRUE(d.sendAck);
    // The same frame again (the slave missed the acknowledgement): dropped,
    // acknowledged again, counted once.
    d = f.Check(5, 16, false);
    EXPECT_FALSE(d.deliver);
    EXPECT_TRUE(d.sendAck);
    EXPECT_TRUE(d.countStatistics);
    d = f.Check(6, 16, true);
    EXPECT_TRUE(d.deliver);
    EXPECT_FALSE(d.sendAck);   // no acknowledgement over a Remote Net link
}

TEST(MessageIdFilter, OlderSlaveRepeatsGapsAndDeliversOnce)
{
    MessageIdFilter f(20);
    EXPECT_TRUE(f.Check(0, 15, false).deliver);
    // Id 2 comes before id 1: dropped, a repeat is asked for.
    IdDecision d = f.Check(2, 15, false);
    EXPECT_FALSE(d.deliver);
    EXPECT_TRUE(d.requestRepeat);
    // The slave repeats 1 and 2: each delivered once; 2 once more is dropped
    // silently.
    EXPECT_TRUE(f.Check(1, 15, false).deliver);
    EXPECT_TRUE(f.Check(2, 15, false).deliver);
    d = f.Check(2, 15, false);
    EXPECT_FALSE(d.deliver);
    EXPECT_FALSE(d.requestRepeat);
    EXPECT_FALSE(d.countStatistics);

    // A gap that stays: four repeats, then given up with the history cleared.
    for (int i = 0; i < 4; ++i) {
        // After id 2 the filter expects 3, so 9 is a gap. The attempts are counted across calls: i
        // = 0 to 3 ask for a repeat and the fifth call gives up.
        d = f.Check(9, 15, false);
        EXPECT_TRUE(d.requestRepeat) << i;
        EXPECT_FALSE(d.giveUp);
    }
    d = f.Check(9, 15, false);
    EXPECT_TRUE(d.giveUp);
    EXPECT_TRUE(d.countStatistics);
    // Without a history there is no expected id, so the same 9 that was refused five times is now
    // accepted.
    EXPECT_TRUE(f.Check(9, 15, false).deliver);   // fresh start
    // Ids wrap at 256.
    for (int id = 10; id < 256; ++id)
        ASSERT_TRUE(f.Check(uint8_t(id), 15, false).deliver) << id;
    f.SetHistorySize(4);
    // Id 0 follows 255 and is no gap. Shrinking the history just before must not turn it into a
    // duplicate or lose the sequence.
    EXPECT_TRUE(f.Check(0, 15, false).deliver);
    EXPECT_TRUE(f.Check(1, 15, false).deliver);
}

TEST(DeliveryPlan, FlagsChooseWhatHappens)
{
    // The low bits of flags hold the colour, so 0x21F gives 31. 0x100 composes the text, 0x200
    // opens a box, 0x400 and 0x800 both beep, and 0x1000 puts the time in the caption. The
    // parameter file flags take precedence: 0x10000 with 0x1F00 sets those five bits as well, yet
    // the plan is a plain save.
    struct Case {
        uint32_t flags;
        DeliveryPlan::ParamFile file;
        bool compose, box, beep, time;
        int colour;
    } cases[] = {
        {0x101, DeliveryPlan::kNoParamFile, true, false, false, false, 1},
        {0x1103, DeliveryPlan::kNoParamFile, true, false, false, true, 3},
        {0x21F, DeliveryPlan::kNoParamFile, false, true, false, false, 31},
        {0x400, DeliveryPlan::kNoParamFile, false, false, true, false, 0},
        {0x800, DeliveryPlan::kNoParamFile, false, false, true, false, 0},
        {0x10000 | 0x1F00, DeliveryPlan::kSave, false, false, false, false, 0},
        {0x20000, DeliveryPlan::kLoad, false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        DeliveryPlan p = PlanDelivery(c.flags);
        EXPECT_EQ(p.paramFile, c.file) << std::hex << c.flags;
        EXPECT_EQ(p.compose, c.compose) << std::hex << c.flags;
        EXPECT_EQ(p.messageBox, c.box) << std::hex << c.flags;
        EXPECT_EQ(p.beep, c.beep) << std::hex << c.flags;
        EXPECT_EQ(p.timeInCaption, c.time) << std::hex << c.flags;
        EXPECT_EQ(p.colourIndex, c.colour) << std::hex << c.flags;
    }
}

TEST(ExpandMessage, EachDataKind)
{
    const RvxMessage speed = Record("speed %f rpm, table0 %g", 0x1103, {0x20000102, 0x20000200});
    // The floats 1.5 and -0.25; the remaining six words are 0.
    const uint32_t raw[8] = {0x3FC00000, 0xBE800000};
    char out[kExpandedTextSize];
    ExpandMessage(speed, kReadValues, raw, out, sizeof out);
    EXPECT_STREQ(out, "speed 1.500000 rpm, table0 -0.25");
    // With kNoData the words may be null; the placeholders are then filled with zeros.
    ExpandMessage(speed, kNoData, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "speed 0.000000 rpm, table0 0");
    ExpandMessage(speed, kFrameWords, raw, out, sizeof out);
    EXPECT_STREQ(out, "speed 1.500000 rpm, table0 -0.25");

    const RvxMessage count = Record("count is %d", 0x100, {0x100});
    // For %d the word is used as an integer; read as a float, the bits of 31 would be almost zero.
    const uint32_t thirtyOne[8] = {31};
    ExpandMessage(count, kReadValues, thirtyOne, out, sizeof out);
    EXPECT_STREQ(out, "count is 31");

    // A record text that fills its field without a terminator is still read
    // within the field.
    RvxMessage full{};
    std::memset(full.text, 'q', sizeof full.text);
    ExpandMessage(full, kNoData, nullptr, out, sizeof out);
    // The output buffer must be larger than the text field, because the full text and a terminator
    // have to fit.
    EXPECT_EQ(std::strlen(out), sizeof full.text);
}

TEST(PrepareMessage, TextColourAndCaptions)
{
    const RvxMessage speed = Record("speed %f rpm", 0x1103, {0x20000102});
    const uint32_t raw[8] = {0x3FC00000};
    PreparedMessage p;
    PrepareMessage(speed, 2, kReadValues, raw, nullptr, "07/12/26 09:05:03 ", &p);
    EXPECT_STREQ(p.text, "speed 1.500000 rpm");
    EXPECT_EQ(p.colourIndex, 3);
    EXPECT_EQ(p.colour, MessagePaletteColour(3));
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, the 07 of the date would become part of \x13.
    EXPECT_STREQ(p.caption, "\x13" "07/12/26 09:05:03 2:");
    EXPECT_STREQ(p.boxCaption, "Message from slave 2, 07/12/26 09:05:03 ");
    EXPECT_TRUE(p.plan.compose);

    // Without flag 0x1000 no time; a read error gives its text in colour 1.
    const RvxMessage plain = Record("started", 0x105);
    // The words are passed here too, but an error text replaces the expanded message. Flags 0x105
    // ask for colour 5, which the error overrides with 1.
    PrepareMessage(plain, 0, kReadValues, raw, "Error 403", "now ", &p);
    EXPECT_STREQ(p.text, "Error 403");
    EXPECT_EQ(p.colourIndex, 1);
    EXPECT_STREQ(p.caption, "\x13" "0:");
}

TEST(MessageTexts, CaptionsTimeAndReports)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 126 and 11 are December 2026; the stamp puts
    // the day first.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    char time[32], out[300];
    FormatTimeStamp(t, time, sizeof time);
    // The trailing space belongs to the stamp, so captions can append the slave number directly
    // and an empty time leaves no gap.
    EXPECT_STREQ(time, "07/12/26 09:05:03 ");
    // The first character of a caption tells where the values came from: a space for no data, 0x10
    // for words from the frame, 0x13 for values read.
    FormatCaption(kNoData, time, 2, out, sizeof out);
    EXPECT_STREQ(out, " 07/12/26 09:05:03 2:");
    FormatCaption(kFrameWords, "", 0, out, sizeof out);
    EXPECT_STREQ(out, "\x10" "0:");
    FormatCaption(kReadValues, "", 31, out, sizeof out);
    EXPECT_STREQ(out, "\x13" "31:");
    FormatBoxCaption(4, "", out, sizeof out);
    EXPECT_STREQ(out, "Message from slave 4, ");
    FormatSlaveStopped("T", 3, "No Ans", true, out, sizeof out);
    EXPECT_STREQ(out, "T: Slave 3 stop responding: No Ans R");
    FormatParameterStopped("T", 3, 1, "No Ans", false, out, sizeof out);
    EXPECT_STREQ(out, "T: Slave 3 stop responding when reading parameter 1: No Ans");
    FormatOutOfRange("T", 600, 0, out, sizeof out);
    EXPECT_STREQ(out, "T: message number 600 is out of range in slave 0");
    // This report takes no time, unlike the three formatted before it.
    FormatOverrun(5, out, sizeof out);
    EXPECT_STREQ(out, "5: Msg  Overrun");
}

TEST(ExpandMessage, DemoMessagesOfTheDrive)
{
    RvxDatabase db;
    // Reads the example configuration from the source tree. Changing its messages for slave 0
    // changes the count, flags and texts expected below.
    db.Build((std::string(TAVI_SOURCE_DIR) + "/examples/config").c_str(), nullptr, nullptr);
    int n = 0;
    const RvxMessage *table = db.GetMessageTable(0, &n);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(PlanDelivery(table[2].flags).paramFile, DeliveryPlan::kSave);
    EXPECT_EQ(PlanDelivery(table[3].flags).paramFile, DeliveryPlan::kLoad);
    char out[kExpandedTextSize];
    ExpandMessage(table[2], kNoData, nullptr, out, sizeof out);
    // A message that saves a parameter file goes through the same expansion as shown text.
    EXPECT_STREQ(out, "params1");
    const uint32_t raw[8] = {0x3FC00000, 0x3F000000};
    ExpandMessage(table[1], kReadValues, raw, out, sizeof out);
    EXPECT_STREQ(out, "speed 1.500000 rpm, table0 0.5");
}
