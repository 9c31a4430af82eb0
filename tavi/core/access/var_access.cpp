/*
 * Builds the requests that read and write variables, and decodes their answers. A name is resolved
 * to a VarRef or an address, a planner checks type, address space, sizes or protocol level before
 * it builds a frame, and the matching decoder turns the answer into values. Planner and decoder
 * share no hidden state, so the caller must hand the decoder the same VarRef, type code, plan or
 * byte count that the request was built with. Apart from the plan structs, outputs are generally
 * meaningful only when the result is kOk.
 */
#include "tavi/core/access/var_access.h"

#include <cstring>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/util/text_util.h"

namespace tavi::access {

using namespace frame;

namespace {

constexpr std::size_t kNameBuffer = 100;  // host names are cut to 99 characters

bool IsAlt(uint32_t addressWord) { return (addressWord & kAltSpaceBit) != 0; }

void PutStatus(const uint8_t *answer, uint8_t *status)
{
    if (status)
        *status = answer[2];
}

}  // namespace

int LookupVar(const RvxDatabase &db, const char *name, int slave, VarRef *out)
{
    char local[kNameBuffer];
    if (!CopyName(local, sizeof local, name))
        return kUnknownName;
    int type = 0;
    int32_t address = 0;
    int code = db.FindVar(local, slave, &type, &address, nullptr, nullptr, false, false);
    // On failure out keeps its old contents, so the caller must test the result before using it.
    if (code < 0)
        return LookupResult(code);
    out->address = static_cast<uint32_t>(address);
    out->typeCode = type;
    return kOk;
}

int32_t LookupVarAddr(const RvxDatabase &db, const char *name, int slave, int *third,
                      unsigned *type)
{
    // Cleared before anything can fail, so an unknown name reports type 0; third is left as it was
    // in that case.
    if (type)
        *type = 0;
    char local[kNameBuffer];
    if (!CopyName(local, sizeof local, name))
        return kNoAddress;
    int code = 0;
    int32_t address = kNoAddress;
    // Two different numbers come back: the return value goes to third, while the type code filled
    // in through the pointer goes to type.
    const int typeByte = db.FindVar(local, slave, &code, &address, nullptr, nullptr, false, false);
    if (typeByte < 0)
        return kNoAddress;
    if (third)
        *third = typeByte;
    if (type)
        *type = static_cast<unsigned>(code);
    return address;
}

int LookupSysVar(const RvxDatabase &db, int slave, int index, int offset, uint32_t *address)
{
    SysVarEntry e = db.SysVar(slave, index);
    // The check has to come before the offset is added, because kNoAddress plus an offset would
    // look like a real address.
    if (e.address == kNoAddress)
        return kUnknownName;
    *address = static_cast<uint32_t>(e.address + offset);
    return kOk;
}

void PlanReadLong(ControllerFrame &f, int slave, uint32_t addressWord)
{
    BuildReadFrame(f, addressWord, slave);
}

int DecodeReadLong(const uint8_t *answer, uint32_t *word, uint8_t *status)
{
    PutStatus(answer, status);
    // Error answers are tested first; their length of 4 would otherwise be reported as a size
    // error and the slave's code lost.
    if (IsErrorAnswer(answer))
        return kSlaveErrorBase + answer[3];
    // Length 7 is the four value bytes plus three, which is why the value starts at byte 3.
    if (answer[1] != 7)
        return kAnswerSize;
    *word = GetValue32(answer + 3);
    return kOk;
}

int PlanWriteLong(ControllerFrame &f, int slave, uint32_t addressWord, uint32_t value)
{
    // Writes into the alternate space are refused before the frame is touched. PlanReadLong has no
    // such check, so single reads there are allowed.
    if (IsAlt(addressWord))
        return kWriteDenied;
    BuildWrite32Frame(f, addressWord, slave, value, true);
    return kOk;
}

int DecodeWrite(const uint8_t *answer, uint8_t *status)
{
    PutStatus(answer, status);
    // Byte 3 carries the slave's error code and exists only from length 4 up.
    if (answer[1] < 4)
        return kAnswerSize;
    return WriteAnswerResult(answer);
}

int PlanPost16(ControllerFrame &f, int slave, uint32_t addressWord, uint16_t value)
{
    if (IsAlt(addressWord))
        return kWriteDenied;
    BuildWrite16Frame(f, addressWord, slave, value);
    return kOk;
}

int PlanPost32(ControllerFrame &f, int slave, uint32_t addressWord, uint32_t value)
{
    if (IsAlt(addressWord))
        return kWriteDenied;
    BuildWrite32Frame(f, addressWord, slave, value, false);
    return kOk;
}

int PlanSetVar(ControllerFrame &f, int slave, const VarRef &var, double value)
{
    if (int r = Check32BitType(var.typeCode))
        return r;
    // The type code goes along so that a 16-bit variable is limited to its own range: 40000.0 is
    // written as 32767.
    return PlanWriteLong(f, slave, var.address, DoubleToVarWord(value, var.address, var.typeCode));
}

int PlanGetVar(ControllerFrame &f, int slave, const VarRef &var)
{
    if (int r = Check32BitType(var.typeCode))
        return r;
    PlanReadLong(f, slave, var.address);
    return kOk;
}

int DecodeGetVar(const uint8_t *answer, const VarRef &var, double *value, uint8_t *status)
{
    uint32_t w = 0;
    int r = DecodeReadLong(answer, &w, status);
    // The address word's float bit decides how the word is read, so var must be the one the
    // request was planned with.
    if (r == kOk)
        *value = WordToDouble(w, var.address);
    return r;
}

int PlanSetVar64(ControllerFrame &f, int slave, const VarRef &var, int64_t value)
{
    // Only type 8 passes. A 64-bit double is refused here, although PlanQueuedRead accepts it.
    if (int r = Check64BitType(var.typeCode))
        return r;
    if (IsAlt(var.address))
        return kWriteDenied;
    // Splitting the unsigned form keeps the sign bits intact: -2 gives low word 0xFFFFFFFE and
    // high word 0xFFFFFFFF.
    uint64_t u = static_cast<uint64_t>(value);
    BuildWrite64Frame(f, var.address, slave, uint32_t(u & 0xFFFFFFFFu), uint32_t(u >> 32));
    return kOk;
}

int PlanGetVar64(ControllerFrame &f, int slave, const VarRef &var)
{
    if (int r = Check64BitType(var.typeCode))
        return r;
    BuildRead64Frame(f, var.address, slave);
    return kOk;
}

int DecodeGetVar64(const uint8_t *answer, int64_t *value, uint8_t *status)
{
    PutStatus(answer, status);
    if (IsErrorAnswer(answer))
        return kSlaveErrorBase + answer[3];
    // Eight value bytes plus three make 11.
    if (answer[1] != 11)
        return kAnswerSize;
    *value = static_cast<int64_t>(GetValue64Read(answer + 3));
    return kOk;
}

int PlanQueuedRead(ControllerFrame &f, int slave, const VarRef &var)
{
    // An entry of the state-name type is not readable as a variable, so it is reported like an
    // unknown name.
    if (var.typeCode == kTypeStateName)
        return kUnknownName;
    // The width chosen here fixes the answer length DecodeReadValue expects, 11 or 7, so both must
    // treat the same type codes as 64-bit.
    if (var.typeCode == kTypeInt64 || var.typeCode == kTypeDouble64)
        BuildRead64Frame(f, var.address, slave);
    else
        BuildReadFrame(f, var.address, slave);
    return kOk;
}

int DecodeReadValue(const uint8_t *answer, int typeCode, double *value)
{
    if (IsErrorAnswer(answer))
        return kSlaveErrorBase + answer[3];
    if (typeCode == kTypeInt64 || typeCode == kTypeDouble64) {
        if (answer[1] != 11)
            return kAnswerSize;
        uint64_t u = GetValue64Read(answer + 3);
        // Double bits are copied as they are. An integer is converted instead, which rounds
        // magnitudes above 2^53 that a double cannot hold exactly.
        if (typeCode == kTypeDouble64) {
            double d;
            std::memcpy(&d, &u, sizeof d);
            *value = d;
        } else {
            *value = static_cast<double>(static_cast<int64_t>(u));
        }
        return kOk;
    }
    if (answer[1] != 7)
        return kAnswerSize;
    uint32_t w = GetValue32(answer + 3);
    *value = WordToDouble(w, typeCode == kTypeFloat ? kFloatBit : 0);
    return kOk;
}

int LookupPacNames(const RvxDatabase &db, const char *names, int slave, uint32_t *addresses,
                   char *types, int *count)
{
    *count = 0;
    if (!names)
        return kVarCount;
    char buffer[kPacMaxNames * (kPacNameLength + 1) + 1];
    char *list[kPacMaxNames];
    int n = SplitNames(buffer, sizeof buffer, names, list, kPacMaxNames, kPacNameLength + 1);
    if (n < 1 || list[0][0] == '\0')
        return kVarCount;
    // The first failed lookup ends the loop with 203, whatever its own code was. Entries before it
    // are already filled, but count stays 0, so the caller must go by count.
    for (int i = 0; i < n; ++i) {
        int type = 0;
        int32_t address = 0;
        if (db.FindVar(list[i], slave, &type, &address, nullptr, nullptr, false, false) < 0)
            return kNoVarTable;
        addresses[i] = static_cast<uint32_t>(address);
        types[i] = static_cast<char>(type);
    }
    *count = n;
    return kOk;
}

int PlanPackedRead(ControllerFrame &f, int slave, const uint32_t *addresses, int count,
                   int coreType, int protocolLevel, PackedPlan *plan)
{
    if (count < 1 || count > kPacMaxNames)
        return kVarCount;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        // The width depends on the core type as well as the address. Widths of 2, 4 and 4 add up
        // to a total of 10, the data length the answer must have.
        int w = AccessSize(addresses[i], coreType);
        plan->sizes[i] = static_cast<uint8_t>(w);
        total += w;
    }
    plan->count = count;
    plan->total = total;
    if (total > kPacMaxBytes)
        return kAnswerTooBig;
    for (int i = 0; i < count; ++i)
        if (IsAlt(addresses[i]))
            return kReadDenied;
    // The protocol level is tested after the arguments, so a bad request reports its own error
    // even on a slave too old for packed reads.
    if (protocolLevel < 15)
        return kNoSupport;
    return BuildPackedReadFrame(f, slave, addresses, count);
}

int DecodePackedAnswer(const uint8_t *answer, const PackedPlan &plan, uint8_t *data,
                       uint8_t *status)
{
    PutStatus(answer, status);
    int r = CheckDataAnswer(answer, plan.total);
    // The copy runs only once the length matches the plan, so data needs room for plan.total bytes
    // and stays untouched on an error.
    if (r == kOk)
        std::memcpy(data, answer + 3, static_cast<std::size_t>(plan.total));
    return r;
}

int LookupScopePair(const RvxDatabase &db, const char *names, int slave, VarRef vars[2])
{
    if (!names)
        return kScopeTwo;
    constexpr int kLen = 40;
    // Three names of up to 40 characters, each with a separator or terminator, and one spare byte:
    // 124 in all.
    char buffer[3 * (kLen + 1) + 1];
    char *list[3];
    // Room for a third name, so that "more than two" is seen.
    int n = SplitNames(buffer, sizeof buffer, names, list, 3, kLen + 1);
    if (n != 2)
        return kScopeTwo;
    // If the second name fails, vars[0] has already been overwritten.
    for (int i = 0; i < 2; ++i)
        if (int r = LookupVar(db, list[i], slave, &vars[i]))
            return r;
    return kOk;
}

int DecodeScopePair(const uint8_t *answer, const VarRef vars[2], double values[2],
                    int16_t *word, uint8_t *status)
{
    PutStatus(answer, status);
    // Two values need length 13. Error answers skip this test so that DecodeListAnswer can report
    // them instead of a size error.
    if (!IsErrorAnswer(answer) && answer[1] != 5 + 4 * 2)
        return kAnswerSize;
    int32_t raw[2] = {0, 0};
    int16_t w = 0;
    int r = DecodeListAnswer(answer, 2, raw, &w);
    if (r != kOk)
        return r;
    // Values are decoded into locals first, so the caller's array changes only after the whole
    // answer has been accepted.
    for (int i = 0; i < 2; ++i)
        values[i] = WordToDouble(static_cast<uint32_t>(raw[i]), vars[i].address);
    if (word)
        *word = w;
    return kOk;
}

int PlanGetAndSetSizes(const VarRef &read, int readCount, const VarRef &write, int writeCount,
                       GetAndSetPlan *plan)
{
    if (IsAlt(read.address))
        return kReadDenied;
    if (IsAlt(write.address))
        return kWriteDenied;
    // Either side being 64-bit refuses the pair, because the sizes below know only 2 and 4 bytes.
    if (Check32BitType(read.typeCode) || Check32BitType(write.typeCode))
        return kIs64Bit;
    if (readCount < 0)
        return kAnswerTooBig;
    if (writeCount < 0)
        return kWriteSize;
    int rs = read.typeCode == kType16 ? 2 : 4;
    int ws = write.typeCode == kType16 ? 2 : 4;
    // Counts far beyond the frame limits must not overflow the products.
    plan->readBytes = readCount > 1000 ? 1000 * rs : readCount * rs;
    plan->writeBytes = writeCount > 1000 ? 1000 * ws : writeCount * ws;
    return kOk;
}

int PlanGetAndSet(ControllerFrame &f, int slave, uint32_t readAddress, int readBytes,
                  uint32_t writeAddress, const uint8_t *writeData, int writeBytes,
                  int protocolLevel)
{
    // Zero bytes is allowed in either direction.
    if (readBytes < 0 || readBytes > kMaxGetBytes)
        return kAnswerTooBig;
    if (writeBytes < 0 || writeBytes > kMaxSetBytes)
        return kWriteSize;
    if (protocolLevel < 16)
        return kNoSupport;
    return BuildGetAndSetFrame(f, slave, readAddress, readBytes, writeAddress, writeData,
                               writeBytes);
}

int DecodeGetAndSetAnswer(const uint8_t *answer, int readBytes, uint8_t *data, uint8_t *status)
{
    PutStatus(answer, status);
    // An error answer with the boot status becomes 261 here, where the other decoders in this file
    // that test for an error answer return 400 plus the error byte.
    if (IsErrorAnswer(answer))
        return HasBootStatus(answer) ? kBootMode : kSlaveErrorBase + answer[3];
    if (AnswerDataLength(answer) != readBytes)
        return kAnswerSize;
    std::memcpy(data, answer + 3, static_cast<std::size_t>(readBytes));
    return kOk;
}

// Elements go out low byte first: 258.0 as a 16-bit element gives 02 01, and 1.0 as a float gives
// 00 00 80 3F. The out buffer must hold 2 or 4 bytes per element.
void DoublesToElementBytes(const double *values, int count, int typeCode, uint8_t *out)
{
    for (int i = 0; i < count; ++i) {
        if (typeCode == kType16) {
            const uint16_t v = DoubleToShort(values[i]);
            out[0] = uint8_t(v);
            out[1] = uint8_t(v >> 8);
            out += 2;
        } else {
            const float f = ToFloat(values[i]);
            uint32_t w;
            std::memcpy(&w, &f, sizeof w);
            for (int k = 0; k < 4; ++k)
                out[k] = uint8_t(w >> (8 * k));
            out += 4;
        }
    }
}

void ElementBytesToDoubles(const uint8_t *bytes, int count, int typeCode, double *values)
{
    for (int i = 0; i < count; ++i) {
        if (typeCode == kType16) {
            // The bytes FE FF form 0xFFFE, which reads back as -2.0.
            values[i] = ShortToDouble(uint16_t(bytes[0] | bytes[1] << 8));
            bytes += 2;
        } else {
            uint32_t w = 0;
            // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more
            // does not run into the sign bit of an int.
            for (int k = 0; k < 4; ++k)
                w |= uint32_t(bytes[k]) << (8 * k);
            float f;
            std::memcpy(&f, &w, sizeof f);
            values[i] = f;
            bytes += 4;
        }
    }
}

}  // namespace tavi::access
