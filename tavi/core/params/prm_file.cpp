/*
 * Turns the text of a parameter file into variables to read or write, and back into text, without
 * touching the link itself. On a save, ReadSaveNames collects the entries, the caller fills in
 * their types, values and bits, and WriteSaveFile prints them through FormatPrmLine. On a load,
 * ReadLoadFile takes a line through ParseLoadLine, the lookup and ParseLoadValue in that order,
 * because the type found by the lookup decides how text becomes bits. PlanWriteRuns then groups
 * the loaded values by address, and AnswerError turns what came back from the link into one code.
 */
#include "tavi/core/params/prm_file.h"
#include "tavi/core/util/saturate.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/text_util.h"

namespace tavi::params {
namespace {

bool IsTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_+-.[]", c) != nullptr;
}

// Up to maxDigits hex digits; false when there is none.
bool ParseHex(const char *p, int maxDigits, uint64_t *out)
{
    // Each digit shifts the earlier ones up by four bits, so "1F;" gives 0x1F and stops at the
    // semicolon. Digits beyond maxDigits are left unread, which keeps the result within the
    // caller's width.
    uint64_t v = 0;
    int n = 0;
    while (n < maxDigits && HexDigit(p[n]) >= 0) {
        v = (v << 4) | uint64_t(HexDigit(p[n]));
        ++n;
    }
    if (n == 0)
        return false;
    *out = v;
    return true;
}

// A decimal number at the start of text, in the C locale; false when none.
bool ParseNumber(const std::string &text, double *out)
{
    const char *b = text.c_str();
    const char *e = b + text.size();
    // from_chars accepts a leading minus but no plus, so a plus has to be skipped here.
    if (b < e && *b == '+')
        ++b;
    auto r = std::from_chars(b, e, *out, std::chars_format::general);
    return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
}

bool HasHexPrefix(const std::string &t)
{
    return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

// Types 8 and 9 carry 64 bits: they print 16 hex digits, keep all their loaded bits and are never
// merged into an array write.
bool Wide(int typeCode) { return typeCode == 8 || typeCode == 9; }

}  // namespace

// The early returns leave out empty because it is cleared first. The extension is added before the
// component check, so the check sees the name that will be opened: "recipe" is checked as
// "recipe.prm", while ".." already has a dot and is checked unchanged.
bool ParamFilePath(const char *slaveDir, const char *name, char *out, std::size_t size,
                   char separator)
{
    if (out && size)
        out[0] = '\0';
    if (!out || !slaveDir || !*slaveDir || !name || !*name)
        return false;
    char file[kMaxPathText + 1];
    if (!CopyText(file, sizeof file, name))
        return false;
    if (!std::strchr(file, '.') && !AppendText(file, sizeof file, ".prm"))
        return false;
    if (!IsSafePathComponent(file))
        return false;
    return JoinPath(out, size, slaveDir, file, separator);
}

void FormatPrmNumber(double value, char *out, std::size_t size)
{
    if (!size)
        return;
    char buf[64];
    // The range test must come before the cast, since converting a double outside the int32_t
    // range is undefined. NaN and infinities fail isfinite and take the general format.
    if (std::isfinite(value) && value >= -2147483648.0 && value <= 2147483647.0 &&
        double(int32_t(value)) == value) {
        auto r = std::to_chars(buf, buf + sizeof buf - 1, int32_t(value));
        *r.ptr = '\0';
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 6);
        *r.ptr = '\0';
        // "4.88672e+09" -> "4.88672e9", "1e-05" -> "1e-5".
        if (char *e = std::strchr(buf, 'e')) {
            char *src = e + 1;
            char *dst = e + 1;
            if (*src == '+')
                ++src;
            else if (*src == '-')
                *dst++ = *src++;
            // Leading zeros go, but the last digit stays even if it is a zero. The move below
            // overlaps its source, hence memmove, and it takes the terminator along.
            while (src[0] == '0' && src[1] != '\0')
                ++src;
            std::memmove(dst, src, std::strlen(src) + 1);
        }
    }
    CopyText(out, size, buf);
}

// A name of 30 or 31 characters gets no blank before the equals sign; reading still works because
// SaveNameOfLine stops at '=' and the load tokens do not include it.
std::string FormatPrmLine(const char *name, double value, int typeCode, uint64_t raw)
{
    std::string line = name ? name : "";
    if (line.size() < std::size_t(kValueColumn))
        line.append(std::size_t(kValueColumn) - line.size(), ' ');
    char number[64];
    FormatPrmNumber(value, number, sizeof number);
    char hex[24];
    if (typeCode == 1)
        std::snprintf(hex, sizeof hex, "%04x", unsigned(raw & 0xFFFF));
    else if (Wide(typeCode))
        std::snprintf(hex, sizeof hex, "%08lx%08lx", (unsigned long)(raw >> 32),
                      (unsigned long)(raw & 0xFFFFFFFFu));
    else
        std::snprintf(hex, sizeof hex, "%08lx", (unsigned long)(raw & 0xFFFFFFFFu));
    line += "= ";
    line += number;
    line += "; // HexValue=";
    line += hex;
    line += '\n';
    return line;
}

// Returns false only when no character is left, so a last line without a newline is still
// delivered and counted. A line of exactly 140 characters is not too long; from the 141st on,
// characters are read and dropped, so the next call starts on a new line.
bool LineReader::Next(std::string *line, bool *tooLong)
{
    line->clear();
    *tooLong = false;
    int c = std::fgetc(f_);
    if (c == EOF)
        return false;
    ++line_;
    std::size_t length = 0;
    while (c != EOF && c != '\n') {
        if (c != '\r') {
            if (length < kMaxLine)
                line->push_back(char(c));
            else
                *tooLong = true;
            ++length;
        }
        c = std::fgetc(f_);
    }
    return true;
}

bool IsCommentLine(const std::string &line)
{
    return line.size() <= 1 || line[0] == '/';
}

// Gives an empty string for a line of blanks or one that starts with '=', which ReadSaveNames
// skips.
std::string SaveNameOfLine(const std::string &line)
{
    std::size_t b = 0;
    while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b])))
        ++b;
    std::size_t e = b;
    while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e])) && line[e] != '=')
        ++e;
    return line.substr(b, e - b);
}

// For "speed = 12; // HexValue=0000000c" the tokens are "speed" and "12", and the scan stops at
// the semicolon, where the search for the hex bits begins. Unlike IsCommentLine, this skips
// leading blanks and tabs before it looks for the slash.
LoadLineKind ParseLoadLine(const std::string &line, LoadLine *out)
{
    *out = LoadLine();
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i == line.size() || line[i] == '/' || line.size() <= 1)
        return LoadLineKind::kComment;
    std::string *tokens[2] = {&out->name, &out->value};
    int t = 0;
    while (t < 2 && i < line.size()) {
        while (i < line.size() && !IsTokenChar(line[i]))
            ++i;
        std::size_t b = i;
        while (i < line.size() && IsTokenChar(line[i]))
            ++i;
        if (i > b)
            tokens[t++]->assign(line, b, i - b);
    }
    if (t < 2)
        return LoadLineKind::kBroken;
    // The bits follow the value; a name may itself end in "HexValue".
    std::size_t h = line.find("HexValue=", i);
    // The 9 is the length of "HexValue=". When no digit follows it, hasHex stays false and the
    // value text is used instead.
    if (h != std::string::npos)
        out->hasHex = ParseHex(line.c_str() + h + 9, 16, &out->hex);
    return LoadLineKind::kValue;
}

bool ParseLoadValue(const LoadLine &line, int typeCode, uint64_t *raw)
{
    const uint64_t mask32 = 0xFFFFFFFFu;
    // The hex bits win over the value text because the printed number has only six significant
    // digits for fractions and would lose precision.
    if (line.hasHex) {
        *raw = Wide(typeCode) ? line.hex : (line.hex & mask32);
        return true;
    }
    double v;
    if (typeCode == 9) {
        if (!ParseNumber(line.value, &v))
            return false;
        std::memcpy(raw, &v, sizeof v);
        return true;
    }
    if (typeCode == 8) {
        if (HasHexPrefix(line.value))
            return ParseHex(line.value.c_str() + 2, 16, raw);
        if (!ParseNumber(line.value, &v))
            return false;
        *raw = uint64_t(SaturateToInt64(v));
        return true;
    }
    if (typeCode == 3) {
        if (!ParseNumber(line.value, &v))
            return false;
        // The bits are those of the float, not of the double that was parsed: 1.5 becomes
        // 0x3fc00000.
        float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        *raw = bits;
        return true;
    }
    if (HasHexPrefix(line.value))
        return ParseHex(line.value.c_str() + 2, 8, raw);
    // Without the limit below, 40000 (0x9c40) would arrive in a 16-bit variable as -25536; with
    // it, the variable gets 32767.
    if (!ParseNumber(line.value, &v))
        return false;
    // A 16-bit variable goes out as a 32-bit write too; the slave keeps its
    // low half, so the value is limited to the variable's own range first.
    if (typeCode == 1)
        v = v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v);
    *raw = uint32_t(SaturateToInt32(v));
    return true;
}

// The narrowing casts restore the sign: raw 0xffff of type 1 gives -1, and so does 0xffffffff of a
// plain 32-bit type. A 64-bit integer beyond 2^53 may be rounded, so the raw bits remain the exact
// form.
double ValueOfRaw(uint64_t raw, int typeCode)
{
    switch (typeCode) {
    case 1:
        return int16_t(raw & 0xFFFF);
    case 3: {
        uint32_t bits = uint32_t(raw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case 8:
        return double(int64_t(raw));
    case 9: {
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    default:
        return int32_t(uint32_t(raw));
    }
}

// The tooLong flag is not consulted, since a save needs just the name at the start of a line. On
// failure the entries gathered so far stay in the vector.
int ReadSaveNames(std::FILE *f, std::vector<SaveEntry> *entries, int *errorCode, int *line,
                  std::string *name)
{
    LineReader reader(f);
    std::string text;
    bool tooLong;
    entries->clear();
    *errorCode = 0;
    int result = kPrmOk;
    while (reader.Next(&text, &tooLong)) {
        if (IsCommentLine(text))
            continue;
        std::string n = SaveNameOfLine(text);
        if (n.empty())
            continue;
        *name = n;
        // The name was stored before this test, so the caller is told which name was one too many.
        if (entries->size() >= std::size_t(kMaxEntries)) {
            result = kPrmTooManyNames;
            break;
        }
        // An entry holds 31 characters and the terminator, so a name of 32 is refused here rather
        // than cut to a different variable's name.
        if (n.size() >= kNameSize) {
            *errorCode = kNameUnknown;
            result = kPrmAccessError;
            break;
        }
        SaveEntry e;
        CopyText(e.name, sizeof e.name, n.c_str());
        e.line = reader.LineNumber();
        entries->push_back(e);
    }
    *line = reader.LineNumber();
    return result;
}

bool WriteSaveFile(std::FILE *f, const std::vector<SaveEntry> &entries)
{
    for (const SaveEntry &e : entries) {
        std::string l = FormatPrmLine(e.name, e.value, e.typeCode, e.raw);
        if (std::fputs(l.c_str(), f) < 0)
            return false;
    }
    // Output is buffered, so a full disk may show up only at the flush; success is reported after
    // it.
    return std::fflush(f) == 0 && !std::ferror(f);
}

int ReadLoadFile(std::FILE *f, const LookupFn &lookup, std::vector<LoadValue> *values,
                 int *errorCode, int *line, std::string *name)
{
    LineReader reader(f);
    std::string text;
    bool tooLong;
    values->clear();
    *errorCode = 0;
    int result = kPrmOk;
    while (reader.Next(&text, &tooLong)) {
        LoadLine l;
        LoadLineKind kind = ParseLoadLine(text, &l);
        if (kind == LoadLineKind::kComment)
            continue;
        // A line that was cut may have lost part of its hex digits, so it is refused even if its
        // tokens parsed. The name output still holds the previous line's name at this point.
        if (kind != LoadLineKind::kValue || tooLong) {
            result = kPrmBadLine;
            break;
        }
        *name = l.name;
        LoadValue v;
        v.name = l.name;
        v.line = reader.LineNumber();
        int code = lookup(l.name.c_str(), &v.var);
        // Lookup codes are negative, so -1 becomes 201, the same code a save gives for an overlong
        // name.
        if (code < 0) {
            *errorCode = 200 - code;
            result = kPrmAccessError;
            break;
        }
        if (!ParseLoadValue(l, v.var.typeCode, &v.raw)) {
            result = kPrmBadLine;
            break;
        }
        values->push_back(v);
    }
    *line = reader.LineNumber();
    return result;
}

// Runs cover the values in file order without gaps. Addresses 100, 101, 102 and 200 with step 1
// give a run of three from index 0 and a run of one from index 3.
std::vector<WriteRun> PlanWriteRuns(const std::vector<LoadValue> &values)
{
    std::vector<WriteRun> runs;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const LoadValue &v = values[i];
        const bool wide = Wide(v.var.typeCode);
        if (!runs.empty() && !wide) {
            WriteRun &r = runs.back();
            const LoadValue &prev = values[i - 1];
            // The last run always ends at values[i - 1], so comparing with that one value is
            // enough. A repeated address or a gap starts a new run, and so does any value after a
            // 64-bit one.
            if (!r.wide && r.count < std::size_t(kMaxEntries) &&
                v.var.address == prev.var.address + uint32_t(prev.var.elementStep)) {
                ++r.count;
                continue;
            }
        }
        WriteRun r;
        r.first = i;
        r.count = 1;
        r.wide = wide;
        runs.push_back(r);
    }
    return runs;
}

// The link result is tested first and hides whatever the answer holds. An answer under 4 bytes
// counts as no error, because byte 3 could not be read.
int AnswerError(int linkResult, const uint8_t *answer, std::size_t size)
{
    if (linkResult != 0)
        return linkResult + 100;
    if (!answer || size < 4)
        return 0;
    // A write is answered with L 4 and byte 3 0; L 4 with another byte 3
    // is the slave's error.
    if (frame::IsErrorAnswer(answer) && answer[3] != 0)
        return frame::kResultSlaveErrorBase + answer[3];
    if (frame::HasBootStatus(answer))
        return frame::kResultBootMode;
    return 0;
}

}  // namespace tavi::params
