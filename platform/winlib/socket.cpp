/*
 * Wraps an IPv4 Winsock handle, which Create or Accept supplies and Close gives up. StartWinsock
 * has to succeed before sockets are made. Connect returns its error code directly, while Create,
 * Accept, Send and SendTo leave theirs in WSAGetLastError. Connect and Send wait with select, so
 * their waits have a limit.
 */
#include "platform/winlib/socket.h"

#include <mutex>

namespace winlib {

bool StartWinsock(int *error)
{
    static std::once_flag once;
    static int result = 0;
    // Simultaneous first callers wait for the one startup. Its result is kept, so a failure is
    // reported again to later callers, not retried.
    std::call_once(once, [] {
        WSADATA data;
        result = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (error)
        *error = result;
    return result == 0;
}

sockaddr_in MakeAddress(std::uint32_t addressWord, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address word is taken as already in network byte order; only the port is converted.
    a.sin_addr.s_addr = addressWord;
    return a;
}

bool Socket::Create(int type, std::uint32_t localAddress, std::uint16_t localPort)
{
    Close();
    SOCKET s = socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET)
        return false;
    const sockaddr_in a = MakeAddress(localAddress, localPort);
    if (bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        // closesocket can overwrite the last error, so bind's code is saved and put back for the
        // caller.
        const int e = WSAGetLastError();
        closesocket(s);
        WSASetLastError(e);
        return false;
    }
    socket_ = s;
    return true;
}

bool Socket::GetSockName(std::uint32_t *address, std::uint16_t *port) const
{
    sockaddr_in a{};
    int len = sizeof a;
    if (getsockname(socket_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return false;
    if (address)
        *address = a.sin_addr.s_addr;
    if (port)
        *port = ntohs(a.sin_port);
    return true;
}

int Socket::Connect(const sockaddr_in &to, DWORD timeoutMs, Pump pump, void *context,
                    const std::atomic<bool> *cancel)
{
    // Non-blocking mode makes connect return at once with WSAEWOULDBLOCK, leaving the waiting to
    // the loop below.
    if (!SetBlocking(false))
        return WSAGetLastError();
    int error = 0;
    if (connect(socket_, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            const DWORD start = GetTickCount();
            // Presumed until another exit replaces it, so the break at the deadline needs no
            // assignment.
            error = WSAETIMEDOUT;
            for (;;) {
                fd_set writable, failed;
                // select overwrites the sets, so they are filled anew each round. Winsock reports
                // a failed connect in the third set, not as writable.
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(socket_, &writable);
                FD_SET(socket_, &failed);
                // Slices of 20 ms let pump and cancel run in between. Even a timeoutMs of 0 gets
                // one slice.
                timeval step{0, 20000};
                const int n = select(0, nullptr, &writable, &failed, &step);
                if (n == SOCKET_ERROR) {
                    error = WSAGetLastError();
                    break;
                }
                if (n > 0) {
                    int soError = 0;
                    int len = sizeof soError;
                    getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &len);
                    // A failure without a code of its own becomes WSAECONNREFUSED, because
                    // returning 0 would mean connected.
                    error = FD_ISSET(socket_, &writable) && soError == 0 ? 0 : (soError ? soError : WSAECONNREFUSED);
                    break;
                }
                if (pump)
                    pump(context);
                if (cancel && cancel->load()) {
                    error = WSAEINTR;
                    break;
                }
                // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10
                // gives 32.
                if (GetTickCount() - start >= timeoutMs)
                    break;
            }
        }
    }
    // Runs on success and failure alike; the socket stays open, in blocking mode, even after an
    // error.
    SetBlocking(true);
    return error;
}

bool Socket::Accept(Socket &client, sockaddr_in *from)
{
    sockaddr_in a{};
    int len = sizeof a;
    SOCKET s = accept(socket_, reinterpret_cast<sockaddr *>(&a), &len);
    if (s == INVALID_SOCKET)
        return false;
    // Done only after accept succeeded, so a failed call leaves client's present socket alone.
    client.Close();
    client.socket_ = s;
    if (from)
        *from = a;
    return true;
}

int Socket::Send(const void *data, int n, DWORD timeoutMs)
{
    const char *p = static_cast<const char *>(data);
    int left = n;
    // send may take only part: of 1000 bytes with 600 taken, the next round sends the remaining
    // 400.
    while (left > 0) {
        const int sent = send(socket_, p, left, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK)
                return -1;
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(socket_, &writable);
            // 2500 ms becomes 2 s and 500000 microseconds. The limit applies to each wait, so the
            // whole call can last longer.
            timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
            const int r = select(0, nullptr, &writable, nullptr, &limit);
            if (r == 0)
                WSASetLastError(WSAETIMEDOUT);
            // Earlier rounds may have sent bytes already; -1 doesn't tell how many.
            if (r <= 0)
                return -1;
            continue;
        }
        p += sent;
        left -= sent;
    }
    return n;
}

int Socket::SendSome(const void *data, int n)
{
    const int sent = send(socket_, static_cast<const char *>(data), n, 0);
    if (sent != SOCKET_ERROR)
        return sent;
    // 0 means the send buffer is full and the caller can try again later; -1 is a real error.
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

int Socket::SendTo(const void *data, int n, const sockaddr_in &to)
{
    return sendto(socket_, static_cast<const char *>(data), n, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

int Socket::ReceiveFrom(void *buffer, int n, sockaddr_in *from)
{
    sockaddr_in a{};
    int len = sizeof a;
    const int r = recvfrom(socket_, static_cast<char *>(buffer), n, 0, reinterpret_cast<sockaddr *>(&a), &len);
    if (from)
        *from = a;
    return r;
}

bool Socket::SetSockOpt(int level, int name, int value)
{
    return setsockopt(socket_, level, name, reinterpret_cast<const char *>(&value), sizeof value) == 0;
}

bool Socket::SetBlocking(bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(socket_, FIONBIO, &nonBlocking) == 0;
}

long Socket::EnumNetworkEvents(WSAEVENT event)
{
    WSANETWORKEVENTS e{};
    // The call also clears the recorded events and resets the event object, so the caller must act
    // on every bit returned. 0 stands for no events as well as for failure.
    if (WSAEnumNetworkEvents(socket_, event, &e) != 0)
        return 0;
    return e.lNetworkEvents;
}

bool Socket::AsyncSelect(HWND window, UINT message, long events)
{
    // This also switches the socket to non-blocking mode, where send can fail with WSAEWOULDBLOCK;
    // Send and SendSome handle that.
    return WSAAsyncSelect(socket_, window, message, events) == 0;
}

void Socket::Close()
{
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        // Makes a repeated Close harmless and keeps a handle value that the system may reuse from
        // being closed twice.
        socket_ = INVALID_SOCKET;
    }
}

}  // namespace winlib
