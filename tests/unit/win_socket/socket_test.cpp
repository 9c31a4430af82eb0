/*
 * Runs a socket terminal over loopback against plain peer sockets: as a server, as a TCP and a UDP
 * client, and through its setup dialog. A ProbeTer takes the place of the terminal; data arrive on
 * reader threads and are recorded under its lock, while accept, error and close reports are window
 * messages that arrive only when the test thread pumps. Tests therefore wait with PumpUntil and
 * not by sleeping, and copy shared records out under the lock. A Pair holds a terminal with its
 * socket and takes them down in that socket's favour, socket first. Winsock and the shared font
 * have to be ready before the first test.
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/winlib/socket.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/socketterm/socdlg_file.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socket/socket_messages.h"
#include "tavi/windows/socket/socket_text.h"
#include "tavi/windows/socketterm/appl_ter.h"
#include "tavi/windows/socketterm/net_set_dlg.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/terminal/screen_text.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;

// The address is kept in network byte order: on a little-endian machine the bytes in memory are 7F
// 00 00 01, which is 127.0.0.1.
const std::uint32_t kLoopback = 0x0100007F;

void PumpMessages()
{
    MSG m;
    // Empties the queue and returns without waiting when nothing is left, so it can be called from
    // a polling loop.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Waits for a condition while this thread's windows get their messages.
template <class Pred> bool PumpUntil(Pred pred, long limitMs = 30000)
{
    // The messages are handled before each look at the condition. Waiting without the pump would
    // never see an accept or a close, as those take effect only in the terminal's window
    // procedure.
    return test_wait::WaitUntil(
        [&] {
            PumpMessages();
            return pred();
        },
        limitMs);
}

// A socket terminal that records what reaches it (from the reader threads
// too) and, when asked, holds back close reports.
class ProbeTer : public ApplTer {
public:
    explicit ProbeTer(winlib::Lifetime lifetime = winlib::Lifetime::DeletedByOwner)
        : ApplTer(nullptr, 16384, 0xFFFFFF, lifetime)
    {
    }
    // One message as it arrived. Client 0 stands for data that came through OnReceive, which names
    // no client.
    struct Got {
        int client;
        std::string bytes;
    };
    // Guards the vectors below, which the reader threads and the test thread both touch. The
    // counters and state are atomic instead, so tests can read them without it.
    std::mutex lock;
    std::vector<Got> data;
    std::vector<Got> longs;
    std::vector<UdpPacketRecord> datagrams;
    std::vector<std::pair<std::uint32_t, long>> accepted;
    std::vector<int> errors;
    std::atomic<int> closes{0}, reconnects{0}, texts{0};
    // Starts at -1, a value apart from the 0 and 1 the tests wait for, so it shows when no change
    // has been reported yet.
    std::atomic<int> state{-1};
    bool holdCloses = false;

    // Returns a copy, so the caller can go through it while a reader thread adds more.
    std::vector<Got> Data()
    {
        std::lock_guard<std::mutex> g(lock);
        return data;
    }
    std::vector<int> Errors()
    {
        std::lock_guard<std::mutex> g(lock);
        return errors;
    }
    bool HasLine(const std::string &text)
    {
        for (std::int32_t i = 0; i < Screen().LinesUsed(); ++i)
            if (LineAt(Screen(), i).find(text) != std::string::npos)
                return true;
        return false;
    }

    void BeforeReconnect() override { ++reconnects; }
    // Records first and then lets the base class do its work. The inner block releases the lock
    // before that call, so nothing the terminal does runs with the test's lock held.
    void OnReceive(const std::uint8_t *b, std::int32_t n) override
    {
        {
            std::lock_guard<std::mutex> g(lock);
            data.push_back({0, std::string(reinterpret_cast<const char *>(b), static_cast<std::size_t>(n))});
        }
        ApplTer::OnReceive(b, n);
    }
    void OnClientData(std::int32_t c, const std::uint8_t *b, std::int32_t n) override
    {
        std::lock_guard<std::mutex> g(lock);
        data.push_back({c, std::string(reinterpret_cast<const char *>(b), static_cast<std::size_t>(n))});
    }
    void OnLongMessage(std::int32_t c, const std::uint8_t *d, std::uint8_t sub, std::int32_t n) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Puts the sub code in front of the data, so one comparison covers both: sub code 5 with
        // the data 1, 2, 3 is kept as 05 01 02 03.
        longs.push_back({c, std::string(1, static_cast<char>(sub)) +
                                std::string(reinterpret_cast<const char *>(d), static_cast<std::size_t>(n))});
    }
    void OnDatagram(const UdpPacketRecord &r) override
    {
        std::lock_guard<std::mutex> g(lock);
        datagrams.push_back(r);
    }
    void OnTextMessage() override { ++texts; }
    void OnConnectionChanged(std::int32_t s) override { state = s; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Accepts and errors are noted and then passed on, so the terminal still handles them.
        // Each guard ends with its branch, before the base class is called.
        if (message == UM_SOCKET_ACCEPTED) {
            std::lock_guard<std::mutex> g(lock);
            accepted.emplace_back(static_cast<std::uint32_t>(wParam), static_cast<long>(lParam));
        } else if (message == UM_SOCKET_ERROR) {
            std::lock_guard<std::mutex> g(lock);
            errors.push_back(static_cast<int>(wParam));
        } else if (message == UM_SOCKET_CLOSED) {
            ++closes;
            // A held report is counted but not handled, which leaves the socket in the state
            // between the peer's close and its own disconnect for a test to look at.
            if (holdCloses)
                return 0;
        }
        return ApplTer::WindowProc(message, wParam, lParam);
    }
};

// A terminal window with its socket; the terminal is the socket's.
struct Pair {
    explicit Pair(winlib::Lifetime lifetime = winlib::Lifetime::DeletedByOwner)
    {
        term = new ProbeTer(lifetime);
        // EXPECT is used because ASSERT returns from the function and can't be used in a
        // constructor. The terminal needs its window before the socket is tied to it.
        EXPECT_NE(term->Create("socket", WS_OVERLAPPEDWINDOW, RECT{30, 30, 730, 400}), nullptr);
        sock = new MySocket(nullptr, term, 1);  // the dialogs' own class
    }
    ~Pair()
    {
        // The socket goes first because it works with the terminal until it is closed. The
        // terminal is deleted here only if it doesn't delete itself.
        delete sock;
        if (term && term->GetLifetime() == winlib::Lifetime::DeletedByOwner)
            delete term;
    }
    ProbeTer *term;
    MySocket *sock;
};

// A plain peer socket connected to 127.0.0.1:port.
std::unique_ptr<winlib::Socket> Peer(std::uint16_t port)
{
    // Port 0 lets the system choose the local port. Connect has returned when this function ends,
    // but the server's accept is a separate step that the tests wait for.
    auto s = std::make_unique<winlib::Socket>();
    EXPECT_TRUE(s->Create(SOCK_STREAM, kLoopback, 0));
    EXPECT_EQ(s->Connect(winlib::MakeAddress(kLoopback, port), 10000, nullptr, nullptr, nullptr), 0);
    return s;
}

// A port that nothing listens on (bound once, then given back).
std::uint16_t ClosedPort()
{
    winlib::Socket s;
    // Binding to port 0 gets a free port, and leaving the function closes the socket. Nothing
    // reserves the port afterwards; the callers use it straight away.
    EXPECT_TRUE(s.Create(SOCK_STREAM, kLoopback, 0));
    std::uint16_t port = 0;
    s.GetSockName(nullptr, &port);
    return port;
}

void RemoveSettingsFile(const char *name)
{
    // Opens the file through the same function the program uses, so the name leads to the same
    // place, and has Windows delete it when the handle is closed. That flag needs DELETE access. A
    // file that doesn't exist is simply left alone.
    HANDLE f = OpenSettingsFile(name, GENERIC_READ | DELETE, FILE_SHARE_DELETE | FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
}

class SocketTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. No socket can be created before StartWinsock.
    static void SetUpTestSuite()
    {
        InitMessageBoxes();  // boxes go to the log, never wait for a user
        int e = 0;
        ASSERT_TRUE(winlib::StartWinsock(&e));
        ASSERT_NE(SharedGlyphFont(), nullptr);
    }
};

// ---- server

TEST_F(SocketTest, ServerListensOnLoopbackGivesNineIndexesAndClosesTheTenth)
{
    Pair server;
    // Port 0 again lets the system choose, so runs can't collide; BoundAddress then tells where
    // the server really listens.
    server.sock->Listen(0);
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    ASSERT_TRUE(server.sock->BoundAddress(&address, &port));
    EXPECT_EQ(IpToText(address), "127.0.0.1") << "not every interface";
    ASSERT_NE(port, 0);
    // A listening server already counts as connected, with no client there yet.
    EXPECT_EQ(server.sock->Connected(), 1);

    std::vector<std::unique_ptr<winlib::Socket>> peers;
    for (int i = 0; i < 9; ++i) {
        peers.push_back(Peer(port));
        // Waiting after each peer fixes the numbering: the peer at position i gets the index i +
        // 1, and the checks below rely on it.
        ASSERT_TRUE(PumpUntil([&] { return server.sock->ListClients(nullptr) == i + 1; })) << "client " << i + 1;
    }
    ClientRecord records[10];
    ASSERT_EQ(server.sock->ListClients(records), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(records[i].index, i + 1);
        EXPECT_STREQ(records[i].address, "127.0.0.1");
        EXPECT_EQ(records[i].active, i == 0) << "the first accepted client is active";
    }
    EXPECT_EQ(server.term->state, 1);

    // The tenth is accepted, logged and closed at once.
    auto tenth = Peer(port);
    char byte;
    // The wait is for the accept report, which appears in the list for the refused connection too,
    // with -1 in place of an index.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> g(server.term->lock);
        return server.term->accepted.size() == 10;
    }));
    EXPECT_EQ(server.term->accepted.back(), std::make_pair(kLoopback, -1L));
    // A result of 0 is TCP's orderly end of the connection; a reset would come back as an error.
    EXPECT_EQ(tenth->Receive(&byte, 1), 0) << "closed by the server";
    EXPECT_EQ(server.sock->ListClients(nullptr), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(server.term->accepted[i], std::make_pair(kLoopback, static_cast<long>(i + 1)));
    EXPECT_TRUE(PumpUntil([&] { return server.term->HasLine("Accept connection from 127.0.0.1, (id=9)"); }));
    EXPECT_TRUE(server.term->HasLine("Accept connection from 127.0.0.1, (id=-1)"));
}

TEST_F(SocketTest, ClosingTheActiveClientMakesTheHighestRemainingActive)
{
    Pair server;
    server.sock->Listen(0);
    std::uint16_t port = 0;
    ASSERT_TRUE(server.sock->BoundAddress(nullptr, &port));
    std::vector<std::unique_ptr<winlib::Socket>> peers;
    for (int i = 0; i < 5; ++i) {
        peers.push_back(Peer(port));
        ASSERT_TRUE(PumpUntil([&] { return server.sock->ListClients(nullptr) == i + 1; }));
    }
    // Clients 2 and 4 leave: 1, 3 and 5 stay.
    peers[1]->Close();
    // Positions and client indexes differ by one: peers[3] is client 4.
    peers[3]->Close();
    ASSERT_TRUE(PumpUntil([&] { return server.sock->ListClients(nullptr) == 3; }));
    EXPECT_TRUE(server.sock->HasClient(3) && server.sock->HasClient(5) && server.sock->HasClient(1));
    // Client 3 is made active and then leaves. Of the remaining 1 and 5 the higher one takes over,
    // not the one that came first.
    server.sock->SetActiveClient(3);
    EXPECT_EQ(server.sock->ActiveIndex(), 3);
    peers[2]->Close();
    ASSERT_TRUE(PumpUntil([&] { return !server.sock->HasClient(3); }));
    EXPECT_EQ(server.sock->ActiveIndex(), 5);
    peers[0]->Close();
    peers[4]->Close();
    ASSERT_TRUE(PumpUntil([&] { return server.sock->ListClients(nullptr) == 0; }));
    EXPECT_EQ(server.term->state, 0) << "the last client gone";
    // Index 0 means that no client is active; real clients start at 1.
    EXPECT_EQ(server.sock->ActiveIndex(), 0);
    char title[200] = {};
    GetWindowTextA(server.term->GetHwnd(), title, sizeof title);
    EXPECT_NE(std::string(title).find("Listen Olvantrix soc drive 2.01"), std::string::npos) << title;
    // Losing all clients changes the reported state to 0, but the server itself stays connected,
    // ready for new ones.
    EXPECT_EQ(server.sock->Connected(), 1) << "still listening";
}

TEST_F(SocketTest, FramedMessagesArrivePerClientWholeAndWithTheirPrefix)
{
    Pair server;
    server.sock->Listen(0);
    std::uint16_t port = 0;
    ASSERT_TRUE(server.sock->BoundAddress(nullptr, &port));
    auto a = Peer(port);
    ASSERT_TRUE(PumpUntil([&] { return server.sock->ListClients(nullptr) == 1; }));
    auto b = Peer(port);
    ASSERT_TRUE(PumpUntil([&] { return server.sock->ListClients(nullptr) == 2; }));

    // The second byte counts what follows the first: 5 bytes here, 6 in the text message with its
    // five letters. The last byte of the frame is the low byte of the sum of the others: AA + 05 +
    // 02 + 01 + 10 ends in C2.
    const std::uint8_t frame[] = {0xAA, 0x05, 0x02, 0x01, 0x10, 0xC2};
    const std::uint8_t text[] = {0x23, 0x06, 'h', 'e', 'l', 'l', 'o'};
    std::uint8_t longMessage[kMaxLongMessage];
    const std::uint8_t payload[] = {1, 2, 3};
    const int longLength = EncodeLongMessage(0x66, 5, payload, 3, longMessage);
    // Client 1 sends the frame cut in two, client 2 a text and a long message.
    ASSERT_EQ(a->Send(frame, 2), 2);
    // The pause lets the reader take the first two bytes on their own. It has to keep them for
    // this client until the rest comes, while the other client's bytes arrive in between.
    Sleep(50);
    ASSERT_EQ(a->Send(frame + 2, 4), 4);
    ASSERT_EQ(b->Send(text, sizeof text), static_cast<int>(sizeof text));
    ASSERT_EQ(b->Send(longMessage, longLength), longLength);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> g(server.term->lock);
        return !server.term->data.empty() && !server.term->longs.empty();
    }));
    std::vector<ProbeTer::Got> got = server.term->Data();
    // A single record shows that the two parts were joined. The text and the long message of
    // client 2 aren't in this list either; they go to OnTextMessage and OnLongMessage.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].client, 1);
    EXPECT_EQ(got[0].bytes, std::string(reinterpret_cast<const char *>(frame), sizeof frame));
    EXPECT_EQ(server.term->longs[0].client, 2);
    EXPECT_EQ(server.term->longs[0].bytes, std::string("\x05\x01\x02\x03", 4));
    EXPECT_TRUE(PumpUntil([&] { return server.term->HasLine("2: hello"); }));
    EXPECT_EQ(server.term->texts, 1);

    // Sending to one client reaches only that one.
    server.sock->SendMessage(0x66, 7, payload, 3, 2);
    std::uint8_t in[16];
    // A long message has four bytes before its data: 0x66, two for the length and the sub code.
    // With three bytes of data that makes 7, and the sub code is at position 3.
    ASSERT_EQ(b->Receive(in, sizeof in), 7);
    EXPECT_EQ(in[3], 7);
    // One byte over the limit is refused with -1 before anything is sent.
    EXPECT_EQ(server.sock->SendMessage(0x66, 7, longMessage, kMaxLongData + 1, 2), -1);

    // An impossible long message closes that client only.
    const std::uint8_t bad[] = {0x66, 0x01, 0x00, 0x00};
    // The length field reads 1, which is too small to be a message. The stream can't be followed
    // any further after that, so the connection goes, but client 2 must stay.
    ASSERT_EQ(a->Send(bad, 4), 4);
    ASSERT_TRUE(PumpUntil([&] { return !server.sock->HasClient(1); }));
    EXPECT_TRUE(server.sock->HasClient(2));
    EXPECT_TRUE(PumpUntil([&] { return server.term->HasLine("1: ### Length message error: 1"); }));
}

// ---- clients

// A one-connection TCP peer on 127.0.0.1 that accepts on its own thread.
struct Listener {
    Listener()
    {
        // Listening starts in the constructor, so a client can connect as soon as the object
        // exists.
        EXPECT_TRUE(sock.Create(SOCK_STREAM, kLoopback, 0));
        EXPECT_TRUE(sock.Listen(5));
        sock.GetSockName(nullptr, &port);
    }
    std::unique_ptr<winlib::Socket> AcceptOne()
    {
        auto c = std::make_unique<winlib::Socket>();
        // Blocks on the thread that calls it. Tests may call Connect first on that same thread,
        // because the system completes the connection in the backlog before Accept picks it up.
        EXPECT_TRUE(sock.Accept(*c, nullptr));
        return c;
    }
    winlib::Socket sock;
    std::uint16_t port = 0;
};

TEST_F(SocketTest, PeerCloseIsReportedOnceAndTheReaderThenRests)
{
    Listener l;
    Pair client;
    // With the report held back the socket isn't disconnected, so its reader faces an ended
    // connection. A receive on it returns at once each time, which is where a reader could begin
    // to spin.
    client.term->holdCloses = true;
    client.sock->Connect("127.0.0.1", l.port, 1, 0, 0, MySocket::kFramed);
    ASSERT_EQ(client.sock->Connected(), 1);
    auto peer = l.AcceptOne();
    const std::uint8_t frame[] = {0xAA, 0x03, 0x01, 0xAE};
    peer->Send(frame, 4);
    ASSERT_TRUE(PumpUntil([&] { return client.term->Data().size() == 1; }));
    peer->Close();
    ASSERT_TRUE(PumpUntil([&] { return client.term->closes == 1; }));
    EXPECT_EQ(client.term->state, 0);

    // The handle gives access to the reader's own processor time, so the measurement isn't
    // disturbed by other threads of the process.
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, client.sock->ReaderThreadId());
    ASSERT_NE(thread, nullptr);
    auto cpu = [&] {
        FILETIME c, e, k, u;
        GetThreadTimes(thread, &c, &e, &k, &u);
        // Kernel and user time are added, each put together from two 32-bit halves; a spinning
        // reader would spend much of its time inside the kernel.
        return (static_cast<ULONGLONG>(k.dwHighDateTime) << 32 | k.dwLowDateTime) +
               (static_cast<ULONGLONG>(u.dwHighDateTime) << 32 | u.dwLowDateTime);
    };
    const ULONGLONG before = cpu();
    Sleep(1000);
    PumpMessages();
    const ULONGLONG used = cpu() - before;
    CloseHandle(thread);
    EXPECT_LT(used, 1000000u) << "100 ns units: a reader that spins uses far more than 0.1 s in 1 s";
    EXPECT_EQ(client.term->closes, 1);

    // The terminal's handling of the close then disconnects the socket.
    client.term->holdCloses = false;
    // Stands in for the report that was swallowed. Its lParam must carry the current generation,
    // which ties the report to this connection.
    PostMessageA(client.term->GetHwnd(), UM_SOCKET_CLOSED, 0, static_cast<LPARAM>(client.sock->Generation()));
    ASSERT_TRUE(PumpUntil([&] { return client.sock->Connected() == 0; }));
    // A stale report (an older connection) names nothing.
    client.sock->Connect("127.0.0.1", l.port, 1, 0, 0, MySocket::kFramed);
    auto peer2 = l.AcceptOne();
    // A report can still be in the queue when a new connection is up. With the generation one
    // lower it belongs to the old connection and must not close the new one.
    PostMessageA(client.term->GetHwnd(), UM_SOCKET_CLOSED, 0, static_cast<LPARAM>(client.sock->Generation() - 1));
    PumpMessages();
    EXPECT_EQ(client.sock->Connected(), 1);
}

TEST_F(SocketTest, UdpRecordsOnlyFromTheConnectedPort)
{
    winlib::Socket device, other;
    ASSERT_TRUE(device.Create(SOCK_DGRAM, kLoopback, 0));
    ASSERT_TRUE(other.Create(SOCK_DGRAM, kLoopback, 0));
    std::uint16_t devicePort = 0;
    device.GetSockName(nullptr, &devicePort);
    Pair client;
    // The client's socket takes datagrams from the connected port only, although both senders
    // share the address 127.0.0.1.
    client.sock->Connect("127.0.0.1", devicePort, 1, 0, 1, MySocket::kUdpRecords);
    ASSERT_EQ(client.sock->Connected(), 1);
    EXPECT_TRUE(client.term->Errors().empty()) << "no option error on a datagram socket";
    const sockaddr_in to = winlib::MakeAddress(kLoopback, static_cast<std::uint16_t>(client.sock->LocalPort()));
    // Longer than the 256 bytes a record keeps. The bytes count up and start again at 0 after 255,
    // so data[255] == 255 shows that the first 256 were kept in order.
    std::vector<std::uint8_t> big(300);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(other.SendTo("stranger", 8, to), 8);
    ASSERT_EQ(device.SendTo(big.data(), 300, to), 300);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> g(client.term->lock);
        return !client.term->datagrams.empty();
    }));
    // The stranger's datagram went first and the one reader takes them in
    // order, so it was already dropped; the pause only gives a wrongly kept
    // one a chance to show (a loaded machine can hide the fault, never fail
    // a sound reader).
    Sleep(200);
    // Held to the end of the test, since r refers into the vector and not to a copy.
    std::lock_guard<std::mutex> g(client.term->lock);
    ASSERT_EQ(client.term->datagrams.size(), 1u);
    const UdpPacketRecord &r = client.term->datagrams[0];
    EXPECT_EQ(r.length, 256);
    EXPECT_EQ(r.port, devicePort);
    EXPECT_STREQ(r.source, "127.0.0.1");
    EXPECT_EQ(r.data[255], 255);
}

TEST_F(SocketTest, RefusedConnectIsReportedAndRetriedByTheReconnectTimer)
{
    const std::uint16_t port = ClosedPort();
    Pair client;
    client.sock->SetReconnectPeriod(100);
    client.sock->Connect("127.0.0.1", port, 1, 0, 0, MySocket::kFramed);
    EXPECT_EQ(client.sock->Connected(), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.term->HasLine("The attempt to connect was rejected"); }));
    // 10061 is WSAECONNREFUSED, the answer of a port on which nothing listens. Exactly one error
    // is expected, as automatic reconnecting is still off.
    EXPECT_EQ(client.term->Errors(), std::vector<int>{10061});
    client.sock->SetAutoReconnect(true);
    // Both conditions are needed: the hook shows that the timer started an attempt, the second
    // error that the attempt went as far as the network.
    ASSERT_TRUE(PumpUntil([&] { return client.term->reconnects >= 1 && client.term->Errors().size() >= 2; }));
    // Once something listens there, a tick connects.
    winlib::Socket l;
    // Takes the very port that refused before, so the next tick can succeed without any change to
    // the client.
    ASSERT_TRUE(l.Create(SOCK_STREAM, kLoopback, port));
    ASSERT_TRUE(l.Listen(5));
    ASSERT_TRUE(PumpUntil([&] { return client.sock->Connected() == 1; }));
    client.sock->SetAutoReconnect(false);
}

TEST_F(SocketTest, TeardownWhileThePeerSends)
{
    Listener l;
    std::atomic<bool> done{false};
    // The peer floods every connection it gets until the link goes.
    std::thread flood([&] {
        // Serves one connection after another. The inner loop ends when Send fails, which is how
        // the thread notices that a terminal has gone, and it then waits for the next one.
        while (!done) {
            auto c = std::make_unique<winlib::Socket>();
            if (!l.sock.Accept(*c, nullptr))
                break;
            std::uint8_t frames[600];
            // A hundred frames of 6 bytes fill the 600 byte buffer. The last byte of each is just
            // the number again and not a sum, and the framed cycles below still expect data from
            // them.
            for (int i = 0; i < 100; ++i) {
                frames[i * 6] = 0xAA;
                frames[i * 6 + 1] = 5;
                std::memset(frames + i * 6 + 2, i, 4);
            }
            while (!done && c->Send(frames, sizeof frames) > 0) {
            }
        }
    });
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string file = std::string(dir) + "tavi_socwin_test.sav";
    for (int cycle = 0; cycle < 200; ++cycle) {
        // The terminal deletes itself during SaveAndClose, so t must not be used after that call.
        // The socket is deleted by hand.
        ProbeTer *t = new ProbeTer(winlib::Lifetime::DeletesItself);
        ASSERT_NE(t->Create("socket", WS_OVERLAPPEDWINDOW, RECT{30, 30, 400, 300}), nullptr);
        MySocket *s = new MySocket("dlgsocwin", t, 1);
        s->Connect("127.0.0.1", l.port, 1, 0, 0, cycle % 2 ? MySocket::kRaw : MySocket::kFramed);
        ASSERT_EQ(s->Connected(), 1) << "cycle " << cycle;
        // Waits without pumping. The data come straight from the reader thread, and window
        // messages are still in the queue when the teardown starts, which is the situation under
        // test.
        ASSERT_TRUE(test_wait::WaitUntil([&] { return !t->Data().empty(); })) << "cycle " << cycle;
        s->SaveAndClose(true, file.c_str());  // the terminal goes while data arrive
        delete s;
        // Clears messages that earlier windows left behind, so they don't pile up over 200 cycles.
        PumpMessages();
    }
    // Has to be set before the last connect: the accept wakes, the inner loop sees done and the
    // outer one ends. The other way round the thread could go back into Accept and the join would
    // never return.
    done = true;
    winlib::Socket last;  // wakes the accept
    last.Create(SOCK_STREAM, kLoopback, 0);
    last.Connect(winlib::MakeAddress(kLoopback, l.port), 10000, nullptr, nullptr, nullptr);
    // The thread uses l and done by reference, so it must have ended before they go out of scope.
    flood.join();
    DeleteFileA(file.c_str());
}

// ---- the setup dialog and the pictures

TEST_F(SocketTest, SetupDialogChecksInputKeepsItsFieldsAndFollowsTheMode)
{
    // A file left from an earlier run would replace the defaults localhost and 4000 that are
    // checked first.
    RemoveSettingsFile(kNetSetupFileName);
    Pair pair;
    pair.term->ShowWindow(SW_SHOW);
    pair.sock->ShowSetupDialog();
    NetSetDlg *d = pair.sock->SetupDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->ServerChecked());
    EXPECT_STREQ(d->Field(NetSetDlg::kFieldAddress)->Text(), "localhost");
    EXPECT_STREQ(d->Field(NetSetDlg::kFieldPort)->Text(), "4000");

    // Typed values that can't be right are refused before any connect.
    d->Field(NetSetDlg::kFieldAddress)->SetText("256.1.1.1");
    // 256 doesn't fit into one part of an IPv4 address, and 70000 is above the highest port 65535.
    // Both show up as a line in the terminal, and the socket stays unconnected.
    d->OnConnect();
    EXPECT_TRUE(PumpUntil([&] { return pair.term->HasLine("Address not valid: \"256.1.1.1\""); }));
    d->Field(NetSetDlg::kFieldAddress)->SetText("127.0.0.1");
    d->Field(NetSetDlg::kFieldPort)->SetText("70000");
    d->OnConnect();
    EXPECT_TRUE(PumpUntil([&] { return pair.term->HasLine("Port not valid: \"70000\""); }));
    EXPECT_EQ(pair.sock->Connected(), 0);

    // A connect from the dialog to a listener.
    Listener l;
    // The port field takes text, so the number the system gave the listener is typed in as a user
    // would.
    d->Field(NetSetDlg::kFieldPort)->SetText(std::to_string(l.port).c_str());
    d->OnConnect();
    ASSERT_EQ(pair.sock->Connected(), 1);
    EXPECT_STREQ(d->StatusText(), "Connect    ");
    auto peer = l.AcceptOne();
    // The second byte is 12: itself and the eleven characters of the text.
    const std::uint8_t hello[] = {0x23, 0x0C, 'p', 'e', 'e', 'r', ' ', 's', 'a', 'y', 's', ' ', 'h'};
    peer->Send(hello, sizeof hello);
    ASSERT_TRUE(PumpUntil([&] { return pair.term->HasLine("peer says h"); }));

    // The fields are drawn again and the queue is emptied, so that the pictures taken from the
    // screen show finished windows.
    d->Field(NetSetDlg::kFieldAddress)->Redraw();
    d->Field(NetSetDlg::kFieldPort)->Redraw();
    PumpMessages();
    RECT rc;
    GetClientRect(pair.term->GetHwnd(), &rc);
    Dib term(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(pair.term->GetHwnd(), &term));
    EXPECT_TRUE(testing_support::SaveArtifact(term, "socket_terminal.bmp"));
    GetClientRect(d->GetHwnd(), &rc);
    Dib dlg(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(d->GetHwnd(), &dlg));
    EXPECT_TRUE(testing_support::SaveArtifact(dlg, "net_setup_dialog.bmp"));

    // Close: the file keeps the history and the port.
    PostMessageA(d->GetHwnd(), WM_CLOSE, 0, 0);
    // The dialog object goes with its window. After this wait d is stale and has to be fetched
    // again from SetupDialog.
    ASSERT_TRUE(PumpUntil([&] { return pair.sock->SetupDialog() == nullptr; }));
    pair.sock->ShowSetupDialog();
    d = pair.sock->SetupDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->Field(NetSetDlg::kFieldAddress)->Text(), "127.0.0.1");
    EXPECT_STREQ(d->Field(NetSetDlg::kFieldPort)->Text(), std::to_string(l.port).c_str());
    EXPECT_EQ(d->History().Model().Count(), 1);

    // After a listen the next dialog opens in server mode, after a
    // disconnect in client mode.
    d->SelectServer();
    // A port that was free a moment ago lets the listen succeed. A fixed number could be taken
    // already by another program.
    d->Field(NetSetDlg::kFieldPort)->SetText(std::to_string(ClosedPort()).c_str());
    d->OnConnect();
    EXPECT_STREQ(d->StatusText(), "Listen    ");
    PostMessageA(d->GetHwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return pair.sock->SetupDialog() == nullptr; }));
    pair.sock->ShowSetupDialog();
    d = pair.sock->SetupDialog();
    // The mode isn't chosen again here; the new dialog takes it from the socket's last action.
    EXPECT_TRUE(d->ServerChecked());
    d->OnDisconnect();
    EXPECT_EQ(pair.sock->Connected(), 0);
    PostMessageA(d->GetHwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return pair.sock->SetupDialog() == nullptr; }));
    pair.sock->ShowSetupDialog();
    d = pair.sock->SetupDialog();
    EXPECT_FALSE(d->ServerChecked());
    EXPECT_FALSE(pair.term->HasLine("thread does not"));
    pair.sock->SaveAndClose(false, nullptr);
    // Removes what this test stored, so that later runs begin with the defaults again.
    RemoveSettingsFile(kNetSetupFileName);
    RemoveSettingsFile("socwin.sav");
}

}  // namespace
}  // namespace tavi
