// Function calls of a slave (with and without an argument array), their call
// counter and run results, and the task kill plan.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/core/access/value_convert.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi {
class RvxDatabase;
class SlaveNameSource;
}

namespace tavi::access {

using frame::ControllerFrame;

constexpr int kUnknownFunction = 251;   // "Unrecognized function '%s' in %s"

// Label address of a function name (the caller holds the database lock):
// 0, or 251 when the slave has no such function.
int LookupFunction(const RvxDatabase &db, const char *name, int slave, uint32_t *label);

// The call counter of a controller. Unsigned, so it wraps instead of
// overflowing; only its low three bits travel.
class CallCounter {
public:
    // Stamps a built call frame when the slave's protocol level is above 15
    // (bits 5..7 of byte 2, checksum corrected) and counts the call; lower
    // levels get no counter and do not count. The caller holds the call lock
    // from here until the frame is sent.
    void Stamp(ControllerFrame &f, int protocolLevel);
    uint32_t Value() const { return next_; }

private:
    uint32_t next_ = 0;
};

// Run result of a call answer: an error answer (L = 4 with byte 3 read as a
// run byte is still a run result) or a longer answer: byte 3 as a signed byte
// b: b < 0 gives 700 - b, 0..99 1000 + b, 100..127 700 + b. An answer shorter
// than L = 4 gives 114.
int DecodeCallAnswer(const uint8_t *answer, uint8_t *status);

// The task number of a run result (result - 1000 from 1000 up), else -1.
// With a text buffer: results 1..499 get the result's text, results from
// 1000 up "OK, run by task %ld", 700..999 the task result text; others leave
// the buffer as it is.
int RunResultToText(int result, char *text, std::size_t size, int slave,
                    const SlaveNameSource *names);

// Call with an argument array: 801 on RS485 for slave 0; the array's address
// classified on the slave's core type: special (alternate) space 270, 64-bit
// kinds 221; element size 2 for 16-bit arrays (each value's low 16 bits are
// sent), else 4 (each value in the 32-bit encoding); a count below 1 or above
// 160 / element size gives 271.
int PlanCallWithArgs(ControllerFrame &f, int slave, bool rs485, uint32_t arrayAddress,
                     int coreType, const int32_t *values, int count, uint32_t labelAddress);

// ---- task kill ------------------------------------------------------------

constexpr int kKillTaskMaxWords = 40;

struct TaskWrite {
    uint32_t address = 0;  // address word of the first task's word
    int count = 0;         // words (1: a single 32-bit write, more: an array write in word mode)
    uint32_t value = 0;    // every word gets this value
};
struct KillTaskPlan {
    int steps = 0;         // 0 (unknown kind: nothing sent), 1 or 2
    TaskWrite step[2];     // step 2 only runs when step 1 succeeded
};

// Range and address checks of killTask: 262 unless 0 <= first < end <= task
// count; 201 when task_st or tmask is undefined (kNoAddress). Then the plan:
// kind 0 zeros to the task states and then ones to the mask; kind 1 all bits
// to the mask; kind 2 ones; kind 3 zeros. Task words sit 2 address units
// apart on board kind 1, else 1. The value is one word for all tasks, so any
// task count can be served.
int PlanKillTask(int first, int end, int kind, int taskCount, int32_t stateAddress,
                 int32_t maskAddress, int boardKind, KillTaskPlan *plan);

// ---- boot mode --------------------------------------------------------------

constexpr uint32_t kBootStValue = 0xB00B0055;
constexpr uint32_t kDefaultBootAddress = 0x30024;
// The address a boot request writes 1 to: sw_reset when defined, else the
// default of core types 5..11, else bootst; -100 when none is known.
int32_t BootRequestAddress(int32_t swReset, int coreType, int32_t bootSt);
// Probe of bootst: -1 in boot mode (the value or the status bit), else 0.
inline int BootProbeResult(uint32_t bootSt, uint8_t status)
{
    return (bootSt == kBootStValue || (status & kStatusBoot)) ? -1 : 0;
}

}  // namespace tavi::access
