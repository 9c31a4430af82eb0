// The attribute block: the 20 16-bit words that close each program kind's
// area in flash (checksum, size, time, date and the first 16 characters of
// the program's name), built from an image's attribute line and read back by
// the version check and the attribute comparison.
#pragma once
#include <cstdint>

#include "tavi/core/database/rev_line.h"

namespace tavi::loader {

constexpr int kAttributeBlockWords = 20;
constexpr int kAttributeNameChars = 16;

struct AttributeBlock {
    uint16_t w[kAttributeBlockWords] = {};
};

// Words 0-1 checksum (low half first), 2-3 size, 4 second, 5 minute, 6 hour,
// 7-9 the three date numbers in file order, 10-11 zero, 12-19 the name's
// characters 0-15, the even one in bits 0-7 and the next in bits 8-15.
AttributeBlock BuildAttributeBlock(const ProgramAttributes &attrs);

// The attributes a block in flash holds (the name ends at 16 characters or
// at its first zero byte).
ProgramAttributes DecodeAttributeBlock(const AttributeBlock &block);

// The block as the slave's flash reads give it: 10 32-bit elements, each
// holding two words (the lower first).
constexpr int kAttributeBlockElements = kAttributeBlockWords / 2;
AttributeBlock BlockFromElements(const uint32_t elements[kAttributeBlockElements]);

}  // namespace tavi::loader
