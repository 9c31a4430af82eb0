// ApplTer, the socket application terminal: the command terminal that
// belongs to one MySocket and is its window (the socket posts its events
// here), log, receive ring and receiver. A typed line goes to the peer as a
// text message. The right-click menu clears the window, opens the network
// setup dialog and chooses the active client; the reconnect timer and the
// connect spinner run here. Closing the window only hides it: the terminal
// lives as long as its link, and goes through MySocket::SaveAndClose.
//
// The link terminals derive from it and override the receive operations,
// which run on the socket's reader thread (OnConnectionChanged and
// OnClientsChanged on the thread that changed the state).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socketterm/receive_ring.h"
#include "tavi/windows/terminal/terminal.h"

namespace tavi {

class ApplTer : public TermCom {
public:
    static constexpr int kMenuClear = 6024;
    static constexpr int kMenuNetwork = 6025;
    static constexpr int kMenuClientsFirst = 6000;
    static constexpr int kClientItemFirst = kMenuClientsFirst + 1024;

    ApplTer(MySocket *socket, std::int32_t ringSize, COLORREF background,
            winlib::Lifetime lifetime = winlib::Lifetime::DeletesItself);

    // The terminal's create, then its line ring in timer mode (50 ms, 200 lines).
    HWND Create(const char *title, DWORD style, const RECT &rect, HWND owner = nullptr, DWORD exStyle = 0);

    // ---- the receive ring (any thread)
    // 2 when the display mode is not normal; 0 when a whole message was
    // copied into buffer (*length its size); 1 when none is there yet:
    // the event is reset and set once one has been copied.
    int WaitMessage(std::uint8_t *buffer, std::int32_t bufferSize, HANDLE event, std::int32_t *length);
    void ResetRing();
    void SetDisplayMode(std::int32_t mode);
    std::int32_t DisplayMode() const { return displayMode_; }
    void SetIdentification(std::uint8_t byte, std::int32_t adjustment) { ring_.SetIdentification(byte, adjustment); }
    ReceiveRing &Ring() { return ring_; }
    std::int32_t HexDump(const std::uint8_t *bytes, std::int32_t n);

    // ---- the socket's side
    MySocket *Socket() const { return socket_; }
    void SetSocket(MySocket *socket) { socket_ = socket; }
    COLORREF BackgroundColor() const { return background_; }
    std::int32_t FillClientsMenu(HMENU menu, int firstId);
    void CountClients();
    void SetNetworkSetupItem(bool on) { networkSetupItem_ = on ? 1 : 0; }

    // ---- what the socket calls (see above for the threads)
    virtual void BeforeReconnect() {}
    // The socket's own framed messages and raw blocks; the default is the
    // ring writer.
    virtual void OnReceive(const std::uint8_t *bytes, std::int32_t n);
    virtual void OnClientData(std::int32_t client, const std::uint8_t *bytes, std::int32_t n) {}
    virtual void OnLongMessage(std::int32_t client, const std::uint8_t *data, std::uint8_t subCode,
                               std::int32_t length)
    {
    }
    virtual void OnDatagram(const UdpPacketRecord &record) {}
    virtual void OnClientsChanged() {}
    virtual void OnTextMessage() {}
    virtual void OnConnectionChanged(std::int32_t state) {}
    virtual void OnBadMessageCode(std::uint8_t code) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRightClick(LPARAM position) override;
    void ExecuteLine() override;
    // A typed line, framed as a text message, on its way to the peer (the
    // active socket); runs on the terminal's thread.
    virtual void SendTypedLine(const std::uint8_t *message, std::int32_t n);

private:
    static void SignalEvent(void *event);
    void Reconnect();

    MySocket *socket_;
    ClientRecord clients_[10] = {};
    std::int32_t clientCount_ = 0;
    std::int32_t networkSetupItem_ = 1;
    bool reconnectRunning_ = false;
    std::int32_t spinner_ = 0;
    ReceiveRing ring_;
    std::atomic<std::int32_t> displayMode_{0};
    COLORREF background_;
};

}  // namespace tavi
