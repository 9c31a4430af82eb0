// MySocket, the one socket class of the library: a TCP or UDP client with
// one reader thread, or a TCP server with up to 9 accepted clients (each a
// MySocket of its own with its own reader), paired with a socket terminal
// (ApplTer) that is its window, log, receive ring and receiver.
//
// Readers receive into the socket's own buffer and hand what they got to
// the terminal under the socket's receive lock, so SaveAndClose can take the
// terminal away at any time. Framed readers run the stream through a
// reassembler: messages reach the terminal whole, however TCP cut them; an
// impossible long message closes that connection. After the peer closed, a
// reader reports it once and waits for its stop without spinning.
//
// Threads: construction, connect, listen, accept, close handling and the
// title run on the terminal's thread (the GUI thread); sends come from any
// thread, each socket sending under its own send lock; the server's client
// table has a lock of its own, never held while a reader is joined.
//
// The server listens on 127.0.0.1 unless SetListenAddress names another
// address; every accept is logged with the peer's address, and a client
// beyond the ninth is accepted and closed at once.
#pragma once
#include "platform/winlib/socket.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"
#include "tavi/windows/socket/socket_framing.h"
#include "tavi/windows/socket/socket_messages.h"

namespace tavi {

class ApplTer;
class NetSetDlg;
class SocketNotifyWindow;

struct SocketProtocol {
    char name[12];
    std::int32_t type;
};
// 0 TCP (stream), 1 UDP (datagram).
extern const SocketProtocol SocketProtocols[2];

struct UdpPacketRecord {
    char source[32];
    std::uint32_t port;  // host order
    std::uint8_t data[256];
    std::int32_t length;  // capped at 256
};

struct ClientRecord {
    char address[200];
    std::int32_t active;
    std::int32_t index;
};

class MySocket {
public:
    static constexpr int kMaxClients = 9;
    static constexpr int kReceiveSize = 8092;
    static constexpr int kClientBufferSize = 8192;
    static constexpr int kUdpRingSize = 50;
    static constexpr int kHostTextSize = 152;
    static constexpr UINT_PTR kReconnectTimer = 0;
    static constexpr UINT_PTR kSpinnerTimer = 2;
    static constexpr const char *kTitleSuffix = " Olvantrix soc drive 2.01";
    enum ReaderMode { kFramed = 0, kRaw = 1, kUdpRecords = 2 };

    // terminal: given by every user; becomeTerminalSocket not 0 makes this
    // the terminal's socket.
    MySocket(const char *setupDialogClass, ApplTer *terminal, int becomeTerminalSocket);
    virtual ~MySocket();
    MySocket(const MySocket &) = delete;
    MySocket &operator=(const MySocket &) = delete;

    // ---- connection (terminal's thread)
    void Connect(const char *host, std::int32_t port, std::int32_t noDelay, std::int16_t localPort,
                 std::int16_t protocol, std::int32_t readerMode);
    void Listen(std::int32_t port);
    void CompleteConnect();
    void SetDestination(const char *host, std::int32_t port);
    bool LookupHost(const char *host);
    void Disconnect();
    void DisconnectAll();
    // generation 0: whatever client holds the index.
    void CloseClient(std::int32_t n, std::uint32_t generation = 0);
    void SetOption(int option, int value);
    void StartReader(int priority);
    void SetClientIndex(std::int32_t n);
    void SetAutoReconnect(bool on);
    void SetConnected(std::int32_t flag);
    void NotifyConnection(std::int32_t state);
    // Cancels a connect in progress (its pump sees it at the next step).
    void CancelBlockingCall() { cancel_ = true; }

    // ---- sending (any thread)
    // 0 when sent (to a client: handed on), -1 when the send failed.
    std::int32_t Send(const void *data, std::int32_t n);
    // As Send while the terminal is in its normal display mode; otherwise
    // nothing is sent and the result is 1, so that the caller sees the
    // frame did not go out (a request then fails at once instead of
    // waiting for an answer that cannot come).
    std::int32_t SendIfNormalMode(const void *data, std::int32_t n);
    void SendToClient(std::int32_t n, const void *data, std::int32_t length);
    void SendToAll(const void *data, std::int32_t n);
    void SendToDestination(const void *data, std::int32_t n);
    void SendToAddress(const void *data, std::int32_t n, std::uint32_t address, std::int32_t port);
    // target >= 0 a client (0 this socket), -1 the active socket, else all.
    std::int32_t SendMessage(std::uint8_t code, std::uint8_t subCode, const void *data, std::int32_t n,
                             std::int32_t target);
    // One send to client n that never waits: the bytes the system took (0
    // when its buffer is full), -1 when the client is gone or failed.
    std::int32_t TrySendToClient(std::int32_t n, const void *data, std::int32_t length);
    // The generation of the connection client n holds (0: none).
    std::uint32_t ClientGeneration(std::int32_t n);
    // For a receiver that must wait for another thread once a message was
    // handed to it (the Local Net server waits while its GUI thread carries
    // out a client's control request): the reader of the calling thread
    // waits up to ms for the event after it let go of its receive lock, so
    // that closing the socket meanwhile is not held up; its own stop ends
    // the wait too. The event stays alive as long as the wait needs it.
    static void WaitAfterDelivery(std::shared_ptr<void> event, DWORD ms);

    // ---- clients and terminal
    void SetActiveSocket(std::int32_t n);
    void SetActiveClient(std::int32_t n);
    std::int32_t ListClients(ClientRecord *records);
    std::int32_t FillClientsMenu(HMENU menu, int firstId);
    void ShowSetupDialog();
    void ForgetSetupDialog() { setupDialog_ = nullptr; }
    NetSetDlg *SetupDialog() const { return setupDialog_; }
    void ShowTerminal();
    void SaveAndClose(bool detach, const char *fileName);
    void ResetReceiveRing();
    void UpdateTitle(const char *state);

    // ---- settings of this implementation
    // The address a server binds (default "127.0.0.1"; "0.0.0.0" all).
    void SetListenAddress(const char *dotted);
    void SetReconnectPeriod(UINT ms) { reconnectPeriodMs_ = ms; }
    void SetConnectTimeout(DWORD ms) { connectTimeoutMs_ = ms; }
    // The system send buffer of each client a server accepts from here on
    // (0: the system's own sizing).
    void SetClientSendBuffer(int bytes) { clientSendBuffer_ = bytes; }
    // Ends the reader thread (bounded, nothing shown) and closes the socket:
    // for a library being unloaded while its window stays.
    void StopReaderQuietly() { StopReader(true); }

    // ---- state
    ApplTer *Terminal() const { return terminal_; }
    std::int32_t Port() const { return port_; }
    const char *HostText() const { return hostText_; }
    std::int32_t NoDelay() const { return noDelay_; }
    std::int32_t LocalPort() const { return localPort_; }
    std::int16_t Protocol() const { return protocol_; }
    std::int32_t ReaderModeValue() const { return readerMode_; }
    std::int32_t Connected() const { return connected_; }
    std::int32_t ConnectionState() const { return reportedState_; }
    std::int32_t ClientIndex() const { return clientIndex_; }
    std::int32_t ActiveIndex() const { return activeIndex_; }
    std::uint32_t Generation() const { return generation_; }
    bool AutoReconnect() const { return autoReconnect_ != 0; }
    // The bound address word and port (getsockname), false when none.
    bool BoundAddress(std::uint32_t *address, std::uint16_t *port) const;
    std::uint32_t ClientAddress(std::int32_t n) const;
    bool HasClient(std::int32_t n);
    std::uint32_t ReaderThreadId() const { return reader_.ThreadId(); }
    // The pump of a connect in progress (OnMessagePending of the blocking
    // call): one message of the terminal (Esc cancels and stops the
    // reconnect timer) and one of the setup dialog.
    virtual void OnMessagePending();

    // Notifications of the listening socket (through its notify window).
    virtual void OnAccept(int error);
    virtual void OnClose(int error);
    virtual void OnConnect(int error);
    virtual void OnReceive(int error);
    virtual void OnOutOfBandData(int error);

    int reportSendErrors = 1;

private:
    friend class SocketNotifyWindow;
    class Sink;
    static void ReaderBody(WorkerControl &control, void *context);
    void RunReader(WorkerControl &control);
    void ReadFramed(const std::uint8_t *bytes, int n);
    void ReportClose();
    std::int32_t Accept();
    void PostToTerminal(UINT message, WPARAM wParam, LPARAM lParam) const;
    void PostLine(const char *text, COLORREF colour, std::int32_t kind);
    int SendRaw(const void *data, int n);
    void SendFailed(bool always);
    void StopReader(bool quiet = false);
    void DeleteClients();
    static void Pump(void *context);

    winlib::Socket socket_;
    sockaddr_in addresses_[10] = {};
    std::int32_t port_ = -1;
    char hostText_[kHostTextSize] = {};
    std::int32_t autoReconnect_ = 0;
    std::int32_t noDelay_ = 0;
    std::int16_t protocol_ = 0;
    std::int32_t localPort_ = 0;
    ApplTer *terminal_;
    RecursiveLock receiveLock_;
    RecursiveLock sendLock_;
    RecursiveLock tableLock_;
    std::atomic<std::int32_t> activeIndex_{0};
    MySocket *clients_[10] = {};
    std::atomic<std::int32_t> connected_{0};
    std::atomic<std::int32_t> reportedState_{0};
    const char *setupDialogClass_;
    std::int32_t clientIndex_ = 0;
    char prefix_[20] = {};
    std::uint8_t *clientBuffer_ = nullptr;
    std::uint8_t receiveBuffer_[kClientBufferSize] = {};
    std::atomic<std::int32_t> readerMode_{0};
    NetSetDlg *setupDialog_ = nullptr;
    WorkerThread reader_;
    std::atomic<bool> readerRunning_{false};
    std::atomic<bool> closeReported_{false};
    UdpPacketRecord *udpRecords_ = nullptr;
    std::int32_t udpIndex_ = 0;
    StreamReassembler reassembler_;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<bool> cancel_{false};
    std::uint32_t listenAddress_;
    UINT reconnectPeriodMs_ = 2000;
    DWORD connectTimeoutMs_ = 20000;
    int clientSendBuffer_ = 0;
    SocketNotifyWindow *notify_ = nullptr;
};

}  // namespace tavi
