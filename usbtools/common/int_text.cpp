/*
 * Turns the leading digits of a text into an int. Both readers share one digit loop that works in
 * long long and clamps instead of overflowing.
 */
#include "usbtools/common/int_text.h"

#include <climits>

namespace usbtools {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accumulates digits from *p on, saturating at limit.
long long Digits(const char *&p, long long limit)
{
    long long v = 0;
    for (; IsDigit(*p); ++p) {
        v = v * 10 + (*p - '0');
        // Clamping after each digit keeps the next v * 10 within long long; "99999999999" ends as
        // 2147483647.
        if (v > limit) v = limit;
    }
    return v;
}

}  // namespace

bool ReadDecimal(const char *text, int *value)
{
    if (!text) return false;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!IsDigit(*p)) return false;
    // The negative side reaches one further: 2147483648 is allowed so that "-2147483648" is read
    // exactly.
    long long v = Digits(p, negative ? -static_cast<long long>(INT_MIN) : INT_MAX);
    *value = static_cast<int>(negative ? -v : v);
    return true;
}

int LeadingDigits(const char *text)
{
    if (!text) return 0;
    const char *p = text;
    return static_cast<int>(Digits(p, INT_MAX));
}

}  // namespace usbtools
