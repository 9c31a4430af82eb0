// A thin socket over Windows Sockets 2 (ws2_32): one SOCKET, closed with
// the object, and the calls named after the Winsock functions they make.
// Failures return false or -1 and leave the reason in WSAGetLastError.
//
// Connect is the one call that waits: a non-blocking connect watched with
// select in short steps, between which a pump callback runs (the caller's
// windows stay alive) and a cancel flag is read; it gives up after a time
// limit. Send sends all bytes (a blocking socket with a send time-out).
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>

namespace winlib {

// WSAStartup once per process (version 2.2). Never call it from DllMain.
// False with the error in *error when Winsock can't be started.
bool StartWinsock(int *error);

// An IPv4 socket address from an address word (first number of the dotted
// form in the low byte, as sin_addr holds it) and a host-order port.
sockaddr_in MakeAddress(std::uint32_t addressWord, std::uint16_t port);

class Socket {
public:
    using Pump = void (*)(void *context);

    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // socket (AF_INET, type) and bind to the address word and host-order
    // port (0: any port). False (nothing left open) on failure.
    bool Create(int type, std::uint32_t localAddress, std::uint16_t localPort);
    bool IsValid() const { return socket_ != INVALID_SOCKET; }
    SOCKET Handle() const { return socket_; }

    // getsockname: the bound address word and host-order port.
    bool GetSockName(std::uint32_t *address, std::uint16_t *port) const;

    // 0 when connected; otherwise the Winsock error (WSAEINTR when cancel
    // was set, WSAETIMEDOUT after timeoutMs). The socket is left blocking.
    int Connect(const sockaddr_in &to, DWORD timeoutMs, Pump pump, void *context, const std::atomic<bool> *cancel);
    bool Listen(int backlog) { return listen(socket_, backlog) == 0; }
    // accept into client (which must be empty); from receives the peer.
    bool Accept(Socket &client, sockaddr_in *from);

    // Every byte, or -1. A non-blocking socket whose send buffer is full is
    // waited for, at most timeoutMs for each step (WSAETIMEDOUT then).
    int Send(const void *data, int n, DWORD timeoutMs = 10000);
    // One send without waiting (the socket is non-blocking once an event
    // is selected): the bytes taken, 0 when none fit now, -1 on a failure.
    int SendSome(const void *data, int n);
    int SendTo(const void *data, int n, const sockaddr_in &to);
    int Receive(void *buffer, int n) { return recv(socket_, static_cast<char *>(buffer), n, 0); }
    int ReceiveFrom(void *buffer, int n, sockaddr_in *from);

    bool SetSockOpt(int level, int name, int value);
    // ioctlsocket FIONBIO.
    bool SetBlocking(bool blocking);
    // WSAEventSelect (the socket becomes non-blocking); events 0 ends it.
    bool EventSelect(WSAEVENT event, long events) { return WSAEventSelect(socket_, event, events) == 0; }
    // WSAEnumNetworkEvents: the events that happened (the event is reset).
    long EnumNetworkEvents(WSAEVENT event);
    // WSAAsyncSelect; events 0 ends the notifications.
    bool AsyncSelect(HWND window, UINT message, long events);
    bool ShutDown(int how) { return shutdown(socket_, how) == 0; }
    void Close();

private:
    SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace winlib
