// RemoteNet, the terminal of a controller's Remote Net link: the client
// socket's window, log and receive ring. The controller's reader thread
// ("combgmesR") takes the server's frames out of the ring; the server's
// settings (long message sub-code 1) and the connection's changes go to the
// controller.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/windows/socketterm/appl_ter.h"

namespace tavi {

class COMHAND;

class RemoteNet : public ApplTer {
public:
    static constexpr std::int32_t kRingSize = 50000;
    static constexpr COLORREF kBackground = 0x0296F5F5;

    explicit RemoteNet(COMHAND &com);

protected:
    void OnLongMessage(std::int32_t client, const std::uint8_t *data, std::uint8_t subCode,
                       std::int32_t length) override;
    void OnClientsChanged() override;
    void OnTextMessage() override {}
    void OnConnectionChanged(std::int32_t state) override;

private:
    COMHAND &com_;
};

}  // namespace tavi
