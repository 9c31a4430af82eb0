/*
 * Turns function calls and task kills into frames or write steps, and turns the answer bytes back
 * into result codes and text. A label found by LookupFunction goes into a call frame, which
 * CallCounter::Stamp may mark; the answer then passes through DecodeCallAnswer, whose result
 * RunResultToText can put into words. Nothing is sent from here, and refused arguments come back
 * as result codes. The call counter is the one piece of state kept between calls.
 */
#include "tavi/core/access/func_access.h"

#include <cstdio>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/result/result_text.h"

namespace tavi::access {

using namespace frame;

int LookupFunction(const RvxDatabase &db, const char *name, int slave, uint32_t *label)
{
    char local[100];
    if (!CopyName(local, sizeof local, name))
        return kUnknownFunction;
    // Starting from kNoAddress lets the test below also reject a lookup that reports success but
    // supplies no address.
    int32_t address = kNoAddress;
    int index = 0;
    if (db.FindLabel(local, slave, &address, &index) != 0 || address == kNoAddress)
        return kUnknownFunction;
    *label = static_cast<uint32_t>(address);
    return kOk;
}

void CallCounter::Stamp(ControllerFrame &f, int protocolLevel)
{
    if (protocolLevel <= 15)
        return;
    // The frame gets the value from before the increment, so the first counted call carries 0 and
    // the ninth shows 0 again in its three bits.
    ApplyCallCounter(f, next_);
    ++next_;
}

int DecodeCallAnswer(const uint8_t *answer, uint8_t *status)
{
    if (status)
        *status = answer[2];
    // Byte 3 holds the run byte, so a shorter answer has none to decode. The status has already
    // gone out by then.
    if (answer[1] < 4)
        return kAnswerSize;
    return DecodeRunResult(answer);
}

int RunResultToText(int result, char *text, std::size_t size, int slave,
                    const SlaveNameSource *names)
{
    // Result 1005 gives task 5. Task 0 is valid (result 1000), so "no task" has to be -1.
    int task = result >= 1000 ? result - 1000 : -1;
    if (text && size > 0) {
        if (result >= 1 && result <= 499)
            FormatResultText(result, "", slave, text, size, names);
        else if (result >= 1000)
            std::snprintf(text, size, "OK, run by task %ld", static_cast<long>(task));
        else if (result >= 700 && result <= 999)
            FormatTaskResultText(result, slave, text, size);
    }
    return task;
}

int PlanCallWithArgs(ControllerFrame &f, int slave, bool rs485, uint32_t arrayAddress,
                     int coreType, const int32_t *values, int count, uint32_t labelAddress)
{
    if (rs485 && slave == 0)
        return kExtraParams;
    uint8_t type = 0, flags = 0;
    RvxDatabase::ClassifyAddress(arrayAddress, coreType, &type, &flags);
    if (flags & kFlagAltSpace)
        return kWriteDenied;
    if (type == kTypeInt64 || type == kTypeDouble64)
        return kIs64Bit;
    int size = type == kType16 ? 2 : 4;
    // The limit is 80 shorts or 40 words. It also keeps the copy loop below inside its 80-entry
    // array, so it must stay ahead of that loop.
    if (count < 1 || count > kMaxCallArgBytes / size || !values)
        return kWriteSize;
    if (size == 2) {
        uint16_t shorts[kMaxCallArgBytes / 2];
        // Values wrap here and do not saturate: 70000 is sent as 4464 and -1 as 0xFFFF.
        for (int i = 0; i < count; ++i)
            shorts[i] = static_cast<uint16_t>(static_cast<uint32_t>(values[i]) & 0xFFFFu);
        return BuildCallWithArgsFrame(f, slave, arrayAddress, shorts, count, 2, labelAddress);
    }
    return BuildCallWithArgsFrame(f, slave, arrayAddress, values, count, 4, labelAddress);
}

int PlanKillTask(int first, int end, int kind, int taskCount, int32_t stateAddress,
                 int32_t maskAddress, int boardKind, KillTaskPlan *plan)
{
    *plan = KillTaskPlan();
    // The plan was reset first, so a refused request leaves no steps behind.
    if (!(0 <= first && first < end && end <= taskCount))
        return kTaskRange;
    if (stateAddress == kNoAddress || maskAddress == kNoAddress)
        return kUnknownName;
    // Task 3 starts 6 units after the base on board kind 1, and 3 units after it elsewhere.
    int offset = boardKind == 1 ? first * 2 : first;
    uint32_t st = static_cast<uint32_t>(stateAddress + offset);
    uint32_t mask = static_cast<uint32_t>(maskAddress + offset);
    int count = end - first;
    switch (kind) {
    case 0:
        plan->steps = 2;
        plan->step[0] = {st, count, 0u};
        plan->step[1] = {mask, count, 1u};
        break;
    case 1: plan->steps = 1; plan->step[0] = {mask, count, 0xFFFFFFFFu}; break;
    case 2: plan->steps = 1; plan->step[0] = {mask, count, 1u}; break;
    case 3: plan->steps = 1; plan->step[0] = {mask, count, 0u}; break;
    // An unknown kind still returns kOk, so the caller must look at steps as well as the result.
    default: break;
    }
    return kOk;
}

int32_t BootRequestAddress(int32_t swReset, int coreType, int32_t bootSt)
{
    if (swReset != kNoAddress)
        return swReset;
    // For these core types the default wins even when bootst is defined.
    if (coreType >= 5 && coreType <= 11)
        return static_cast<int32_t>(kDefaultBootAddress);
    if (bootSt != kNoAddress)
        return bootSt;
    return kNoAddress;
}

}  // namespace tavi::access
