// Unsolicited frames that carry process data: process updates (0x33) and
// state frames ('D' to 'G'), decoded within their length byte; and the
// keep-alive round that tells the slaves a host is active.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::procdata {

constexpr int kProcessValueCount = 24;

// A process update: byte 2..4 a 24-bit mask (low byte first), then one
// 32-bit value (frame encoding) per set bit, in bit order, from byte 5. Only
// values that stand wholly before the checksum are taken: the values of clear
// bits, and of bits whose value the frame does not hold, keep their content.
// Returns the number of values stored; -1 when it is no process update.
int DecodeProcessUpdate(const uint8_t *frame, std::size_t size,
                        int32_t values[kProcessValueCount]);

// One state group of a slave from a state frame.
struct StateUpdate {
    int slave;
    int group;
    uint16_t bits;
};

struct StateFrameInfo {
    std::vector<StateUpdate> updates;
    bool acknowledge = false;    // send a message request with ackValue to ackSlave
    uint16_t ackValue = 0;
    int ackSlave = 0;
    bool countAckRequest = false;// a 'G' frame that asked for an acknowledgement
};

// What the decoder asks of the database (under its lock): the number of state
// groups of a slave, and its protocol level.
struct SlaveFacts {
    std::function<int(int slave)> groupCount;
    std::function<int(int slave)> protocolLevel;
};

// Decodes a sound state frame of `size` bytes (size == L + 1). Groups and
// slaves beyond what the slave has are left out as the frame kind says ('G'
// and 'F' stop at the first group number out of range, 'E' stops at a slave
// above 31 and limits the group, 'D' limits the group). No acknowledgement is
// asked for while a Remote Net link exists. False when it is no state frame.
bool DecodeStateFrame(const uint8_t *frame, std::size_t size, const SlaveFacts &facts,
                      bool remoteNetLink, StateFrameInfo *out);

// The frames of one keep-alive round: an unanswered code-24 frame with the
// word (1 while running, 0 once on stop) to every slave whose copy flag is 1;
// none while a Remote Net link exists.
std::vector<frame::ControllerFrame> KeepAliveRound(const int copyFlags[frame::kSlaveCount],
                                                   bool remoteNetLink, uint16_t word);

}  // namespace tavi::procdata
