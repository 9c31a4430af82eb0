// LocalNet, the terminal of a controller's Local Net server: the listening
// socket's window, log and receiver. Each client's frames arrive on that
// client's reader thread and are queued to this instance's slaves; each
// control request (a long message) is copied whole, with its client and
// sub-code, and carried out by the terminal's thread, while the reader that
// brought it waits up to kRequestWaitMs outside its receive lock. Everything
// sent to the clients goes through the outbox (client_outbox.h).
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/winlib/messages.h"
#include "tavi/core/sync/lock.h"
#include "tavi/windows/netlink/client_outbox.h"
#include "tavi/windows/socketterm/appl_ter.h"

namespace tavi {

class COMHAND;

// A control request of a client, on its way to the terminal's thread.
struct LocalRequest {
    std::int32_t client = 0;
    std::uint8_t subCode = 0;
    std::int32_t length = 0;
    std::uint8_t data[608] = {};
    std::shared_ptr<void> done;   // event: set once carried out
};

// Posted to the terminal with the request (lParam, freed by the terminal).
constexpr UINT UM_LOCAL_REQUEST = winlib::kAppMessageFirst + 0x60;

class LocalNet : public ApplTer {
public:
    static constexpr DWORD kRequestWaitMs = 3000;
    static constexpr COLORREF kBackground = 0x02F5F596;
    static constexpr COLORREF kRequestColour = 0x9600;

    explicit LocalNet(COMHAND &com);
    ~LocalNet() override;

    // The outbox of the terminal's socket: made once the window and the
    // socket exist; stopped before the socket goes.
    void StartOutbox();
    void StopOutbox();
    void SendToClient(int client, const std::uint8_t *bytes, std::size_t n);
    void SendToAllClients(const std::uint8_t *bytes, std::size_t n);
    ClientOutbox *Outbox() const { return outbox_.get(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClientData(std::int32_t client, const std::uint8_t *bytes, std::int32_t n) override;
    void OnLongMessage(std::int32_t client, const std::uint8_t *data, std::uint8_t subCode,
                       std::int32_t length) override;
    void OnClientsChanged() override;
    void SendTypedLine(const std::uint8_t *message, std::int32_t n) override;

private:
    void RunRequest(LocalRequest &r);
    void DropPendingRequests();

    COMHAND &com_;
    RecursiveLock outboxLock_;   // outbox_ (a leaf before the outbox's own lock)
    std::unique_ptr<ClientOutbox> outbox_;
};

}  // namespace tavi
