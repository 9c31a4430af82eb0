/*
 * Runs a TCP or UDP connection for a terminal window, as a client, as a listening server or as one
 * client a server has accepted. Connect and Accept start a reader thread for a socket; it reads
 * blocks and hands them to the terminal as framed messages, raw bytes or datagram records. A
 * server keeps itself in entry 0 of its client table and accepted clients in 1 to 9. The receive
 * lock covers delivery and the terminal pointer, the table lock the client table, the send lock
 * each send. A reader is told to stop before its socket is closed.
 */
#include "tavi/windows/socket/my_socket.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/winlib/window.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/socket/socket_text.h"
#include "tavi/windows/socketterm/appl_ter.h"
#include "tavi/windows/socketterm/net_set_dlg.h"

namespace tavi {

// Indexed by the protocol number: 0 is TCP, 1 is UDP.
const SocketProtocol SocketProtocols[2] = {{"TCP", SOCK_STREAM}, {"UDP", SOCK_DGRAM}};

namespace {

using namespace socket_colors;
constexpr int kAcceptRetries = 50;
constexpr DWORD kSendTimeoutMs = 10000;

// One counter for all sockets, so two readers started one after the other don't share a number
// even when they use the same client index.
std::atomic<std::uint32_t> g_generation{0};

// The wait a receiver left to the reader of this thread (WaitAfterDelivery).
struct DeliveryWait {
    // Shared ownership keeps the event handle alive until the reader's wait on it has ended.
    std::shared_ptr<void> event;
    DWORD ms = 0;
};
// One per thread: a wait requested during a delivery holds up the reader that made the delivery
// and no other.
thread_local DeliveryWait t_deliveryWait;

std::uint32_t NextGeneration()
{
    std::uint32_t g = ++g_generation;
    // Zero is skipped when the counter wraps, because CloseClient takes 0 as "whichever client is
    // there" and ClientGeneration returns it for no client.
    if (g == 0)
        g = ++g_generation;
    return g;
}

std::string Now(const char *format)
{
    // The formatted text and its terminator must fit these 40 bytes; the date and time form used
    // here takes 17 characters.
    char buf[40];
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_s(&tmv, &t);
    std::strftime(buf, sizeof buf, format, &tmv);
    return buf;
}

}  // namespace

// The notifications of a listening socket arrive here, on the thread that
// made it (the terminal's).
class SocketNotifyWindow : public winlib::Window {
public:
    explicit SocketNotifyWindow(MySocket &owner) : owner_(owner)
    {
        // A message-only window: it is not shown and gets no broadcasts, but needs its thread's
        // message loop to run for notifications to arrive.
        Create(0, nullptr, "", 0, 0, 0, 0, 0, HWND_MESSAGE);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != UM_SOCKET_NOTIFY)
            return Window::WindowProc(message, wParam, lParam);
        // Winsock packs both values into lParam: the error in the high word, the event in the low
        // word.
        const int error = WSAGETSELECTERROR(lParam);
        switch (WSAGETSELECTEVENT(lParam)) {
        case FD_ACCEPT:
            owner_.OnAccept(error);
            break;
        case FD_CLOSE:
            owner_.OnClose(error);
            break;
        case FD_CONNECT:
            owner_.OnConnect(error);
            break;
        case FD_READ:
            owner_.OnReceive(error);
            break;
        case FD_OOB:
            owner_.OnOutOfBandData(error);
            break;
        default:
            break;
        }
        return 0;
    }

private:
    MySocket &owner_;
};

// Hands what the reassembler finds to the terminal (receive lock held).
class MySocket::Sink : public FramingSink {
public:
    Sink(MySocket &s, ApplTer &t) : s_(s), t_(t) {}
    void OnLongMessage(std::uint8_t sub, const std::uint8_t *data, std::int32_t n) override
    {
        t_.OnLongMessage(s_.clientIndex_, data, sub, n);
    }
    void OnTextMessage(const char *text, std::int32_t n) override
    {
        // The text is taken by its length and not by a terminator. The prefix, such as "3: ",
        // tells which client sent the line and is empty for index 0.
        std::string line = std::string(s_.prefix_) + std::string(text, static_cast<std::size_t>(n));
        t_.PostLine(line.c_str(), kText, 1);
        t_.OnTextMessage();
    }
    void OnTextLengthError(std::int32_t n) override
    {
        t_.PostLine((s_.prefix_ + FormatString("### Length message error: %ld", static_cast<long>(n))).c_str(), kError,
                    1);
    }
    void OnFrame(const std::uint8_t *bytes, std::int32_t n) override
    {
        // Index 0 is the terminal's own connection; data of an accepted client carries its index
        // so that the terminal can tell the senders apart.
        if (s_.clientIndex_ == 0)
            t_.OnReceive(bytes, n);
        else
            t_.OnClientData(s_.clientIndex_, bytes, n);
    }
    void OnBadCode(std::uint8_t code) override
    {
        t_.PostLine((s_.prefix_ + FormatString("### Messge code error: %02x", code)).c_str(), kError, 1);
        t_.OnBadMessageCode(code);
    }
    void OnProtocolError(std::int32_t field) override
    {
        t_.PostLine((s_.prefix_ + FormatString("### Length message error: %ld", static_cast<long>(field))).c_str(),
                    kError, 1);
    }

private:
    MySocket &s_;
    ApplTer &t_;
};

MySocket::MySocket(const char *setupDialogClass, ApplTer *terminal, int becomeTerminalSocket)
    : terminal_(terminal), setupDialogClass_(setupDialogClass)
{
    // Listening is limited to this machine until SetListenAddress chooses another address.
    listenAddress_ = TextToIp("127.0.0.1");
    // Entry 0 is the socket itself, so SendToClient(0, ...) sends on its own connection. Loops
    // that delete or list clients start at 1 for this reason.
    clients_[0] = this;
    // An accepted client reports nothing yet: its server reports the
    // connection once the client is running.
    if (terminal && becomeTerminalSocket) {
        terminal->SetSocket(this);
        NotifyConnection(0);
    }
}

MySocket::~MySocket()
{
    // Comes first because the reader writes into the buffers and records freed below.
    Disconnect();
    if (clientIndex_ == 0)
        DeleteClients();
    // The terminal may have been given another socket in the meantime; that one is left in place.
    if (terminal_ && terminal_->Socket() == this)
        terminal_->SetSocket(nullptr);
    delete notify_;
    delete[] udpRecords_;
    delete[] clientBuffer_;
}

// ---- helpers

void MySocket::PostToTerminal(UINT message, WPARAM wParam, LPARAM lParam) const
{
    // Posted rather than sent, so a reader thread doesn't wait for the terminal's thread, which
    // may itself be waiting for that reader to stop. Without a window the message is dropped.
    if (terminal_ && terminal_->GetHwnd())
        ::PostMessageA(terminal_->GetHwnd(), message, wParam, lParam);
}

void MySocket::PostLine(const char *text, COLORREF colour, std::int32_t kind)
{
    if (terminal_)
        terminal_->PostLine(text, colour, kind);
}

void MySocket::SetDestination(const char *host, std::int32_t port)
{
    CopyText(hostText_, sizeof hostText_, host);
    port_ = port;
    addresses_[0].sin_family = AF_INET;
    // The address structure takes the port in network byte order; port_ keeps it in host order for
    // texts and comparisons.
    addresses_[0].sin_port = htons(static_cast<u_short>(port));
}

bool MySocket::LookupHost(const char *host)
{
    // A dotted address is taken as it stands: no name service is asked,
    // forward or reverse.
    std::uint32_t word = 0;
    if (ParseIpAddress(host, &word)) {
        addresses_[0].sin_addr.s_addr = word;
        return true;
    }
    // Blocks until the name service answers. The result belongs to Winsock and is overwritten by
    // later calls, so the address is copied out below.
    hostent *entry = gethostbyname(host);
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
        PostToTerminal(UM_NET_ERROR, static_cast<WPARAM>(WSAGetLastError()), 0);
        return false;
    }
    std::memcpy(&addresses_[0].sin_addr, entry->h_addr_list[0], 4);
    return true;
}

void MySocket::SetListenAddress(const char *dotted)
{
    // Text that isn't a dotted address leaves the old one in force. A change takes effect at the
    // next Listen.
    std::uint32_t word = 0;
    if (ParseIpAddress(dotted, &word))
        listenAddress_ = word;
}

bool MySocket::BoundAddress(std::uint32_t *address, std::uint16_t *port) const
{
    return socket_.IsValid() && socket_.GetSockName(address, port);
}

// ---- connection

void MySocket::Connect(const char *host, std::int32_t port, std::int32_t noDelay, std::int16_t localPort,
                       std::int16_t protocol, std::int32_t readerMode)
{
    // Copies first: host may be this socket's own host text.
    char hostCopy[kHostTextSize];
    CopyText(hostCopy, sizeof hostCopy, host);
    // The number indexes SocketProtocols below, so anything but 0 or 1 falls back to TCP.
    if (protocol < 0 || protocol > 1)
        protocol = 0;
    UpdateTitle("");
    readerMode_ = readerMode;
    PostLine(FormatString("%s: Connecting: %s:%ld (press 'Esc' to abort)", SocketProtocols[protocol].name, hostCopy,
                          static_cast<long>(port))
                 .c_str(),
             kEvent, 0);
    // Clients and the old reader must be gone before the destination, protocol and records they
    // use are changed.
    DisconnectAll();
    SetDestination(hostCopy, port);
    noDelay_ = noDelay;
    if (setupDialog_)
        setupDialog_->ShowConnecting();
    if (readerMode == kUdpRecords) {
        // The ring is allocated once and kept for later connections. It must exist before
        // CompleteConnect starts the reader.
        if (!udpRecords_)
            udpRecords_ = new UdpPacketRecord[kUdpRingSize]();
        udpIndex_ = 0;
    }
    int error = 0;
    protocol_ = protocol;
    // The cast restores ports above 32767, which arrive as negative 16-bit values: -15536 becomes
    // 50000. Port 0 lets the system choose.
    if (!winlib::StartWinsock(&error) ||
        !socket_.Create(SocketProtocols[protocol].type, INADDR_ANY, static_cast<std::uint16_t>(localPort))) {
        // error holds a failed Winsock start; when it is still 0 the socket call failed and its
        // code is the thread's last error.
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error ? error : WSAGetLastError()), 0);
    } else {
        std::uint16_t bound = 0;
        // Asks for the port really bound, which differs from the requested one when that was 0.
        socket_.GetSockName(nullptr, &bound);
        localPort_ = bound;
        if (LookupHost(hostCopy)) {
            CompleteConnect();
            // A failed connect closed the socket (and was reported). A
            // datagram socket has no no-delay option.
            if (socket_.IsValid())
                SetOption(protocol_ == 0 ? TCP_NODELAY : SO_BROADCAST, protocol_ == 0 ? noDelay : 1);
        }
    }
    if (setupDialog_)
        setupDialog_->ShowResult();
}

void MySocket::Pump(void *context) { static_cast<MySocket *>(context)->OnMessagePending(); }

// Called while the connect waits, to keep the terminal and the setup dialog alive. Each call takes
// at most one message for each of the two windows.
void MySocket::OnMessagePending()
{
    MSG msg;
    if (terminal_ && terminal_->GetHwnd() && PeekMessageA(&msg, terminal_->GetHwnd(), 0, 0, PM_REMOVE)) {
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            // The timer goes too, so that an aborted attempt isn't started again by automatic
            // reconnecting. cancel_ is what socket_.Connect was given to watch.
            terminal_->KillTimer(kReconnectTimer);
            cancel_ = true;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (setupDialog_ && setupDialog_->GetHwnd() && PeekMessageA(&msg, setupDialog_->GetHwnd(), 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void MySocket::CompleteConnect()
{
    std::string text;
    if (addresses_[0].sin_addr.s_addr == INADDR_BROADCAST) {
        UpdateTitle("broadcast");
        text = "Socket is in broadcast mode";
    } else {
        if (terminal_)
            terminal_->SetTimer(kSpinnerTimer, 100);
        // Cleared for each attempt; an Esc left over from an earlier one would abort this one too.
        cancel_ = false;
        const int error = socket_.Connect(addresses_[0], connectTimeoutMs_, &MySocket::Pump, this, &cancel_);
        if (terminal_)
            terminal_->KillTimer(kSpinnerTimer);
        if (error != 0) {
            PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error), 0);
            // Closing the socket is also the signal to Connect, which sets no option on an invalid
            // socket.
            socket_.Close();
            SetConnected(0);
            return;
        }
        SetConnected(1);
        UpdateTitle("connected");
        text = FormatString("Socket is connect to %s:%ld %s", hostText_, static_cast<long>(port_),
                            SocketProtocols[protocol_].name);
    }
    PostLine(text.c_str(), kState, 0);
    activeIndex_ = 0;
    if (!readerRunning_)
        StartReader(THREAD_PRIORITY_NORMAL);
    NotifyConnection(1);
}

void MySocket::Listen(std::int32_t port)
{
    int error = 0;
    DisconnectAll();
    protocol_ = 0;
    bool ok = winlib::StartWinsock(&error) &&
              socket_.Create(SOCK_STREAM, listenAddress_, static_cast<std::uint16_t>(port));
    if (ok) {
        if (!notify_)
            notify_ = new SocketNotifyWindow(*this);
        // The accept notifications go to the window's thread, so Accept and the changes it makes
        // to the client table run there.
        ok = socket_.Listen(5) && notify_->GetHwnd() &&
             socket_.AsyncSelect(notify_->GetHwnd(), UM_SOCKET_NOTIFY, FD_ACCEPT | FD_CLOSE);
    }
    if (!ok) {
        // The error is read before Close, which may change the thread's last error.
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error ? error : WSAGetLastError()), 0);
        socket_.Close();
        if (setupDialog_)
            setupDialog_->ShowResult();
        return;
    }
    std::uint16_t bound = 0;
    // With port 0 the system chose one; both port fields then show the real number.
    socket_.GetSockName(nullptr, &bound);
    port_ = bound;
    localPort_ = bound;
    // A listening socket has no reader, so it doesn't get its number from StartReader.
    generation_ = NextGeneration();
    SetConnected(1);
    PostToTerminal(UM_SOCKET_LISTEN, 0, 0);
    if (setupDialog_)
        setupDialog_->SetStatus(4);
    UpdateTitle("Listen");
}

void MySocket::StartReader(int priority)
{
    closeReported_ = false;
    reassembler_.Reset();
    generation_ = NextGeneration();
    // An accepted socket inherits the listener's window notifications. Left on, a client's
    // FD_CLOSE could reach the listener's window and be reported as the listener's own close.
    socket_.AsyncSelect(nullptr, 0, 0);
    readerRunning_ = true;
    // StopReader joins the thread when this flag is set, so it is cleared again if no thread was
    // started.
    if (!reader_.Start(&MySocket::ReaderBody, this, priority))
        readerRunning_ = false;
}

void MySocket::SetClientIndex(std::int32_t n)
{
    // Must be set before StartReader: RunReader picks its buffer by the index, and an accepted
    // client's buffer is allocated here.
    clientIndex_ = n;
    if (n > 0) {
        std::snprintf(prefix_, sizeof prefix_, "%ld: ", static_cast<long>(n));
        if (!clientBuffer_)
            clientBuffer_ = new std::uint8_t[kClientBufferSize];
    } else {
        prefix_[0] = '\0';
    }
}

void MySocket::SetOption(int option, int value)
{
    // The level follows the protocol, so with TCP this takes TCP options only. Accept therefore
    // sets SO_SNDBUF directly on the socket.
    const int level = protocol_ == 0 ? IPPROTO_TCP : SOL_SOCKET;
    if (!socket_.SetSockOpt(level, option, value))
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(WSAGetLastError()), 0);
}

void MySocket::SetAutoReconnect(bool on)
{
    // Setting the same state again returns here, so a running timer isn't started afresh. Without
    // a terminal window only the flag is kept.
    if ((autoReconnect_ != 0) == on)
        return;
    autoReconnect_ = on ? 1 : 0;
    if (!terminal_ || !terminal_->GetHwnd())
        return;
    if (on)
        terminal_->SetTimer(kReconnectTimer, reconnectPeriodMs_);
    else
        terminal_->KillTimer(kReconnectTimer);
}

void MySocket::SetConnected(std::int32_t flag)
{
    connected_ = flag;
    if (setupDialog_ && setupDialog_->GetHwnd())
        setupDialog_->ShowConnectionState(flag != 0);
}

void MySocket::NotifyConnection(std::int32_t state)
{
    reportedState_ = state;
    if (terminal_)
        terminal_->OnConnectionChanged(state);
}

// ---- reader

void MySocket::ReaderBody(WorkerControl &control, void *context)
{
    static_cast<MySocket *>(context)->RunReader(control);
}

void MySocket::RunReader(WorkerControl &control)
{
    // Built once, so that the start and end lines name the same connection even if the fields
    // change while the thread runs.
    const std::string who = clientIndex_ == 0
                                ? FormatString("ip=%s:%ld", IpToText(addresses_[0].sin_addr.s_addr).c_str(),
                                               static_cast<long>(port_))
                                : FormatString("id=%ld, (accept)", static_cast<long>(clientIndex_));
    {
        // The lock keeps terminal_ from being cleared between PostLine's test and its use.
        LockGuard g(receiveLock_);
        PostLine((Now("%d/%m/%y %H:%M:%S") + " Thread start:  " + who).c_str(), kThread, 0);
    }
    std::uint8_t *buffer = clientIndex_ > 0 ? clientBuffer_ : receiveBuffer_;
    // A local copy, because Connect stores the new mode before it has stopped the old reader.
    const int mode = readerMode_;
    bool failed = false;
    // After a close (or a stream that lost its message boundaries) the
    // close is reported once and the reader rests until it is stopped.
    auto closeAndRest = [&] {
        ReportClose();
        while (!control.Sleep(kWaitForever)) {
        }
    };
    // The reader waits for data or for its stop, whichever comes first: a
    // stop never depends on a blocked receive being woken by the close.
    WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT || !socket_.EventSelect(ready, FD_READ | FD_CLOSE)) {
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(WSAGetLastError()), 0);
        // Returns once a stop is requested, so the loop below isn't entered with an unusable
        // event.
        closeAndRest();
    }
    // The socket is read before the reader first waits, and again after
    // every block it got, until it has nothing more: what arrived before
    // the event was chosen (a client that sent at once while its accept
    // waited behind the close of another) signals no event of its own.
    bool poll = true;
    while (!control.StopRequested()) {
        if (!poll) {
            const HANDLE waits[2] = {control.WakeEvent(), ready};
            WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (control.StopRequested())
                break;
        }
        poll = false;
        // Resets the event before the receive. In the opposite order, data arriving between the
        // two calls would have its signal wiped and could lie unread.
        socket_.EnumNetworkEvents(ready);
        int n;
        sockaddr_in from{};
        if (mode == kUdpRecords)
            n = socket_.ReceiveFrom(buffer, kReceiveSize, &from);
        else
            n = socket_.Receive(buffer, kReceiveSize);
        // Tested again because a stop may have closed the socket during the receive; the result,
        // data included, is then dropped.
        if (control.StopRequested())
            break;
        // Nothing more to read: poll is still false, so the next round waits.
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        if ((mode == kUdpRecords || protocol_ == 1) && n < 0 && WSAGetLastError() == WSAECONNRESET) {
            poll = true;
            continue;  // a datagram's port was unreachable: not a close
        }
        // On a stream, 0 means the other side has finished sending; a negative result is an error.
        // Both end the connection.
        if (n <= 0) {
            closeAndRest();
            break;
        }
        poll = true;
        {
            LockGuard g(receiveLock_);
            // After SaveAndClose has detached the terminal, blocks are read and thrown away until
            // the reader is stopped.
            if (!terminal_)
                continue;
            if (mode == kFramed) {
                Sink sink(*this, *terminal_);
                // The failure is only noted here. Resting inside this block would hold the receive
                // lock until the stop and keep SaveAndClose waiting.
                failed = !reassembler_.Feed(buffer, static_cast<std::size_t>(n), sink);
            } else if (mode == kRaw) {
                terminal_->OnReceive(buffer, n);
            } else if (udpRecords_ && ntohs(from.sin_port) == static_cast<std::uint32_t>(port_)) {
                // Only datagrams from the destination's port get here. The record is part of the
                // ring, so it keeps its content until kUdpRingSize - 1 more have come and its turn
                // returns.
                UdpPacketRecord &r = udpRecords_[udpIndex_];
                IpToText(from.sin_addr.s_addr, r.source, sizeof r.source);
                r.port = ntohs(from.sin_port);
                // The record holds 256 bytes of data: a datagram of 300 bytes is cut to 256, and
                // length says 256.
                r.length = n > 256 ? 256 : n;
                std::memcpy(r.data, buffer, static_cast<std::size_t>(r.length));
                terminal_->OnDatagram(r);
                udpIndex_ = (udpIndex_ + 1) % kUdpRingSize;
            }
        }
        // Waits after the receive lock is released, so others can take it meanwhile. The stop
        // event is in the wait as well, and the request is cleared so that it holds up one block
        // only.
        if (t_deliveryWait.event) {
            const HANDLE waits[2] = {control.WakeEvent(), t_deliveryWait.event.get()};
            WaitForMultipleObjects(2, waits, FALSE, t_deliveryWait.ms);
            t_deliveryWait = DeliveryWait{};
        }
        if (failed) {
            closeAndRest();
            break;
        }
    }
    if (ready != WSA_INVALID_EVENT)
        WSACloseEvent(ready);
    LockGuard g(receiveLock_);
    PostLine((Now("%d/%m/%y %H:%M:%S") + "  Thread End: " + who).c_str(), kThread, 0);
}

void MySocket::ReportClose()
{
    LockGuard g(receiveLock_);
    // One report for each start of the reader; StartReader clears the flag.
    if (closeReported_ || !terminal_)
        return;
    closeReported_ = true;
    // The generation lets the receiver of this late message tell the closed client from a new one
    // with the same index, through CloseClient.
    PostToTerminal(UM_SOCKET_CLOSED, static_cast<WPARAM>(clientIndex_), static_cast<LPARAM>(generation_.load()));
    if (clientIndex_ == 0)
        NotifyConnection(0);
    else
        terminal_->CountClients();
}

void MySocket::StopReader(bool quiet)
{
    // The exchange lets one caller do the join; a second call finds false and returns after
    // closing the socket.
    const bool running = readerRunning_.exchange(false);
    // The stop word first: a reader woken by the close below must not use
    // the handle again (it may already name another socket).
    if (running)
        reader_.RequestStop();
    // Outside framed mode a stop asked for by this side is not to be reported as a close, so
    // ReportClose is silenced beforehand.
    if (readerMode_ != kFramed)
        closeReported_ = true;
    // Done even without a reader, since a listening socket has none but must still be closed.
    socket_.ShutDown(SD_BOTH);
    socket_.Close();
    if (!running)
        return;
    // No texts are handed to the worker, as the outcome is reported below, in the terminal or,
    // without one, in a message box.
    const WorkerThread::StopTexts none{nullptr, nullptr, nullptr};
    const WorkerThread::StopResult r = reader_.Stop(none);
    if (r == WorkerThread::Stopped || quiet)
        return;
    const char *text = r == WorkerThread::NotResponding ? "thread does not respond" : "thread does not want to die";
    if (terminal_)
        terminal_->PostLine(text, kText, 1);
    else
        ShowBox(r == WorkerThread::NotResponding ? "SOCKET thread does not respond"
                                                 : "SOCKET thread does not want to die",
                "", MB_OK, nullptr);
}

void MySocket::Disconnect()
{
    UpdateTitle("disconnected");
    SetConnected(0);
    StopReader();
    // Goes after the socket is closed, so that the socket has no notifications left to send to a
    // window that no longer exists.
    delete notify_;
    notify_ = nullptr;
}

void MySocket::DeleteClients()
{
    // Entry 0 stays null, because clients_[0] is this socket and must not be deleted here.
    MySocket *gone[10] = {};
    {
        LockGuard g(tableLock_);
        for (int i = 1; i <= kMaxClients; ++i) {
            gone[i] = clients_[i];
            clients_[i] = nullptr;
        }
    }
    // Outside the table lock: deleting a client joins its reader.
    for (MySocket *c : gone)
        delete c;
}

void MySocket::DisconnectAll()
{
    DeleteClients();
    Disconnect();
    // Goes back to the socket's own connection before the terminal refreshes its client list; the
    // title is written again below since its form depends on this index.
    activeIndex_ = 0;
    if (terminal_)
        terminal_->OnClientsChanged();
    SetConnected(0);
    NotifyConnection(0);
    UpdateTitle("disconnected");
}

void MySocket::CloseClient(std::int32_t n, std::uint32_t generation)
{
    if (n == 0) {
        Disconnect();
        closeReported_ = false;
        return;
    }
    if (n < 1 || n > kMaxClients)
        return;
    MySocket *gone = nullptr;
    {
        LockGuard g(tableLock_);
        // Guards against a late close message: if client 3 of generation 7 is gone and its place
        // now holds generation 9, a call with 7 does nothing. Generation 0 closes whoever is
        // there.
        if (clients_[n] && (generation == 0 || clients_[n]->generation_ == generation)) {
            // Taken out under the lock but deleted after it: the delete joins a reader that may
            // itself be waiting for the table lock, and holding it would block both.
            gone = clients_[n];
            clients_[n] = nullptr;
        }
    }
    if (!gone)
        return;
    // addresses_ still has the client's address, as emptying the table entry doesn't clear it.
    PostLine(FormatString("Close %s", IpToText(addresses_[n].sin_addr.s_addr).c_str()).c_str(), kEvent, 0);
    delete gone;
    if (terminal_)
        terminal_->OnClientsChanged();
    // The highest remaining client becomes the active one: with 2 and 5 left it is 5, with none it
    // is 0, the server itself.
    std::int32_t highest = 0;
    {
        LockGuard g(tableLock_);
        for (int i = kMaxClients; i >= 1 && highest == 0; --i)
            if (clients_[i])
                highest = i;
    }
    SetActiveSocket(highest);
    if (highest == 0)
        NotifyConnection(0);  // also when the last clients closed at once
    closeReported_ = false;
}

// ---- accept

void MySocket::OnAccept(int error)
{
    if (error != 0) {
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error), 0);
        return;
    }
    Accept();
}

std::int32_t MySocket::Accept()
{
    std::int32_t index = -1;
    {
        LockGuard g(tableLock_);
        // Takes the lowest free place, so numbers of closed clients are used again. The entry is
        // filled further down, once the client is ready.
        for (int i = 1; i <= kMaxClients && index < 0; ++i)
            if (!clients_[i])
                index = i;
    }
    // A client beyond the ninth is taken off the queue and closed at once
    // rather than left pending unserved.
    winlib::Socket refused;
    // The last argument keeps the server as the terminal's socket; the client shares the terminal
    // but doesn't register with it.
    MySocket *client = index < 0 ? nullptr : new MySocket(setupDialogClass_, terminal_, 0);
    winlib::Socket &into = client ? client->socket_ : refused;
    sockaddr_in from{};
    bool ok = false;
    // The notification may come before the connection can be taken, so "would block" is tried up
    // to 50 times with a short sleep. Other errors end the loop at once.
    for (int tries = 0; tries < kAcceptRetries; ++tries) {
        if (socket_.Accept(into, &from)) {
            ok = true;
            break;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            break;
        Sleep(1);
    }
    if (!ok) {
        // Read before the delete, whose socket calls could change the last error.
        const int e = WSAGetLastError();
        delete client;
        if (e != WSAEWOULDBLOCK)
            PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(e), 0);
        return -1;
    }
    const std::uint32_t word = from.sin_addr.s_addr;
    if (!client) {
        // An index of -1 tells the terminal that this address was turned away.
        PostToTerminal(UM_SOCKET_ACCEPTED, word, static_cast<LPARAM>(-1));
        PostLine(FormatString("Close %s: all %d client places are taken", IpToText(word).c_str(), kMaxClients).c_str(),
                 kEvent, 0);
        refused.ShutDown(SD_BOTH);
        refused.Close();
        return -1;
    }
    client->SetClientIndex(index);
    client->protocol_ = 0;
    client->readerMode_ = kFramed;
    client->addresses_[0] = from;
    client->port_ = ntohs(from.sin_port);
    CopyText(client->hostText_, sizeof client->hostText_, IpToText(word).c_str());
    // The server keeps its own copy of the address for titles, lists and the closing line.
    addresses_[index] = from;
    {
        LockGuard g(tableLock_);
        // Entered before its reader starts, so that a receiver answering the first message at once
        // finds the client in the table.
        clients_[index] = client;
    }
    client->SetOption(TCP_NODELAY, 1);
    // 0 or less leaves the system's buffer size.
    if (clientSendBuffer_ > 0)
        client->socket_.SetSockOpt(SOL_SOCKET, SO_SNDBUF, clientSendBuffer_);
    client->StartReader(THREAD_PRIORITY_NORMAL);
    SetConnected(1);
    // The first client becomes the target of Send; later ones don't change the user's choice.
    if (activeIndex_ == 0)
        SetActiveSocket(index);
    if (terminal_)
        terminal_->OnClientsChanged();
    NotifyConnection(1);
    PostToTerminal(UM_SOCKET_ACCEPTED, word, index);
    return index;
}

void MySocket::OnClose(int error)
{
    // The listening socket itself was closed under us.
    ReportClose();
}

void MySocket::OnConnect(int error)
{
    if (error != 0) {
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error), 0);
        return;
    }
    SetConnected(1);
    PostToTerminal(UM_SOCKET_CONNECTED, 0, 0);
}

void MySocket::OnReceive(int error)
{
    // Only an error is passed on; the data itself is read by the reader thread.
    if (error != 0)
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error), 0);
}

void MySocket::OnOutOfBandData(int error)
{
    PostToTerminal(UM_SOCKET_OOB, 0, 0);
    if (error != 0)
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(error), 0);
}

// ---- sending

int MySocket::SendRaw(const void *data, int n)
{
    // Held for the whole send, so blocks sent by two threads don't mix in the stream.
    LockGuard g(sendLock_);
    return socket_.Send(data, n, kSendTimeoutMs);
}

void MySocket::SendFailed(bool always)
{
    // Must follow the failed call directly, because it reads the thread's last error.
    if (always || reportSendErrors)
        PostToTerminal(UM_SOCKET_ERROR, static_cast<WPARAM>(WSAGetLastError()), 0);
}

std::int32_t MySocket::Send(const void *data, std::int32_t n)
{
    // Read once, so that the test and the send use the same target even if another thread changes
    // the active client. A failed send to a client is reported by message, but the result is still
    // 0.
    const std::int32_t active = activeIndex_;
    if (active == 0) {
        if (SendRaw(data, n) < 0) {
            SendFailed(false);
            return -1;
        }
    } else {
        SendToClient(active, data, n);
    }
    return 0;
}

std::int32_t MySocket::SendIfNormalMode(const void *data, std::int32_t n)
{
    // 1 means nothing was sent because the terminal isn't in display mode 0.
    if (terminal_ && terminal_->DisplayMode() != 0)
        return 1;
    return Send(data, n);
}

void MySocket::SendToClient(std::int32_t n, const void *data, std::int32_t length)
{
    if (n < 0 || n > kMaxClients)
        return;
    // Held through the send so that the client can't be deleted meanwhile. A slow client can
    // therefore hold up other users of the table for as long as the send lasts.
    LockGuard g(tableLock_);
    MySocket *s = clients_[n];
    if (s && s->SendRaw(data, length) < 0)
        SendFailed(false);
}

void MySocket::SendToAll(const void *data, std::int32_t n)
{
    // With the socket itself active there is one receiver, its own connection; otherwise the block
    // goes to each occupied place.
    if (activeIndex_ == 0) {
        Send(data, n);
        return;
    }
    for (int i = 1; i <= kMaxClients; ++i)
        SendToClient(i, data, n);
}

void MySocket::SendToDestination(const void *data, std::int32_t n)
{
    LockGuard g(sendLock_);
    if (socket_.SendTo(data, n, addresses_[0]) < 0)
        SendFailed(true);
}

void MySocket::SendToAddress(const void *data, std::int32_t n, std::uint32_t address, std::int32_t port)
{
    LockGuard g(sendLock_);
    if (socket_.SendTo(data, n, winlib::MakeAddress(address, static_cast<std::uint16_t>(port))) < 0)
        SendFailed(true);
}

std::int32_t MySocket::SendMessage(std::uint8_t code, std::uint8_t subCode, const void *data, std::int32_t n,
                                   std::int32_t target)
{
    std::uint8_t message[kMaxLongMessage];
    const std::int32_t length = EncodeLongMessage(code, subCode, data, n, message);
    if (length < 0)
        return -1;
    // 0 and up names a table entry, -1 the active target, anything lower every client. The result
    // 0 says the message was encoded and handed on, not that it arrived.
    if (target >= 0)
        SendToClient(target, message, length);
    else if (target == -1)
        Send(message, length);
    else
        SendToAll(message, length);
    return 0;
}

std::int32_t MySocket::TrySendToClient(std::int32_t n, const void *data, std::int32_t length)
{
    if (n < 1 || n > kMaxClients)
        return -1;
    LockGuard g(tableLock_);
    MySocket *s = clients_[n];
    if (!s)
        return -1;
    // Taken after the table lock, the same order as in SendToClient; the reverse order elsewhere
    // could deadlock.
    LockGuard send(s->sendLock_);
    return s->socket_.SendSome(data, length);
}

std::uint32_t MySocket::ClientGeneration(std::int32_t n)
{
    if (n < 1 || n > kMaxClients)
        return 0;
    LockGuard g(tableLock_);
    return clients_[n] ? clients_[n]->generation_.load() : 0;
}

void MySocket::WaitAfterDelivery(std::shared_ptr<void> event, DWORD ms)
{
    // Has an effect when called on a reader thread during a delivery: RunReader looks at it once
    // the receiver has returned. A second call replaces the first.
    t_deliveryWait.event = std::move(event);
    t_deliveryWait.ms = ms;
}

// ---- clients and terminal

std::uint32_t MySocket::ClientAddress(std::int32_t n) const
{
    return n >= 0 && n <= kMaxClients ? addresses_[n].sin_addr.s_addr : 0;
}

bool MySocket::HasClient(std::int32_t n)
{
    if (n < 1 || n > kMaxClients)
        return false;
    LockGuard g(tableLock_);
    return clients_[n] != nullptr;
}

void MySocket::SetActiveSocket(std::int32_t n)
{
    if (n < 0 || n > kMaxClients)
        return;
    // Whether client n exists isn't checked here; SetActiveClient does that first.
    activeIndex_ = n;
    if (!terminal_)
        return;
    if (n == 0)
        UpdateTitle("Listen");
    else
        UpdateTitle(FormatString("to client %ld: %s", static_cast<long>(n), IpToText(ClientAddress(n)).c_str()).c_str());
}

void MySocket::SetActiveClient(std::int32_t n)
{
    if (!HasClient(n))
        return;
    SetActiveSocket(n);
    if (terminal_)
        terminal_->OnClientsChanged();
}

std::int32_t MySocket::ListClients(ClientRecord *records)
{
    LockGuard g(tableLock_);
    std::int32_t count = 0;
    for (int i = 1; i <= kMaxClients; ++i) {
        if (!clients_[i])
            continue;
        // With null records the clients are only counted. Otherwise the caller needs room for
        // kMaxClients records, filled without gaps: clients 2 and 5 give records 0 and 1 with
        // index 2 and 5.
        if (records) {
            ClientRecord &r = records[count];
            IpToText(addresses_[i].sin_addr.s_addr, r.address, sizeof r.address);
            r.active = activeIndex_ == i ? 1 : 0;
            r.index = i;
        }
        ++count;
    }
    return count;
}

std::int32_t MySocket::FillClientsMenu(HMENU menu, int firstId)
{
    return terminal_ ? terminal_->FillClientsMenu(menu, firstId) : 0;
}

void MySocket::ShowSetupDialog()
{
    if (!terminal_)
        return;
    if (!setupDialog_) {
        NetSetDlg *d = new NetSetDlg(this, terminal_->BackgroundColor());
        if (!d->Create(setupDialogClass_, " Olvantrix soc drive 2.01", WS_CAPTION, RECT{100, 100, 550, 270},
                       terminal_->GetHwnd())) {
            delete d;
            return;
        }
        // Stored only after the window was created, so other methods don't meet a dialog that
        // failed to open.
        setupDialog_ = d;
    } else if (IsWindowVisible(terminal_->GetHwnd())) {
        BringWindowToTop(setupDialog_->GetHwnd());
    }
}

void MySocket::ShowTerminal()
{
    if (terminal_ && terminal_->GetHwnd()) {
        terminal_->ShowWindow(SW_SHOW);
        BringWindowToTop(terminal_->GetHwnd());
    }
}

void MySocket::SaveAndClose(bool detach, const char *fileName)
{
    ApplTer *t = nullptr;
    {
        // Keeps readers of this socket from delivering while the settings are written and the
        // terminal pointer is cleared.
        LockGuard g(receiveLock_);
        t = terminal_;
        if (!t)
            return;
        HANDLE f = OpenSettingsFile(fileName ? fileName : "socwin.sav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            t->SaveSettings(f);
            CloseHandle(f);
        }
        if (setupDialog_) {
            setupDialog_->SaveSettings();
            NetSetDlg *d = setupDialog_;
            // Cleared before the delete, so code running during it finds no dialog rather than a
            // dying one.
            setupDialog_ = nullptr;
            delete d;
        }
        if (!detach)
            return;
        terminal_ = nullptr;
    }
    // Every reader stops delivering before the terminal goes. Clients are
    // deleted on this thread only, so the list stays valid after the table
    // lock, which is not held while a receive lock is taken (a reader takes
    // them the other way round).
    MySocket *clients[10] = {};
    {
        LockGuard g(tableLock_);
        for (int i = 1; i <= kMaxClients; ++i)
            clients[i] = clients_[i];
    }
    for (MySocket *c : clients) {
        if (c) {
            LockGuard r(c->receiveLock_);
            c->terminal_ = nullptr;
        }
    }
    if (t->Socket() == this)
        t->SetSocket(nullptr);
    // Comes last, when neither this socket nor its clients point to the terminal any more.
    t->DestroyWindow();
}

void MySocket::ResetReceiveRing()
{
    if (terminal_)
        terminal_->ResetRing();
}

void MySocket::UpdateTitle(const char *state)
{
    if (!terminal_ || !terminal_->GetHwnd())
        return;
    std::string title;
    // The client form needs a known port and no listening: connected_ together with notify_ marks
    // a server. After Listen the title thus reads "Server: , TCP, Listen" plus the suffix.
    if (activeIndex_ == 0 && clientIndex_ == 0 && port_ >= 0 && !(connected_ && notify_))
        title = "Client: " + FormatString(", %s, %s:%ld, (%ld) ", SocketProtocols[protocol_].name, hostText_,
                                          static_cast<long>(port_), static_cast<long>(localPort_));
    else
        title = "Server: " + FormatString(", %s, ", SocketProtocols[protocol_].name);
    title += state;
    title += kTitleSuffix;
    terminal_->SetWindowText(title.c_str());
}

}  // namespace tavi
