/*
 * Carries out the sweep engine's slave interface on one controller's access link. Names are
 * resolved in the slave database between LockDatabase and UnlockDatabase, while values move
 * through the access workers by name, or by address for 64-bit arrays. The link is tested before
 * each use, and the status-returning calls answer kNoLink without one. Otherwise the worker's
 * result code goes back unchanged, and ErrorText turns such a code into text.
 */
#include "tavi/tools/freqanal/sweep_link.h"

#include <cstdio>
#include <vector>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/access/array_plan.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/result/result_text.h"
#include "tavi/core/util/saturate.h"
#include "tavi/tools/record/record_link.h"

namespace tavi {

namespace {
constexpr int kNoLink = 1000;   // no communication driver
// Result of ReadInt64 when FindVar fails, which includes a null or empty name.
constexpr int kNotFound = 201;
}  // namespace

bool ControllerSweepSlave::FindVar(int slave, const char *name, uint32_t *addressWord)
{
    if (!c_.accessLink || !name || !name[0])
        return false;
    access::VarRef var;
    const int r = access::LookupVar(c_.accessLink->LockDatabase(), name, slave, &var);
    // Unlocked before the result is tested, so that a failed lookup releases the database too.
    c_.accessLink->UnlockDatabase();
    if (r != 0)
        return false;
    *addressWord = static_cast<uint32_t>(var.address);
    return true;
}

int ControllerSweepSlave::BoardKind(int slave)
{
    if (!c_.accessLink)
        return 0;
    const int kind = c_.accessLink->LockDatabase().BoardKind(slave);
    c_.accessLink->UnlockDatabase();
    return kind;
}

double ControllerSweepSlave::SampleRate(int slave) { return ControllerRecordLink(c_).SampleRate(slave); }

int ControllerSweepSlave::WriteInt(int slave, const char *name, int32_t value)
{
    return c_.accessLink ? access::SetVarWorker(*c_.accessLink, name, value, slave) : kNoLink;
}

int ControllerSweepSlave::WriteFloat(int slave, const char *name, double value)
{
    return c_.accessLink ? access::SetVarWorker(*c_.accessLink, name, value, slave) : kNoLink;
}

int ControllerSweepSlave::ReadInt(int slave, const char *name, int32_t *value)
{
    if (!c_.accessLink)
        return kNoLink;
    // The value passes through a double, which holds every 32-bit integer exactly. Once there is a
    // link, *value is written even when the read fails, so the caller must check the result first.
    double v = 0;
    const int r = access::GetVarWorker(*c_.accessLink, name, &v, slave);
    *value = SaturateToInt32(v);
    return r;
}

int ControllerSweepSlave::ReadWords(int slave, const char *name, uint32_t *values, int count)
{
    if (!c_.accessLink)
        return kNoLink;
    return access::ArrayByNameWorker(*c_.accessLink, name, values, count, access::kModeWord, true, slave);
}

int ControllerSweepSlave::ReadInt64(int slave, const char *name, int64_t *values, int count)
{
    uint32_t address = 0;
    // Tested before FindVar, which also fails without a link; otherwise a missing driver would be
    // reported as 201 instead of 1000.
    if (!c_.accessLink)
        return kNoLink;
    if (!FindVar(slave, name, &address))
        return kNotFound;
    // 64-bit elements travel as two 32-bit words each, the low one first.
    std::vector<uint32_t> words(static_cast<std::size_t>(count) * 2);
    uint8_t status = 0;
    const int r = access::TransferArray(*c_.accessLink, slave, words.data(), address, count, access::kModeWord, true,
                                        &status);
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Low word 5 and high word 1 give 4294967296 + 5 = 4294967301. The buffer starts zeroed, so
    // elements that a failed transfer did not fill come out as 0.
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<int64_t>((static_cast<uint64_t>(words[2 * i + 1]) << 32) | words[2 * i]);
    return r;
}

int ControllerSweepSlave::ReadFloats(int slave, const char *name, float *values, int count)
{
    if (!c_.accessLink)
        return kNoLink;
    // The worker delivers doubles here, so they land in a zeroed buffer and are then narrowed to
    // float one by one.
    std::vector<double> v(static_cast<std::size_t>(count));
    const int r = access::ArrayByNameWorker(*c_.accessLink, name, v.data(), count, access::kModeDouble, true, slave);
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<float>(v[i]);
    return r;
}

void ControllerSweepSlave::ErrorText(int result, char *text, std::size_t size)
{
    // Formatted at full size first, then cut to the caller's buffer by snprintf, which also
    // terminates it.
    char full[kResultTextSize];
    FormatResultText(result, nullptr, 0, full, sizeof full, nullptr);
    std::snprintf(text, size, "%s", full);
}

}  // namespace tavi
