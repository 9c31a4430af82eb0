/*
 * Picks a slot in two passes, so a busy slot already running the name wins over a free one with a
 * lower index.
 */
#include "tavi/core/programs/program_slots.h"

#include "tavi/core/text/text.h"

namespace tavi {

int ChooseProgramSlot(const SlotView (&slots)[kProgramSlots], const char *name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < kProgramSlots; ++i)
        if (slots[i].busy && slots[i].name && EqualNoCase(slots[i].name, name))
            return i;
    for (int i = 0; i < kProgramSlots; ++i)
        if (!slots[i].busy)
            return i;
    return -1;
}

}  // namespace tavi
