// Pure pieces of the record engine: the sample layout rule, the sample
// answer, the circular store, the FIFO span check and the texts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/tools/record/record_session.h"

namespace tavi::record {

constexpr uint32_t kFloatAddressBit = 0x20000000u;

// Words per sample of a variable (1 or 2). An undefined page0 turns the
// "at or above page0" clause off.
int VariableWords(uint32_t address, bool clip16, int coreType, int32_t page0, int boardKind);

// 16-bit space mask of a core type.
uint32_t SixteenBitSpace(int coreType);

// A sample answer: L = byte 1. Returns the number of data words (their
// bytes start at *dataOffset, low byte first), or -1 for an answer too
// short to be one (L below 4). *status is byte 3 of an answer of L = 4
// (no words), else -1.
int ParseSampleAnswer(const uint8_t *answer, std::size_t size, int *dataOffset, int *status);

// End-reason suffix of an answer status without words, or null when the
// status does not stop the record.
const char *AnswerStatusSuffix(int status);

// Copies n words into a buffer of size words at *pos. Linear: cut at the
// end, true when the buffer became full. Circular: wraps (as often as
// needed) and sets *wrapped. *written counts the words since the last wrap.
bool StoreIntoBuffer(uint16_t *buffer, std::size_t size, std::size_t *pos, std::size_t *written,
                     bool circular, bool *wrapped, const uint16_t *words, std::size_t n);

// The FIFO pointer must lie outside the span just read (S, E] of a FIFO of
// length words: true when it does.
bool FifoSpanIntact(int64_t start, int64_t end, int64_t fifo, int64_t base, int64_t length);

// The timing labels of the window.
void FormatTimingLabels(double dt, double fr, int32_t samples, char *hz, char *msec, char *frText,
                        char *length, std::size_t size);

// The text of an error report (types of RecErrorType).
void FormatRecordError(int code, int type, int slave, const char *name,
                       const SlaveNameSource *names, char *out, std::size_t size);

}  // namespace tavi::record
