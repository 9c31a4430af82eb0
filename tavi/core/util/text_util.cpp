/*
 * Parses and edits narrow text, with no state kept between calls. IsNameChar decides both what
 * DefaultIfBlank counts as content and what may begin a name in SplitNames. NextTextLine is meant
 * for a loop in which the caller's pos carries the progress from one call to the next.
 */
#include "tavi/core/util/text_util.h"

#include "tavi/core/text/text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>

namespace tavi {

std::string FormatString(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}
namespace {

bool IsNameChar(char c)
{
    // isalnum is undefined for negative values, which a plain char above 127 can have; hence the
    // cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsInnerNameChar(char c)
{
    return IsNameChar(c) || c == '[' || c == ']' || c == '^';
}

}  // namespace

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool NextTextLine(const char *text, std::size_t size, std::size_t &pos, const char **line, std::size_t *length)
{
    if (pos >= size)
        return false;
    std::size_t end = pos;
    while (end < size && text[end] != '\n' && text[end] != '\r')
        ++end;
    std::size_t n = end - pos;
    // The NUL shortens only the reported length. end keeps the real line end, so the bytes after
    // the NUL are skipped and do not come back as another line.
    if (const void *nul = std::memchr(text + pos, '\0', n))
        n = static_cast<std::size_t>(static_cast<const char *>(nul) - (text + pos));
    *line = text + pos;
    *length = n;
    pos = end;
    // CR and LF together count as one line end, while "a\n\nb" gives an empty line between a and
    // b.
    if (pos < size && text[pos] == '\r') {
        ++pos;
        if (pos < size && text[pos] == '\n')
            ++pos;
    } else if (pos < size) {
        ++pos;
    }
    return true;
}

void ReplaceChar(char *text, char from, char to)
{
    for (; text && *text; ++text)
        if (*text == from)
            *text = to;
}

void RemoveSpaces(char *text)
{
    if (!text)
        return;
    // out never gets ahead of in, so no character is overwritten before it was read.
    char *out = text;
    for (const char *in = text; *in; ++in)
        if (*in != ' ')
            *out++ = *in;
    *out = '\0';
}

bool DefaultIfBlank(char *text, std::size_t size, const char *def)
{
    if (!text || size == 0)
        return false;
    for (std::size_t i = 0; i < size && text[i]; ++i)
        if (IsNameChar(text[i]))
            return false;
    CopyText(text, size, def);
    return true;
}

void TrimExponent(char *text)
{
    if (!text)
        return;
    char *e = std::strchr(text, 'e');
    if (!e || (e[1] != '+' && e[1] != '-') || e[2] != '0')
        return;
    char *digits = e + 2;
    char *first = digits;
    // Stops at the last digit, so "000" keeps one zero; "015" moves first on to "15".
    while (first[0] == '0' && std::isdigit(static_cast<unsigned char>(first[1])))
        ++first;
    // The two ranges overlap, hence memmove; the extra byte is the terminator.
    if (first != digits)
        std::memmove(digits, first, std::strlen(first) + 1);
}

std::int32_t ParseInt(const char *text)
{
    if (!text)
        return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t v = 0;
        for (int i = 0; i < 8; ++i) {
            // The terminator is no hexadecimal digit either, so a short number ends the loop
            // before anything behind it is read.
            int d = HexDigit(text[2 + i]);
            if (d < 0)
                break;
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        return static_cast<std::int32_t>(v);  // 0xFFFFFFFF reads as -1
    }
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // Holding v at 2147483648 keeps long digit strings from overflowing it. The limit is one
        // above INT_MAX so that "-2147483648" stays exact; without the minus it is lowered to
        // INT_MAX below.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<std::int32_t>(v);
}

int SplitNames(char *buffer, std::size_t bufSize, const char *text, char **names, int maxCount, int maxLength)
{
    // Set before the arguments are checked, so names[0] is defined even when 0 is returned.
    if (names)
        names[0] = buffer;
    if (!buffer || bufSize < 2 || !text || !names || maxCount <= 0 || maxLength < 2)
        return 0;
    buffer[0] = '\0';
    std::size_t used = 0;  // bytes of buffer taken
    int count = 0;
    int length = 0;  // characters of the current name
    bool inName = false;
    bool stop = false;

    auto endName = [&]() {
        buffer[used++] = '\0';
        ++count;
        inName = false;
        // Another name needs at least one character and a terminator, so fewer than two free bytes
        // end the split.
        if (count >= maxCount || used + 2 > bufSize)
            stop = true;
        else
            names[count] = buffer + used;
    };

    for (const char *p = text; !stop; ++p) {
        char c = *p;
        if (inName) {
            bool fits = used + 2 <= bufSize;  // this character and a terminator
            if (c != '\0' && IsInnerNameChar(c) && length < maxLength - 1 && fits) {
                buffer[used++] = c;
                ++length;
                continue;
            }
            // c is not consumed here. With maxLength 4, "abcdef" is cut after "abc", and the 'd'
            // that did not fit falls through to begin "def".
            endName();
            if (stop || !fits)
                break;
        }
        if (c == '\0')
            break;
        if (IsNameChar(c)) {  // begins the next name
            buffer[used++] = c;
            length = 1;
            inName = true;
        }
    }
    return count;
}

}  // namespace tavi
