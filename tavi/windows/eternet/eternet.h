// Eternet, the socket terminal of a controller's Ethernet link (and the
// base of the network explorer's terminal pane): it carries the controller
// frames through its receive ring, follows the link's connection changes,
// prints the Ethernet service answers that reach its socket, and offers a
// debug mode (display mode 1: received blocks shown as hex dumps, the
// controller's frames not sent) with a command line of raw and service
// commands.
//
// The Ethernet link waits here for the acknowledgement of its "udpinit" and
// "udpclose": it arms the command and data port it sends, and only an
// acknowledgement that echoes them sets the acknowledge event (and, with
// result 0 or 1, the acknowledged flag). A late one of an earlier request
// (another command, the old port) or one that comes while nothing is armed
// is printed and changes nothing.
//
// Threads: commands, menus and the link's calls run on the window's thread;
// OnDatagram and the printing of answers on the socket's reader thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "tavi/windows/socketterm/appl_ter.h"

namespace tavi {

// What the terminal needs of the controller whose link it carries.
class EternetOwner {
public:
    virtual ~EternetOwner() = default;
    // The link came up: the poll steps that start the traffic.
    virtual void OnLinkUp() = 0;
    virtual void OnLinkDown() = 0;
    // Before the socket connects again: forget the slaves' message ids.
    virtual void ForgetMessageIds() = 0;
    // The address word of a variable of a slave; false when unknown.
    virtual bool LookupVariable(const char *name, std::int32_t slave, std::uint32_t *addressWord) = 0;
    // The settings of the link: IP address text, remote port, no-delay,
    // local port, protocol.
    virtual void LinkSettings(char *ip, std::size_t ipSize, std::int32_t *port, std::int32_t *noDelay,
                              std::int16_t *localPort, std::int16_t *protocol) = 0;
};

class Eternet : public ApplTer {
public:
    static constexpr int kMenuDebug = 15024;
    static constexpr int kMenuReconnect = 15025;
    static constexpr int kMenuHelp = 15124;
    static constexpr COLORREF kBackground = 0x00FFE6FF;

    // owner null: the explorer's pane (no controller).
    Eternet(MySocket *socket, EternetOwner *owner, std::int32_t ringSize,
            winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);
    ~Eternet() override;

    // The terminal's window, then its menu bar.
    HWND Create(const char *title, DWORD style, const RECT &rect, HWND owner = nullptr, DWORD exStyle = 0);

    void ToggleDebugMode();
    void ReconnectCommunication();
    // A command line as typed (tests and the explorer).
    void RunLine(const char *line);

    // ---- the service commands (0 sent, 1 refused)
    int SendPortCommand(std::uint8_t command, const char *address, std::int32_t port, std::int32_t argument);
    int SetVar(const char *address, const char *name, std::int32_t value, std::int32_t slave);
    int GetVar(const char *address, const char *name, std::int32_t count, std::int32_t slave);
    void SendNewIp(const char *device, const char *newAddress, std::int32_t basePort);
    int Search();
    // Where the service broadcasts go (the limited broadcast address unless
    // a test names a loopback address).
    void SetBroadcastAddress(std::uint32_t address) { broadcast_ = address; }

    // ---- the acknowledgements the Ethernet link waits for
    // Clears the flag and the event and waits for this command and port.
    void ArmAcknowledge(std::uint8_t command, std::uint16_t port);
    void DisarmAcknowledge();
    // True when the armed acknowledgement came within ms.
    bool WaitAcknowledge(DWORD ms);
    bool Acknowledged() const { return acknowledged_.load() != 0; }

    // ---- what the socket calls
    void BeforeReconnect() override;
    void OnDatagram(const UdpPacketRecord &record) override;
    void OnConnectionChanged(std::int32_t state) override;
    // A device description (first word 0); this terminal prints device servers.
    virtual void OnExplorerReply(const UdpPacketRecord &record);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ExecuteLine() override;
    void RunCommand(std::int32_t id) override;

private:
    bool CheckDebugMode(const char *command);
    void PrintAcknowledge(const UdpPacketRecord &record);
    int VarRequest(std::uint8_t command, const char *address, const char *name, std::uint32_t value,
                   std::int32_t slave);
    void Broadcast(const void *data, std::int32_t n);
    void SendBytes(const std::uint8_t *bytes, std::size_t n, int times);

    EternetOwner *owner_;
    HMENU options_ = nullptr;
    HMENU menuBar_ = nullptr;
    HANDLE ackEvent_ = nullptr;
    std::atomic<std::int32_t> acknowledged_{0};
    // The armed acknowledgement: command << 16 | port, 0 when none.
    std::atomic<std::uint32_t> armed_{0};
    std::uint32_t broadcast_ = 0xFFFFFFFFu;
};

// The address word of a host text: a dotted address, else the name's first
// address; 0 when it has none.
std::uint32_t HostAddress(const char *text);

}  // namespace tavi
