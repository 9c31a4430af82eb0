/*
 * Runs a real Eternet terminal window against a UDP socket on the loopback address that plays the
 * controller. Commands go in through RunLine or the terminal's methods, and what they send is read
 * back from the device socket with Receive. In the other direction ToTerminal sends hand-made
 * answers, whose effect is seen as text on the terminal's screen or through the acknowledgement
 * calls. Screen text is awaited with PumpUntil, because this thread must dispatch the messages of
 * the windows it created.
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winlib/socket.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/windows/eternet/eternet.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/socket/my_socket.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/terminal/screen_text.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

// Network byte order as a little-endian machine holds it: the low byte 7F is the first number,
// giving 127.0.0.1.
const std::uint32_t kLoopback = 0x0100007F;

// Waits for a condition while this thread's windows get their messages.
template <class Pred> bool PumpUntil(Pred pred)
{
    // Pumping is part of the condition, so queued messages are dispatched before each check; a
    // plain wait would leave them in this thread's queue.
    return test_wait::WaitUntil([&] {
        testing_support::Pump();
        return pred();
    });
}

class FakeOwner : public EternetOwner {
public:
    void OnLinkUp() override { ++ups; }
    void OnLinkDown() override { ++downs; }
    void ForgetMessageIds() override {}
    bool LookupVariable(const char *, std::int32_t, std::uint32_t *) override { return false; }
    void LinkSettings(char *ip, std::size_t, std::int32_t *, std::int32_t *, std::int16_t *, std::int16_t *) override
    {
        // Hands back an empty address and leaves the other outputs as the caller set them.
        ip[0] = 0;
    }
    int ups = 0, downs = 0;
};

// An Ethernet terminal whose socket is connected over UDP (raw reader) to a
// "device" socket of the test on 127.0.0.1.
class EternetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitMessageBoxes();
        int e = 0;
        // Winsock has to be started before SetUp creates the first socket.
        ASSERT_TRUE(winlib::StartWinsock(&e));
        ASSERT_NE(SharedGlyphFont(), nullptr);
    }
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, which GetSockName reads back below for the
        // terminal's Connect.
        ASSERT_TRUE(device.Create(SOCK_DGRAM, kLoopback, 0));
        // The timeout turns a datagram that never comes into an empty Receive instead of a test
        // that hangs.
        ASSERT_TRUE(device.SetSockOpt(SOL_SOCKET, SO_RCVTIMEO, 20000));
        // Room for the 500 datagrams of one sendx.
        device.SetSockOpt(SOL_SOCKET, SO_RCVBUF, 1 << 21);
        device.GetSockName(nullptr, &devicePort);
        term = new Eternet(nullptr, &owner, 8192, winlib::Lifetime::DeletedByOwner);
        ASSERT_NE(term->Create("eternet", WS_OVERLAPPEDWINDOW, RECT{0, 0, 560, 300}), nullptr);
        sock = new MySocket(nullptr, term, 1);
        sock->Connect("127.0.0.1", devicePort, 0, 0, 1, MySocket::kRaw);
        ASSERT_TRUE(sock->Connected());
    }
    void TearDown() override
    {
        // The socket was constructed with the terminal's pointer, so it is deleted first.
        delete sock;
        delete term;
    }
    // Returns one datagram per call; a timeout or an error gives an empty string.
    std::string Receive()
    {
        char buf[600];
        sockaddr_in from{};
        const int n = device.ReceiveFrom(buf, sizeof buf, &from);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    void ToTerminal(const std::vector<std::uint8_t> &bytes)
    {
        // The terminal's socket did not ask for a fixed port, so the destination is whatever
        // LocalPort reports.
        ASSERT_EQ(device.SendTo(bytes.data(), static_cast<int>(bytes.size()),
                                winlib::MakeAddress(kLoopback, static_cast<std::uint16_t>(sock->LocalPort()))),
                  static_cast<int>(bytes.size()));
    }
    // Counts screen lines containing the text, so two hits in one line count once.
    int CountLines(const std::string &text)
    {
        int n = 0;
        for (std::int32_t i = 0; i < term->Screen().LinesUsed(); ++i)
            if (LineAt(term->Screen(), i).find(text) != std::string::npos)
                ++n;
        return n;
    }
    static std::vector<std::uint8_t> Ack(std::uint8_t command, std::uint8_t result, std::uint16_t port)
    {
        return {0xAA, 0x55, command, 0, result, 0, 0x88, 0x13, 3, 0, std::uint8_t(port), std::uint8_t(port >> 8),
                127, 0, 0, 1, 0x39, 0x30, 127, 0, 0, 9, 0x40, 0x1F, 2};
    }

    winlib::Socket device;
    std::uint16_t devicePort = 0;
    FakeOwner owner;
    Eternet *term = nullptr;
    MySocket *sock = nullptr;
};

TEST_F(EternetTest, RawCommandsOnlyInDebugMode)
{
    term->RunLine("sendx 3 1 2");
    term->RunLine("search");
    EXPECT_TRUE(PumpUntil([&] { return CountLines("'sendx' avaliable only in ethernet debug mode") == 1; }));
    EXPECT_EQ(CountLines("'search' avaliable only in ethernet debug mode"), 1);
    EXPECT_EQ(term->SendPortCommand(2, "127.0.0.1", 5000, 0), 1);   // refused, nothing sent
    term->ToggleDebugMode();
    ASSERT_EQ(term->DisplayMode(), 1);
    term->RunLine("sendx 3 1 2");
    // What the refused commands would have sent would come first.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Receive(), std::string("\x01\x02", 2)) << i;
    // Also proves the refused sendx sent nothing: its three copies of 01 02 would still be queued
    // and would arrive here instead.
    term->RunLine("sendbuf 5 250 3");
    EXPECT_EQ(Receive(), std::string("\xFA\xFD\x00\x03\x06", 5));
    term->RunLine("send 0x41 66");
    EXPECT_EQ(Receive(), "AB");
    // The repeat count is cut from 600 to 500. The 09 sent afterwards marks the end, so the loop
    // can count the sevens without knowing how many will come; an empty Receive ends it too.
    term->RunLine("sendx 600 7");
    int sevens = 0;
    term->RunLine("send 9");
    for (std::string got = Receive(); got != "\x09" && !got.empty(); got = Receive())
        sevens += got == "\x07";
    EXPECT_EQ(sevens, 500);
    // Without a controller getvar and setvar say so, and send nothing.
    term->RunLine("getvar 127.0.0.1 speed 0 1");
    // The fake owner's LookupVariable finds nothing, so getvar stops at the name.
    EXPECT_TRUE(PumpUntil([&] { return CountLines("Unrecognized variable 'speed'") == 1; }));
    Eternet bare(nullptr, nullptr, 64, winlib::Lifetime::DeletedByOwner);
    ASSERT_NE(bare.Create("bare", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}), nullptr);
    // This terminal has a null owner; SetVar must return 1 rather than call through it.
    EXPECT_EQ(bare.SetVar("127.0.0.1", "speed", 1, 0), 1);
    term->ToggleDebugMode();
    EXPECT_EQ(term->DisplayMode(), 0);
}

TEST_F(EternetTest, OnlyTheArmedAcknowledgementCounts)
{
    term->SetDisplayMode(2);
    term->ArmAcknowledge(2, 5000);
    // A late one for the old port and one of another command: printed,
    // and the wait goes on.
    ToTerminal(Ack(2, 0, 4999));
    ToTerminal(Ack(3, 6, 5000));
    // Waiting for both lines shows that both datagrams arrived, so the failed wait below means
    // they did not match, not that they were late.
    EXPECT_TRUE(PumpUntil([&] { return CountLines("connectin UDP acknoladge: PC: 127.0.0.1:12345") == 2; }));
    EXPECT_FALSE(term->WaitAcknowledge(0));
    EXPECT_FALSE(term->Acknowledged());
    ToTerminal(Ack(2, 0, 5000));
    EXPECT_TRUE(term->WaitAcknowledge(20000));
    EXPECT_TRUE(term->Acknowledged());
    // A refusal ends the wait without the flag.
    term->ArmAcknowledge(2, 5000);
    // Arming again clears the flag left by the accepted answer above.
    EXPECT_FALSE(term->Acknowledged());
    ToTerminal(Ack(2, 3, 5000));
    // A true return only says that an answer came; Acknowledged tells whether it was an
    // acceptance. Result 3 gives true and then false.
    EXPECT_TRUE(term->WaitAcknowledge(20000));
    EXPECT_FALSE(term->Acknowledged());
    EXPECT_TRUE(PumpUntil([&] { return CountLines("Busy! Contr 127.0.0.1:5000  is connected to 127.0.0.9:8000, UDP") == 1; }));
    term->DisarmAcknowledge();
    // An answer to another command is an error line with a dump.
    ToTerminal(Ack(9, 1, 5000));
    EXPECT_TRUE(PumpUntil([&] { return CountLines("Unowen error msg: com = 9, err=1") == 1; }));
}

TEST_F(EternetTest, ReadRepliesAndShortDatagrams)
{
    term->SetDisplayMode(2);
    ToTerminal({0xAB});                                                // too short: ignored
    ToTerminal({0xAB, 0x55, 0x10, 0x00, 0x10, 0x00, 1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0xFF});
    ToTerminal({0xAB, 0x55, 0x00, 0x01, 0x00, 0x00, 0x2A, 0, 0, 0, 1, 2});   // one whole value and 2 bytes
    // The fifth value is the last line of the first reply, so once it shows, the address line
    // before it can be counted without another wait.
    EXPECT_TRUE(PumpUntil([&] { return CountLines("[4] = 0xffff = -1") == 1; }));
    EXPECT_EQ(CountLines(" ---read from address: 100010---"), 1);
    EXPECT_TRUE(PumpUntil([&] { return CountLines("[0] = 0x0000002a = 42") == 1; }));
    EXPECT_EQ(CountLines("[1] ="), 1);   // only the 16-bit reply has a second value
}

}  // namespace
}  // namespace tavi
