// Start and stop conditions of a record: "[~][slave^]name relation value"
// or "[~][slave^]state".
#pragma once
#include <cstddef>

#include "tavi/tools/record/record_session.h"

namespace tavi::record {

// Parses a condition line: 1 with the condition filled, else the negated
// error type (-10 no relation, -11 syntax, -12 unknown name; name and slave
// of the failure go to badName and *badSlave).
int ParseCondition(RecordLink &link, const char *text, RecCondition *out, char *badName,
                   std::size_t badSize, int *badSlave);

// 1 true, 0 false, -1 failed: *errType kErrStateValue, or kErrResult with
// the read's result in *result.
int EvaluateCondition(RecordLink &link, const RecCondition &c, int *errType, int *result);

// The relation applied to a value read.
bool ConditionHolds(int relation, double read, double value);

}  // namespace tavi::record
