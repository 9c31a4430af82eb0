// States of a slave by name: setStateN switches one with a state frame,
// getStateN reads the copy of the state bits the database keeps.
#pragma once
#include <cstdint>

#include "tavi/core/access/value_convert.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi {
class RvxDatabase;
}

namespace tavi::access {

constexpr int kStateModeSet = 2;
constexpr int kStateModeClear = 0;

// State number of a name (the caller holds the database lock): 0 with the
// number, or 601 when the slave has no such state.
int LookupState(const RvxDatabase &db, const char *name, int slave, int *number);

// Switch frame for a state number: 600 unless 0 <= number < the slave's
// state bit count (a named state with a high number must be reachable even
// when few states are named); mode 2 when on is non-zero, else 0.
int PlanSetState(frame::ControllerFrame &f, int slave, int number, bool on, int stateBitCount);

// getStateN: 601 unknown name, else the database's state value result.
int GetStateByName(const RvxDatabase &db, const char *name, int slave, int32_t *value);

}  // namespace tavi::access
