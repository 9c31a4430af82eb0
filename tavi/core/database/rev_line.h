// The attribute line that closes a program image file: a line beginning
// with "/" near the end of the file that names the program and gives its
// checksum, size, date and time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

// The attributes of one program, as an image file's attribute line or the
// attribute block in a slave's flash give them.
struct ProgramAttributes {
    uint32_t checksum;
    int32_t size;        // in words
    char name[40];       // zero-filled
    int16_t second;
    int16_t minute;
    int16_t hour;
    int16_t date1;
    int16_t date2;
    int16_t date3;
};

// Reads the attribute line of an image file into attrs. Returns 0; 10 when
// the kind does not apply (kind 5 with applFlag 0, kind 4 with secondFlag 0;
// -1 disables each test); -1 when the file cannot be opened; -2 when the
// line is malformed (fewer than ten fields, or a name longer than 39
// characters); -3 when the file has no attribute line in its last 100 bytes.
int ReadRevLine(const char *path, ProgramAttributes *attrs, int applFlag, int secondFlag, int kind);

// The same search and reading over a file already in memory: the first line
// beginning with "/" among the last 100 bytes of text. 0, -2 (malformed) or
// -3 (no such line); attrs may be null.
int ParseRevLine(const char *text, std::size_t size, ProgramAttributes *attrs);

// How far from the end of a file the attribute line is looked for.
constexpr std::size_t kRevLineTail = 100;

}  // namespace tavi
