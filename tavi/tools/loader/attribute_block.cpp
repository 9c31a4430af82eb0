/*
 * Converts program attributes to the 16-bit words kept in flash and back. Data read from a slave
 * goes through BlockFromElements and then DecodeAttributeBlock, which must use the same word
 * positions as BuildAttributeBlock. Shifts and masks do the splitting, so the layout does not
 * depend on the host's byte order.
 */
#include "tavi/tools/loader/attribute_block.h"

#include <cstring>

namespace tavi::loader {

AttributeBlock BuildAttributeBlock(const ProgramAttributes &attrs)
{
    AttributeBlock b;
    // A checksum of 0x12345678 gives w[0] = 0x5678 and w[1] = 0x1234.
    b.w[0] = static_cast<uint16_t>(attrs.checksum & 0xFFFF);
    b.w[1] = static_cast<uint16_t>(attrs.checksum >> 16);
    const uint32_t size = static_cast<uint32_t>(attrs.size);
    b.w[2] = static_cast<uint16_t>(size & 0xFFFF);
    b.w[3] = static_cast<uint16_t>(size >> 16);
    b.w[4] = static_cast<uint16_t>(attrs.second);
    b.w[5] = static_cast<uint16_t>(attrs.minute);
    b.w[6] = static_cast<uint16_t>(attrs.hour);
    b.w[7] = static_cast<uint16_t>(attrs.date1);
    b.w[8] = static_cast<uint16_t>(attrs.date2);
    b.w[9] = static_cast<uint16_t>(attrs.date3);
    // The name field is 40 bytes; only its first 16 characters reach flash,
    // and nothing after its end.
    unsigned char name[kAttributeNameChars] = {};
    for (int i = 0; i < kAttributeNameChars && attrs.name[i] != '\0'; ++i)
        name[i] = static_cast<unsigned char>(attrs.name[i]);
    // Unused characters are zero, so the name "ABC" gives 0x4241, 0x0043 and then zeros.
    for (int i = 0; i < kAttributeNameChars / 2; ++i)
        b.w[12 + i] = static_cast<uint16_t>(name[2 * i] | (name[2 * i + 1] << 8));
    return b;
}

ProgramAttributes DecodeAttributeBlock(const AttributeBlock &b)
{
    ProgramAttributes a;
    // Clearing everything first also ends the name, as the loop below writes no terminator.
    std::memset(&a, 0, sizeof a);
    a.checksum = b.w[0] | (static_cast<uint32_t>(b.w[1]) << 16);
    a.size = static_cast<int32_t>(b.w[2] | (static_cast<uint32_t>(b.w[3]) << 16));
    // The cast through int16_t brings back the sign: 0xFFFF becomes -1.
    a.second = static_cast<int16_t>(b.w[4]);
    a.minute = static_cast<int16_t>(b.w[5]);
    a.hour = static_cast<int16_t>(b.w[6]);
    a.date1 = static_cast<int16_t>(b.w[7]);
    a.date2 = static_cast<int16_t>(b.w[8]);
    a.date3 = static_cast<int16_t>(b.w[9]);
    for (int i = 0; i < kAttributeNameChars; ++i) {
        // Character 5, for example, is the high byte of w[14].
        const uint16_t w = b.w[12 + i / 2];
        const char c = static_cast<char>(i % 2 ? w >> 8 : w & 0xFF);
        if (c == '\0')
            break;
        a.name[i] = c;
    }
    return a;
}

AttributeBlock BlockFromElements(const uint32_t elements[kAttributeBlockElements])
{
    AttributeBlock b;
    for (int i = 0; i < kAttributeBlockElements; ++i) {
        // An element 0x00020001 gives the words 1 and 2.
        b.w[2 * i] = static_cast<uint16_t>(elements[i] & 0xFFFF);
        b.w[2 * i + 1] = static_cast<uint16_t>(elements[i] >> 16);
    }
    return b;
}

}  // namespace tavi::loader
