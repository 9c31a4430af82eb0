// The Ethernet link (medium 3): its data socket, the device's service
// commands on port 30718 and the Ethernet terminal.
#include "tavi/core/controller/comhand.h"

namespace tavi {

// Until the Ethernet terminal and its socket exist there is no link to
// open, connect or close.
int COMHAND::OpenEthernet(int flag) { return 0; }
int COMHAND::ConnectEthernetLink() { return queue::kRefuseEthernetDown; }
int COMHAND::DisconnectEthernet(int, int) { return queue::kRefuseEthernetDown; }
int COMHAND::SendUdpClose(int) { return queue::kRefuseEthernetDown; }
void COMHAND::CloseEthernet() {}
int COMHAND::ReconnectEthernet(const char *, long, long, long, long) { return queue::kRefuseEthernetDown; }
void COMHAND::UpdateEthernetTerminal(const CommSettings &s) {}

}  // namespace tavi
