#include "tavi/windows/netlink/client_outbox.h"

#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socket/socket_messages.h"

namespace tavi {

namespace {

// How often the writer tries a client whose connection took nothing.
constexpr DWORD kRetryMs = 5;

}  // namespace

ClientOutbox::ClientOutbox(MySocket &server, HWND terminal) : server_(server), terminal_(terminal) {}

ClientOutbox::~ClientOutbox() { Stop(); }

bool ClientOutbox::Start() { return writer_.Start(&ClientOutbox::WriterBody, this); }

void ClientOutbox::Stop()
{
    {
        LockGuard g(lock_);
        stopped_ = true;
        for (Slot &s : slots_)
            s = Slot{};
    }
    const WorkerThread::StopTexts none{nullptr, nullptr, nullptr};
    writer_.Stop(none, 2000, 20, 100);
}

bool ClientOutbox::Attach(int client)
{
    Slot &s = slots_[client];
    const std::uint32_t generation = server_.ClientGeneration(client);
    if (generation == 0)
        return false;
    if (s.generation != generation) {
        s = Slot{};
        s.generation = generation;
    }
    return !s.dead;
}

void ClientOutbox::Drop(int client)
{
    Slot &s = slots_[client];
    s.backlog.clear();
    s.head = 0;
    s.dead = true;
    ++closed_;
    if (terminal_)
        ::PostMessageA(terminal_, UM_SOCKET_CLOSED, WPARAM(client), LPARAM(s.generation));
}

void ClientOutbox::Drain(int client)
{
    Slot &s = slots_[client];
    while (s.head < s.backlog.size()) {
        const std::size_t left = s.backlog.size() - s.head;
        const std::int32_t sent = server_.TrySendToClient(client, s.backlog.data() + s.head, std::int32_t(left));
        if (sent < 0) {
            // Gone or failed: its connection closes itself; nothing more to it.
            s.backlog.clear();
            s.head = 0;
            s.dead = true;
            return;
        }
        if (sent == 0) {
            const DWORD now = GetTickCount();
            if (!s.stalled) {
                s.stalled = true;
                s.stalledSince = now;
            } else if (now - s.stalledSince >= kStallMs) {
                Drop(client);
            }
            return;
        }
        s.head += std::size_t(sent);
        s.stalled = false;
    }
    s.backlog.clear();
    s.head = 0;
}

void ClientOutbox::Send(int client, const std::uint8_t *bytes, std::size_t n)
{
    if (client < 1 || client >= kSlots || !bytes || n == 0)
        return;
    bool queued = false;
    {
        LockGuard g(lock_);
        if (stopped_ || !Attach(client))
            return;
        Slot &s = slots_[client];
        if (s.backlog.size() - s.head + n > kBacklogLimit) {
            Drop(client);
            return;
        }
        s.backlog.insert(s.backlog.end(), bytes, bytes + n);
        Drain(client);
        queued = s.head < s.backlog.size();
    }
    if (queued)
        queued_.Set();
}

void ClientOutbox::SendToAll(const std::uint8_t *bytes, std::size_t n)
{
    for (int c = 1; c < kSlots; ++c)
        Send(c, bytes, n);
}

bool ClientOutbox::AnyBacklog() const
{
    for (const Slot &s : slots_)
        if (!s.dead && s.head < s.backlog.size())
            return true;
    return false;
}

void ClientOutbox::WriterBody(WorkerControl &control, void *self)
{
    static_cast<ClientOutbox *>(self)->WriterLoop(control);
}

void ClientOutbox::WriterLoop(WorkerControl &control)
{
    bool backlog = false;
    while (!control.StopRequested()) {
        const HANDLE waits[2] = {control.WakeEvent(), queued_.Handle()};
        WaitForMultipleObjects(2, waits, FALSE, backlog ? kRetryMs : INFINITE);
        if (control.StopRequested())
            break;
        LockGuard g(lock_);
        for (int c = 1; c < kSlots; ++c)
            if (!slots_[c].dead && slots_[c].head < slots_[c].backlog.size() && Attach(c))
                Drain(c);
        backlog = AnyBacklog();
    }
}

}  // namespace tavi

