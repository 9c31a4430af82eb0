/*
 * Resolves state names to numbers, then either builds the frame that switches a state or reads its
 * value from the database without building a frame.
 */
#include "tavi/core/access/state_access.h"

#include "tavi/core/database/rvx_database.h"

namespace tavi::access {

int LookupState(const RvxDatabase &db, const char *name, int slave, int *number)
{
    char local[100];
    if (!CopyName(local, sizeof local, name))
        return kUnknownState;
    int n = db.FindState(local, slave);
    if (n < 0)
        return kUnknownState;
    *number = n;
    return kOk;
}

int PlanSetState(frame::ControllerFrame &f, int slave, int number, bool on, int stateBitCount)
{
    // The cap of 16383 holds even when the slave has more state bits, and a bit count of 0 refuses
    // every number.
    if (number < 0 || number >= stateBitCount || number > 0x3FFF)
        return kStateRange;
    frame::BuildStateSwitchFrame(f, slave, number, on ? kStateModeSet : kStateModeClear);
    return kOk;
}

int GetStateByName(const RvxDatabase &db, const char *name, int slave, int32_t *value)
{
    int n = 0;
    if (int r = LookupState(db, name, slave, &n))
        return r;
    return db.GetStateValue(slave, n, value);
}

}  // namespace tavi::access
