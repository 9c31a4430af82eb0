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

}  // namespace tavi::linkplan
