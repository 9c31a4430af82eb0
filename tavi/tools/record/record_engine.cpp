/*
 * Holds the calculations and texts of a recording that need neither link nor window. The address
 * of a variable decides how many words one sample takes; ParseSampleAnswer finds the words in an
 * answer, and StoreIntoBuffer puts words into a linear or circular buffer. A separate check tells
 * whether the FIFO pointer has run into the span just read, and the rest formats labels and error
 * reports. Nothing is kept between calls: position, count and wrap flag belong to the caller.
 */
#include "tavi/tools/record/record_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tavi/core/result/result_text.h"
#include "tavi/core/text/text.h"

namespace tavi::record {

uint32_t SixteenBitSpace(int coreType)
{
    if (coreType <= 4)
        return 0x40000;
    if (coreType <= 11)
        return 0x100000;
    return 0x400000;
}

// The order of the tests matters: the float bit wins over clip16, and clip16 over the address
// ranges.
int VariableWords(uint32_t address, bool clip16, int coreType, int32_t page0, int boardKind)
{
    if (address & kFloatAddressBit)
        return 2;
    const uint32_t a = address & 0xFFFFFFu;
    const uint32_t l = SixteenBitSpace(coreType);
    if (clip16)
        return 1;
    // For core type 0 the space is a bit to test, below it is the start of a range. With core type
    // 0, 0x80010 has bit 0x40000 clear and takes 2 words; core type 5 takes 1 word from 0x100000
    // up to and including 0x200000.
    if (coreType == 0)
        return (a & l) != 0 ? 1 : 2;
    if (a >= l && a <= 2 * l)
        return 1;
    if (page0 != kUndefinedAddress && page0 >= 0 && a >= static_cast<uint32_t>(page0) &&
        boardKind != 1)
        return 1;
    return 2;
}

int ParseSampleAnswer(const uint8_t *answer, std::size_t size, int *dataOffset, int *status)
{
    *status = -1;
    *dataOffset = 0;
    if (size < 2)
        return -1;
    const int l = answer[1];
    // Below 4 there is no room for a status, let alone data: byte 3 would be
    // the checksum.
    if (l < 4 || static_cast<std::size_t>(l) + 1 > size)
        return -1;
    // L minus the offset is even in both cases, so the words end right before byte L: L = 7 gives
    // 2 words in bytes 3 to 6, L = 8 gives 2 words in bytes 4 to 7.
    const int offset = (l & 1) ? 3 : 4;
    const int words = (l - offset) / 2;
    *dataOffset = offset;
    if (words == 0 && l == 4)
        *status = answer[3];
    return words;
}

const char *AnswerStatusSuffix(int status)
{
    switch (status) {
    case 1: return ", buffer full   ";
    case 100: return ", Link busy     ";
    case 104: return ", Link err      ";
    case 252: return ", Boot mode     ";
    default: return nullptr;
    }
}

bool StoreIntoBuffer(uint16_t *buffer, std::size_t size, std::size_t *pos, std::size_t *written,
                     bool circular, bool *wrapped, const uint16_t *words, std::size_t n)
{
    // Without any room a linear store is full at once; a circular one has to leave here, as its
    // loop could never use up n.
    if (size == 0)
        return !circular;
    if (!circular) {
        bool full = false;
        // An exact fit counts as full: with size 10 and 8 written, 2 or 5 new words both end as 2
        // and return true. The room comes from *written but the copy goes to *pos, so a linear
        // store needs both to start equal.
        if (*written + n >= size) {
            n = size - std::min(*written, size);
            full = true;
        }
        std::memcpy(buffer + *pos, words, n * sizeof *words);
        *pos += n;
        *written += n;
        return full;
    }
    // Circular: an answer may be longer than the whole buffer, so wrap as
    // often as needed.
    while (n > 0) {
        const std::size_t room = size - *pos;
        const std::size_t take = std::min(room, n);
        std::memcpy(buffer + *pos, words, take * sizeof *words);
        words += take;
        n -= take;
        *pos += take;
        *written += take;
        // The position returns to 0 as soon as the end is reached, not at the next store. With
        // size 4, position 3 and 6 words, the passes take 1, 4 and 1 words and leave position and
        // count at 1.
        if (*pos == size) {
            *pos = 0;
            *written = 0;
            *wrapped = true;
        }
    }
    return false;
}

bool FifoSpanIntact(int64_t start, int64_t end, int64_t fifo, int64_t base, int64_t length)
{
    if (length <= 0)
        return false;
    // The % operator keeps the sign of the dividend; the second step brings -10 with length 100 to
    // 90.
    auto mod = [length](int64_t v) { return ((v % length) + length) % length; };
    const int64_t e = mod(end - base), s = mod(start - base), f = mod(fifo - base);
    const int64_t toFifo = mod(f - e);
    // Distances run forward from the end of the span. With length 100, base 0, start 90 and end
    // 10, the outside is 80 long: pointer 50 is 40 away and passes, pointer 95 is 85 away and
    // fails. An empty span fails only when the pointer equals its end.
    const int64_t outside = s == e ? length : mod(s - e);
    return toFifo > 0 && toFifo <= outside;
}

void FormatTimingLabels(double dt, double fr, int32_t samples, char *hz, char *msec, char *frText,
                        char *length, std::size_t size)
{
    std::snprintf(hz, size, "%lg Hz                ", dt > 0 ? 1.0 / dt : 0.0);
    std::snprintf(msec, size, "%lg msec              ", dt * 1000.0);
    std::snprintf(frText, size, "Fr=%lg/rate=     ", fr);
    // dt is in seconds: 90000 samples of 0.001 s make 90 s and print as "1:30.00 min".
    const double seconds = samples * dt;
    if (seconds >= 60.0) {
        const long minutes = static_cast<long>(seconds / 60.0);
        std::snprintf(length, size, "%ld:%02.2f min           ", minutes, seconds - minutes * 60.0);
    } else {
        std::snprintf(length, size, "%lg sec               ", seconds);
    }
}

// What code and name hold depends on type: code may be a result, a time offset or a session index,
// and name a variable, a file, a rate or a task.
void FormatRecordError(int code, int type, int slave, const char *name,
                       const SlaveNameSource *names, char *out, std::size_t size)
{
    if (!name)
        name = "";
    switch (type) {
    case kErrResult: FormatResultText(code, name, slave, out, size, names); return;
    case kErrBusyChannel: CopyText(out, size, "The record chanel is busy"); return;
    case kErrAlloc: CopyText(out, size, "Fail to alocate memory"); return;
    case kErrOpenFile: std::snprintf(out, size, "Fail to open file '%s' ", name); return;
    case kErrWriteFile: std::snprintf(out, size, "Fail to save record data to '%s'", name); return;
    case kErrMixedSlaves: CopyText(out, size, "All variables should belong to the same slave"); return;
    case kErrBootMode: std::snprintf(out, size, "Slave %ld is in boot mode", static_cast<long>(slave)); return;
    case kErrAlreadyActive: CopyText(out, size, "Record session is already active"); return;
    case kErrNoSeparator: CopyText(out, size, "Not found '^' slave seperator in condition line"); return;
    case kErrNoRelation: CopyText(out, size, "Not found releation in condition line"); return;
    case kErrSyntax: CopyText(out, size, "Syntex error in condition line"); return;
    case kErrConditionName:
        std::snprintf(out, size, "Not found '%s' at slave %ld in condition line", name, static_cast<long>(slave));
        return;
    case kErrMasterSlaveMode: CopyText(out, size, "Not supported record from master in slave mode"); return;
    case kErrNoVariables: CopyText(out, size, "No valid variables to be record"); return;
    case kErrStateValue: CopyText(out, size, "Fail to get condition state value"); return;
    case kErrApiVariable:
        std::snprintf(out, size, "Variable/state '%s' at slave %ld not found", name, static_cast<long>(slave));
        return;
    case kErrNoClip: CopyText(out, size, "No support 16 bit clip"); return;
    case kErrTimeOffset:
        // name carries the rate as text here.
        std::snprintf(out, size, "time offset=%ld is not devide by rate=%s", static_cast<long>(code), name);
        return;
    case kErrGroupBusy:
        std::snprintf(out, size, "Error multi session. Session=%c still recording slave %ld",
                      static_cast<char>('A' + (code >= 0 && code < kRecSessions ? code : 0)),
                      static_cast<long>(slave));
        return;
    case kErrGroupSameSlave:
        CopyText(out, size, "Error multi session. All sessions need  set to different slaves");
        return;
    case kErrTaskFailed: {
        char task[kResultTextSize] = {};
        FormatTaskResultText(code, slave, task, sizeof task);
        std::snprintf(out, size, "Fail to run %s, %s", name, task);
        return;
    }
    default: std::snprintf(out, size, "Error %ld                      ", static_cast<long>(type)); return;
    }
}

}  // namespace tavi::record
