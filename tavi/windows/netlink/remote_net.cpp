/*
 * Passes what arrives on a remote link on to the controller com_: client changes, connection
 * states and settings records, where a long message with another sub-code, a wrong length or no
 * data is dropped.
 */
#include "tavi/windows/netlink/remote_net.h"

#include "tavi/core/controller/comhand.h"
#include "tavi/core/net/net_protocol.h"

namespace tavi {

RemoteNet::RemoteNet(COMHAND &com)
    : ApplTer(nullptr, kRingSize, kBackground), com_(com)
{
    SetWindowClass("tersocwin");
}

void RemoteNet::OnLongMessage(std::int32_t, const std::uint8_t *data, std::uint8_t subCode, std::int32_t length)
{
    if (subCode == net::kSubSettings && length == net::kSettingsRecordSize && data)
        com_.OnRemoteSettings(data);
}

void RemoteNet::OnClientsChanged() { com_.OnNetClientsChanged(false); }

void RemoteNet::OnConnectionChanged(std::int32_t state) { com_.OnRemoteConnectionChanged(state); }

}  // namespace tavi
