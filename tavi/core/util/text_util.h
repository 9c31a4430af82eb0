// In-place text helpers and the number and name parsers used by windows,
// loaders and exports. Every helper that writes takes the buffer's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavi {

// A printf-style text as a string (cut at 1023 characters).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string FormatString(const char *format, ...);

// Value of a hexadecimal digit, -1 for any other character.
int HexDigit(char c);

// The next line of text[pos, size): *line points at it and *length counts
// its bytes up to its end (LF, CRLF or CR) or up to a NUL byte inside it,
// which cuts it as a file reader's line does; pos moves past the line end.
// False when nothing is left.
bool NextTextLine(const char *text, std::size_t size, std::size_t &pos, const char **line, std::size_t *length);

// Replaces every occurrence of from by to.
void ReplaceChar(char *text, char from, char to);

// Removes every blank (character 32 only).
void RemoveSpaces(char *text);

// When text holds no letter, digit or underscore, copies def over it (cut to
// size). Returns true when the default was taken.
bool DefaultIfBlank(char *text, std::size_t size, const char *def);

// Drops leading zeros of a three-digit exponent after the first 'e':
// "1.5e+015" -> "1.5e+15", "2e-005" -> "2e-5", "1e+000" -> "1e+0".
// Texts whose first 'e' is not followed by a sign and a '0' stay unchanged.
void TrimExponent(char *text);

// After a leading "0x" or "0X" the rest is hexadecimal (at most 8 digits
// taken, 0 when none); otherwise a decimal integer after optional blanks and
// sign, saturated to the 32-bit range.
std::int32_t ParseInt(const char *text);

// Splits text into names (letters, digits and '_'; '[', ']' and '^' are kept
// inside a name). The names are stored one after another in buffer (bufSize
// bytes), each terminated, with a pointer to each in names (room for
// maxCount pointers, at least 1: names[0] is always set to buffer). A name
// reaching maxLength - 1 characters is cut, and what follows begins the next
// name. Stops when maxCount names were found, the text ends, or the buffer
// is full. Returns the count.
int SplitNames(char *buffer, std::size_t bufSize, const char *text, char **names, int maxCount, int maxLength);

}  // namespace tavi
