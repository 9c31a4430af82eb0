#include "tavi/windows/netlink/local_net.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tavi/core/controller/comhand.h"
#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socket/socket_messages.h"

namespace tavi {

LocalNet::LocalNet(COMHAND &com) : ApplTer(nullptr, 0, kBackground), com_(com) { SetWindowClass("tersoclwin"); }

LocalNet::~LocalNet() { StopOutbox(); }

void LocalNet::StartOutbox()
{
    LockGuard g(outboxLock_);
    if (outbox_ || !Socket())
        return;
    outbox_.reset(new ClientOutbox(*Socket(), GetHwnd()));
    outbox_->Start();
}

void LocalNet::StopOutbox()
{
    std::unique_ptr<ClientOutbox> gone;
    {
        LockGuard g(outboxLock_);
        gone.swap(outbox_);
    }
    // Stopped outside the lock: its writer may be in a send this moment.
    if (gone)
        gone->Stop();
}

void LocalNet::SendToClient(int client, const std::uint8_t *bytes, std::size_t n)
{
    LockGuard g(outboxLock_);
    if (outbox_)
        outbox_->Send(client, bytes, n);
}

void LocalNet::SendToAllClients(const std::uint8_t *bytes, std::size_t n)
{
    LockGuard g(outboxLock_);
    if (outbox_)
        outbox_->SendToAll(bytes, n);
}

void LocalNet::OnClientData(std::int32_t client, const std::uint8_t *bytes, std::int32_t n)
{
    com_.OnLocalClientFrame(client, bytes, n);
}

void LocalNet::OnLongMessage(std::int32_t client, const std::uint8_t *data, std::uint8_t subCode,
                             std::int32_t length)
{
    // The server's own settings message and unknown sub-codes mean nothing
    // here; no request carries more than a settings record.
    if (length < 0 || length > std::int32_t(sizeof LocalRequest::data) || subCode == 1 || subCode > 6 ||
        (length > 0 && !data))
        return;
    LocalRequest *r = new LocalRequest;
    r->client = client;
    r->subCode = subCode;
    r->length = length;
    if (length > 0)
        std::memcpy(r->data, data, std::size_t(length));
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (done)
        r->done.reset(done, ::CloseHandle);
    std::shared_ptr<void> wait = r->done;
    if (!GetHwnd() || !::PostMessageA(GetHwnd(), UM_LOCAL_REQUEST, WPARAM(subCode), reinterpret_cast<LPARAM>(r))) {
        delete r;
        return;
    }
    // The reader waits after it let go of its receive lock: the next
    // request of this client normally follows the end of this one.
    if (wait)
        MySocket::WaitAfterDelivery(wait, kRequestWaitMs);
}

void LocalNet::RunRequest(LocalRequest &r)
{
    const std::string text = com_.RunLocalRequest(r);
    if (!text.empty()) {
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "REMORE RQ id=%ld:", static_cast<long>(r.client));
        PostLine((prefix + text).c_str(), kRequestColour, 1);
    }
}

void LocalNet::DropPendingRequests()
{
    MSG m;
    while (GetHwnd() && ::PeekMessageA(&m, GetHwnd(), UM_LOCAL_REQUEST, UM_LOCAL_REQUEST, PM_REMOVE)) {
        LocalRequest *r = reinterpret_cast<LocalRequest *>(m.lParam);
        if (r && r->done)
            ::SetEvent(r->done.get());
        delete r;
    }
}

LRESULT LocalNet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == UM_LOCAL_REQUEST) {
        LocalRequest *r = reinterpret_cast<LocalRequest *>(lParam);
        if (r) {
            RunRequest(*r);
            if (r->done)
                ::SetEvent(r->done.get());
            delete r;
        }
        return 0;
    }
    if (message == WM_DESTROY)
        DropPendingRequests();
    return ApplTer::WindowProc(message, wParam, lParam);
}

void LocalNet::OnClientsChanged() { com_.OnNetClientsChanged(true); }

void LocalNet::SendTypedLine(const std::uint8_t *message, std::int32_t n)
{
    // A line typed to the active client goes through the outbox like
    // everything else: a client that does not read holds nobody up.
    MySocket *s = Socket();
    const std::int32_t active = s ? s->ActiveIndex() : 0;
    if (active > 0)
        SendToClient(active, message, std::size_t(n));
    else
        ApplTer::SendTypedLine(message, n);
}

}  // namespace tavi
