// The decisions of the link's upkeep, free of locks, threads and media: what
// a link recovery sends and in which order, which slave the message-number
// scan asks next and when sequence numbering is on. The communication
// handler (comhand_recovery.cpp) carries the plans out.
#pragma once
#include <cstdint>
#include <vector>

namespace tavi::linkplan {

constexpr int kSlaves = 32;

// The kind of link a recovery runs on.
enum class Medium {
    kRs232,        // serial full duplex (also USB adapters)
    kRs485,        // serial half duplex
    kCan,
    kEthernetTcp,
    kEthernetUdp,
    kEtherCat,
    kRemoteNet,    // a link to another library instance
};

// What a recovery needs to know of each slave.
struct SlaveFacts {
    bool present = false;
    bool copyFlag = false;     // board kind 1: the keep-alive and recovery words go to it
    bool hasRstpipe = false;   // defines the restart counter variable
    bool hasLinkRs232 = false; // its link is re-synchronised for the whole line
};

struct RecoveryInput {
    Medium medium = Medium::kRs232;
    int slave = -1;                 // -1: all slaves
    bool sequenceNumbering = false;
    bool stateRecovery = false;     // the state recovery switch
    bool firstRepeatPending = true;
    int transmitPacing = 0;         // the medium's transmit pacing value
    SlaveFacts slaves[kSlaves];
};

// One frame of the recovery, in sending order.
struct RecoveryStep {
    enum Kind {
        kResync,         // re-synchronisation frame (privileged)
        kRestartCounter, // the restart counter into rstpipe (privileged, no answer)
        kWord1000,       // code 24 with the word 1000 (privileged)
    };
    Kind kind;
    int slave;
};

struct RecoveryPlan {
    int first = 0, end = kSlaves;   // the slaves whose pending requests fail
    bool allSlaves = true;      // a recovery of all slaves (after a linkrs232 widening too)
    std::vector<RecoveryStep> beforePause;   // re-synchronisation frames
    bool pause = false;         // reloadBusy, comLock left, retry pause
    bool purge = false;         // purge the medium for the range after the pause
    bool bumpRestartCounter = false;
    std::vector<RecoveryStep> afterPause;    // restart counter and word 1000, last slave first
    bool settleSleep = false;   // 10 ms after those frames
    enum Repeat { kNoRepeat, kWriteAll, kRequestRange } repeat = kNoRepeat;
    bool requestStates = false; // RequestStates for [first, end)
    int pollSteps = 0;
};

// The recovery of a link error of this line (an error relayed by a remote
// instance and the EtherCAT single-slave reset are no part of it).
RecoveryPlan PlanRecovery(const RecoveryInput &in);

// The next present slave after `current` in round-robin order (at most 32
// steps); -1 when no slave is present.
int NextPresentSlave(const bool present[kSlaves], int current);

// The sequence numbering switch: on when the first present slave (slave 0
// when none is) has core type 7 or more.
bool SequenceNumberingFor(const bool present[kSlaves], const int coreType[kSlaves]);

// ---- a slave's mode switch --------------------------------------------------

// The control request of a Remote Net client for a mode switch (socket
// message of sub-code 3): 0x55, 0xD9, slave, mode (0 boot, 1 normal), 0, 0.
constexpr int kSlaveModeRequestSize = 6;
void BuildSlaveModeRequest(int slave, int mode, uint8_t out[kSlaveModeRequestSize]);

// What the handler does beside the write that switches a slave: a boot
// request to slave 0 below core type 7 lengthens the recovery pause to 550 ms
// (less the retry pause, not below 0) and starts the loader's boot countdown
// of 5; an open Ethernet socket link whose remote port is not the device
// server's 10001 is connected again.
struct SlaveModeSteps {
    bool bootPause = false;
    int32_t pauseMs = 0;
    int32_t countdown = 0;
    bool reconnectEthernet = false;
};
constexpr int32_t kBootModePauseMs = 550;
constexpr int32_t kBootCountdown = 5;
constexpr int32_t kDeviceServerPort = 10001;
SlaveModeSteps PlanSlaveModeSteps(int slave, int mode, int coreType, int32_t retryPause,
                                  bool ethernetLinkOpen, int32_t remotePort);

}  // namespace tavi::linkplan
