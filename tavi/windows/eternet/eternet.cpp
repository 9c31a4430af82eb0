/*
 * Sends raw bytes and service frames over one socket as its commands ask, and turns the datagrams
 * that come back into coloured lines. Answers enter at OnDatagram, which sorts them by kind. A
 * requester that waits for a reply calls ArmAcknowledge, sends, then calls WaitAcknowledge;
 * PrintAcknowledge meanwhile sets the shared flag and event from the reader thread. Display mode 0
 * passes connection changes on to the owner, while any other mode holds them back and opens the
 * debug commands.
 */
#include "tavi/windows/eternet/eternet.h"

#include <cstring>
#include <string>

#include "tavi/core/ethservice/service_frames.h"
#include "tavi/core/result/result_text.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/eternet/eternet_commands.h"
#include "tavi/windows/socket/socket_messages.h"
#include "tavi/windows/socket/socket_text.h"

namespace tavi {

namespace {

using namespace ethservice;
constexpr COLORREF kRed = 255;
constexpr COLORREF kGreen = 0x6400;
constexpr COLORREF kAckColor = 0xFF0000;
constexpr COLORREF kHelpColor = 0x640000;

// Packs command and port into one word so that a single atomic holds both: command 3 with port
// 0x1234 gives 0x31234. PrintAcknowledge splits it again with a shift by 16 and a mask of 0xFFFF.
std::uint32_t Armed(std::uint8_t command, std::uint16_t port) { return (std::uint32_t(command) << 16) | port; }

}  // namespace

// Dotted text is tried first and needs no resolver; a valid host name goes to gethostbyname, which
// can block the calling thread during the lookup. SendPortCommand and the sendto command send
// nothing when the result is 0.
std::uint32_t HostAddress(const char *text)
{
    std::uint32_t word = 0;
    if (!text || !*text)
        return 0;
    if (ParseIpAddress(text, &word))
        return word;
    if (!IsValidHostText(text))
        return 0;
    hostent *entry = gethostbyname(text);
    // Only an IPv4 entry fits the 4 bytes copied below. Winsock owns the hostent and reuses it on
    // this thread, so the address is copied out at once.
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0])
        return 0;
    std::memcpy(&word, entry->h_addr_list[0], 4);
    return word;
}

Eternet::Eternet(MySocket *socket, EternetOwner *owner, std::int32_t ringSize, winlib::Lifetime lifetime)
    : ApplTer(socket, ringSize, kBackground, lifetime), owner_(owner)
{
    SetWindowClass("tersocetrwin");
    SetNetworkSetupItem(false);
    // Auto-reset and initially unsignalled: one successful wait consumes the signal, so the next
    // wait needs a new acknowledgement.
    ackEvent_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    for (const eternet::CommandSpec &c : eternet::kCommands) {
        CommandEntry e;
        CopyText(e.name, sizeof e.name, c.name);
        e.id = c.id;
        e.minWords = c.minWords;
        e.maxWords = c.maxWords;
        CopyText(e.help, sizeof e.help, c.help);
        e.helpColor = kHelpColor;
        AddCommand(e);
    }
}

Eternet::~Eternet()
{
    if (ackEvent_)
        ::CloseHandle(ackEvent_);
}

HWND Eternet::Create(const char *title, DWORD style, const RECT &rect, HWND owner, DWORD exStyle)
{
    HWND h = ApplTer::Create(title, style, rect, owner, exStyle);
    if (!h)
        return h;
    // The menu comes after the window because SetMenu needs its handle. From then on the window
    // owns both menus and destroys them with itself, so the destructor does not.
    menuBar_ = ::CreateMenu();
    options_ = ::CreatePopupMenu();
    if (menuBar_ && options_) {
        ::AppendMenuA(options_, MF_STRING, kMenuDebug, "Debug mode");
        ::AppendMenuA(options_, MF_STRING, kMenuReconnect, "Communication reconnect");
        ::AppendMenuA(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(options_), "Options");
        ::AppendMenuA(menuBar_, MF_STRING, kMenuHelp, "Help");
        ::SetMenu(h, menuBar_);
    }
    return h;
}

// ---- debug mode and menus

void Eternet::ToggleDebugMode()
{
    SetDisplayMode(DisplayMode() == 0 ? 1 : 0);
    if (options_)
        ::CheckMenuItem(options_, kMenuDebug, MF_BYCOMMAND | (DisplayMode() != 0 ? MF_CHECKED : MF_UNCHECKED));
}

void Eternet::ReconnectCommunication()
{
    if (!owner_ || !Socket())
        return;
    // Debug mode must end before the connect: OnConnectionChanged ignores changes while it is on,
    // so the owner would not hear that the link came up.
    SetDisplayMode(0);
    if (options_)
        ::CheckMenuItem(options_, kMenuDebug, MF_BYCOMMAND | MF_UNCHECKED);
    char ip[kIpTextSize] = {};
    std::int32_t port = 0, noDelay = 0;
    std::int16_t localPort = 0, protocol = 0;
    owner_->LinkSettings(ip, sizeof ip, &port, &noDelay, &localPort, &protocol);
    Socket()->Connect(ip, port, noDelay, localPort, protocol, MySocket::kRaw);
}

LRESULT Eternet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case kMenuDebug:
            ToggleDebugMode();
            return 0;
        case kMenuReconnect:
            ReconnectCommunication();
            return 0;
        case kMenuHelp:
            ShowHelp();
            return 0;
        default:
            break;
        }
    }
    return ApplTer::WindowProc(message, wParam, lParam);
}

// ---- commands

void Eternet::ExecuteLine() { TermCom::ExecuteLine(); }

void Eternet::RunLine(const char *line)
{
    Core().Edit().Set(line);
    ExecuteLine();
}

bool Eternet::CheckDebugMode(const char *command)
{
    if (DisplayMode() != 0)
        return true;
    PrintMessage(eternet::DebugOnlyText(command).c_str(), kRed, 0);
    return false;
}

void Eternet::SendBytes(const std::uint8_t *bytes, std::size_t n, int times)
{
    if (!Socket() || n == 0)
        return;
    for (int i = 0; i < times; ++i)
        Socket()->SendToDestination(bytes, static_cast<std::int32_t>(n));
}

void Eternet::Broadcast(const void *data, std::int32_t n)
{
    if (Socket())
        Socket()->SendToAddress(data, n, broadcast_, kServicePort);
}

void Eternet::RunCommand(std::int32_t id)
{
    const CommandWords &w = Words();
    const eternet::CommandSpec *spec = eternet::FindSpec(id);
    if (!spec)
        return;
    if (spec->needsDebug && !CheckDebugMode(w.word[0]))
        return;
    // Only the first n pointers are set. The cases that read fixed positions rely on the word
    // counts of the command table: connect has exactly 6 words, so words[5] is its last.
    const std::int32_t n = w.count < CommandWords::kKept ? w.count : CommandWords::kKept;
    const char *words[CommandWords::kKept];
    for (std::int32_t i = 0; i < n; ++i)
        words[i] = w.word[i];
    MySocket *s = Socket();
    switch (id) {
    case eternet::kClw:
        ClearScreen();
        ::InvalidateRect(GetHwnd(), nullptr, TRUE);
        break;
    case eternet::kDisconnect:
        if (s) {
            s->SetAutoReconnect(false);
            s->DisconnectAll();
        }
        break;
    case eternet::kConnect:
        if (s) {
            s->SetAutoReconnect(false);
            s->Connect(words[1], ParseInt(words[2]), 0, static_cast<std::int16_t>(ParseInt(words[3])),
                       ParseInt(words[4]) != 0 ? 1 : 0, eternet::ReaderModeOf(ParseInt(words[5])));
        }
        break;
    case eternet::kHelp:
        PrintHelp(0, Commands().Count());
        break;
    case eternet::kSend: {
        const auto bytes = eternet::WordBytes(words, 1, n);
        SendBytes(bytes.data(), bytes.size(), 1);
        break;
    }
    case eternet::kSearch:
        Search();
        break;
    case eternet::kSendx: {
        // The data starts at word 2, after the count: "sendx 3 1 2" sends the two bytes 1 and 2
        // three times.
        const auto bytes = eternet::WordBytes(words, 2, n);
        SendBytes(bytes.data(), bytes.size(), eternet::RepeatCount(ParseInt(words[1])));
        break;
    }
    case eternet::kSendbuf: {
        const auto bytes = eternet::SendbufBytes(ParseInt(words[1]), ParseInt(words[2]), ParseInt(words[3]));
        SendBytes(bytes.data(), bytes.size(), 1);
        break;
    }
    case eternet::kSetip:
        if (s) {
            s->SetDestination(words[1], ParseInt(words[2]));
            if (s->LookupHost(words[1]))
                s->CompleteConnect();
        }
        break;
    case eternet::kSendto: {
        const auto bytes = eternet::WordBytes(words, 3, n);
        const std::uint32_t to = HostAddress(words[1]);
        if (s && to && !bytes.empty())
            s->SendToAddress(bytes.data(), static_cast<std::int32_t>(bytes.size()), to, ParseInt(words[2]));
        break;
    }
    case eternet::kUdpinit:
        SendPortCommand(kUdpInit, words[1], ParseInt(words[2]), 0);
        break;
    case eternet::kUdpclose:
        SendPortCommand(kUdpClose, words[1], ParseInt(words[2]), ParseInt(words[3]));
        break;
    case eternet::kSetvar:
        // The words are typed as slave, value but SetVar takes value, slave, hence 4 before 3: a
        // line ending in "2 7" asks for value 7 on slave 2.
        SetVar(words[1], words[2], ParseInt(words[4]), ParseInt(words[3]));
        break;
    case eternet::kGetvar:
        GetVar(words[1], words[2], ParseInt(words[4]), ParseInt(words[3]));
        break;
    default:
        break;
    }
}

// ---- service commands

int Eternet::SendPortCommand(std::uint8_t command, const char *address, std::int32_t port, std::int32_t argument)
{
    MySocket *s = Socket();
    if (DisplayMode() == 0 || !s || !address)
        return 1;
    std::uint8_t frame[kPortCommandSize];
    // Port and argument are cut to 16 bits: 70000 would go out as 4464.
    EncodePortCommand(command, static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(argument), frame);
    // A socket connected to the device's service port sends there itself.
    if (s->Connected() && s->Port() == kServicePort && std::strcmp(s->HostText(), address) == 0) {
        s->Send(frame, sizeof frame);
        return 0;
    }
    const std::uint32_t to = HostAddress(address);
    if (!to)
        return 1;
    s->SendToAddress(frame, sizeof frame, to, kServicePort);
    return 0;
}

// SetVar and GetVar share this path; the value of one and the count of the other travel in the
// same argument. Without an owner there is nobody to turn a name into an address word.
int Eternet::VarRequest(std::uint8_t command, const char *address, const char *name, std::uint32_t value,
                        std::int32_t slave)
{
    if (!owner_) {
        PrintMessage("pcom is NULL", kRed, 0);
        return 1;
    }
    if (!CheckDebugMode(command == kSetVar ? "setvar" : "getvar"))
        return 1;
    if (Socket())
        Socket()->SetAutoReconnect(false);
    std::uint32_t word = 0;
    if (!owner_->LookupVariable(name, slave, &word)) {
        char text[200];
        FormatResultText(201, name, slave, text, sizeof text, nullptr);
        PrintMessage(text, kRed, 0);
        return 1;
    }
    std::uint8_t frame[kVarRequestSize];
    EncodeVarRequest(command, HostAddress(address), word, value, frame);
    // The frame goes to the broadcast address; the device it is meant for is named only by the
    // address inside it.
    Broadcast(frame, sizeof frame);
    return 0;
}

int Eternet::SetVar(const char *address, const char *name, std::int32_t value, std::int32_t slave)
{
    return VarRequest(kSetVar, address, name, static_cast<std::uint32_t>(value), slave);
}

int Eternet::GetVar(const char *address, const char *name, std::int32_t count, std::int32_t slave)
{
    return VarRequest(kGetVar, address, name, static_cast<std::uint32_t>(count), slave);
}

void Eternet::SendNewIp(const char *device, const char *newAddress, std::int32_t basePort)
{
    std::uint8_t frame[kNewIpSize];
    EncodeNewIp(HostAddress(device), HostAddress(newAddress), static_cast<std::uint16_t>(basePort), frame);
    Broadcast(frame, sizeof frame);
}

int Eternet::Search()
{
    if (DisplayMode() == 0 || !Socket())
        return 1;
    Socket()->SetAutoReconnect(false);
    // The answers do not come back here: device descriptions arrive later through OnDatagram,
    // which hands them to OnExplorerReply.
    Broadcast(kSearchQuery, sizeof kSearchQuery);
    return 0;
}

// ---- acknowledgements

void Eternet::ArmAcknowledge(std::uint8_t command, std::uint16_t port)
{
    // Call this before sending the request: an answer that came earlier would have its flag and
    // signal wiped here, and the wait would run out.
    armed_ = Armed(command, port);
    acknowledged_ = 0;
    if (ackEvent_)
        ::ResetEvent(ackEvent_);
}

// The flag and the event keep their state, so Acknowledged still tells the outcome after
// disarming.
void Eternet::DisarmAcknowledge() { armed_ = 0; }

// True says only that an answer came, since a refusal sets the event too; the caller reads
// Acknowledged to learn whether it was accepted. A successful wait also uses up the signal.
bool Eternet::WaitAcknowledge(DWORD ms)
{
    return ackEvent_ && ::WaitForSingleObject(ackEvent_, ms) == WAIT_OBJECT_0;
}

void Eternet::PrintAcknowledge(const UdpPacketRecord &record)
{
    Acknowledge a;
    if (!ParseAcknowledge(record.data, static_cast<std::size_t>(record.length), &a))
        return;  // too short to be one
    if (a.command != kUdpInit && a.command != kUdpClose) {
        PostLine(FormatString("Unowen error msg: com = %ld, err=%ld", static_cast<long>(a.command),
                              static_cast<long>(a.result))
                     .c_str(),
                 kRed, 0);
        HexDump(record.data, record.length);
        return;
    }
    PostLine(AcknowledgeLine(a, record.source).c_str(), kAckColor, 0);
    PostLine(AcknowledgeResultText(a, record.source).c_str(), AcknowledgeResultIsError(a.result) ? kRed : kAckColor,
             0);
    // Read once, so that command and port come from the same request even if another thread arms a
    // new one meanwhile.
    const std::uint32_t armed = armed_.load();
    if (armed != 0 && !AcknowledgeMatches(a, static_cast<std::uint8_t>(armed >> 16),
                                          static_cast<std::uint16_t>(armed & 0xFFFF)))
        return;  // late: it answers an earlier request
    // The flag is set before the event, so a woken waiter finds it up to date. Result 0 also
    // reports the connection as up; another accepted result sets the flag alone.
    if (AcknowledgeAccepts(a.result)) {
        if (a.result == 0 && Socket())
            Socket()->NotifyConnection(1);
        acknowledged_ = 1;
    }
    // A refusal signals too, which ends the wait at once instead of letting it run to its timeout.
    if (ackEvent_)
        ::SetEvent(ackEvent_);
}

void Eternet::OnDatagram(const UdpPacketRecord &record)
{
    const std::size_t n = record.length > 0 ? static_cast<std::size_t>(record.length) : 0;
    switch (ClassifyAnswer(record.data, n)) {
    case AnswerKind::kTooShort:
        return;
    case AnswerKind::kDescription:
        OnExplorerReply(record);
        return;
    case AnswerKind::kAcknowledge:
        PrintAcknowledge(record);
        return;
    case AnswerKind::kReadReply: {
        ReadReply r;
        if (ParseReadReply(record.data, n, &r))
            for (const std::string &line : ReadReplyLines(r))
                PostLine(line.c_str(), kGreen, 0);
        return;
    }
    case AnswerKind::kOther:
        HexDump(record.data, record.length);
        return;
    }
}

void Eternet::OnExplorerReply(const UdpPacketRecord &record)
{
    DeviceServerDescription d;
    if (ParseDeviceServer(record.data, static_cast<std::size_t>(record.length), kMaxDeviceServerName, &d))
        PostLine(DeviceServerLine(d, record.source, static_cast<long>(record.port)).c_str(), kGreen, 0);
}

// ---- the link's hooks

void Eternet::BeforeReconnect()
{
    if (owner_)
        owner_->ForgetMessageIds();
}

void Eternet::OnConnectionChanged(std::int32_t state)
{
    // While debug mode is on the owner hears nothing, so a connection made then does not start its
    // polling. Any state but 1 counts as down.
    if (!owner_ || DisplayMode() != 0)
        return;
    if (state == 1)
        owner_->OnLinkUp();
    else
        owner_->OnLinkDown();
}

}  // namespace tavi
