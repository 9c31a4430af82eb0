// The Ethernet link (medium 3): a socket owned by the Ethernet terminal
// carries the controller frames to a controller or a device server over TCP
// or UDP. A UDP data port other than 10001 is opened first through the
// device's service port 30718 ("udpinit") and closed there ("udpclose");
// the acknowledgement must answer the command and port just sent.
//
// Everything here runs on the thread that runs GUI requests; the request
// engine's threads reach the socket only through SendEthernetFrame and the
// gate, under ethLock_.
#include <cstring>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/ethservice/service_frames.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/core/result/result_text.h"
#include "tavi/windows/comsetup/com_set_dlg.h"
#include "tavi/windows/eternet/eternet.h"
#include "tavi/windows/socket/socket_text.h"
#include "tavi/windows/socketterm/terminal_medium.h"

namespace tavi {

namespace {

using ethservice::kServicePort;
using ethservice::NeedsUdpInit;
constexpr COLORREF kRed = 255;
constexpr const char *kTerminalFile = "Etrcomand.sav";
constexpr int kServiceTries = 4;
constexpr DWORD kInitWaitMs = 400;
constexpr DWORD kCloseWaitMs = 300;
constexpr std::int32_t kRingSize = 200000;
// An address text that is no dotted address or host name, or does not fit
// the settings' field, or a port out of range: "Invalid addr".
constexpr int kEthernetAddressRefused = 506;

const char *ProtocolText(int protocol) { return protocol ? "UDP" : "TCP"; }

// The controller as its Ethernet terminal sees it.
class ComEthernetOwner : public EternetOwner {
public:
    explicit ComEthernetOwner(COMHAND &com) : com_(com) {}

    void OnLinkUp() override
    {
        // The send batch threshold is 0 on Ethernet: two poll steps.
        com_.PollStep();
        com_.PollStep();
    }
    void OnLinkDown() override { com_.OnComStopped(); }
    void ForgetMessageIds() override { com_.ResetMsgIdHistory(-1); }
    bool LookupVariable(const char *name, std::int32_t slave, std::uint32_t *addressWord) override
    {
        return com_.LookupVariableWord(name, slave, addressWord);
    }
    void LinkSettings(char *ip, std::size_t ipSize, std::int32_t *port, std::int32_t *noDelay,
                      std::int16_t *localPort, std::int16_t *protocol) override
    {
        const CommSettings s = com_.Settings();
        CopyText(ip, ipSize, s.ipAddress);
        *port = s.remotePort;
        *noDelay = s.noDelay;
        *localPort = s.localPort;
        *protocol = s.protocol;
    }

private:
    COMHAND &com_;
};

// Points a connected socket at another port of its peer (or connects it).
void Redirect(MySocket *s, const char *ip, std::int32_t port)
{
    s->SetDestination(ip, port);
    if (s->LookupHost(ip))
        s->CompleteConnect();
}

}  // namespace

void COMHAND::EthernetOwnerDeleter::operator()(EternetOwner *p) const { delete p; }

bool COMHAND::LookupVariableWord(const char *name, int slave, uint32_t *addressWord) const
{
    int type = 0, step = 0;
    uint32_t address = 0;
    if (!name || !addressWord || LookupParamVar(slave, name, &type, &address, &step) != 0)
        return false;
    *addressWord = address;
    return true;
}

bool COMHAND::EthernetParts(Eternet **terminal, MySocket **socket) const
{
    LockGuard g(ethLock_);
    *terminal = ethTerminal_;
    *socket = ethSocket_;
    return ethTerminal_ && ethSocket_;
}

Eternet *COMHAND::EthernetTerminal() const
{
    LockGuard g(ethLock_);
    return ethTerminal_;
}

void COMHAND::FillEthernetLinkState(LinkState &link) const
{
    LockGuard g(ethLock_);
    link.ethernetSocketExists = ethSocket_ != nullptr;
    link.ethernetConnected = ethSocket_ && ethSocket_->Connected() != 0;
}

void COMHAND::AdjustEthernetGate(queue::QueueGate &gate) const
{
    LockGuard g(ethLock_);
    if (!ethSocket_)
        return;
    gate.ethernetSocket = true;
    // While the terminal shows service traffic or debug dumps the link's
    // frames cannot go out: refused at once rather than left unanswered.
    gate.ethernetConnected = ethSocket_->Connected() != 0 && !ethAtServicePort_.load() && ethTerminal_ &&
                             ethTerminal_->DisplayMode() == 0;
}

int COMHAND::SendEthernetFrame(const uint8_t *bytes, std::size_t count)
{
    MySocket *s = nullptr;
    {
        LockGuard g(ethLock_);
        s = ethSocket_;
    }
    // The socket outlives every write: the link closes only after the
    // engine has stopped, and that waits for a write in progress.
    LockGuard send(ethSendLock_);
    if (!s || !s->Connected() || ethAtServicePort_.load())
        return 1;
    return s->SendIfNormalMode(bytes, static_cast<std::int32_t>(count)) == 0 ? 0 : 1;
}

// No frame goes out from here on, and none is on its way any more.
void COMHAND::StopEthernetFrames()
{
    LockGuard send(ethSendLock_);
    ethAtServicePort_ = true;
}

int COMHAND::OpenEthernet(int flag)
{
    {
        LockGuard g(ethLock_);
        if (ethSocket_)
            return 0;
    }
    FailPendingRequests(153);
    const CommSettings s = Settings();
    if (!ethOwner_)
        ethOwner_.reset(new ComEthernetOwner(*this));
    Eternet *t = new Eternet(nullptr, ethOwner_.get(), kRingSize);
    if (!t->Create("socket application for Eternet", WS_OVERLAPPEDWINDOW, RECT{0, 0, 560, 300})) {
        delete t;
        return 0;
    }
    MySocket *socket = new MySocket("dlgsocwin", t, 1);
    t->LoadSettingsFile(kTerminalFile, s.showTerminal != 0);
    if (!s.showTerminal)
        t->ShowWindow(SW_HIDE);
    {
        LockGuard g(ethLock_);
        ethTerminal_ = t;
        ethSocket_ = socket;
    }
    mediumHandle.store(kMediumEthernetLink);
    const int failed = StartLinkEngine(std::make_unique<TerminalMedium>(
                                           *t, [this](const std::uint8_t *b, std::size_t n) {
                                               return SendEthernetFrame(b, n);
                                           }),
                                       s);
    if (failed) {
        ethReaderStopped_ = true;
        CloseEthernet();
        return failed;
    }
    ConnectEthernetLink();
    if (socket->Connected() && s.protocol == 0)
        socket->SetAutoReconnect(true);
    NotifyStatusWindow(kMsgStatusSettings, 0);
    if (flag) {
        OnLinkOpened();
        OnComStarted();
        RequestStates(0, kMaxSlaves - 1);
    }
    return 0;
}

bool COMHAND::RunServiceCommand(uint8_t command, uint16_t argument, DWORD waitMs)
{
    Eternet *t = EthernetTerminal();
    if (!t)
        return false;
    const CommSettings s = Settings();
    const std::uint16_t port = static_cast<std::uint16_t>(s.remotePort);
    bool answered = false;
    for (int i = 0; i < kServiceTries && !answered; ++i) {
        t->ArmAcknowledge(command, port);
        if (t->SendPortCommand(command, s.ipAddress, s.remotePort, argument) != 0)
            break;
        answered = t->WaitAcknowledge(waitMs);
    }
    t->DisarmAcknowledge();
    return answered;
}

int COMHAND::ConnectEthernetLink()
{
    if (RemoteNetOpen())
        return ForwardEthernetConnect(1, 0, 0);
    Eternet *t = nullptr;
    MySocket *socket = nullptr;
    if (!EthernetParts(&t, &socket))
        return queue::kRefuseEthernetDown;
    const CommSettings s = Settings();
    char ip[kIpTextSize];
    CopyText(ip, sizeof ip, s.ipAddress);
    const bool service = NeedsUdpInit(s.protocol, s.remotePort);
    t->SetDisplayMode(2);
    bool acknowledged = !service;
    if (service) {
        t->ArmAcknowledge(ethservice::kUdpInit, static_cast<std::uint16_t>(s.remotePort));
        t->DisarmAcknowledge();
        StopEthernetFrames();
        if (socket->Connected())
            Redirect(socket, ip, kServicePort);
        else
            socket->Connect(ip, kServicePort, 0, s.localPort, 1, MySocket::kRaw);
        if (socket->Connected()) {
            if (ethCloseFlag_) {
                SendUdpClose(1);
                ethCloseFlag_ = 0;
            }
            if (!RunServiceCommand(ethservice::kUdpInit, 0, kInitWaitMs))
                t->PostLine("Time out waiting for UDP init", kRed, 0);
            acknowledged = t->Acknowledged();
        } else {
            t->PostLine(FormatString("Fail to initClnt %ld ->%s:%ld %s", static_cast<long>(WSAGetLastError()), ip,
                                     static_cast<long>(kServicePort), "UDP")
                            .c_str(),
                        kRed, 0);
        }
    }
    t->SetDisplayMode(0);
    if (!acknowledged) {
        socket->DisconnectAll();
        ethAtServicePort_ = false;
    } else if (service) {
        // Frames go out again once the socket points at the data port: the
        // poll steps of the connection come after that.
        Redirect(socket, ip, s.remotePort);
        ethAtServicePort_ = false;
        if (socket->Connected() && ethOwner_)
            ethOwner_->OnLinkUp();
    } else {
        ethAtServicePort_ = false;
        socket->Connect(ip, s.remotePort, s.noDelay, s.localPort, s.protocol, MySocket::kRaw);
    }
    if (acknowledged) {
        if (!socket->Connected())
            t->PostLine(FormatString("Fail to connect %ld ->%s:%ld %s", static_cast<long>(WSAGetLastError()), ip,
                                     static_cast<long>(s.remotePort), ProtocolText(s.protocol))
                            .c_str(),
                        kRed, 0);
    }
    {
        LockGuard com(comLock);
        ResetMsgIdHistory(-1);
    }
    WriteMsgRepeat(-1, true, 0, kMaxSlaves);
    return socket->Connected() ? 0 : queue::kRefuseEthernetDown;
}

int COMHAND::DisconnectEthernet(int closeFlag, int closeSocket)
{
    if (RemoteNetOpen())
        return ForwardEthernetConnect(0, closeFlag, closeSocket);
    Eternet *t = nullptr;
    MySocket *socket = nullptr;
    if (!EthernetParts(&t, &socket) || !socket->Connected())
        return 0;
    const CommSettings s = Settings();
    if (NeedsUdpInit(s.protocol, s.remotePort)) {
        char ip[kIpTextSize];
        CopyText(ip, sizeof ip, s.ipAddress);
        // Until the link is connected again its frames go nowhere.
        StopEthernetFrames();
        t->SetDisplayMode(2);
        Redirect(socket, ip, kServicePort);
        if (socket->Connected()) {
            SendUdpClose(closeFlag);
            t->SetDisplayMode(0);
        } else {
            t->SetDisplayMode(0);
            t->PostLine(FormatString("Fail to disconnect %ld ->%s:%ld %s", static_cast<long>(socket->LocalPort()),
                                     ip, static_cast<long>(kServicePort), "UDP")
                            .c_str(),
                        kRed, 0);
        }
    }
    if (closeSocket)
        socket->DisconnectAll();
    return 0;
}

int COMHAND::SendUdpClose(int argument)
{
    Eternet *t = EthernetTerminal();
    if (!t)
        return queue::kRefuseEthernetDown;
    if (RunServiceCommand(ethservice::kUdpClose, static_cast<uint16_t>(argument), kCloseWaitMs))
        return 0;
    t->PostLine("Time out waiting for UDP close", kRed, 0);
    return queue::kRefuseEthernetDown;
}

void COMHAND::CloseEthernet()
{
    {
        LockGuard g(ethLock_);
        if (!ethSocket_)
            return;
    }
    DisconnectEthernet(0, 1);
    Eternet *t = nullptr;
    MySocket *socket = nullptr;
    {
        LockGuard g(ethLock_);
        t = ethTerminal_;
        socket = ethSocket_;
        ethTerminal_ = nullptr;
        ethSocket_ = nullptr;
    }
    if (ethReaderStopped_) {
        // The terminal goes with its window; then the socket.
        socket->SaveAndClose(true, kTerminalFile);
        delete socket;
    } else if (t) {
        // A reader that did not stop still reads the terminal's ring: the
        // terminal and its socket stay (hidden).
        t->ShowWindow(SW_HIDE);
    }
    mediumHandle.store(kMediumClosed);
    OnComStarted();
}

int COMHAND::ReconnectEthernet(const char *ip, long remotePort, long localPort, long protocol, long closeFlag)
{
    if (RemoteNetOpen())
        return ForwardEthernetReconnect(ip, remotePort, localPort, protocol, closeFlag);
    // The address must fit the settings' field whole and be a dotted
    // address or a host name: anything else is refused, nothing changes.
    if (!ip || BoundedLength(ip, kIpTextSize) >= kIpTextSize || !IsValidHostText(ip))
        return kEthernetAddressRefused;
    const bool udp = protocol != 0;
    if (remotePort < 1 || remotePort > 65535 || localPort < 0 || localPort > 65535)
        return kEthernetAddressRefused;
    ethCloseFlag_ = static_cast<int32_t>(closeFlag);
    const CommSettings old = Settings();
    bool socketExists = false, connected = false;
    {
        LockGuard g(ethLock_);
        socketExists = ethSocket_ != nullptr;
        connected = ethSocket_ && ethSocket_->Connected();
    }
    if (connected) {
        const bool closeSocket = std::strncmp(old.ipAddress, ip, sizeof old.ipAddress) != 0 ||
                                 old.localPort != static_cast<int16_t>(localPort) ||
                                 (old.remotePort == ethservice::kDirectPort) != (remotePort == ethservice::kDirectPort) ||
                                 old.protocol != (udp ? 1 : 0);
        DisconnectEthernet(ethCloseFlag_, closeSocket ? 1 : 0);
        ethCloseFlag_ = 0;
    }
    CommSettings copy = Settings();
    CopyText(copy.ipAddress, sizeof copy.ipAddress, ip);
    copy.medium = kMediumEthernet;
    copy.remotePort = static_cast<int32_t>(remotePort);
    copy.localPort = static_cast<int16_t>(localPort);
    copy.protocol = udp ? 1 : 0;
    if (socketExists) {
        SetComSettings(copy);
        ConnectEthernetLink();
        NotifyStatusWindow(kMsgStatusSettings, 0);
        SaveComSettings(Settings());
        OnLinkOpened();
        OnComStarted();
        RequestStates(0, kMaxSlaves - 1);
        PollStep();
    } else {
        ApplyComSetup(copy, -1);
    }
    const HWND window = LocalSetupWindow();
    if (window)
        ::PostMessageA(window, UM_SETTINGS_RELOAD, 0, 0);
    return 0;
}

int COMHAND::ReconnectEthernetLink(const CommSettings &record)
{
    char ip[kIpTextSize];
    CopyText(ip, sizeof ip, record.ipAddress);
    if (!IsValidHostText(ip))
        return kEthernetAddressRefused;
    CommSettings s = Settings();
    CopyText(s.ipAddress, sizeof s.ipAddress, ip);
    s.remotePort = record.remotePort;
    s.protocol = record.protocol ? 1 : 0;
    s.localPort = record.localPort;
    SetComSettings(s);
    const int result = ConnectEthernetLink();
    NotifyStatusWindow(kMsgStatusSettings, 0);
    return result;
}

int COMHAND::DisconnectEthernetLink()
{
    const int result = DisconnectEthernet(0, 0);
    NotifyStatusWindow(kMsgStatusSettings, 0);
    return result;
}

void COMHAND::UpdateEthernetTerminal(const CommSettings &s)
{
    Eternet *t = nullptr;
    MySocket *socket = nullptr;
    if (!EthernetParts(&t, &socket))
        return;
    if (s.protocol == 0 && socket->Connected())
        socket->SetOption(TCP_NODELAY, s.noDelay);
    t->ShowWindow(s.showTerminal ? SW_SHOW : SW_HIDE);
}

}  // namespace tavi
