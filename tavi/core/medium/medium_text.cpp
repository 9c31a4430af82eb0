/*
 * Picks the first match in a fixed order (remote net, open socket, EtherCAT, then the configured
 * serial or CAN line), so an open link hides the configured medium; the local-net suffix can
 * follow whichever text was chosen.
 */
#include "tavi/core/medium/medium_text.h"

#include <cstdio>

#include "tavi/core/text/text.h"

namespace tavi::medium {

void FormatMediumText(char *out, std::size_t size, const MediumTextInputs &in)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    char part[64];
    if (in.remoteNetOpen) {
        CopyText(out, size, "Remote Net");
    } else if (in.ethernetSocketOpen) {
        char ip[16];
        CopyText(ip, sizeof ip, in.ipAddress ? in.ipAddress : "");
        std::snprintf(part, sizeof part, "Enet->%s:%ld", ip, long(in.remotePort));
        CopyText(out, size, part);
    } else if (in.etherCatPresent) {
        CopyText(out, size, "Ethercat");
    } else {
        // The text grows piece by piece: medium 0 on port 1 at 57600 gives "com1,", then " RS485",
        // then " 57600".
        if (in.medium == 0 || in.medium == 1) {
            std::snprintf(part, sizeof part, in.usbPort ? "com%ld (USB)," : "com%ld,", long(in.comPort));
            AppendText(out, size, part);
        }
        if (in.medium == 0)
            AppendText(out, size, " RS485");
        // Every medium but CAN ends with the baud rate, so medium 3 with no socket open gives only
        // " 115200", leading space included.
        if (in.medium == 2) {
            char name[32];
            CopyText(name, sizeof name, in.canBitRateName ? in.canBitRateName : "");
            std::snprintf(part, sizeof part, " CAN %s", name);
            AppendText(out, size, part);
        } else {
            std::snprintf(part, sizeof part, " %ld", long(in.baudRate));
            AppendText(out, size, part);
        }
    }
    if (in.localNetServing)
        AppendText(out, size, " ,Local Net");
}

}  // namespace tavi::medium
