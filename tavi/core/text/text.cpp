/*
 * Fills and compares fixed-size text fields; appending is a copy into the space left, and both
 * measure with BoundedLength, which does not read past the given size.
 */
#include "tavi/core/text/text.h"

#include <cctype>
#include <cstring>

namespace tavi {

bool CopyText(char *dst, std::size_t dstSize, const char *src)
{
    if (dst == nullptr || dstSize == 0)
        return src == nullptr || *src == '\0';
    if (src == nullptr) {
        dst[0] = '\0';
        return true;
    }
    // With dstSize 4 and "abcdef" the length comes back as 4, so the text does not fit: n becomes
    // 3 and dst holds "abc".
    std::size_t n = BoundedLength(src, dstSize);
    bool fits = n < dstSize;
    if (!fits)
        n = dstSize - 1;
    // memmove allows src to overlap dst.
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return fits;
}

bool AppendText(char *dst, std::size_t dstSize, const char *src)
{
    if (dst == nullptr || dstSize == 0)
        return src == nullptr || *src == '\0';
    std::size_t used = BoundedLength(dst, dstSize);
    if (used >= dstSize) {  // unterminated: terminate it at its end
        dst[dstSize - 1] = '\0';
        used = dstSize - 1;
    }
    return CopyText(dst + used, dstSize - used, src);
}

std::size_t BoundedLength(const char *text, std::size_t size)
{
    if (text == nullptr)
        return 0;
    const void *end = std::memchr(text, '\0', size);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : size;
}

bool EqualNoCase(const char *a, const char *b)
{
    // The casts matter because tolower is undefined for negative char values.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // One text has ended here; they are equal when both stand at their terminator.
    return *a == *b;
}

}  // namespace tavi
