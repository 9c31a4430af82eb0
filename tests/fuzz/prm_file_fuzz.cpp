// Parameter files: the names of a file to save, the lines of a file to load
// and the runs of writes a load plans, and the file name a slave message
// gives. Input: one byte of lookup choices, then the file.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/params/prm_file.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace tavi::params;

namespace {

// A database stand-in: the name's bytes decide what it is.
int Lookup(const char *name, VarInfo *info, uint8_t choice)
{
    // The choice byte seeds the hash, so a name resolves the same way throughout one input. With
    // choice 0 the name "A" gives h = 65: type 16, address 8 and element step 2.
    unsigned h = choice;
    for (const char *p = name; *p; ++p)
        h = h * 31 + static_cast<unsigned char>(*p);
    static const int kTypes[] = {1, 2, 3, 8, 9, 16};
    // Multiples of 11 fail with -1, -2 or -3 and leave info untouched; h = 22 returns -2.
    if (h % 11 == 0)
        return -1 - int(h % 3);
    info->typeCode = kTypes[h % 6];
    info->address = (h >> 3) & 0xFFFFFF;
    info->elementStep = 1 + int(h % 4);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The choice byte is taken off here, so the file and the name tested at the end both start at
    // the second byte.
    const uint8_t choice = data[0];
    ++data;
    --size;
    fuzz::Scratch &scratch = fuzz::Scratch::Get();
    scratch.Fresh();
    if (!scratch.Write("p.prm", data, size))
        return 0;
    const std::string path = scratch.Path("p.prm");

    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        std::vector<SaveEntry> entries;
        int error = 0, line = 0;
        std::string name;
        int r = ReadSaveNames(f, &entries, &error, &line, &name);
        std::fclose(f);
        FUZZ_CHECK(entries.size() <= std::size_t(kMaxEntries));
        for (const SaveEntry &e : entries)
            FUZZ_CHECK(std::strlen(e.name) < kNameSize);
        // A line as a save writes it reads back as the same name and bits.
        for (const SaveEntry &e : entries) {
            // Type 16, which Lookup can return, is left out of this round trip. Choice 3 and a
            // name starting with 'A' (65) give 68 % 5 = 3, which is type 8.
            static const int kTypes[] = {1, 2, 3, 8, 9};
            const int type = kTypes[(choice + static_cast<unsigned char>(e.name[0])) % 5];
            // Raw bits beyond the width of the type could not come back from the text, so they are
            // masked off: 16 bits are kept for type 1, 64 for types 8 and 9, 32 for types 2 and 3.
            const uint64_t mask = type == 1 ? 0xFFFF : (type == 8 || type == 9) ? ~0ull : 0xFFFFFFFFull;
            const uint64_t raw = (uint64_t(choice) * 0x9E3779B97F4A7C15ull) & mask;
            std::string l = FormatPrmLine(e.name, ValueOfRaw(raw, type), type, raw);
            // The formatted line ends in a newline, and the parser gets it without one.
            l.pop_back();
            LoadLine parsed;
            if (e.name[0] == '\0' ||
                std::strspn(e.name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-.[]") !=
                std::strlen(e.name))
                continue;
            FUZZ_CHECK(ParseLoadLine(l, &parsed) == LoadLineKind::kValue);
            FUZZ_CHECK(parsed.name == e.name);
            uint64_t back = 0;
            FUZZ_CHECK(ParseLoadValue(parsed, type, &back));
            FUZZ_CHECK(back == raw);
        }
        // The line checks above run on whatever entries were collected, even after an error; a
        // file is written only from a complete read.
        if (r == kPrmOk) {
            std::FILE *out = std::fopen(scratch.Path("out.prm").c_str(), "wb");
            FUZZ_CHECK(out != nullptr);
            WriteSaveFile(out, entries);
            std::fclose(out);
        }
    }
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        std::vector<LoadValue> values;
        int error = 0, line = 0;
        std::string name;
        LookupFn lookup = [choice](const char *n, VarInfo *info) { return Lookup(n, info, choice); };
        int r = ReadLoadFile(f, lookup, &values, &error, &line, &name);
        std::fclose(f);
        FUZZ_CHECK(values.size() <= std::size_t(kMaxEntries));
        if (r == kPrmOk) {
            // The runs must cover the values in order, without gap or overlap. For five values,
            // runs of 3 and 2 must start at 0 and 3, leaving covered at 5.
            std::size_t covered = 0;
            for (const WriteRun &run : PlanWriteRuns(values)) {
                FUZZ_CHECK(run.first == covered && run.count >= 1 && run.count <= std::size_t(kMaxEntries));
                covered += run.count;
            }
            FUZZ_CHECK(covered == values.size());
            for (const LoadValue &v : values) {
                std::string l = FormatPrmLine(v.name.c_str(), ValueOfRaw(v.raw, v.var.typeCode), v.var.typeCode, v.raw);
                FUZZ_CHECK(!l.empty() && l.back() == '\n');
            }
        }
    }

    // The first line as the file name of a slave message.
    std::string first(reinterpret_cast<const char *>(data), size);
    // Without a newline find gives npos and substr keeps the whole text.
    first = first.substr(0, first.find('\n'));
    first = first.substr(0, first.find('\0'));
    char out[260];
    if (ParamFilePath("C:\\cfg\\drive\\", first.c_str(), out, sizeof out)) {
        // The folder prefix is 13 characters long, so out + 13 is the bare file name.
        FUZZ_CHECK(std::strncmp(out, "C:\\cfg\\drive\\", 13) == 0);
        FUZZ_CHECK(std::strchr(out + 13, '\\') == nullptr && std::strchr(out + 13, '/') == nullptr);
        FUZZ_CHECK(std::strchr(out + 13, ':') == nullptr);
        // Fails for an empty name or one made only of dots: ".." gives 2 < 2, while "..a" gives 2
        // < 3 and passes.
        FUZZ_CHECK(std::strspn(out + 13, ".") < std::strlen(out + 13));
    } else {
        FUZZ_CHECK(out[0] == '\0');
    }
    return 0;
}
