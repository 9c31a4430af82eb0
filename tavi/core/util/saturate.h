// Double-to-integer conversions that never overflow: truncation toward
// zero, values outside the range clamped to its ends, NaN gives 0.
#pragma once
#include <cmath>
#include <cstdint>

namespace tavi {

inline std::int32_t SaturateToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

inline std::int64_t SaturateToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)  // 2^63 as a double
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

}  // namespace tavi
