/*
 * Checks the byte layouts exchanged between a network client and the server, with no socket
 * involved. Client frames lose their sequence byte on the way to the queue and get it back on the
 * answer, and the tag keeps sequence and client together in between. Error frames and control
 * requests are built and parsed again, then damaged or given bad values to show what the parsers
 * refuse. Literal hex strings pin the wire format, because a round trip alone would still pass if
 * builder and parser changed together.
 */
#include "tavi/core/net/net_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/frame/hex.h"

using namespace tavi;
using namespace tavi::net;

namespace {

std::string HexOf(const std::vector<uint8_t> &v) { return ToHex(v.data(), v.size()); }

}  // namespace

// The read request of a client is queued without its sequence byte, under
// the tag that names the sequence and the client.
TEST(ClientFrames, ReadRequestLosesItsSequenceByte)
{
    // Byte 1 is the length L, which counts all bytes but the checksum. Taking out the 05 lowers L
    // from 08 to 07, so the checksum falls by 6, from 3C to 36.
    const std::vector<uint8_t> sent = Hex("AA 08 03 00 02 80 00 05 3C");
    ClientFrame c;
    ASSERT_TRUE(TakeClientFrame(sent.data(), int(sent.size()), &c));
    EXPECT_EQ(ToHex(c.frame.b, c.frame.Size()), "AA 07 03 00 02 80 00 36");
    EXPECT_EQ(c.sequence, 5);
    EXPECT_TRUE(c.answered);
    EXPECT_FALSE(c.batch);
    // The tag is 0x10000 plus the sequence in bits 8 to 15 and the client in the low byte: 0x10000
    // + 0x500 + 2. The value 0x2005 lacks the 0x10000 mark and is not taken for a client's.
    EXPECT_EQ(ClientTag(c.sequence, 2), 0x10502u);
    EXPECT_EQ(TagSequence(0x10502u), 5);
    EXPECT_EQ(TagClient(0x10502u), 2);
    EXPECT_TRUE(IsClientTag(0x10502u));
    EXPECT_FALSE(IsClientTag(0x2005u));
}

// Every sequence byte, with and without the batch bit: the client's frame
// (built the way the client's queue inserts it) comes out as it went in.
TEST(ClientFrames, SequenceRoundTripOverAllValues)
{
    frame::ControllerFrame original;
    frame::BuildReadFrame(original, 0x123456, 7);
    for (int s = 0; s < 256; ++s) {
        frame::ControllerFrame f = original;
        ASSERT_EQ(frame::InsertLinkSequence(f.b, sizeof f.b, uint8_t(s)), frame::kResultOk);
        ASSERT_TRUE(frame::FrameIsSound(f.b, f.Size())) << s;
        ClientFrame c;
        ASSERT_TRUE(TakeClientFrame(f.b, int(f.Size()), &c)) << s;
        EXPECT_EQ(c.sequence, s);
        // Bit 7 is the batch mark but stays part of the sequence: 0x85 gives sequence 133 with
        // batch set. The answer must return the whole byte.
        EXPECT_EQ(c.batch, (s & 0x80) != 0);
        EXPECT_EQ(ToHex(c.frame.b, c.frame.Size()), ToHex(original.b, original.Size())) << s;

        // The answer goes back with the same byte, sound again.
        const std::vector<uint8_t> answer = Hex("AA 07 03 11 22 33 44 00");
        // The last byte of the literal is only room for the checksum, which is filled in here. L
        // is 7, so the frame has 8 bytes. With the sequence it has 9: the sequence takes index 7,
        // where the checksum was, and the new checksum goes to index 8.
        std::vector<uint8_t> a = answer;
        frame::FrameChecksum(a.data());
        uint8_t out[16];
        ASSERT_EQ(BuildClientAnswer(a.data(), a.size(), uint8_t(s), out, sizeof out), 9);
        EXPECT_TRUE(frame::FrameIsSound(out, 9));
        EXPECT_EQ(out[7], s);
        uint8_t seq = 0;
        // The sequence is removed in place, so the first 8 bytes of the buffer must again equal
        // the answer, checksum included.
        ASSERT_EQ(frame::RemoveLinkSequence(out, 9, &seq), frame::kResultOk);
        EXPECT_EQ(seq, s);
        EXPECT_EQ(ToHex(out, 8), HexOf(a));
    }
}

// Codes 2 to 5 and 24 are unanswered: no sequence byte, queued unchanged.
TEST(ClientFrames, UnansweredCodesCarryNoSequenceByte)
{
    for (int code = 0; code < 32; ++code) {
        const bool unanswered = (code >= 2 && code <= 5) || code == 24;
        EXPECT_EQ(CarriesSequence(uint8_t(code)), !unanswered) << code;
    }
    frame::ControllerFrame w;
    frame::BuildWrite16Frame(w, 0x000100, 4, 0x1234);
    ClientFrame c;
    ASSERT_TRUE(TakeClientFrame(w.b, int(w.Size()), &c));
    EXPECT_FALSE(c.answered);
    EXPECT_EQ(ToHex(c.frame.b, c.frame.Size()), ToHex(w.b, w.Size()));
}

// What a client may not send: frames of the wrong size or checksum, start
// bytes of unsolicited or error frames, frames too short for their code or
// their sequence byte.
TEST(ClientFrames, MalformedFramesAreRefused)
{
    // From the third row on the sizes and checksums are right, for example 33+08+03+00+02+80+00+05
    // = C5, so those frames are refused for their start byte or length alone. A row added here
    // needs a correct sum too, or it only tests the checksum.
    const struct {
        const char *what;
        const char *bytes;
    } cases[] = {
        {"size other than L + 1", "AA 08 03 00 02 80 00 05"},
        {"bad checksum", "AA 08 03 00 02 80 00 05 3D"},
        {"process update start byte", "33 08 03 00 02 80 00 05 C5"},
        {"state frame start byte", "47 08 03 00 02 80 00 05 D9"},
        {"message start byte", "55 08 03 00 02 80 00 05 E7"},
        {"error frame start byte", "77 08 03 00 40 9B 00 05 62"},
        {"too short for a code", "AA 03 03 B0"},
        {"answered, no room for a sequence byte", "AA 04 03 00 B1"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> b = Hex(c.bytes);
        ClientFrame out;
        // The empty case passes a null pointer with size 0, which must be refused without reading
        // a start byte.
        EXPECT_FALSE(TakeClientFrame(b.empty() ? nullptr : b.data(), int(b.size()), &out)) << c.what;
    }
    // The smallest answered frame with its sequence byte is taken.
    std::vector<uint8_t> ok = Hex("AA 05 03 11 09 00");
    frame::FrameChecksum(ok.data());
    ClientFrame out;
    EXPECT_TRUE(TakeClientFrame(ok.data(), int(ok.size()), &out));
    EXPECT_EQ(out.sequence, 9);
}

TEST(ErrorFrame, BusyVectorWithAndWithoutRs485)
{
    // Error 155 is sent as 0x4000009B, high word first and the low byte first within each word: 00
    // 40, then 9B 00. RS485 sets bit 7 of the slave byte, so 03 becomes 83 and the checksum goes
    // from 62 to E2. The parser drops that bit and reports slave 3 again.
    uint8_t f[kErrorFrameSize];
    BuildErrorFrame(155, 3, false, 5, f);
    EXPECT_EQ(ToHex(f, sizeof f), "77 08 03 00 40 9B 00 05 62");
    BuildErrorFrame(155, 3, true, 5, f);
    EXPECT_EQ(ToHex(f, sizeof f), "77 08 83 00 40 9B 00 05 E2");

    ErrorFrame e;
    ASSERT_TRUE(ParseErrorFrame(f, sizeof f, &e));
    EXPECT_EQ(e.slave, 3);
    EXPECT_EQ(e.value, 0x40000000u + 155);
    EXPECT_EQ(e.sequence, 5);

    // The mark 0x40000000 is added to the code and stays in the parsed value, so a caller that
    // wants the bare code has to take it off.
    BuildErrorFrame(0x1234567, 31, false, 0xFE, f);
    ASSERT_TRUE(ParseErrorFrame(f, sizeof f, &e));
    EXPECT_EQ(e.value, 0x41234567u);
    EXPECT_EQ(e.slave, 31);

    f[8] ^= 1;
    EXPECT_FALSE(ParseErrorFrame(f, sizeof f, &e));
    EXPECT_FALSE(ParseErrorFrame(f, sizeof f - 1, &e));
}

// Each control request round trip, and the table of what the server refuses.
TEST(ControlRequests, RoundTrips)
{
    uint8_t m[kSlaveModeSize];
    BuildSlaveMode({4, 1}, m);
    uint8_t l[kEthernetLinkSize];
    BuildEthernetLink({0, 1, 1}, l);
    EXPECT_EQ(ToHex(m, sizeof m), "55 D9 04 01 00 00");
    EXPECT_EQ(ToHex(l, sizeof l), "55 D9 00 01 01");
    SlaveModeRequest sm;
    EthernetLinkRequest el;
    ASSERT_TRUE(ParseSlaveMode(m, sizeof m, &sm));
    ASSERT_TRUE(ParseEthernetLink(l, sizeof l, &el));
    EXPECT_EQ(sm.slave, 4);
    EXPECT_EQ(sm.mode, 1);
    EXPECT_EQ(el.connect, 0);
    EXPECT_EQ(el.closeFlag, 1);

    uint8_t a[kEthernetAimSize];
    BuildEthernetAim("192.168.1.20", 10002, 5000, 7, 1, a);
    EthernetAimRequest ea;
    ASSERT_TRUE(ParseEthernetAim(a, sizeof a, &ea));
    EXPECT_STREQ(ea.host, "192.168.1.20");
    EXPECT_EQ(ea.remotePort, 10002);
    EXPECT_EQ(ea.localPort, 5000);
    EXPECT_EQ(ea.protocol, 1);   // any value but 0 is UDP
    EXPECT_EQ(ea.forceFlag, 1);
    // The remote port 10002 is 0x2712 and is stored low byte first from offset 30.
    EXPECT_EQ(a[30], 0x12);
    EXPECT_EQ(a[31], 0x27);

    uint8_t c[kConfigFileSize];
    BuildConfigFile("second.rvx", c);
    ConfigFileRequest cf;
    ASSERT_TRUE(ParseConfigFile(c, sizeof c, &cf));
    EXPECT_STREQ(cf.name, "second.rvx");
}

TEST(ControlRequests, RefusedPayloads)
{
    uint8_t m[kSlaveModeSize];
    SlaveModeRequest sm;
    BuildSlaveMode({32, 1}, m);
    EXPECT_FALSE(ParseSlaveMode(m, sizeof m, &sm)) << "slave above 31";
    BuildSlaveMode({255, 0}, m);
    EXPECT_FALSE(ParseSlaveMode(m, sizeof m, &sm));
    BuildSlaveMode({3, 2}, m);
    EXPECT_FALSE(ParseSlaveMode(m, sizeof m, &sm)) << "mode other than 0 and 1";
    // These values are valid, so the two refusals that follow come from the size and then from the
    // second magic byte.
    BuildSlaveMode({3, 0}, m);
    EXPECT_FALSE(ParseSlaveMode(m, sizeof m - 1, &sm)) << "short";
    m[1] = 0xD8;
    EXPECT_FALSE(ParseSlaveMode(m, sizeof m, &sm)) << "magic";

    // A sub-code 4 payload of 6 bytes is ignored.
    const std::vector<uint8_t> six = Hex("55 D9 01 00 00 00");
    // The first five bytes form a valid request on their own, as the second call shows: the size
    // must match exactly, and a longer payload is not cut down to fit.
    EthernetLinkRequest el;
    EXPECT_FALSE(ParseEthernetLink(six.data(), int(six.size()), &el));
    EXPECT_TRUE(ParseEthernetLink(six.data(), 5, &el));

    // Host texts: longer than the settings record's address field, not a
    // host, unterminated on the wire, ports out of range.
    const struct {
        const char *host;
        int32_t port;
        bool ok;
    } aims[] = {
        {"192.168.100.200", 10001, true},   // 15 characters: fits
        {"controller-7", 10001, true},
        {"192.168.100.2001", 10001, false}, // 16 characters: would overflow
        {"a-very-long-host-name", 10001, false},
        {"300.1.1.1", 10001, false},
        {"host name", 10001, false},
        {"..\\share", 10001, false},
        {"", 10001, false},
        {"-x", 10001, false},
        {"10.0.0.1", 70000, false},
        {"10.0.0.1", -1, false},
    };
    // The local port is 0 in each row, so 0 is accepted there. The remote port must be checked at
    // its full width: cut to 16 bits, 70000 would pass as 4464.
    for (const auto &c : aims) {
        uint8_t a[kEthernetAimSize];
        BuildEthernetAim(c.host, c.port, 0, 0, 0, a);
        EthernetAimRequest ea;
        EXPECT_EQ(ParseEthernetAim(a, sizeof a, &ea), c.ok) << c.host << ":" << c.port;
    }
    uint8_t a[kEthernetAimSize];
    BuildEthernetAim("10.0.0.1", 1, 0, 0, 0, a);
    // Fills the host field to its last byte, so a text read without a bound would run on into the
    // bytes behind the field.
    std::memset(a + 2, 'x', kAimHostField);
    EthernetAimRequest ea;
    EXPECT_FALSE(ParseEthernetAim(a, sizeof a, &ea)) << "no terminator in the field";

    // A name has to be a bare file name: .rvx in either case with something before it, and no
    // separator, drive colon or double dot. This keeps a client from naming a file in another
    // folder.
    const struct {
        const char *name;
        bool ok;
    } names[] = {
        {"system.rvx", true},
        {"SECOND.RVX", true},
        {"..\\system.rvx", false},
        {"../system.rvx", false},
        {"c:system.rvx", false},
        {"\\\\server\\share\\x.rvx", false},
        {"sub\\x.rvx", false},
        {"x..rvx", false},
        {"system.txt", false},
        {".rvx", false},
        {"", false},
    };
    for (const auto &c : names) {
        uint8_t b[kConfigFileSize];
        BuildConfigFile(c.name, b);
        ConfigFileRequest cf;
        EXPECT_EQ(ParseConfigFile(b, sizeof b, &cf), c.ok) << c.name;
    }
    uint8_t b[kConfigFileSize];
    BuildConfigFile("system.rvx", b);
    ConfigFileRequest cf;
    EXPECT_FALSE(ParseConfigFile(b, sizeof b - 1, &cf));
    std::memset(b + 2, 'a', kConfigNameField);
    EXPECT_FALSE(ParseConfigFile(b, sizeof b, &cf)) << "no terminator in the field";
}

TEST(ControlRequests, SizesBySubCode)
{
    // The sizes are written as numbers because both ends must agree on them. A sub-code without a
    // fixed payload size gives -1, the same as an unknown one.
    EXPECT_EQ(ControlSize(kSubSlaveMode), 6);
    EXPECT_EQ(ControlSize(kSubEthernetLink), 5);
    EXPECT_EQ(ControlSize(kSubEthernetAim), 50);
    EXPECT_EQ(ControlSize(kSubConfigFile), 250);
    EXPECT_EQ(ControlSize(kSubAskSettings), -1);
    EXPECT_EQ(ControlSize(7), -1);
}

TEST(Forwarding, StartBytesAndStateFrame)
{
    // Process updates and the state frames 0x44 to 0x47 are passed on to clients. Messages,
    // ordinary frames and error frames are not.
    EXPECT_TRUE(ForwardedToClients(0x33));
    for (int s = 0x44; s <= 0x47; ++s)
        EXPECT_TRUE(ForwardedToClients(uint8_t(s)));
    EXPECT_FALSE(ForwardedToClients(0x55));
    EXPECT_FALSE(ForwardedToClients(0xAA));
    EXPECT_FALSE(ForwardedToClients(0x77));
    uint8_t e[kStateFrameESize];
    BuildStateFrameE(3, 2, 0x1234, e);
    // L is 6 for 7 bytes in all, the value 0x1234 goes low byte first, and the checksum is the sum
    // of the six bytes before it, 96.
    EXPECT_EQ(ToHex(e, sizeof e), "45 06 03 02 34 12 96");
}
