// Expansion of slave message texts.
//
// A message text comes from the slave's message file and its values from the
// slave, so both are data: the text is never handed to printf as a format.
// Each conversion is parsed here and formatted alone, with one value of the
// type this code chose, into a bounded buffer. "%n" never writes, "%s" never
// reads beyond the words it was given, a width or precision of any size
// cannot overrun the result, and the result always ends in a terminator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::slavemsg {

// Room of an expanded message text: 299 characters and the terminator.
constexpr std::size_t kExpandedTextSize = 300;

// Expands a format with raw 32-bit words (message frames that carry their
// parameters). The format is cut into pieces, each ending at the first blank
// after a '%' (or at a comma before that blank; a ',' or ':' just before the
// end stays outside), and each piece's last conversion takes the words:
//   - a piece ending in '%' is copied unchanged;
//   - 'e', 'E', 'f', 'g', 'G': the next word as a float;
//   - 's', 'S' ending the piece: the bytes of the remaining words as a text
//     (little-endian byte order, ended by a zero byte or by the last word);
//     the word index then advances by the text's length / 4 + 1;
//   - "%I64d" (or i, u, x, X) with two words left: a 64-bit integer, low word
//     first;
//   - any other: the next word as a 32-bit integer ('u', 'o', 'x', 'X' and
//     'c' as they are, every other conversion letter, "%s" included, as 'd').
// Other conversions of a piece and 'n' are copied as they stand. When the
// words are used up the rest of the format is copied unchanged.
// out receives at most size - 1 characters (size 0: nothing is written).
void FormatSlaveMessage(const char *format, char *out, std::size_t size, const uint32_t *words,
                        int wordCount);

// Expands a format with values (messages without words: four zeros;
// messages whose parameters were read from the slave: up to six values).
// Each numeric conversion takes the next value: floating ones ('e', 'E', 'f',
// 'g', 'G') as it is, integer ones ('d', 'i', 'u', 'o', 'x', 'X', 'c')
// converted to an integer (saturated); past the last value they print 0.
// "%%" gives '%'; 's', 'S', 'n' and unknown conversions are copied as they
// stand.
void ExpandMessageValues(const char *format, char *out, std::size_t size, const double *values,
                         int valueCount);

// The value of a parameter read from the slave: a float when its parameter
// address word has bit 0x20000000, else a signed 32-bit integer.
double ParameterValue(uint32_t raw, uint32_t parameterAddress);

}  // namespace tavi::slavemsg
