// The attribute line at the end of a program image file (name, checksum,
// size, date and time). Input: the kind and flags, then the file.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/database/rev_line.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    fuzz::Scratch &scratch = fuzz::Scratch::Get();
    scratch.Fresh();
    if (!scratch.Write("image.hex", data + 1, size - 1))
        return 0;
    tavi::ProgramAttributes attrs;
    std::memset(&attrs, 0xA5, sizeof attrs);
    const int kind = choice & 7;
    const int appl = (choice >> 3) % 3 - 1;
    const int second = (choice >> 5) % 3 - 1;
    const int r = tavi::ReadRevLine(scratch.Path("image.hex").c_str(), &attrs, appl, second, kind);
    FUZZ_CHECK(r == 0 || r == 10 || r == -1 || r == -2 || r == -3);
    if (r == 0)
        FUZZ_CHECK(std::memchr(attrs.name, '\0', sizeof attrs.name) != nullptr);
    return 0;
}
