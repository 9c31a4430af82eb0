/*
 * Converts host doubles to variable words and back, giving out-of-range input a defined result,
 * and copies names into bounded buffers.
 */
#include "tavi/core/access/value_convert.h"
#include "tavi/core/util/saturate.h"

#include <cmath>
#include <cstring>

namespace tavi::access {

int32_t TruncateToInt32(double v)
{
    return SaturateToInt32(v);
}

float ToFloat(double v)
{
    // This is the largest finite float. NaN fails both comparisons and reaches the cast unchanged.
    constexpr double kMax = 3.4028234663852886e38;
    if (v > kMax)
        return HUGE_VALF;
    if (v < -kMax)
        return -HUGE_VALF;
    return static_cast<float>(v);
}

uint32_t DoubleToWord(double v, uint32_t addressWord)
{
    if (addressWord & kFloatBit) {
        float f = ToFloat(v);
        uint32_t w;
        // The bits are copied, not the value: 1.0 becomes 0x3F800000.
        std::memcpy(&w, &f, sizeof w);
        return w;
    }
    return static_cast<uint32_t>(TruncateToInt32(v));
}

double WordToDouble(uint32_t word, uint32_t addressWord)
{
    if (addressWord & kFloatBit) {
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
    }
    return static_cast<double>(static_cast<int32_t>(word));
}

int16_t TruncateToInt16(double v)
{
    const int32_t i = TruncateToInt32(v);
    if (i > INT16_MAX)
        return INT16_MAX;
    if (i < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(i);
}

uint32_t DoubleToVarWord(double v, uint32_t addressWord, int typeCode)
{
    // The type code takes priority over the float bit. 40000.0 goes out as 0x00007FFF and -1.0 as
    // 0xFFFFFFFF.
    if (typeCode == kType16)
        return static_cast<uint32_t>(static_cast<int32_t>(TruncateToInt16(v)));
    return DoubleToWord(v, addressWord);
}

bool CopyName(char *out, std::size_t size, const char *name)
{
    if (size == 0)
        return false;
    out[0] = '\0';
    if (!name)
        return false;
    std::size_t n = 0;
    // Counting n + 1 keeps one byte free for the terminator.
    while (n + 1 < size && name[n]) {
        out[n] = name[n];
        ++n;
    }
    out[n] = '\0';
    return true;
}

}  // namespace tavi::access
