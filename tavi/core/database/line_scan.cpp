/*
 * Turns configuration text into lines and then into fields. The line reader strips line ends and
 * bounds the length; the scanner walks one line with a cursor that the field methods move past
 * what they accept. A refused number leaves its text unread, though leading blanks are consumed.
 */
#include "tavi/core/database/line_scan.h"
#include "tavi/core/util/text_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavi {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool LineReader::Next(std::string &line)
{
    line.clear();
    if (f_ == nullptr)
        return false;
    int c = std::getc(f_);
    if (c == EOF)
        return false;
    // After a NUL the rest of the line is still read, so the next call starts on a new line.
    bool cut = false;
    while (c != EOF && c != '\n' && c != '\r') {
        if (c == '\0')
            cut = true;
        if (!cut && line.size() < kMaxLine)
            line.push_back(static_cast<char>(c));
        c = std::getc(f_);
    }
    if (c == '\r') {
        // CRLF counts as one line end; any other character after CR belongs to the next line.
        int next = std::getc(f_);
        if (next != '\n' && next != EOF)
            std::ungetc(next, f_);
    }
    ++line_;
    return true;
}

bool IsSkippedLine(const std::string &line)
{
    return line.size() <= 1 || line[0] == '/';
}

void FieldScanner::SkipBlanks()
{
    while (*p_ && IsBlank(*p_))
        ++p_;
}

bool FieldScanner::Word(std::string &out)
{
    SkipBlanks();
    if (*p_ == '\0')
        return false;
    const char *start = p_;
    while (*p_ && !IsBlank(*p_))
        ++p_;
    out.assign(start, static_cast<std::size_t>(p_ - start));
    return true;
}

bool FieldScanner::Long(int32_t &out)
{
    SkipBlanks();
    const char *p = p_;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits beyond this bound are consumed but not added, so v cannot overflow and still
        // saturates below: 99999999999 becomes INT32_MAX.
        if (v < 10000000000LL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (neg)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    out = static_cast<int32_t>(v);
    p_ = p;
    return true;
}

bool FieldScanner::Hex(uint32_t &out, int width)
{
    SkipBlanks();
    const char *p = p_;
    const char *end = p;
    while (*end && end - p < width)
        ++end;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    // The prefix is skipped only if a digit follows within the width; a bare "0x" reads as 0 and
    // leaves the "x".
    if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0)
        p += 2;
    if (p >= end || HexDigit(*p) < 0)
        return false;
    uint32_t v = 0;
    while (p < end && HexDigit(*p) >= 0)
        v = (v << 4) | static_cast<uint32_t>(HexDigit(*p++));
    out = neg ? 0u - v : v;
    p_ = p;
    return true;
}

bool FieldScanner::Double(double &out)
{
    SkipBlanks();
    if (*p_ == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(p_, &end);
    if (end == p_)
        return false;
    out = v;
    p_ = end;
    return true;
}

}  // namespace tavi
