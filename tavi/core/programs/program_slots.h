// The ten program slots of a controller object: which slot a program
// starts in.
#pragma once
#include <cstddef>

namespace tavi {

constexpr int kProgramSlots = 10;

// What a slot shows of itself: the program name it ran last and whether
// that program runs.
struct SlotView {
    const char *name;
    bool busy;
};

// The running slot of that name (case-insensitive), else the first free
// slot, else -1.
int ChooseProgramSlot(const SlotView (&slots)[kProgramSlots], const char *name);

}  // namespace tavi
