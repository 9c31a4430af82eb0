/*
 * Joins a socket to a terminal window. Received bytes enter at OnReceive, where the display mode
 * sends them to a hex dump, to OnDatagram or into the ring that WaitMessage empties. Typed lines
 * go the other way, through ExecuteLine and SendTypedLine to the socket. WindowProc prints the
 * events the socket posts, closes connections and retries them on a timer. socket_ may be null, so
 * each use of it is tested first.
 */
#include "tavi/windows/socketterm/appl_ter.h"

#include <cstring>
#include <string>

#include "platform/winlib/menu.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/windows/socket/socket_framing.h"
#include "tavi/windows/socket/socket_messages.h"
#include "tavi/windows/socket/socket_text.h"

namespace tavi {

using namespace socket_colors;

ApplTer::ApplTer(MySocket *socket, std::int32_t ringSize, COLORREF background, winlib::Lifetime lifetime)
    : TermCom(background, 200, 120, 40, lifetime), socket_(socket), ring_(ringSize, &ApplTer::SignalEvent),
      background_(background)
{
}


// The ring mode is set only once the window exists; a failed create passes its null handle on to
// the caller.
HWND ApplTer::Create(const char *title, DWORD style, const RECT &rect, HWND owner, DWORD exStyle)
{
    HWND h = TermCom::Create(title, style, rect, owner, exStyle);
    if (h)
        SetRingMode(true, 50, 200);
    return h;
}

// The ring calls this through the pointer given to it in the constructor, so it has to be static.
// The event is null when the caller of WaitMessage gave none.
void ApplTer::SignalEvent(void *event)
{
    if (event)
        SetEvent(static_cast<HANDLE>(event));
}

// After a result of 1 the copy is still to come, so buffer and length must stay valid until the
// event is set.
int ApplTer::WaitMessage(std::uint8_t *buffer, std::int32_t bufferSize, HANDLE event, std::int32_t *length)
{
    if (displayMode_ != 0)
        return 2;
    // The reset has to come before Take. The reader thread may deliver a message right after Take,
    // and a later reset would wipe out that signal and leave the caller waiting.
    if (event)
        ::ResetEvent(event);
    return ring_.Take(buffer, bufferSize, event, length);
}

void ApplTer::ResetRing() { ring_.Reset(); }

// Mode 1 selects the hex dump and 2 the datagram records; with other values OnReceive writes to
// the ring. WaitMessage serves only mode 0.
void ApplTer::SetDisplayMode(std::int32_t mode) { displayMode_ = mode; }

// Passes the whole rest each time, since HexDumpLine stops at 16 bytes: 20 bytes give a line of 16
// and a line of 4.
std::int32_t ApplTer::HexDump(const std::uint8_t *bytes, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; i += 16)
        PostLine(HexDumpLine(bytes + i, static_cast<std::size_t>(n - i)).c_str(), kDump, 0);
    return n;
}

void ApplTer::OnReceive(const std::uint8_t *bytes, std::int32_t n)
{
    // Reads the atomic once, so a mode change by another thread cannot fall between the tests
    // below.
    const std::int32_t mode = displayMode_;
    if (mode == 1) {
        HexDump(bytes, n);
        return;
    }
    if (mode == 2) {
        UdpPacketRecord r{};
        if (socket_) {
            CopyText(r.source, sizeof r.source, socket_->HostText());
            r.port = static_cast<std::uint32_t>(socket_->Port());
        }
        // Keeps at most 256 bytes of a block: of 300 bytes the last 44 are dropped, and length
        // says 256.
        r.length = n > 256 ? 256 : n;
        std::memcpy(r.data, bytes, static_cast<std::size_t>(r.length));
        OnDatagram(r);
        return;
    }
    if (ring_.Put(bytes, n) == ReceiveRing::Write::Overflow)
        PostLine("### recived overflow ###", kError, 0);
}

// Refreshes clients_ and clientCount_ together with the menu. WindowProc later turns a chosen item
// back into a client through them, so menu and array must come from the same call.
std::int32_t ApplTer::FillClientsMenu(HMENU menu, int firstId)
{
    clientCount_ = socket_ ? socket_->ListClients(clients_) : 0;
    // Deletes position 0 each time because the remaining items move up. The count of 11 bounds the
    // loop even if a delete fails.
    for (int i = 0; i < 11 && GetMenuItemCount(menu) > 0; ++i)
        DeleteMenu(menu, 0, MF_BYPOSITION);
    for (std::int32_t i = 0; i < clientCount_; ++i) {
        // The item ID carries the array position, not the client's index: with firstId 6000 the
        // third entry gets 6000 + 1024 + 2 = 7026. WindowProc subtracts kClientItemFirst, 7024, so
        // firstId must be kMenuClientsFirst for the two to agree.
        const std::string text = FormatString("%ld: %s", static_cast<long>(clients_[i].index), clients_[i].address);
        AppendMenuA(menu, MF_STRING | (clients_[i].active ? MF_CHECKED : 0), static_cast<UINT>(firstId + 1024 + i),
                    text.c_str());
    }
    return clientCount_;
}

void ApplTer::CountClients()
{
    if (socket_ && socket_->ListClients(nullptr) <= 1)
        socket_->NotifyConnection(0);
}

// A count of 0 or less from the encoder sends nothing. The message lives on this stack frame, so
// an override of SendTypedLine must not keep the pointer.
void ApplTer::ExecuteLine()
{
    std::uint8_t message[kMaxTextLength + 1];
    const std::int32_t n = EncodeTextMessage(Core().Edit().Text(), message);
    if (n > 0)
        SendTypedLine(message, n);
}

void ApplTer::SendTypedLine(const std::uint8_t *message, std::int32_t n)
{
    if (socket_)
        socket_->Send(message, n);
}

void ApplTer::OnRightClick(LPARAM position)
{
    // The casts to short keep the sign, as LOWORD alone would turn -3 into 65533. The point is
    // then moved to screen coordinates, which TrackPopupMenu expects.
    POINT p{static_cast<short>(LOWORD(position)) + 5, static_cast<short>(HIWORD(position)) + 2};
    ClientToScreen(GetHwnd(), &p);
    winlib::Menu menu, clients;
    if (!menu.CreatePopupMenu() || !clients.CreatePopupMenu())
        return;
    menu.AppendString(kMenuClear, "Clear Window");
    if (networkSetupItem_)
        menu.AppendString(kMenuNetwork, "Set network ...");
    menu.AppendSeparator();
    const std::int32_t count = FillClientsMenu(clients.GetHandle(), kMenuClientsFirst);
    menu.AppendPopup(clients, "Clients");
    // The submenu has no command ID of its own, so it is greyed by position; it was appended last
    // and therefore sits at count - 1.
    if (count == 0)
        menu.EnableByPosition(static_cast<UINT>(GetMenuItemCount(menu.GetHandle()) - 1), false);
    // Without TPM_RETURNCMD the choice arrives as a WM_COMMAND in WindowProc.
    TrackPopupMenu(menu.GetHandle(), TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y, 0, GetHwnd(), nullptr);
}

// Retries with the socket's present host, port and options. The flag turns away a timer message
// handled while an earlier attempt is still inside this method. It is a plain bool, so calls must
// stay on the window's thread.
void ApplTer::Reconnect()
{
    if (reconnectRunning_ || !socket_)
        return;
    reconnectRunning_ = true;
    if (!socket_->Connected()) {
        BeforeReconnect();
        // The copy keeps the host text steady should Connect rewrite the socket's own.
        char host[MySocket::kHostTextSize];
        CopyText(host, sizeof host, socket_->HostText());
        socket_->Connect(host, socket_->Port(), socket_->NoDelay(), static_cast<std::int16_t>(socket_->LocalPort()),
                         socket_->Protocol(), socket_->ReaderModeValue());
    }
    reconnectRunning_ = false;
}

// The switch handles window messages and mostly returns at once. The chain after it handles the
// socket's messages, which then still reach TermCom::WindowProc.
LRESULT ApplTer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        ShowWindow(SW_HIDE);
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The range covers eleven IDs, 7024 to 7034. The test against clientCount_ is what keeps i
        // inside the entries filled by the last menu.
        if (id >= kClientItemFirst && id <= kClientItemFirst + 10) {
            const int i = id - kClientItemFirst;
            if (socket_ && i < clientCount_)
                socket_->SetActiveClient(clients_[i].index);
        } else if (id == kMenuClear) {
            ClearScreen();
            return 0;
        } else if (id == kMenuNetwork) {
            if (networkSetupItem_ && socket_)
                socket_->ShowSetupDialog();
            return 0;
        }
        break;
    }
    case WM_TIMER:
        if (wParam == MySocket::kReconnectTimer) {
            Reconnect();
            return 0;
        }
        if (wParam == MySocket::kSpinnerTimer) {
            // spinner_ runs 0, 1, 2, 3 and back to 0, one character per timer tick; the modulus
            // must match the length of kSpin.
            static const char kSpin[] = "\\|/-";
            const char c[2] = {kSpin[spinner_], 0};
            PutText(c, 0, 3, 0, false, -1);
            spinner_ = (spinner_ + 1) % 4;
            return 0;
        }
        break;
    default:
        break;
    }
    if (message == UM_SOCKET_ERROR)
        PrintMessage(WinSockErrorText(static_cast<std::int32_t>(wParam)).c_str(), kError, 0);
    else if (message == UM_SOCKET_ACCEPTED)
        PrintMessage(FormatString("Accept connection from %s, (id=%ld)", IpToText(static_cast<std::uint32_t>(wParam)).c_str(),
                                  static_cast<long>(lParam))
                         .c_str(),
                     kEvent, 0);
    else if (message == UM_SOCKET_CONNECTED)
        PrintMessage("Connected event", kState, 0);
    else if (message == UM_SOCKET_OOB)
        PrintMessage("Out of data", kEvent, 0);
    else if (message == UM_SOCKET_LISTEN)
        PrintMessage("Listen", kEvent, 0);
    else if (message == UM_SOCKET_CLOSED) {
        // The message may be handled after the connection it speaks of has been replaced. For
        // index 0 the generations are compared here: a close posted under generation 4 is ignored
        // once the socket is at 5. For a client the generation goes along to CloseClient.
        const std::int32_t index = static_cast<std::int32_t>(wParam);
        const std::uint32_t generation = static_cast<std::uint32_t>(lParam);
        if (socket_) {
            if (index > 0)
                socket_->CloseClient(index, generation);
            else if (socket_->Generation() == generation)
                socket_->CloseClient(0);
        }
    } else if (message == UM_NET_ERROR)
        PrintMessage(NetErrorText(static_cast<std::int32_t>(wParam)).c_str(), kError, 0);
    return TermCom::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
