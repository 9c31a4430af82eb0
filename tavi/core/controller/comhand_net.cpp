// The links between library instances: the Remote Net client, whose medium
// is another instance, and the Local Net server that lends this instance's
// slaves to its clients.
//
// Client: the link engine runs over the RemoteNet terminal's receive ring
// (reader "combgmesR"); every answered frame carries the link's sequence
// byte, and the server's error frames complete requests with its relayed
// result. Server: each client's frames are queued to the slaves under the
// tag 0x10000 + sequence x 256 + client; their answers, and the slaves'
// process and state frames, go back through the server's outbox, which no
// client can stall. Control requests run on the terminal's thread.
#include "tavi/core/controller/comhand.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/net/net_protocol.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/settings.h"
#include "tavi/windows/comsetup/com_set_dlg.h"
#include "tavi/windows/netlink/local_net.h"
#include "tavi/windows/netlink/remote_net.h"
#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socket/socket_framing.h"
#include "tavi/windows/socketterm/net_set_dlg.h"
#include "tavi/windows/socketterm/terminal_medium.h"

namespace tavi {

namespace {

constexpr const char *kSocketTerminalFile = "socwin.sav";
constexpr const char *kSetupDialogClass = "dlgsocwin";
constexpr RECT kTerminalRect{10, 10, 360, 300};
constexpr UINT kRemoteSetupRefresh = 2026;   // the remote setup window's "Upd"
constexpr int kHostMessageColourBad = 1;
constexpr int kHostMessageColourGood = 3;
constexpr int kClientSendBuffer = 32 * 1024;
// The registry value that names the Local Net server's listening address
// (a dotted address; anything else leaves it on 127.0.0.1).
constexpr const char *kLocalNetAddressSetting = "RVX_LNET_ADDR";

}  // namespace

// ---- sending to the server (caller's thread) --------------------------------

int COMHAND::SendRemoteControl(int subCode, const uint8_t *data, int size)
{
    // Both are needed: the socket exists from the opening of the terminal on, while
    // remoteConnected_ becomes true only when the server is reached. A result of 0 says the
    // message was handed to the socket; what the server did with it is not known here.
    MySocket *s = remoteNetSocket_.load();
    if (!s || !remoteConnected_.load())
        return queue::kRefuseRemoteDown;
    return s->SendMessage(kLongMessageCode, uint8_t(subCode), data, size, -1) == 0 ? 0 : queue::kRefuseRemoteDown;
}

void COMHAND::RequestRemoteComSetup() { SendRemoteControl(net::kSubAskSettings, nullptr, 0); }

void COMHAND::SendToRemoteServer(const CommSettings &s, bool *sent)
{
    *sent = false;
    if (!remoteNetSocket_.load())
        return;
    if (SendRemoteControl(net::kSubApplySettings, reinterpret_cast<const uint8_t *>(&s), int(sizeof s)) == 0) {
        // The server sanitises the record before it applies it, so its settings are asked for
        // again to show what it really runs with. *sent speaks only for the first message.
        RequestRemoteComSetup();
        *sent = true;
    }
}

int COMHAND::ForwardEthernetConnect(int connect, int closeFlag, int closeSocket)
{
    net::EthernetLinkRequest r;
    r.connect = connect ? 1 : 0;
    r.closeFlag = closeFlag;
    r.secondFlag = closeSocket;
    uint8_t payload[net::kEthernetLinkSize];
    net::BuildEthernetLink(r, payload);
    return SendRemoteControl(net::kSubEthernetLink, payload, int(sizeof payload));
}

int COMHAND::ForwardEthernetReconnect(const char *ip, long remotePort, long localPort, long protocol, long closeFlag)
{
    uint8_t payload[net::kEthernetAimSize];
    net::BuildEthernetAim(ip, int32_t(remotePort), int32_t(localPort), int32_t(protocol), int32_t(closeFlag),
                          payload);
    return SendRemoteControl(net::kSubEthernetAim, payload, int(sizeof payload));
}

// ---- sending to the clients --------------------------------------------------

void COMHAND::SendSettingsToClients()
{
    // The message is built before the lock is taken, so localNetLock_ covers just the sending.
    // Every client gets the settings, not only the one that asked.
    const CommSettings s = Settings();
    uint8_t message[kMaxLongMessage];
    const int32_t n = EncodeLongMessage(kLongMessageCode, net::kSubSettings, &s, int32_t(sizeof s), message);
    LockGuard g(localNetLock_);
    if (localNet_ && n > 0)
        localNet_->SendToAllClients(message, std::size_t(n));
}

void COMHAND::SendLocalNetAnswer(int result, int client, uint8_t slaveByte, uint8_t sequence)
{
    // This is how a client learns of a failure: a short frame with the result, the slave number
    // without its flag bits, and the client's own sequence byte, by which it finds the request it
    // belongs to.
    uint8_t f[net::kErrorFrameSize];
    net::BuildErrorFrame(result, slaveByte & frame::kSlaveMask, Settings().medium == kMediumRs485, sequence, f);
    LockGuard g(localNetLock_);
    if (localNet_)
        localNet_->SendToClient(client, f, sizeof f);
}

void COMHAND::OnLocalNetAnswer(int linkResult, uint32_t tag, int slave, const uint8_t *frame, std::size_t size)
{
    // The tag carries the way back, so no table of open requests is kept. Client 2 with sequence 5
    // was queued under 0x10000 + 5 x 256 + 2 = 0x10502, which splits again into 2 and 5 here.
    const int client = net::TagClient(tag);
    const uint8_t sequence = net::TagSequence(tag);
    if (linkResult != 0 || !frame) {
        // A result of 0 without a frame would look like success to the client, so it is turned
        // into kLinkNoAnswer.
        SendLocalNetAnswer(linkResult != 0 ? linkResult : queue::kLinkNoAnswer, client, uint8_t(slave), sequence);
        return;
    }
    uint8_t answer[frame::kFrameCapacity];
    // The answer still has the form of this instance's own link. The copy gets the client's
    // sequence byte, and one that cannot be built into the buffer becomes a size error, so the
    // client is not left waiting.
    const int n = net::BuildClientAnswer(frame, size, sequence, answer, sizeof answer);
    if (n <= 0) {
        SendLocalNetAnswer(frame::kResultSizeErr, client, uint8_t(slave), sequence);
        return;
    }
    LockGuard g(localNetLock_);
    if (localNet_)
        localNet_->SendToClient(client, answer, std::size_t(n));
}

void COMHAND::ForwardToLocalNet(const uint8_t *frame, std::size_t size)
{
    // A quick look without the lock, since this runs for each process and state frame even when no
    // server is open. CloseLocalNet may come in between, so localNet_ is tested again under the
    // lock.
    if (!frame || size == 0 || !localNetSocket_.load())
        return;
    LockGuard g(localNetLock_);
    if (localNet_)
        localNet_->SendToAllClients(frame, size);
}

// ---- a client's frame (its reader thread) --------------------------------------

void COMHAND::OnLocalClientFrame(int client, const uint8_t *bytes, int n)
{
    net::ClientFrame c;
    // Only requests are queued: anything else a client sends is dropped.
    if (!net::TakeClientFrame(bytes, n, &c))
        return;
    // This refusal stands while localNetBusy is set, as during a flash load: the client's frame
    // then never reaches the queue.
    int result = queue::kRefuseNoLocal;
    if (localNetBusy.load() == 0) {
        queue::RequestSpec spec;
        spec.tag = net::ClientTag(c.sequence, client);
        // An answered request comes back through OnLocalNetAnswer under its tag; the others finish
        // without a callback.
        spec.mode = c.answered ? queue::kModeCallback : queue::kModeNoAnswer;
        spec.batch = c.batch;
        result = linkEngine ? linkEngine->EnqueueRequest(c.frame, spec, true) : queue::kRefuseClosed;
    }
    // A refused request gets no callback, so the client is told at once. If it expects no answer,
    // the refusal is dropped.
    if (result != 0 && c.answered)
        SendLocalNetAnswer(result, client, c.frame.b[2], c.sequence);
}

// ---- a client's control request (the terminal's thread) -------------------------

std::string COMHAND::RunLocalRequest(const LocalRequest &r)
{
    // Each case does its work and returns a text about it; a request with a malformed payload
    // changes nothing and gives an empty one.
    switch (r.subCode) {
    case net::kSubAskSettings:
        SendSettingsToClients();
        return std::string();
    case net::kSubApplySettings: {
        // The copy below takes a whole record, so a shorter or longer payload is turned away
        // first.
        if (r.length != net::kSettingsRecordSize)
            return std::string();
        CommSettings record;
        std::memcpy(&record, r.data, sizeof record);
        SanitizeCommSettings(record);   // ApplyComSetup sanitises too; the record is outside input
        ApplyComSetup(record, 0);
        if (HWND w = LocalSetupWindow())
            PostMessageA(w, UM_SETTINGS_RELOAD, 0, 0);
        return " , communication setup";
    }
    case net::kSubSlaveMode: {
        net::SlaveModeRequest m;
        if (!net::ParseSlaveMode(r.data, r.length, &m))
            return std::string();
        char line[80];
        std::snprintf(line, sizeof line, " slave %ld, switch to %s,", long(m.slave), m.mode == 0 ? "Boot" : "Normal");
        // The line tells which mode was asked for; the result of the switch does not go into it.
        SetSlaveMode(m.slave, m.mode);
        return line;
    }
    case net::kSubEthernetLink: {
        net::EthernetLinkRequest e;
        if (!net::ParseEthernetLink(r.data, r.length, &e))
            return std::string();
        if (e.connect)
            ConnectEthernetLink();
        else
            DisconnectEthernet(e.closeFlag, 0);
        return e.connect ? " Reconnect" : " Diconnect";
    }
    case net::kSubEthernetAim: {
        net::EthernetAimRequest a;
        if (!net::ParseEthernetAim(r.data, r.length, &a))
            return std::string();
        ReconnectEthernet(a.host, a.remotePort, a.localPort, a.protocol, a.forceFlag);
        char line[160];
        std::snprintf(line, sizeof line, " , Reconnect: ip=%s, port=%ld, localport=%ld, %s, forceFlag=%ld", a.host,
                      long(a.remotePort), long(a.localPort), a.protocol == 0 ? "TCP" : "UDP", long(a.forceFlag));
        return line;
    }
    case net::kSubConfigFile: {
        net::ConfigFileRequest c;
        if (!net::ParseConfigFile(r.data, r.length, &c))
            return std::string();
        // A bare name, in this instance's own configuration folder.
        std::string folder;
        {
            // The folder is copied so that configLock_ is free again before LoadCnfFile runs.
            LockGuard cfg(configLock_);
            folder = cnfDirectory_;
        }
        char path[kMaxPathText + 1];
        if (!JoinPath(path, sizeof path, folder.c_str(), c.name))
            return std::string();
        LoadCnfFile(path);
        return std::string(" , new DB: ") + c.name;
    }
    default:
        return std::string();
    }
}

// ---- the Remote Net link ---------------------------------------------------------

void COMHAND::AdjustRemoteGate(queue::QueueGate &gate) const
{
    gate.remoteSocket = remoteNetSocket_.load() != nullptr;
    gate.remoteConnected = remoteConnected_.load();
}

void COMHAND::NoteRemoteTraffic(int linkResult)
{
    if (mediumHandle.load() != kMediumRemoteNet)
        return;
    // Only a change is reported. Results 0, 0, 7, 7, 0 give one "Network no Ans" at the third and
    // one "Network ok" at the fifth, not a message per frame.
    if (linkResult != 0 && remoteLinkGood_) {
        remoteLinkGood_ = false;
        ComposeMessage("Network no Ans", "", kHostMessageColourBad);
    } else if (linkResult == 0 && !remoteLinkGood_) {
        remoteLinkGood_ = true;
        ComposeMessage("Network ok", "", kHostMessageColourGood);
    }
}

void COMHAND::OnRelayedError()
{
    Sleep(10);
    const CommSettings s = Settings();
    int level = 0;
    {
        LockGuard db(databaseLock);
        if (database)
            level = database->ProtocolLevel(0);
    }
    const uint32_t now = GetTickCount();
    // States are asked for again at most once per answer timeout, however many error frames
    // arrive. With a timeout of 500 ms and the last request at 1000, an error at 1400 asks nothing
    // and one at 1501 does. Without a database the level stays 0 and nothing is asked.
    if (level >= 16 && s.stateRecovery != 0 && now - lastStateRequestTick > uint32_t(s.answerTimeout)) {
        lastStateRequestTick = now;
        RequestStates(0, kMaxSlaves - 1);
    }
}

void COMHAND::AfterRemoteCallback(int slave)
{
    // This matters only once the connection is lost: the stop is announced when the slave's last
    // pending request has ended, so that no callback is still to come for it.
    if (mediumHandle.load() != kMediumRemoteNet || remoteConnected_.load() || !linkEngine)
        return;
    int32_t levels[kMaxSlaves] = {};
    linkEngine->GetQueueLevels(levels);
    // The mask keeps the index inside levels whatever slave number the callback carries.
    if (levels[slave & (kMaxSlaves - 1)] == 0)
        OnComStopped();
}

void COMHAND::OnRemoteSettings(const uint8_t *record)
{
    CommSettings s;
    // The caller must pass at least sizeof(CommSettings) bytes; no length is checked here.
    std::memcpy(&s, record, sizeof s);
    SanitizeCommSettings(s);
    {
        // The server's settings are kept beside this instance's own ones and do not replace them.
        // The window is told by a posted message after the lock is released, so this thread does
        // not wait for it.
        LockGuard guard(settingsLock_);
        remoteSettings_ = s;
    }
    if (HWND w = setupWindows_[1].load())
        PostMessageA(w, UM_REMOTE_SETTINGS, 0, 0);
}

void COMHAND::OnRemoteConnectionChanged(int state)
{
    // The flag is set before the requests below, because SendRemoteControl refuses as long as it
    // is false.
    remoteConnected_.store(state != 0);
    if (state != 0 && mediumHandle.load() == kMediumRemoteNet) {
        RequestMsgRepeat(0, kMaxSlaves);
        PollStep();
        PollStep();
        RequestRemoteComSetup();
    }
    if (HWND w = setupWindows_[1].load())
        PostMessageA(w, WM_COMMAND, kRemoteSetupRefresh, 0);
}

void COMHAND::OnNetClientsChanged(bool local)
{
    // Only the server's clients are counted: LinkShared takes a count above 0 as a sign that other
    // programs use the line.
    if (local)
        if (MySocket *s = localNetSocket_.load())
            localNetClients.store(s->ListClients(nullptr));
    NotifyStatusWindow(kMsgStatusSettings, 0);
}

int COMHAND::FillNetClientsMenu(int index, HMENU menu, int firstId)
{
    MySocket *s = index == 0 ? remoteNetSocket_.load() : localNetSocket_.load();
    if (s)
        return s->FillClientsMenu(menu, firstId);
    // Without a socket the old entries are removed from the front until none is left.
    // GetMenuItemCount gives -1 for an invalid menu, which ends the loop too.
    while (GetMenuItemCount(menu) > 0)
        DeleteMenu(menu, 0, MF_BYPOSITION);
    return 0;
}

void COMHAND::ChooseNetClient(int index, int item)
{
    MySocket *s = index == 0 ? remoteNetSocket_.load() : localNetSocket_.load();
    ClientRecord records[MySocket::kMaxClients + 1] = {};
    // item is a position in the menu, which need not be the client's number; the record at that
    // position supplies it. A position past the current list, after a client has left, is ignored.
    if (s && item >= 0 && item < s->ListClients(records))
        s->SetActiveClient(records[item].index);
}

void COMHAND::RefreshNetWindows()
{
    NotifyStatusWindow(kMsgStatusSettings, 0);
    if (HWND w = LocalSetupWindow())
        PostMessageA(w, UM_SETTINGS_RELOAD, 0, 0);
}

void COMHAND::ConnectNetClient(MySocket *socket)
{
    if (!socket)
        return;
    // The connection is made through the dialog, so it has to exist before the client role is
    // chosen and connected.
    socket->ShowSetupDialog();
    if (socket->Connected()) {
        Beep(MB_OK);
        ShowBox("Network is already connected", "Connect to network", MB_OK | MB_TOPMOST);
        return;
    }
    if (NetSetDlg *d = socket->SetupDialog()) {
        d->SelectClient();
        d->OnConnect();
    }
}

int COMHAND::OpenRemoteNet()
{
    // The client works on the server's configurations: its own list of
    // recent ones stays as it was saved.
    envListSaving_.store(false);
    return OpenAndConnectRemoteNet(0);
}

int COMHAND::OpenAndConnectRemoteNet(int loadSaved)
{
    const int r = OpenRemoteNetLink(loadSaved);
    // A result of 0 also covers a link that was open already; ConnectNetClient then connects it,
    // or says that it is connected.
    if (r != 0)
        return r;
    ConnectNetClient(remoteNetSocket_.load());
    OnLinkOpened();
    OnComStarted();
    RequestStates(0, kMaxSlaves - 1);
    return 0;
}

int COMHAND::OpenRemoteNetLink(int loadSaved)
{
    // An instance does not lend its slaves while it borrows another's, so the server goes first,
    // even if the client turns out to be open already.
    CloseLocalNet();
    if (MySocket *s = remoteNetSocket_.load()) {
        s->ShowTerminal();
        s->ShowSetupDialog();
        return 0;
    }
    // The link engine runs one medium at a time; the old one must be closed before the terminal's
    // ring can take its place.
    CloseCom();
    CommSettings s = Settings();
    // A Remote Net link is recognised by mediumHandle, not by the settings. They are put on the
    // serial medium, and the engine's configuration below starts from them.
    s.medium = kMediumSerial;
    SetComSettings(s);

    RemoteNet *terminal = new RemoteNet(*this);
    if (!terminal->Create("socket application", WS_OVERLAPPEDWINDOW, kTerminalRect)) {
        // The terminal is deleted here only because it has no window yet. After Create it goes
        // with its window.
        delete terminal;
        return -1;
    }
    MySocket *socket = new MySocket(kSetupDialogClass, terminal, 1);
    if (loadSaved)
        terminal->LoadSettingsFile(kSocketTerminalFile, false);
    remoteNet_ = terminal;
    remoteConnected_.store(false);
    remoteLinkGood_ = true;
    // The socket is published last: other threads test it first, and by then they find the
    // connection flag already cleared.
    remoteNetSocket_.store(socket);
    socket->ShowSetupDialog();
    socket->reportSendErrors = 0;

    // The medium keeps bare pointers to the terminal and the socket, so both must outlive the
    // engine's reader. CloseCom therefore frees them only after the reader has stopped.
    std::unique_ptr<medium::Medium> link(new TerminalMedium(*terminal, [socket](const uint8_t *bytes, std::size_t n) {
        socket->Send(bytes, int32_t(n));
        return 0;
    }));
    link::LinkConfig config = link::LinkConfigFrom(Settings());
    config.pcuByte = pcuByte;
    config.remoteNet = true;
    linkEngine->Configure(config);
    if (!linkEngine->Start(std::move(link))) {
        ShowOsError("Fail to create communication thread", MB_OK);
        // mediumHandle is not set yet and the engine has no reader, so the socket can be closed
        // directly, without CloseCom.
        CloseRemoteNetSocket();
        return -1;
    }
    mediumHandle.store(kMediumRemoteNet);
    RefreshNetWindows();
    OnComStarted();
    RequestStates(0, kMaxSlaves - 1);
    return 0;
}

void COMHAND::CloseRemoteNet()
{
    // The second test catches a link whose engine already runs while mediumHandle is not stored
    // yet.
    if (mediumHandle.load() == kMediumRemoteNet || (linkEngine && linkEngine->IsOpen() && remoteNetSocket_.load())) {
        CloseCom();   // stops the reader first, then comes back here
        return;
    }
    CloseRemoteNetSocket();
}

void COMHAND::CloseRemoteNetSocket()
{
    // The exchange lets exactly one caller close the socket; a second or nested call finds null
    // and returns.
    MySocket *socket = remoteNetSocket_.exchange(nullptr);
    if (!socket)
        return;
    remoteConnected_.store(false);
    remoteNet_ = nullptr;
    socket->SaveAndClose(true, kSocketTerminalFile);   // the terminal goes with its window
    delete socket;
    if (mediumHandle.load() == kMediumRemoteNet)
        mediumHandle.store(kMediumClosed);
    RefreshNetWindows();
    if (HWND w = setupWindows_[1].exchange(nullptr))
        if (IsWindow(w))
            SendMessageA(w, WM_CLOSE, 0, 0);
    // The name misleads here: the call makes the loader and record windows look at the changed
    // link again.
    OnComStarted();
}

// ---- the Local Net server ----------------------------------------------------------

int COMHAND::OpenLocalNet(int loadSaved)
{
    if (MySocket *s = localNetSocket_.load()) {
        s->ShowTerminal();
        s->ShowSetupDialog();
        return 0;
    }
    LocalNet *terminal = new LocalNet(*this);
    if (!terminal->Create("socket application Local", WS_OVERLAPPEDWINDOW, kTerminalRect)) {
        delete terminal;
        return -1;
    }
    MySocket *socket = new MySocket(kSetupDialogClass, terminal, 1);
    // What a client has not read yet is held within bounds: the system's
    // buffer of this size, then the outbox's backlog.
    socket->SetClientSendBuffer(kClientSendBuffer);
    // The server lends this instance's slaves to whoever connects: it
    // listens on this computer only, unless the setting names the address
    // of an interface (or 0.0.0.0 for all) to listen on.
    char listen[kSettingSize];
    if (ReadSetting("Environment", kLocalNetAddressSetting, listen) == 1)
        socket->SetListenAddress(listen);
    if (loadSaved)
        terminal->LoadSettingsFile(kSocketTerminalFile, false);
    // The outbox runs before localNet_ is published, so the first frame forwarded from the link
    // thread finds it working.
    terminal->StartOutbox();
    {
        // Both pointers change under one lock, so CloseLocalNet takes them as a pair.
        LockGuard g(localNetLock_);
        localNet_ = terminal;
        localNetSocket_.store(socket);
    }
    socket->ShowSetupDialog();
    socket->reportSendErrors = 0;
    RefreshNetWindows();
    OnComStarted();
    return 0;
}

int COMHAND::StartLocalNetServer()
{
    MySocket *socket = localNetSocket_.load();
    if (!socket)
        return -1;
    socket->ShowSetupDialog();
    if (!socket->Connected())
        if (NetSetDlg *d = socket->SetupDialog()) {
            d->SelectServer();
            d->OnConnect();
        }
    // OnConnect gives no result here, so success is read from the socket. A server that was
    // running already counts as success.
    return socket->Connected() ? 0 : -1;
}

int COMHAND::OpenLocalNetServer()
{
    const int r = OpenLocalNet(0);
    return r != 0 ? r : StartLocalNetServer();
}

int COMHAND::CloseLocalNet()
{
    LocalNet *terminal = nullptr;
    MySocket *socket = nullptr;
    {
        // Once the lock is released, no sender can still be using the terminal and later ones find
        // null. The slow steps then run outside the lock, so the link thread is not held up by
        // them.
        LockGuard g(localNetLock_);
        terminal = localNet_;
        socket = localNetSocket_.exchange(nullptr);
        localNet_ = nullptr;
    }
    if (!socket)
        return 0;
    // The outbox must stop before SaveAndClose, which takes the terminal away.
    if (terminal)
        terminal->StopOutbox();
    // With the count at 0, LinkShared no longer reports the line as shared on account of clients.
    localNetClients.store(0);
    socket->SaveAndClose(true, kSocketTerminalFile);   // the terminal goes with its window
    delete socket;
    RefreshNetWindows();
    OnComStarted();
    return 0;
}

}  // namespace tavi
