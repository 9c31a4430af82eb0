#include "tavi/core/database/rev_line.h"

#include "tavi/core/database/line_scan.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tavi {

int ReadRevLine(const char *path, ProgramAttributes *attrs, int applFlag, int secondFlag, int kind)
{
    if (kind == 5 && applFlag == 0)
        return 10;
    if (kind == 4 && secondFlag == 0)
        return 10;
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return -1;
    if (attrs)
        std::memset(attrs->name, 0, sizeof attrs->name);
    long start = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        start = end > 100 ? end - 100 : 0;
    }
    std::fseek(f, start, SEEK_SET);
    LineReader reader(f);
    std::string line;
    bool found = false;
    while (reader.Next(line)) {
        if (!line.empty() && line[0] == '/') {
            found = true;
            break;
        }
    }
    std::fclose(f);
    if (!found)
        return -3;

    FieldScanner scan(line.c_str());
    std::string tag, name;
    uint32_t checksum = 0;
    int32_t size = 0;
    int32_t n[6] = {};
    if (!scan.Word(tag) || !scan.Word(name) || !scan.Hex(checksum, 8) || !scan.Long(size))
        return -2;
    for (int32_t &v : n)
        if (!scan.Long(v))
            return -2;
    if (name.size() >= sizeof attrs->name)
        return -2;
    if (attrs) {
        std::memcpy(attrs->name, name.c_str(), name.size());
        attrs->checksum = checksum;
        attrs->size = size;
        attrs->date1 = static_cast<int16_t>(n[0]);
        attrs->date2 = static_cast<int16_t>(n[1]);
        attrs->date3 = static_cast<int16_t>(n[2]);
        attrs->hour = static_cast<int16_t>(n[3]);
        attrs->minute = static_cast<int16_t>(n[4]);
        attrs->second = static_cast<int16_t>(n[5]);
    }
    return 0;
}

}  // namespace tavi
