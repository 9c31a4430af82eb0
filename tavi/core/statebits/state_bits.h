// The state bits a controller keeps of its slaves: how a reported group of
// 16 bits changes the stored bits and which changes the host is told, and
// the decoding of a state-list answer. The caller holds the database lock
// around ApplyStateGroup and acts on its result after leaving it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavi/core/database/db_records.h"

namespace tavi::statebits {

constexpr int kStatesPerGroup = 16;
// Flags of a state bit: report a rising edge, report a falling edge, and the
// changed mark (set at load, so that the first report of a watched state is
// passed on whatever its value).
constexpr uint8_t kFlagRising = 0x01;
constexpr uint8_t kFlagFalling = 0x02;
constexpr uint8_t kFlagChanged = 0x04;
// Bits 3..6 are cleared with the changed mark whenever a bit is stored.
constexpr uint8_t kFlagsClearedOnStore = 0x7C;

// One state bit whose value was stored anew.
struct StateChange {
    int number;      // state number: group * 16 + k
    int bit;         // the new value, 0 or 1
    bool report;     // a watched edge: the host is told (type, value word)
    uint8_t type;    // the state's type byte
    int32_t value;   // the state's value word
};

// Stores the 16 bits of `group` into bits[0..count) (count: the state bits
// the slave has, at most the entries of both tables; states parallel to
// bits). A bit is stored when it differs from the stored value or the
// state's changed mark is set; it is then reported when its flags watch
// that edge. States beyond count are left alone. Returns the changes in
// state number order.
std::vector<StateChange> ApplyStateGroup(RvxStateBits *bits, const RvxState *states, int count, int group,
                                         uint16_t value);

// Sets every stored bit to 0 (no report; the changed marks stay).
void ClearStateBits(RvxStateBits *bits, int count);

// A state-list answer [start, L, status, word 0 low, high, word 1 ..., sum]
// of `size` bytes: -1 when it is an error answer (L = 4: byte 3 is the
// slave's error number, given in *error), else the number of group words
// stored in words (at most groupCount, and only words that stand wholly
// before the checksum). -2 when it is no sound frame of its length.
int DecodeStateList(const uint8_t *frame, std::size_t size, int groupCount, std::vector<uint16_t> *words,
                    int *error);

}  // namespace tavi::statebits
