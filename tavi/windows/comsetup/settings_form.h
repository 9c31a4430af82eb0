// The rules of the communication setup window without a window: reading
// its boxes into a record, which list entry a record shows, which controls
// the medium allows, and when there is something to apply.
#pragma once
#include <cstdint>

#include "tavi/core/settings/comm_settings.h"

namespace tavi {

// The edit boxes (ids 1324..1333) in id order and the eight switches.
enum FormBox {
    kBoxRetries,
    kBoxTimeout,
    kBoxRetryPause,
    kBoxCanTx,
    kBoxCanRx,
    kBoxUnused,
    kBoxPacing,
    kBoxIp,
    kBoxRemotePort,
    kBoxLocalPort,
    kFormBoxCount
};
struct FormInput {
    const char *box[kFormBoxCount] = {};
    bool canStandard = false;  // "Standart" checked
    // 1524..1529: communication on, local sending, message polling,
    // message text, sequence numbering, state recovery; then "No delay" and
    // "Show message window".
    bool switches[8] = {};
};

// Reads the boxes into the record: numbers as the window shows them (CAN
// bases in hex), then the record goes through the settings sanitiser
// (retries outside 1..150 become 8, time-out at least 1, retry pause at
// least 0, pacing 0..1000). The word at offset 52 becomes 0. A local port
// that is no number in 0..65535 leaves the record's port as it was and
// sets *badLocalPort. The medium, port, rates, parity and protocol are
// chosen in lists and left alone here.
void ReadForm(CommSettings &record, const FormInput &in, bool *badLocalPort);

// The entry the rate list shows: the CAN bit-rate index (outside 0..7: 7)
// on CAN, else the baud index (outside 0..13: 11).
int RateListIndex(const CommSettings &record);

// Which controls the local window enables (UpdateEnables).
struct FormEnables {
    bool serial;       // port and parity fields
    bool media;        // the medium radio buttons
    bool rate;
    bool ethernet;     // "No delay", IP address and ports, protocol
    bool terminal;     // "Show message window"
    bool lockTime;
    bool can;          // CAN boxes and frame buttons
    bool reconnect;    // "Reconnect", "Disconnect"
    bool etherCat;     // "EtherCat..."
};
FormEnables EnablesFor(int32_t medium, bool remoteNetOpen, bool ethernetSocketExists);

// The local window's "Apply" is disabled only while the record equals the
// active settings, the medium is open, and no Ethernet socket waits
// unconnected.
bool ApplyEnabled(const CommSettings &record, const CommSettings &active, bool mediumOpen, bool ethernetUnconnected);

}  // namespace tavi
