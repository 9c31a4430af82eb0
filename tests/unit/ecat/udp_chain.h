// The slave chain on a loopback UDP socket, for our stand-in capture
// library: each datagram a frame, answered to its sender when it comes back.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/unit/ecat/ecat_chain.h"

namespace ecat_test {

// Puts a SlaveChain behind a loopback UDP socket. A thread of its own takes one datagram at a
// time, lets the chain work on the frame in place and sends it back if it came through. The port
// is known before that thread starts, so it can be used as soon as the constructor returns. Frames
// and changes made through With take the same lock.
class UdpChain {
public:
    explicit UdpChain(int devices) : chain(devices)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        sock_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the system picks a free one and getsockname below reads
        // which.
        bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        int length = sizeof a;
        getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
        // Makes recvfrom return after 100 ms without a datagram, so that Run sees stop_; otherwise
        // the destructor's join could wait for ever.
        DWORD ms = 100;
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
        thread_ = std::thread([this] { Run(); });
    }
    ~UdpChain()
    {
        stop_ = true;
        thread_.join();
        // Closed after the join, because the thread uses the socket until it ends.
        closesocket(sock_);
    }

    SlaveChain chain;
    int port = 0;

    // Changes the chain while frames may pass through it.
    template <class F> void With(F change)
    {
        std::lock_guard<std::mutex> g(lock_);
        change(chain);
    }

private:
    void Run()
    {
        std::vector<uint8_t> buffer(4096);
        while (!stop_.load()) {
            sockaddr_in from = {};
            int length = sizeof from;
            const int n = recvfrom(sock_, reinterpret_cast<char *>(buffer.data()), static_cast<int>(buffer.size()),
                                   0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0)
                continue;
            // Copies just the n bytes received, so the frame's size is the datagram's length.
            std::vector<uint8_t> frame(buffer.begin(), buffer.begin() + n);
            bool back;
            {
                std::lock_guard<std::mutex> g(lock_);
                back = chain.Process(frame);
            }
            if (back)
                sendto(sock_, reinterpret_cast<const char *>(frame.data()), static_cast<int>(frame.size()), 0,
                       reinterpret_cast<sockaddr *>(&from), length);
        }
    }

    SOCKET sock_ = INVALID_SOCKET;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::thread thread_;
};

}  // namespace ecat_test
