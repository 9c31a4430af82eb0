// "AA 07 03" <-> bytes, for readable frame vectors in tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<uint8_t> Hex(const char *text)
{
    std::vector<uint8_t> out;
    const char *p = text;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char *end = nullptr;
        // strtoul leaves end just past the digits it used, so "AA 07" gives 0xAA and the scan goes
        // on at the blank.
        out.push_back(uint8_t(std::strtoul(p, &end, 16)));
        p = end;
    }
    return out;
}

inline std::string ToHex(const uint8_t *bytes, std::size_t n)
{
    std::string s;
    // A space, two digits and the terminating zero: a byte never needs more.
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}
