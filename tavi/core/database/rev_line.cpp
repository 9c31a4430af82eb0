/*
 * Finds and decodes the attribute line near the end of a program image. The file version loads
 * just the tail and passes it to the in-memory version, which takes the first line starting with a
 * slash and scans its fields in order. The attributes other than the name are written once the
 * whole line has been accepted.
 */
#include "tavi/core/database/rev_line.h"

#include "tavi/core/database/line_scan.h"
#include "tavi/core/util/text_util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tavi {

namespace {

// The next line of text[pos, size) as the file reader takes it: without its
// end, cut at a NUL byte and at the reader's longest line.
bool NextLine(const char *text, std::size_t size, std::size_t &pos, std::string &line)
{
    const char *p = nullptr;
    std::size_t n = 0;
    if (!NextTextLine(text, size, pos, &p, &n))
        return false;
    line.assign(p, n < LineReader::kMaxLine ? n : LineReader::kMaxLine);
    return true;
}

}  // namespace

int ParseRevLine(const char *text, std::size_t size, ProgramAttributes *attrs)
{
    // Cleared before any check, so a failed parse leaves an empty name, and the copy below needs
    // no NUL of its own.
    if (attrs)
        std::memset(attrs->name, 0, sizeof attrs->name);
    if (text == nullptr)
        size = 0;
    // A 250-byte text is searched from offset 150.
    std::size_t pos = size > kRevLineTail ? size - kRevLineTail : 0;
    std::string line;
    bool found = false;
    while (NextLine(text, size, pos, line)) {
        if (!line.empty() && line[0] == '/') {
            found = true;
            break;
        }
    }
    if (!found)
        return -3;

    FieldScanner scan(line.c_str());
    std::string tag, name;
    uint32_t checksum = 0;
    int32_t count = 0;
    int32_t n[6] = {};
    if (!scan.Word(tag) || !scan.Word(name) || !scan.Hex(checksum, 8) || !scan.Long(count))
        return -2;
    for (int32_t &v : n)
        if (!scan.Long(v))
            return -2;
    // sizeof does not evaluate attrs, so this holds for a null pointer too; 39 characters still
    // leave a NUL.
    if (name.size() >= sizeof attrs->name)
        return -2;
    if (attrs) {
        std::memcpy(attrs->name, name.c_str(), name.size());
        attrs->checksum = checksum;
        attrs->size = count;
        // The line gives the date before the time, unlike the order of the struct's fields.
        attrs->date1 = static_cast<int16_t>(n[0]);
        attrs->date2 = static_cast<int16_t>(n[1]);
        attrs->date3 = static_cast<int16_t>(n[2]);
        attrs->hour = static_cast<int16_t>(n[3]);
        attrs->minute = static_cast<int16_t>(n[4]);
        attrs->second = static_cast<int16_t>(n[5]);
    }
    return 0;
}

int ReadRevLine(const char *path, ProgramAttributes *attrs, int applFlag, int secondFlag, int kind)
{
    // These returns, like a failed open, leave attrs untouched.
    if (kind == 5 && applFlag == 0)
        return 10;
    if (kind == 4 && secondFlag == 0)
        return 10;
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return -1;
    long start = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        start = end > long(kRevLineTail) ? end - long(kRevLineTail) : 0;
    }
    std::fseek(f, start, SEEK_SET);
    char tail[kRevLineTail];
    const std::size_t got = std::fread(tail, 1, sizeof tail, f);
    std::fclose(f);
    return ParseRevLine(tail, got, attrs);
}

}  // namespace tavi
