// What the Local Net server sends its clients (answers, error frames,
// forwarded slave frames, its settings) goes through one outbox per server:
// nothing that sends to a client ever waits for that client. Bytes go out
// at once when the client's connection takes them; what it does not take
// waits in the client's backlog, which a writer thread of its own drains.
// A client that reads nothing for kStallMs, or whose backlog passes
// kBacklogLimit, is closed (on the terminal's thread) and gets nothing more:
// a client that stops reading cannot hold up the slaves of the others.
//
// Lock order: whoever sends may hold comLock and the Local Net lock; the
// outbox lock comes after them, then the socket's client table and send
// locks (MySocket::TrySendToClient), none of which waits.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavi/core/sync/event.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"

namespace tavi {

class MySocket;

class ClientOutbox {
public:
    static constexpr DWORD kStallMs = 2000;
    static constexpr std::size_t kBacklogLimit = 256 * 1024;

    // server: the listening socket whose clients are served; terminal: the
    // window that closes a client (UM_SOCKET_CLOSED).
    ClientOutbox(MySocket &server, HWND terminal);
    ~ClientOutbox();
    ClientOutbox(const ClientOutbox &) = delete;
    ClientOutbox &operator=(const ClientOutbox &) = delete;

    // Starts the writer; false when it cannot (sends then go out only when
    // the connection takes them at once).
    bool Start();
    // Stops the writer (bounded); later sends are dropped.
    void Stop();

    // Client 1..9; any other number is ignored.
    void Send(int client, const std::uint8_t *bytes, std::size_t n);
    void SendToAll(const std::uint8_t *bytes, std::size_t n);
    // Clients closed for not reading, since the start.
    std::uint32_t ClosedClients() const { return closed_; }

private:
    struct Slot {
        std::uint32_t generation = 0;
        std::vector<std::uint8_t> backlog;
        std::size_t head = 0;
        DWORD stalledSince = 0;
        bool stalled = false;
        bool dead = false;
    };
    static constexpr int kSlots = 10;

    bool Attach(int client);        // lock_ held: the slot follows the client's connection
    void Drain(int client);         // lock_ held
    void Drop(int client);          // lock_ held: closes the client
    bool AnyBacklog() const;        // lock_ held
    static void WriterBody(WorkerControl &control, void *self);
    void WriterLoop(WorkerControl &control);

    MySocket &server_;
    HWND terminal_;
    RecursiveLock lock_;
    Slot slots_[kSlots];
    Event queued_{Event::Auto};
    WorkerThread writer_;
    bool stopped_ = false;
    std::uint32_t closed_ = 0;
};

}  // namespace tavi
