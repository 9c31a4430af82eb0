/*
 * Checks the service datagrams as bytes and text, with no socket involved. Requests are encoded
 * into a local buffer and compared with literal bytes. Answers go the other way: Ack,
 * ControllerBytes or a local array builds a datagram, a parser fills a structure from it, and the
 * text functions are run on that structure. The last test cuts each kind of answer at every
 * shorter length, since the parsers must go by the length they are given.
 */
#include "tavi/core/ethservice/service_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tavi::ethservice;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the n bytes an encoder says it wrote, so the returned size is checked together with the
// contents. The array is taken by reference, so the encoder called in the second argument has
// filled it before the body copies.
template <std::size_t N> Bytes B(const std::uint8_t (&a)[N], std::size_t n) { return Bytes(a, a + n); }

// Only the low bytes of command and result are written, so both must stay below 256. Ports go low
// byte first: the default 5000 (0x1388) becomes 88 13.
Bytes Ack(std::uint16_t command, std::uint16_t result, std::uint16_t port = 5000, std::uint8_t flags = 2)
{
    // AA 55, command, result, first port 10002, 4 ports, controller port,
    // PC 192.168.1.5:3000, peer 192.168.1.7:4000, flags
    Bytes b = {0xAA, 0x55, std::uint8_t(command), 0, std::uint8_t(result), 0, 0x12, 0x27, 4, 0,
               std::uint8_t(port), std::uint8_t(port >> 8), 192, 168, 1, 5, 0xB8, 0x0B, 192, 168, 1, 7,
               0xA0, 0x0F, flags};
    return b;
}

// Builds a description of n bytes, with the socket records starting at offset 82. The fixed fields
// are written without a length check, so n must be at least 70. Byte 12 holds the socket count
// plus one: 5 names four sockets.
Bytes ControllerBytes(int socketsPlusOne, std::size_t n)
{
    Bytes b(n, 0);
    b[3] = kKindController;
    const std::uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(&b[4], mac, 6);
    b[10] = 0x12;
    b[11] = 0x27;  // base port 10002
    b[12] = std::uint8_t(socketsPlusOne);
    b[13] = 5;     // boot, duplex
    b[15] = 3;
    b[17] = 7;
    b[18] = 1;
    std::memcpy(&b[34], "FIRMWARE-NAME-16", 16);  // fills its field: no terminator
    std::memcpy(&b[50], "boot", 4);
    std::memcpy(&b[66], "fpga", 4);
    for (std::size_t at = 82; at + 8 <= n; at += 8) {
        b[at] = 127;
        b[at + 3] = std::uint8_t(at);
        b[at + 4] = 0x88;
        b[at + 5] = 0x13;
        b[at + 6] = 2;
    }
    return b;
}

}  // namespace

TEST(ServiceRequests, BytesOfEveryCommand)
{
    std::uint8_t t[kTestSize];
    // The command requests in this test begin with the command number and carry 01 F4 in their
    // third and fourth bytes; the arguments follow low byte first. Here 250 becomes FA 00.
    EXPECT_EQ(B(t, EncodeTest(250, t)), (Bytes{0x01, 0x00, 0x01, 0xF4, 0xFA, 0x00}));
    std::uint8_t p[kPortCommandSize];
    EXPECT_EQ(B(p, EncodePortCommand(kUdpInit, 5000, 0, p)), (Bytes{0x02, 0x00, 0x01, 0xF4, 0x88, 0x13, 0x00, 0x00}));
    EXPECT_EQ(B(p, EncodePortCommand(kUdpClose, 5000, 1, p)), (Bytes{0x03, 0x00, 0x01, 0xF4, 0x88, 0x13, 0x01, 0x00}));
    std::uint8_t q[kPortStatusQuerySize];
    // Index, device and tag go out in argument order, the tag as 44 33 22 11;
    // PortStatusAndDeviceServer reads the same three back from an answer.
    EXPECT_EQ(B(q, EncodePortStatusQuery(2, 9, 0x11223344, q)),
              (Bytes{0x04, 0x00, 0x01, 0xF4, 0x02, 0x00, 0x09, 0x00, 0x44, 0x33, 0x22, 0x11}));
    std::uint8_t v[kVarRequestSize];
    // device 192.168.1.20 (first number in the low byte)
    const std::uint32_t device = 192u | (168u << 8) | (1u << 16) | (20u << 24);
    EXPECT_EQ(B(v, EncodeVarRequest(kSetVar, device, 0x20001234, 1, v)),
              (Bytes{0x05, 0x00, 0x01, 0xF4, 0xC0, 0xA8, 0x01, 0x14, 0x34, 0x12, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(B(v, EncodeVarRequest(kGetVar, device, 0x00100010, 5, v)),
              (Bytes{0x07, 0x00, 0x01, 0xF4, 0xC0, 0xA8, 0x01, 0x14, 0x10, 0x00, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00}));
    std::uint8_t ip[kNewIpSize];
    const std::uint32_t moved = 192u | (168u << 8) | (1u << 16) | (30u << 24);
    // The port follows the two addresses without padding: 10002 is 0x2712, sent as 12 27.
    EXPECT_EQ(B(ip, EncodeNewIp(device, moved, 10002, ip)),
              (Bytes{0x06, 0x00, 0x01, 0xF4, 0xC0, 0xA8, 0x01, 0x14, 0xC0, 0xA8, 0x01, 0x1E, 0x12, 0x27}));
    // The two queries are constant and differ only in their last byte.
    EXPECT_EQ(B(kRefreshQuery, 4), (Bytes{0, 0, 0, 0xF6}));
    EXPECT_EQ(B(kSearchQuery, 4), (Bytes{0, 0, 0, 0xF4}));
}

TEST(ServiceRequests, WhichLinksNeedUdpInit)
{
    EXPECT_FALSE(NeedsUdpInit(0, 10001));
    EXPECT_FALSE(NeedsUdpInit(0, 5000));
    // Port 10001, the one a device server is given below, is exempt even when the first argument
    // is 1.
    EXPECT_FALSE(NeedsUdpInit(1, 10001));
    EXPECT_TRUE(NeedsUdpInit(1, 5000));
}

TEST(ServiceAnswers, Classified)
{
    const std::uint8_t one[] = {0xAA};
    EXPECT_EQ(ClassifyAnswer(one, 1), AnswerKind::kTooShort);
    // A null pointer is refused whatever length comes with it.
    EXPECT_EQ(ClassifyAnswer(nullptr, 10), AnswerKind::kTooShort);
    const std::uint8_t words[][2] = {{0, 0}, {0xAA, 0x55}, {0xAB, 0x55}, {0x55, 0xAA}};
    EXPECT_EQ(ClassifyAnswer(words[0], 2), AnswerKind::kDescription);
    EXPECT_EQ(ClassifyAnswer(words[1], 2), AnswerKind::kAcknowledge);
    EXPECT_EQ(ClassifyAnswer(words[2], 2), AnswerKind::kReadReply);
    EXPECT_EQ(ClassifyAnswer(words[3], 2), AnswerKind::kOther);  // big-endian is another word
}

TEST(ServiceAnswers, AcknowledgementFieldsAndTexts)
{
    // The port 10020 differs from the first port 10002, so swapping the two fields would show.
    const Bytes b = Ack(2, 2, 10020);
    Acknowledge a;
    ASSERT_TRUE(ParseAcknowledge(b.data(), b.size(), &a));
    EXPECT_EQ(a.command, 2);
    EXPECT_EQ(a.firstPort, 10002);
    EXPECT_EQ(a.portCount, 4);
    EXPECT_EQ(a.controllerPort, 10020);
    EXPECT_EQ(a.pcPort, 3000);
    EXPECT_EQ(a.peerPort, 4000);
    // The controller's own address is not in the datagram, so the caller supplies it. The text is
    // compared exactly, the two blanks at its end included.
    EXPECT_EQ(AcknowledgeLine(a, "10.0.0.2"), "connectin UDP acknoladge: PC: 192.168.1.5:3000 -> Contr: 10.0.0.2:10020  ");

    // Accepting and being an error are separate answers: results 5 and 6 are neither, so a caller
    // cannot derive one from the other. The two rows for result 3 differ only in flags, 2 printing
    // UDP and 0 TCP.
    struct Case {
        std::uint16_t result;
        std::uint8_t flags;
        const char *text;
        bool accepts, error;
    } cases[] = {
        {0, 2, "Ok", true, false},
        {1, 2, "Ok, already connected", true, false},
        {2, 2, "Port num 5000 is out of range 10002...10004", false, true},
        {3, 2, "Busy! Contr 10.0.0.2:5000  is connected to 192.168.1.7:4000, UDP", false, true},
        {3, 0, "Busy! Contr 10.0.0.2:5000  is connected to 192.168.1.7:4000, TCP", false, true},
        {4, 2, "Denied close connection, Contr 10.0.0.2:5000 -> 192.168.1.7:4000 , UDP", false, true},
        {5, 2, "already disconnected ", false, false},
        {6, 2, "disconnected, ok ", false, false},
        {7, 2, "Uknowen err code=7", false, true},
    };
    for (const Case &c : cases) {
        const Bytes d = Ack(2, c.result, 5000, c.flags);
        ASSERT_TRUE(ParseAcknowledge(d.data(), d.size(), &a));
        EXPECT_EQ(AcknowledgeResultText(a, "10.0.0.2"), c.text);
        EXPECT_EQ(AcknowledgeAccepts(a.result), c.accepts) << c.result;
        EXPECT_EQ(AcknowledgeResultIsError(a.result), c.error) << c.result;
    }
}

TEST(ServiceAnswers, AcknowledgementMatchesOnlyItsCommandAndPort)
{
    Acknowledge a;
    const Bytes init5000 = Ack(2, 0, 5000);
    ASSERT_TRUE(ParseAcknowledge(init5000.data(), init5000.size(), &a));
    // Both command and port must agree, so a late answer to an earlier request cannot pass for the
    // awaited one.
    EXPECT_TRUE(AcknowledgeMatches(a, kUdpInit, 5000));
    EXPECT_FALSE(AcknowledgeMatches(a, kUdpInit, 5001));   // the old port
    EXPECT_FALSE(AcknowledgeMatches(a, kUdpClose, 5000));  // another command
}

TEST(ServiceAnswers, ReadRepliesPrintOnlyWholeValues)
{
    // 16-bit word, 10 data bytes: five values
    Bytes r16 = {0xAB, 0x55, 0x10, 0x00, 0x10, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0, 0x80, 7, 0};
    // The address in bytes 2 to 5, low byte first, decides how the data is read: 0x00100010 gives
    // signed 16-bit values, 0x0100 signed 32-bit ones and 0x20000102 floats. Data starts at byte
    // 6, so these 16 bytes hold (16 - 6) / 2 = 5 values.
    ReadReply r;
    ASSERT_TRUE(ParseReadReply(r16.data(), r16.size(), &r));
    EXPECT_EQ(ReadReplyLines(r), (std::vector<std::string>{" ---read from address: 100010---", "[0] = 0x0001 = 1",
                                                             "[1] = 0xffff = -1", "[2] = 0x1234 = 4660",
                                                             "[3] = 0x8000 = -32768", "[4] = 0x0007 = 7"}));
    // 32-bit with a trailing 3 bytes of a second value: one value only
    Bytes r32 = {0xAB, 0x55, 0x00, 0x01, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    ASSERT_TRUE(ParseReadReply(r32.data(), r32.size(), &r));
    // Seven data bytes make one 4-byte value; the remaining three are dropped.
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(ReadReplyLines(r), (std::vector<std::string>{" ---read from address: 0100---", "[0] = 0xfffffffe = -2"}));
    // float word
    Bytes rf = {0xAB, 0x55, 0x02, 0x01, 0x00, 0x20, 0x00, 0x00, 0xC0, 0x3F};
    ASSERT_TRUE(ParseReadReply(rf.data(), rf.size(), &r));
    // The bytes 00 00 C0 3F are 0x3FC00000, the IEEE single 1.5.
    EXPECT_EQ(ReadReplyLines(r), (std::vector<std::string>{" ---read from address: 20000102---", "[0] = 1.5"}));
    // odd trailing byte of a 16-bit reply
    Bytes odd = {0xAB, 0x55, 0x10, 0x00, 0x10, 0x00, 0x05, 0x00, 0x09};
    ASSERT_TRUE(ParseReadReply(odd.data(), odd.size(), &r));
    EXPECT_EQ(r.count, 1u);
    // header only: no values
    ASSERT_TRUE(ParseReadReply(odd.data(), 6, &r));
    // The address line is printed even when no values follow.
    EXPECT_EQ(ReadReplyLines(r).size(), 1u);
}

TEST(ServiceAnswers, ControllerDescription)
{
    const Bytes b = ControllerBytes(5, 82 + 4 * 8);
    ControllerDescription d;
    ASSERT_TRUE(ParseControllerDescription(b.data(), b.size(), &d));
    EXPECT_EQ(d.mac[5], 6);
    EXPECT_EQ(d.basePort, 10002);
    EXPECT_EQ(d.flags, 5);
    EXPECT_EQ(d.protocolVersion, 3);
    EXPECT_EQ(d.slaveId, 7);
    // Sixteen characters plus a terminator need a 17-byte member; the datagram itself has no zero
    // here.
    EXPECT_STREQ(d.firmware, "FIRMWARE-NAME-16");   // a full field is terminated
    EXPECT_STREQ(d.bootFirmware, "boot");
    EXPECT_STREQ(d.fpgaFirmware, "fpga");
    ASSERT_EQ(d.socketCount, 4);
    EXPECT_EQ(d.sockets[3].peerPort, 5000);
    EXPECT_EQ(d.sockets[3].flags, 2);
    // Record 1 lies at 82 + 8 = 90, which ControllerBytes stored as its last address number.
    EXPECT_EQ(d.sockets[1].peerAddress, 127u | (90u << 24));
    // Socket records cut by the datagram's end are not read; counts beyond
    // 4 are limited, and a count of 0 (255 sockets) names four.
    const Bytes cut = ControllerBytes(5, 82 + 2 * 8 + 7);
    ASSERT_TRUE(ParseControllerDescription(cut.data(), cut.size(), &d));
    // 23 bytes follow the header: two whole records and seven bytes of a third.
    EXPECT_EQ(d.socketCount, 2);
    const Bytes many = ControllerBytes(200, 82 + 6 * 8);
    ASSERT_TRUE(ParseControllerDescription(many.data(), many.size(), &d));
    EXPECT_EQ(d.socketCount, 4);
    const Bytes none = ControllerBytes(0, 82 + 8);
    ASSERT_TRUE(ParseControllerDescription(none.data(), none.size(), &d));
    // Byte 12 is 0, so subtracting one wraps to 255, which is limited to 4. namedSockets keeps
    // that number, while socketCount is also bound by the single record that arrived.
    EXPECT_EQ(d.namedSockets, 4);
    EXPECT_EQ(d.socketCount, 1);
    const Bytes one = ControllerBytes(1, 82 + 8);
    ASSERT_TRUE(ParseControllerDescription(one.data(), one.size(), &d));
    // Here the subtraction would leave no socket, but at least one is named.
    EXPECT_EQ(d.namedSockets, 1);
}

TEST(ServiceAnswers, PortStatusAndDeviceServer)
{
    // Four header bytes, the kind in the last of them, and the 21 bytes of the body.
    Bytes s(25, 0);
    s[3] = kKindPortStatus;
    const std::uint8_t body[] = {2, 0, 9, 0, 0x44, 0x33, 0x22, 0x11, 0x11, 0x27, 0, 4, 0, 8, 100, 0, 16, 0, 1, 0, 3};
    std::memcpy(&s[4], body, sizeof body);
    PortStatus p;
    ASSERT_TRUE(ParsePortStatus(s.data(), s.size(), &p));
    EXPECT_EQ(p.portIndex, 2);
    EXPECT_EQ(p.deviceIndex, 9);
    EXPECT_EQ(p.tag, 0x11223344u);
    EXPECT_EQ(p.portNumber, 10001);
    // Low byte first: 00 04 is 0x0400, or 1024.
    EXPECT_EQ(p.transmitSize, 1024);
    EXPECT_EQ(p.receiveSize, 2048);
    EXPECT_EQ(p.packetTimeout, 100);
    EXPECT_EQ(p.packetMinimum, 16);
    EXPECT_EQ(p.slock, 1);
    EXPECT_EQ(p.disMsg, 0);
    EXPECT_EQ(p.portSlaveId, 3);

    Bytes f(30, 0);
    f[3] = kKindDeviceServer;
    // The name field runs from offset 16 up to the hardware address at 26, so it has room for ten
    // characters.
    std::memcpy(&f[16], "XPORT-1", 7);
    const std::uint8_t tail[] = {0xA1, 0xB2, 0xC3, 0xD4};
    std::memcpy(&f[26], tail, 4);
    DeviceServerDescription d;
    ASSERT_TRUE(ParseDeviceServer(f.data(), f.size(), kMaxDeviceServerName, &d));
    EXPECT_STREQ(d.name, "XPORT-1");
    // The port is not taken from the datagram, whose remaining bytes are zero; the 00 20 that
    // starts the printed hardware address is not in it either.
    EXPECT_EQ(d.basePort, 10001);
    EXPECT_EQ(DeviceServerLine(d, "10.0.0.3", 30718),
              "ip = 10.0.0.3::30718 Lantronix XPORT-1 Hwid = 00 20 a1 b2 c3 d4");
    // The longest name fills its field without a terminator: it ends where
    // the hardware address begins, in a longer datagram too, and at the
    // caller's limit.
    std::memcpy(&f[16], "ABCDEFGHIJ", 10);
    // The added Z bytes would show up in the name or the hardware address if either were located
    // from the datagram's end.
    f.resize(60, 'Z');
    // The limit 25 is wider than the ten-byte field, so the field's end must stop the name first.
    for (std::size_t limit : {kMaxDeviceServerName, std::size_t(25)}) {
        ASSERT_TRUE(ParseDeviceServer(f.data(), f.size(), limit, &d));
        EXPECT_STREQ(d.name, "ABCDEFGHIJ");
        EXPECT_EQ(d.mac[2], 0xA1);
    }
    ASSERT_TRUE(ParseDeviceServer(f.data(), f.size(), 5, &d));
    // Five is less than the field, so this time the limit cuts the name.
    EXPECT_STREQ(d.name, "ABCDE");
}

TEST(ServiceAnswers, EveryShortDatagramIsRefused)
{
    const Bytes ack = Ack(2, 0);
    Bytes ctl = ControllerBytes(5, 82);
    Bytes ps(25, 0);
    ps[3] = kKindPortStatus;
    Bytes ds(30, 0);
    ds[3] = kKindDeviceServer;
    const Bytes rr = {0xAB, 0x55, 0, 0, 0, 0};
    // The whole datagram is in the buffer and only the length passed shrinks, so a parser reading
    // past n would find good data and wrongly succeed.
    for (std::size_t n = 0; n < ack.size(); ++n) {
        Acknowledge a;
        EXPECT_FALSE(ParseAcknowledge(ack.data(), n, &a)) << n;
    }
    for (std::size_t n = 0; n < ctl.size(); ++n) {
        ControllerDescription d;
        // Anything below the 82 bytes of fixed fields is refused outright, whereas missing socket
        // records only lower the count, as above.
        EXPECT_FALSE(ParseControllerDescription(ctl.data(), n, &d)) << n;
    }
    for (std::size_t n = 0; n < ps.size(); ++n) {
        PortStatus p;
        EXPECT_FALSE(ParsePortStatus(ps.data(), n, &p)) << n;
    }
    for (std::size_t n = 0; n < ds.size(); ++n) {
        DeviceServerDescription d;
        EXPECT_FALSE(ParseDeviceServer(ds.data(), n, kMaxDeviceServerName, &d)) << n;
    }
    for (std::size_t n = 0; n < rr.size(); ++n) {
        ReadReply r;
        EXPECT_FALSE(ParseReadReply(rr.data(), n, &r)) << n;
    }
    // The kind is in byte 3, so fewer than four bytes cannot name one and give -1.
    for (std::size_t n = 0; n < 4; ++n)
        EXPECT_EQ(DescriptionKind(ctl.data(), n), -1) << n;
    // The kinds do not mix.
    ControllerDescription d;
    EXPECT_FALSE(ParseControllerDescription(ps.data(), ps.size(), &d));
    Acknowledge a;
    EXPECT_FALSE(ParseAcknowledge(rr.data(), rr.size(), &a));
}
