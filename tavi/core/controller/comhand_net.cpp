// The links between library instances: the Remote Net client, whose medium
// is another instance, and the Local Net server that lends this instance's
// slaves to its clients.
#include "tavi/core/controller/comhand.h"

namespace tavi {

// Until the link terminals exist there is no server to ask and no client
// to tell.
int COMHAND::SendRemoteControl(int, const uint8_t *, int) { return queue::kRefuseRemoteDown; }
int COMHAND::ForwardEthernetConnect(int, int, int) { return queue::kRefuseRemoteDown; }
int COMHAND::ForwardEthernetReconnect(const char *, long, long, long, long) { return queue::kRefuseRemoteDown; }
void COMHAND::SendSettingsToClients() {}
void COMHAND::SendToRemoteServer(const CommSettings &s, bool *sent) { *sent = false; }

}  // namespace tavi
