/*
 * Expands message texts without ever using them as printf formats. Both public expanders cut the
 * text at its '%' directives and let Parse split a directive into its fields; BuildSpec then makes
 * a fresh specification from them. One of the Render functions prints a single value with it into
 * a local buffer, and Out joins the results in the caller's buffer and cuts off what does not fit.
 * FormatSlaveMessage works piece by piece and takes raw 32-bit words, while ExpandMessageValues
 * goes directive by directive and takes doubles. No state outlives a call.
 */
#include "tavi/core/slavemsg/message_format.h"
#include "tavi/core/util/saturate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavi::slavemsg {
namespace {

// Width and precision beyond the room of a whole text mean nothing more.
constexpr int kMaxField = 299;

// Appends to a buffer owned by the caller. With a size above 0, len_ stays at most size_ - 1 and
// p_[len_] is the terminator after every call, so the text is complete whenever an expander
// returns.
class Out {
public:
    Out(char *p, std::size_t size) : p_(p), size_(size)
    {
        if (size_)
            p_[0] = '\0';
    }
    void Append(const char *s, std::size_t n)
    {
        if (!size_)
            return;
        // Cannot wrap below zero, because len_ never passes size_ - 1. With size 300 and 290
        // characters stored, 9 more fit.
        std::size_t room = size_ - 1 - len_;
        if (n > room)
            n = room;
        std::memcpy(p_ + len_, s, n);
        len_ += n;
        p_[len_] = '\0';
    }
    void Append(const char *s) { Append(s, std::strlen(s)); }

private:
    char *p_;
    std::size_t size_;
    std::size_t len_ = 0;
};

// Fields of one directive as Parse found them. A width or precision of -1 means that none was
// written, which differs from a written 0. flags holds the five possible flags once each, plus the
// terminator.
struct Directive {
    std::size_t begin = 0, end = 0;   // [begin, end) of the format, end after the conversion
    char flags[6] = {};
    int width = -1;
    int precision = -1;
    bool star = false;
    bool i64 = false;                 // "I64"
    char conv = 0;                    // 0: the format ended inside the directive
};

// The test for c comes first because strchr also finds the terminator: without it a conv of 0
// would count as a match, here and in the next two functions.
bool IsFloatConv(char c) { return c && std::strchr("eEfgG", c); }
bool IsIntConv(char c) { return c && std::strchr("diuoxXc", c); }
bool IsUnsignedConv(char c) { return c && std::strchr("uoxX", c); }

// Stops adding digits once v has reached 100000 but still steps over the rest, so v cannot
// overflow and i ends behind the number: "1234567" gives 123456. Without any digit the result is
// 0.
int ReadNumber(const char *f, std::size_t &i, std::size_t limit)
{
    int v = 0;
    while (i < limit && f[i] >= '0' && f[i] <= '9') {
        if (v < 100000)
            v = v * 10 + (f[i] - '0');
        ++i;
    }
    return v;
}

// Parses the directive at f[pos] == '%' within [pos, limit).
Directive Parse(const char *f, std::size_t pos, std::size_t limit)
{
    Directive d;
    d.begin = pos;
    std::size_t i = pos + 1;
    int nf = 0;
    // strchr would accept a zero byte too, hence the second test. Repeated flags are dropped, so
    // five slots are enough.
    while (i < limit && std::strchr("-+ #0", f[i]) && f[i] != '\0') {
        if (nf < 5 && !std::strchr(d.flags, f[i]))
            d.flags[nf++] = f[i];
        ++i;
    }
    // Only notes the star. The expanders have no argument to give for it and copy such a directive
    // as text.
    if (i < limit && f[i] == '*') {
        d.star = true;
        ++i;
    } else if (i < limit && f[i] >= '0' && f[i] <= '9') {
        d.width = ReadNumber(f, i, limit);
    }
    if (i < limit && f[i] == '.') {
        ++i;
        if (i < limit && f[i] == '*') {
            d.star = true;
            ++i;
        } else {
            // A lone '.' gives precision 0, as in printf: "%.f" prints no decimals.
            d.precision = ReadNumber(f, i, limit);
        }
    }
    // The longer prefixes are tried before the single letters, otherwise "I64" would lose only its
    // 'I' and '6' would become the conversion. Only I64 is remembered; the other prefixes are
    // skipped and do not change how many words are taken.
    if (i + 2 < limit && f[i] == 'I' && f[i + 1] == '6' && f[i + 2] == '4') {
        d.i64 = true;
        i += 3;
    } else if (i + 2 < limit && f[i] == 'I' && f[i + 1] == '3' && f[i + 2] == '2') {
        i += 3;
    } else if (i + 1 < limit && f[i] == 'l' && f[i + 1] == 'l') {
        i += 2;
    } else if (i + 1 < limit && f[i] == 'h' && f[i + 1] == 'h') {
        i += 2;
    } else if (i < limit && std::strchr("hlLqjztI", f[i]) && f[i] != '\0') {
        ++i;
    }
    // When limit is reached first, conv stays 0. In either case end lies behind the '%', so the
    // callers' loops move on.
    if (i < limit) {
        d.conv = f[i];
        ++i;
    }
    d.end = i;
    return d;
}


// "%<flags><width>.<precision><length><conv>" with the fields capped.
void BuildSpec(const Directive &d, const char *length, char conv, char *spec, std::size_t size)
{
    // Only the flags that the conversion defines (others are undefined in printf).
    const char *allowed = IsFloatConv(conv) ? "-+ #0" : (conv == 'd' || conv == 'i') ? "-+ 0"
                          : IsUnsignedConv(conv)                      ? "-#0"
                                                                      : "-";
    // Keeps the flags that suit conv, which may differ from d.conv: "%+08u" loses its '+' and
    // becomes "%08llu".
    char flags[6] = {};
    int nf = 0;
    for (const char *q = d.flags; *q; ++q)
        if (std::strchr(allowed, *q))
            flags[nf++] = *q;
    char width[16] = "", prec[16] = "";
    if (d.width >= 0)
        std::snprintf(width, sizeof width, "%d", d.width > kMaxField ? kMaxField : d.width);
    if (d.precision >= 0)
        std::snprintf(prec, sizeof prec, ".%d", d.precision > kMaxField ? kMaxField : d.precision);
    std::snprintf(spec, size, "%%%s%s%s%s%c", flags, width, prec, length, conv);
}

void RenderFloat(Out &out, const Directive &d, double v)
{
    // The capped fields make 1024 bytes enough: the largest double in "%f" has 309 digits before
    // the point and at most 299 behind it.
    char spec[48], buf[1024];
    BuildSpec(d, "", d.conv, spec, sizeof spec);
    std::snprintf(buf, sizeof buf, spec, v);
    out.Append(buf);
}

// conv is one of "diuoxXc".
void RenderInt(Out &out, const Directive &d, char conv, long long v, bool wide)
{
    char spec[48], buf[1024];
    if (conv == 'c') {
        // printf defines no precision for 'c', so a copy without it builds the specification.
        Directive plain = d;
        plain.precision = -1;
        BuildSpec(plain, "", 'c', spec, sizeof spec);
        unsigned char ch = static_cast<unsigned char>(v);
        if (ch == 0)
            return;   // a zero byte would end the text
        std::snprintf(buf, sizeof buf, spec, int(ch));
    } else if (IsUnsignedConv(conv)) {
        BuildSpec(d, "ll", conv, spec, sizeof spec);
        // A narrow value is cut to 32 bits before widening, so -1 prints with "%u" as 4294967295;
        // a wide one would print as 18446744073709551615.
        unsigned long long u = wide ? static_cast<unsigned long long>(v)
                                    : static_cast<unsigned long long>(static_cast<uint32_t>(v));
        std::snprintf(buf, sizeof buf, spec, u);
    } else {
        BuildSpec(d, "ll", conv, spec, sizeof spec);
        std::snprintf(buf, sizeof buf, spec, v);
    }
    out.Append(buf);
}

void RenderText(Out &out, const Directive &d, const char *text)
{
    char spec[48], buf[1024];
    // The conversion is fixed to 's', so a directive written with 'S' also prints a plain byte
    // text.
    BuildSpec(d, "", 's', spec, sizeof spec);
    std::snprintf(buf, sizeof buf, spec, text);
    out.Append(buf);
}

float WordAsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

double ParameterValue(uint32_t raw, uint32_t parameterAddress)
{
    if (parameterAddress & 0x20000000u)
        return WordAsFloat(raw);
    return static_cast<int32_t>(raw);
}

void FormatSlaveMessage(const char *format, char *out, std::size_t size, const uint32_t *words,
                        int wordCount)
{
    // Built before the null check, so a null format still leaves an empty text in out.
    Out o(out, size);
    if (!format)
        return;
    if (!words || wordCount < 0)
        wordCount = 0;
    const char *f = format;
    const std::size_t len = std::strlen(f);
    std::size_t pos = 0;
    int e = 0;
    while (pos < len) {
        // With no words left the search is skipped, and the rest, directives included, is copied
        // as text.
        const char *pct = e < wordCount ? std::strchr(f + pos, '%') : nullptr;
        if (!pct) {
            o.Append(f + pos, len - pos);
            return;
        }
        const std::size_t p = std::size_t(pct - f);
        std::size_t end = len;
        for (std::size_t i = p + 1; i < len; ++i)
            if (f[i] == ' ' || f[i] == ',') {
                end = i;
                break;
            }
        // Keeping a final ':' out lets "%s:" end its piece with the conversion, which the text
        // branch below requires. The first test keeps the '%' itself in the piece.
        if (end - 1 > p && (f[end - 1] == ',' || f[end - 1] == ':'))
            --end;
        if (f[end - 1] == '%') {
            o.Append(f + pos, end - pos);
            pos = end;
            continue;
        }
        // The piece's last conversion ("%%" is literal text).
        Directive last;
        bool found = false;
        // The last conversion wins and earlier ones stay literal: "%d/%d" with the word 7 becomes
        // "%d/7". Parse gets the piece's end as its limit, so no directive runs into the next
        // piece.
        for (std::size_t i = pos; i < end;) {
            if (f[i] != '%') {
                ++i;
            } else if (i + 1 < end && f[i + 1] == '%') {
                i += 2;
            } else {
                Directive d = Parse(f, i, end);
                if (d.conv) {
                    last = d;
                    found = true;
                }
                i = d.end;
            }
        }
        if (!found || last.star || last.conv == 'n') {
            o.Append(f + pos, end - pos);
            pos = end;
            continue;
        }
        o.Append(f + pos, last.begin - pos);
        const char c = last.conv;
        if (IsFloatConv(c)) {
            RenderFloat(o, last, WordAsFloat(words[e]));
            ++e;
        } else if ((c == 's' || c == 'S') && last.end == end) {
            // The remaining words as bytes, never beyond the last one.
            char text[4 * 8 + 1];
            std::size_t avail = 4 * std::size_t(wordCount - e);
            if (avail > sizeof text - 1)
                avail = sizeof text - 1;
            // Shifting takes the low byte first on any host: the word 0x00434241 gives "ABC".
            for (std::size_t b = 0; b < avail; ++b)
                text[b] = static_cast<char>((words[e + int(b / 4)] >> (8 * (b % 4))) & 0xFF);
            text[avail] = '\0';
            std::size_t tl = std::strlen(text);
            RenderText(o, last, text);
            // The word with the zero byte is used up as well: "ABC" takes 1 word, "ABCD" takes 2.
            // e may pass wordCount here, which the test at the top of the loop allows for.
            e += int(tl / 4) + 1;
        } else if (last.i64 && std::strchr("diuxX", c) && e + 1 < wordCount) {
            // Words 1 and 2 give 2 * 4294967296 + 1 = 8589934593.
            uint64_t v = uint64_t(words[e]) | (uint64_t(words[e + 1]) << 32);
            RenderInt(o, last, c, static_cast<long long>(v), true);
            e += 2;
        } else {
            // A letter that is no integer conversion, such as an 's' with text right behind it,
            // prints the word as a signed decimal.
            char conv = IsIntConv(c) ? c : 'd';
            long long v = IsUnsignedConv(conv) ? static_cast<long long>(words[e])
                                               : static_cast<int32_t>(words[e]);
            RenderInt(o, last, conv, v, false);
            ++e;
        }
        o.Append(f + last.end, end - last.end);
        pos = end;
    }
}

void ExpandMessageValues(const char *format, char *out, std::size_t size, const double *values,
                         int valueCount)
{
    Out o(out, size);
    if (!format)
        return;
    if (!values || valueCount < 0)
        valueCount = 0;
    const char *f = format;
    const std::size_t len = std::strlen(f);
    int next = 0;
    std::size_t i = 0;
    while (i < len) {
        const char *pct = std::strchr(f + i, '%');
        if (!pct) {
            o.Append(f + i, len - i);
            return;
        }
        const std::size_t p = std::size_t(pct - f);
        o.Append(f + i, p - i);
        // Here "%%" shrinks to one '%', whereas FormatSlaveMessage copies both characters.
        if (p + 1 < len && f[p + 1] == '%') {
            o.Append("%", 1);
            i = p + 2;
            continue;
        }
        Directive d = Parse(f, p, len);
        if (!d.star && (IsFloatConv(d.conv) || IsIntConv(d.conv))) {
            double v = next < valueCount ? values[next] : 0.0;
            ++next;
            if (IsFloatConv(d.conv)) {
                RenderFloat(o, d, v);
            } else {
                long long n = SaturateToInt64(v);
                // Numbers outside the 32-bit ranges keep all their digits, while -1 with "%x"
                // still prints as ffffffff, like a 32-bit parameter. "%I64x" prints it with 64
                // bits.
                bool wide = d.i64 || n < INT32_MIN || n > UINT32_MAX;
                RenderInt(o, d, d.conv, n, wide);
            }
        } else {
            o.Append(f + p, d.end - p);   // text conversions, 'n' and the unknown
        }
        i = d.end;
    }
}

}  // namespace tavi::slavemsg
