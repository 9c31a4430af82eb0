// Bounded text helpers: every fixed-size text field of the library is filled
// through these, so a field is always terminated and never overrun.
#pragma once
#include <cstddef>

namespace tavi {

// Copies src into dst of dstSize bytes, cutting it if needed; dst is always
// terminated (when dstSize > 0). A null src gives an empty text.
// Returns true when the whole text fitted.
bool CopyText(char *dst, std::size_t dstSize, const char *src);

// Appends src to the terminated text in dst (dstSize bytes in all), cutting
// it if needed. Returns true when the whole text fitted.
bool AppendText(char *dst, std::size_t dstSize, const char *src);

// Length of a text stored in a field of at most size bytes, which may lack
// its terminator (as fields read from files or the wire may).
std::size_t BoundedLength(const char *text, std::size_t size);

// The two texts are equal when letter case is ignored (ASCII).
bool EqualNoCase(const char *a, const char *b);

}  // namespace tavi
