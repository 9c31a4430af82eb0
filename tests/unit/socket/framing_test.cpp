/*
 * Feeds byte streams to StreamReassembler in pieces, compares the callbacks they cause, and checks
 * the encoders and the code classifier of the same format. The code byte gives the kind of message
 * and the length after it tells where the next one begins. Texts and frames have a one-byte n and
 * take n + 1 bytes; long messages have a two-byte L, low byte first, and take L + 1. A bad code or
 * text length is reported and the stream goes on, whereas an impossible L stops it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <vector>

#include "tavi/windows/socket/socket_framing.h"

namespace tavi {
namespace {

// Records what the reassembler hands on as one text per message.
class Recorder : public FramingSink {
public:
    std::vector<std::string> got;
    void OnLongMessage(std::uint8_t sub, const std::uint8_t *data, std::int32_t n) override
    {
        got.push_back("long " + std::to_string(sub) + " " + Hex(data, n));
    }
    // The text is taken by its length n, so it needs no terminator.
    void OnTextMessage(const char *text, std::int32_t n) override { got.push_back("text " + std::string(text, n)); }
    void OnTextLengthError(std::int32_t n) override { got.push_back("text length " + std::to_string(n)); }
    void OnFrame(const std::uint8_t *bytes, std::int32_t n) override { got.push_back("frame " + Hex(bytes, n)); }
    void OnBadCode(std::uint8_t code) override { got.push_back("bad " + std::to_string(code)); }
    void OnProtocolError(std::int32_t field) override { got.push_back("protocol " + std::to_string(field)); }
    static std::string Hex(const std::uint8_t *p, std::int32_t n)
    {
        std::string s;
        // Room for two hex digits and the terminator.
        char b[4];
        for (std::int32_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%02x", p[i]);
            s += b;
        }
        return s;
    }
};

using Bytes = std::vector<std::uint8_t>;

// A stream with every kind of message: a long message, a text message, two
// controller frames, a skipped message, a bad code, a text length error, a
// long message with 608 data bytes, and a frame of n = 0 (only its code
// byte: its length byte begins the next message).
Bytes MixedStream()
{
    // L = 5 counts its own two bytes, the sub code and two data bytes, so L is the number of data
    // bytes + 3.
    Bytes s = {0x66, 0x05, 0x00, 0x07, 0x11, 0x22};                 // long, sub 7, 2 data bytes
    Bytes text = {0x23, 0x04, 'a', 'b', 'c'};                      // "abc"
    Bytes f1 = {0xAA, 0x04, 0x01, 0x02, 0xB1};                     // controller frame
    // The last byte is not the byte sum 0xA7. The reassembler cuts frames by length and hands them
    // on as they are; judging a checksum is left to the receiver of the frame.
    Bytes f2 = {0x85, 0x03, 0x1F, 0x22};                           // sequence start byte
    Bytes skip = {0x01, 0x03, 0xEE, 0xEE};
    // A bad code is still skipped by its length: n = 2 takes three bytes, and the next message is
    // found intact.
    Bytes bad = {0x00, 0x02, 0x99};
    Bytes badText = {0x23, 0x41};                                  // n = 65 ...
    badText.resize(66, 'x');                                       // ... 65 further bytes
    s.insert(s.end(), text.begin(), text.end());
    s.insert(s.end(), f1.begin(), f1.end());
    s.insert(s.end(), f2.begin(), f2.end());
    s.insert(s.end(), skip.begin(), skip.end());
    s.insert(s.end(), bad.begin(), bad.end());
    s.insert(s.end(), badText.begin(), badText.end());
    std::uint8_t big[kMaxLongMessage];
    std::vector<std::uint8_t> data(kMaxLongData);
    // Multiples of 7 modulo 256 repeat after 256 bytes, so a lost or shifted byte changes the
    // recorded text.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    const std::int32_t n = EncodeLongMessage(0x66, 2, data.data(), kMaxLongData, big);
    s.insert(s.end(), big, big + n);
    s.insert(s.end(), {0x33, 0x00, 0x02, 0x99});  // frame of n = 0; its 00 begins a bad code
    s.insert(s.end(), {0x55, 0x04, 0x02, 0x03, 0x5C});
    return s;
}

// cuts are offsets into s and must ascend without passing its end, since cut - from is unsigned.
// Whatever follows the last cut goes in as a final piece, and nothing may be left pending after
// it.
std::vector<std::string> FeedInPieces(const Bytes &s, const std::vector<std::size_t> &cuts)
{
    StreamReassembler r;
    Recorder rec;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        r.Feed(s.data() + from, cut - from, rec);
        from = cut;
    }
    r.Feed(s.data() + from, s.size() - from, rec);
    EXPECT_EQ(r.Pending(), 0u);
    return rec.got;
}

TEST(StreamReassembler, WholeStreamGivesEveryMessageInOrder)
{
    const std::vector<std::string> got = FeedInPieces(MixedStream(), {});
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], "long 7 1122");
    EXPECT_EQ(got[1], "text abc");
    EXPECT_EQ(got[2], "frame aa040102b1");
    EXPECT_EQ(got[3], "frame 85031f22");
    EXPECT_EQ(got[4], "bad 0") << "the skipped message gives nothing";
    EXPECT_EQ(got[5], "text length 65");
    EXPECT_EQ(got[6].substr(0, 7), "long 2 ");
    // Seven characters for the prefix, then two hex digits for each of the 608 data bytes.
    EXPECT_EQ(got[6].size(), 7u + 2 * kMaxLongData);
    EXPECT_EQ(got[7], "frame 33") << "n = 0: the code byte alone";
    EXPECT_EQ(got[8], "bad 0");
    EXPECT_EQ(got[9], "frame 550402035c");
}

TEST(StreamReassembler, AnySplitOfTheStreamGivesTheSameMessages)
{
    const Bytes s = MixedStream();
    const std::vector<std::string> whole = FeedInPieces(s, {});
    for (std::size_t cut = 1; cut < s.size(); ++cut)
        ASSERT_EQ(FeedInPieces(s, {cut}), whole) << "split at " << cut;
    // Two cuts put a piece in the middle of the stream; the steps 17 and 13 take a sample of the
    // possible pairs.
    for (std::size_t a = 1; a < s.size(); a += 17)
        for (std::size_t b = a + 1; b < s.size(); b += 13)
            ASSERT_EQ(FeedInPieces(s, {a, b}), whole) << "split at " << a << " and " << b;
    std::vector<std::size_t> every;
    // A cut at each offset separates the code byte from its length and the two bytes of L from
    // each other.
    for (std::size_t cut = 1; cut < s.size(); ++cut)
        every.push_back(cut);
    EXPECT_EQ(FeedInPieces(s, every), whole) << "1-byte pieces";
}

TEST(StreamReassembler, ImpossibleLongMessageLengthStopsTheStream)
{
    struct Case {
        const char *what;
        Bytes bytes;
        std::int32_t field;
    };
    // L must lie between 3 (no data) and 611 (608 data bytes). 64 02 is 0x0264 = 612, one too
    // many. The frame begun after L = 2 must not come out.
    const Case cases[] = {
        {"L = 2", {0x66, 0x02, 0x00, 0x01, 0xAA, 0x04, 1, 2, 3}, 2},
        {"L = 0", {0x66, 0x00, 0x00}, 0},
        {"609 data bytes", {0x66, 0x64, 0x02, 0x01}, 612},
        {"L = 65535", {0x66, 0xFF, 0xFF}, 65535},
    };
    for (const Case &c : cases) {
        for (std::size_t cut = 1; cut <= c.bytes.size(); ++cut) {
            StreamReassembler r;
            Recorder rec;
            Bytes s = {0x23, 0x02, 'z'};  // a good message first
            s.insert(s.end(), c.bytes.begin(), c.bytes.end());
            // The good message takes 3 bytes, so the cut falls inside the impossible one or at its
            // end. Before L is complete the first Feed still succeeds, and the error comes from
            // the second.
            const std::size_t first = 3 + cut;
            bool ok = r.Feed(s.data(), first, rec);
            if (ok)
                ok = r.Feed(s.data() + first, s.size() - first, rec);
            EXPECT_FALSE(ok) << c.what;
            EXPECT_TRUE(r.Failed());
            ASSERT_EQ(rec.got.size(), 2u) << c.what;
            EXPECT_EQ(rec.got[0], "text z");
            EXPECT_EQ(rec.got[1], "protocol " + std::to_string(c.field)) << c.what;
            // A well-formed frame, refused because the failure outlasts the call that found it.
            const std::uint8_t more[] = {0xAA, 0x03, 0x01, 0xAE};
            EXPECT_FALSE(r.Feed(more, sizeof more, rec));
            EXPECT_EQ(rec.got.size(), 2u) << "nothing after the error";
        }
    }
}

TEST(StreamReassembler, UnfinishedMessageWaitsForItsRest)
{
    StreamReassembler r;
    Recorder rec;
    // n = 8 announces nine bytes, of which four are here. Reset discards them without a callback.
    const std::uint8_t part[] = {0xAA, 0x08, 0x01, 0x02};
    EXPECT_TRUE(r.Feed(part, sizeof part, rec));
    EXPECT_TRUE(rec.got.empty());
    EXPECT_EQ(r.Pending(), 4u);
    r.Reset();
    EXPECT_EQ(r.Pending(), 0u);
}

TEST(LongMessageEncoder, LengthsAtAndAboveTheLimit)
{
    std::uint8_t out[kMaxLongMessage + 8];
    // Without data the pointer may be null; the message is then code, L = 3 and the sub code.
    ASSERT_EQ(EncodeLongMessage(0x66, 9, nullptr, 0, out), 4);
    EXPECT_EQ(Recorder::Hex(out, 4), "66030009");

    std::vector<std::uint8_t> data(609, 0x5A);
    ASSERT_EQ(EncodeLongMessage(0x66, 1, data.data(), 608, out), 612);
    EXPECT_EQ(Recorder::Hex(out, 4), "66630201") << "length field 611";
    // The last data byte sits at 4 + 607 = 611, which proves that the full length was copied.
    EXPECT_EQ(out[611], 0x5A);

    // The fill value shows that a refused length leaves the buffer untouched.
    std::fill(out, out + sizeof out, 0xEE);
    EXPECT_EQ(EncodeLongMessage(0x66, 1, data.data(), 609, out), -1);
    EXPECT_EQ(out[0], 0xEE) << "nothing written";
    EXPECT_EQ(EncodeLongMessage(0x66, 1, data.data(), -1, out), -1);
}

TEST(TextMessageEncoder, TypedLines)
{
    std::uint8_t out[kMaxTextLength + 1];
    // An empty line yields no message, so a caller has nothing to send when the result is 0.
    EXPECT_EQ(EncodeTextMessage("", out), 0);
    ASSERT_EQ(EncodeTextMessage("abc", out), 5);
    EXPECT_EQ(Recorder::Hex(out, 5), "2304616263");
    // A full edit line of 64 characters is cut to 63 so that the receiver
    // takes it as a text message.
    const std::string full(64, 'q');
    ASSERT_EQ(EncodeTextMessage(full.c_str(), out), 65);
    // n counts itself and the 63 characters. The uncut line would give n = 65, which the
    // reassembler reports as a text length error.
    EXPECT_EQ(out[1], 64);
    StreamReassembler r;
    Recorder rec;
    r.Feed(out, 65, rec);
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0], "text " + std::string(63, 'q'));
}

TEST(MessageCodes, FrameCodesAndErrors)
{
    int frames = 0, bad = 0;
    for (int c = 0; c < 256; ++c) {
        const MessageKind k = ClassifyMessageCode(static_cast<std::uint8_t>(c));
        frames += k == MessageKind::Frame;
        bad += k == MessageKind::BadCode;
    }
    EXPECT_EQ(frames, 1 + 4 + 1 + 1 + 128);
    // The three codes that are neither frame nor bad are 0x66 (long), 0x23 (text) and 0x01
    // (skipped), which leaves 256 - 135 - 3 = 118 bad ones.
    EXPECT_EQ(bad, 256 - frames - 3);
    EXPECT_EQ(ClassifyMessageCode(0x48), MessageKind::BadCode);
    EXPECT_EQ(ClassifyMessageCode(0x77), MessageKind::Frame);
}

}  // namespace
}  // namespace tavi
